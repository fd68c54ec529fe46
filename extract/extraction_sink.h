// The extraction sink: everything the entry stream does on disk and before
// the user, in stream order.
//
// Every entry the parser reports (extract/entry_parser.h), a directory or a
// file, goes into one queue. What it does that anyone can see happens only at
// its turn, when it is the oldest entry in the queue and everything before
// it has settled: the directories it needs, the test for an existing file,
// the overwrite question, a refusal, the progress text, its temporary file,
// its content, its commit, its warning and report. Until then a compressed
// file's data is only split and decoded by the workers
// (extract/bzip2_file.h), so several files can be in flight while the
// parser reads on, and nothing seen depends on it.
//
// The main thread waits for the entries before one only when it must handle
// that one now: the data of a stored file or of a file decoded on the main
// thread, or a queue or job slots that are full. A failure is told only
// after the entries before it have settled (SinkFail), so a failed run
// leaves every entry before the failure done and nothing after it.
//
// Names are checked before anything touches the disk: a name that would
// leave its directory, that the system cannot hold, or that has a link, a
// file or a directory in its way is refused, not fatal. The entry is
// skipped (a directory with everything inside it), named to the user,
// counted, and the run goes on. Nothing is ever written outside the output
// directory.
#pragma once

#include <atomic>
#include <cstdint>

#include "extract/bzip2_file.h"
#include "extract/entry_parser.h"
#include "extract/output_file.h"
#include "platform/platform.h"

// What becomes of the entries: extracted, listed (nothing is written, file
// data is skipped unless listSizes asks for it decoded), tested (file data
// is decompressed and checked, nothing is written), or sent to standard
// output (file contents one after the other; no directory or file is made).
enum class SinkMode : uint8_t { Extract, List, Test, ToStdout };

struct SinkOptions {
  SinkMode mode = SinkMode::Extract;
  // List: each file is decoded, and listed with its size once it has been.
  bool listSizes = false;
  // Member selection (extract/member_patterns.h): with patterns, only the
  // entries they select are extracted, listed or tested, and directories are
  // made only where a selected entry needs them. patternMatched (one per
  // pattern, the caller's) is set for each pattern that selects something.
  const char* const* patterns = nullptr;
  uint32_t patternCount = 0;
  bool* patternMatched = nullptr;
  // Decoding threads: 0 one per processor; 1 the main thread alone.
  uint32_t threads = 0;
  // Nonzero asks the run to stop; looked at while the sink waits.
  const std::atomic<int32_t>* abortFlag = nullptr;
  // Salvage (the parser's too): a file whose data is damaged is named and
  // passed over, not the end of the run; entries found again after bytes
  // that were none go below SalvagedDirectory, never over an existing file.
  // A stored file, which carries no checksum, is committed once what follows
  // it is known, and named as maybe damaged when that was no entry (its
  // size may be what was damaged).
  // keepPartial: compressed files are decoded block by block on the main
  // thread (extract/bzip2_recover.h), and what was sound of a damaged one is
  // written as NAME.damaged (never over an existing file), zeros where its
  // damaged blocks were.
  bool salvage = false;
  bool keepPartial = false;
};

// Where entries found again after damage go, below the output root.
constexpr const char* SalvagedDirectory = "salvaged";

// Directories deep enough to fill a path with one-character names.
constexpr uint32_t MaxDirectoryDepth = PathBufferSize / 2;
// Entries in the queue at most: enough to keep the workers busy with the
// files of a tree of small files.
constexpr uint32_t SinkQueueSize = 16;

enum class EntryKind : uint8_t { Directory, File };

// One entry from its record to the end of its turn.
struct SinkEntry {
  EntryKind kind;
  uint32_t depth;   // directories above it, below the output root
  bool quiet;       // inside a directory refused by name: skipped quietly, counted
  bool refused;     // its name is refused for `reason`; path holds what names it
  bool selected;    // the member patterns select it
  bool unread;      // its data goes nowhere, as decided when its record came
  char path[PathBufferSize];  // the output root, the directories and its name
  uint32_t rootLength;        // bytes of path that are the output root
  uint32_t nameOffset;        // where its name starts in path
  char reason[100];
  EntryRecord record;
  uint64_t dataSize;
  bool dataEnded;
  bool flagSeen;      // the compression flag has come
  bool compressed;
  bool turnTaken;     // its turn has come, and what it does is decided
  bool skipped;       // decided at its turn: its data goes nowhere
  bool salvaged;      // found again after damage: never over an existing file
  bool awaitsNext;    // salvage: a stored file whose size the stream after it confirms
  bool suspect;       // salvage: ... or not: the bytes after it were no entry
  bool damaged;       // salvage: passed over for damage
  Bzip2File decoder;  // compressed
};

