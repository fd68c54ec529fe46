// The entry stream parser: turns the decrypted payload, received in spans
// cut anywhere, into directories and files below the output root. The
// stream's layout (tags, records) is in format/format.h.
//
// One explicit state per field being collected, and one feed loop. Tags,
// records and sizes are collected a byte at a time so that a span may end
// anywhere; file data goes to the file writer in runs.
#pragma once

#include <cstdint>

#include "extract/file_writer.h"
#include "extract/output_names.h"
#include "format/format.h"

enum class ParserState : uint8_t {
  Tag,         // the next byte belongs to an entry tag (also: between entries)
  DirRecord,   // ... to a DirectoryRecord
  FileRecord,  // ... to a FileRecord
  FileSize,    // ... to dataSize
  FileData,    // ... to the file's data (the writer's)
};

// A name the extractor refuses (one that would leave the current directory,
// that the system cannot hold, or a link in its way) is not fatal: the entry
// is skipped (a directory with everything inside it, a file with its data),
// named to the user with UiWarning, counted, and the run goes on. Nothing is
// ever written outside the output directory.
// What the parser does with the entries: extract them, list them (nothing is
// written, file data is skipped), or test them (file data is decompressed
// and checked, nothing is written).
enum class ParserMode : uint8_t { Extract, List, Test };

struct ParserOptions {
  ParserMode mode = ParserMode::Extract;
  // Member selection (extract/member_patterns.h): with patterns, only the
  // entries they select are extracted, listed or tested, and directories are
  // made only where a selected entry needs them. patternMatched (one per
  // pattern, the caller's) is set for each pattern that selects something.
  const char* const* patterns = nullptr;
  uint32_t patternCount = 0;
  bool* patternMatched = nullptr;
};

// Directories deep enough to fill a path with one-character names.
constexpr uint32_t MaxDirectoryDepth = PathBufferSize / 2;

struct EntryParser {
  ParserState state;
  uint32_t position;  // bytes collected into the current tag, record or size
  uint32_t tag;
  uint8_t record[FileRecordFixedSize + 2 * MaxNameLength];  // fixed part and name (a longer name is cut)
  uint32_t recordSize;  // bytes of the current record: fixed part and whole name
  uint64_t dataSize;
  char outputRoot[PathBufferSize];    // ends with a separator, or empty
  char relativePath[PathBufferSize];  // every component followed by a separator
  ParserOptions options;
  char currentPath[PathBufferSize];  // the current file below the root, '/' between components
  bool listCurrent;                  // the current file is listed once its data size is known
  EntryRecord listedRecord;          // the file being listed
  uint32_t depth;         // components in relativePath
  uint32_t createdDepth;  // leading components that exist on disk (or are not to be made)
  uint32_t blockedDepth;  // > 0: component blockedDepth - 1 was refused; all below it is skipped
  uint32_t componentEnd[MaxDirectoryDepth];         // where each component's separator is
  uint32_t directoryAttributes[MaxDirectoryDepth];  // each component's record attributes
  bool replaceDecision;  // last overwrite answer: true replace, false skip
  bool applyToAll;       // the answer holds for every later existing file
  uint32_t skipDepth;    // > 0: inside a refused directory, this many levels deep
  uint32_t directoriesCreated;
  uint32_t filesDecrypted;  // files opened for writing
  uint32_t entriesRefused;  // refused names, each counted once
  uint32_t entriesSkipped;  // entries not extracted: the refused ones and all inside refused directories
  char refusals[1024];      // the refusal lines, one per line, as many as fit
  FileWriter writer;        // the files being written
};

// Puts the parser in its initial state with counters zero. outputDirectory
// is the directory the tree goes into ("" for the current one); the root
// gets a separator after it when it lacks one. Refused when it does not fit.
void ResetEntryParser(EntryParser* parser, const char* outputDirectory,
                      const ParserOptions& options = ParserOptions());
// Consumes count bytes (0 does nothing); every error ends the run.
void ParseEntrySpan(EntryParser* parser, const uint8_t* data, uint32_t count);
// "Corrupted data file or wrong password." unless the stream ended between entries.
void FinishEntryStream(EntryParser* parser);