// Where the turns stand in the tree: the directories entered, those made
// on disk (or that need not be), and one refused with all below it.
struct TurnLevel {
  uint32_t pathEnd;  // the directory's path is path[0, pathEnd) of the entries inside it
  uint32_t attributes;
};

struct SinkCounters {
  uint32_t directoriesCreated;
  uint32_t filesDecrypted;  // files opened for writing
  uint64_t bytesWritten;    // content bytes after decompression, all files
  uint32_t entriesRefused;  // refused names, each counted once
  uint32_t entriesSkipped;  // entries not extracted: the refused ones and all inside refused directories
  // Salvage.
  uint32_t filesRecovered;  // files written whole
  uint32_t filesDamaged;    // files passed over for damage
  uint32_t storedUnverified;  // stored files written when the package's digest had failed
  uint64_t bytesSkipped;    // stream bytes that were no entries
};

struct ExtractionSink {
  SinkOptions options;
  SinkCounters counters;
  // The entries as the parser reports them.
  char outputRoot[PathBufferSize];    // ends with a separator, or empty
  char relativePath[PathBufferSize];  // every component followed by a separator
  uint32_t depth;                     // components in relativePath
  uint32_t quietDepth;                // > 0: inside a directory refused by name, this many levels deep
  // The queue: queue[(oldest + i) % SinkQueueSize], i < count.
  SinkEntry queue[SinkQueueSize];
  uint32_t oldest;
  uint32_t count;
  bool fileOpen;  // the newest entry is a file whose data is still coming
  bool resynchronized;  // salvage: the tree was lost; entries go below SalvagedDirectory
  // The turns.
  TurnLevel levels[MaxDirectoryDepth];
  uint32_t turnDepth;     // levels entered at the turn
  uint32_t madeDepth;     // leading levels that exist on disk (or are not to be made)
  uint32_t blockedDepth;  // > 0: level blockedDepth - 1 was refused; all below it is skipped
  bool replaceDecision;   // the last overwrite answer: true replace, false skip
  bool applyToAll;        // the answer holds for every later existing file
  bool failing;           // SinkFail is settling the entries before a failure
  bool packageDamaged;    // salvage: the package's digest failed (stored files cannot be verified)
  OutputFile output;      // the file whose turn it is
  BlockJobs jobs;
};

// The sink for a new run, counters zero: outputDirectory is where the tree
// goes ("" for the current directory); the root gets a separator after it
// when it lacks one (refused when it does not fit). Starts the workers the
// thread count asks for. What a broken-off run left is abandoned first.
void ResetSink(ExtractionSink* sink, const char* outputDirectory, const SinkOptions& options);
// Parses count bytes of the entry stream (0 does nothing) and takes what they
// hold, in order.
void SinkParse(ExtractionSink* sink, EntryParser* parser, const uint8_t* data, uint32_t count);
// The entry stream has ended: every entry settled, or the run ends with the
// message of a stream that ended inside an entry. Returns with the counters
// final and the workers stopped (the next ResetSink starts them again).
void SinkFinish(ExtractionSink* sink, EntryParser* parser);
// One event of the entry stream, in order (SinkParse's step).
void SinkEvent(ExtractionSink* sink, const EntryEvent& event);
// Ends the run with a failure after the entries whose data has all come have
// settled (the one whose data was coming is abandoned). A Cancel while they
// settle stops the settling; a run that ends because of the user's Cancel
// closes its progress window first, then settles them. With withSystemText,
// the system's text for the error code follows the message (by default the
// platform's last error at the call).
[[noreturn]] void SinkFail(ExtractionSink* sink, const char* message, bool withSystemText,
                           uint32_t code = PlatformLastError());
// Salvage: the package's digest failed, so the stored files written cannot
// be verified (they are counted as such).
void SinkNoteDamagedPackage(ExtractionSink* sink);
// The end of a broken-off run: a file being written is closed and its
// temporary file removed; the workers' jobs are taken back.
void SinkAbandon(ExtractionSink* sink);
