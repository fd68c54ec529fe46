// The file writer: the files of the entry stream, each from its record to
// its commit. The parser opens a file with its path and record, gives it the
// data size, then hands it the data in runs; the writer says what it
// consumed and when the file's data is complete, and commits the file in
// stream order (see "Files in flight" below). It never calls back into the
// parser.
//
// File data: the first byte is the compression flag (0 stored, anything else
// bzip2); the rest is the content as is, or one complete bzip2 stream. A
// skipped file's bytes are consumed unread.
//
// A file is written under a temporary name in its target directory, gets its
// three times and its attributes there, and is moved over the target only
// when it is complete: a run that fails or is cancelled leaves either the old
// file or none, never a partial one, and no temporary file.
#pragma once

#include <cstdint>

#include "run/checked_file.h"
#include "extract/bzip2_adapter.h"
#include "extract/bzip2_blocks.h"
#include "extract/output_names.h"
#include "format/format.h"

// Bytes of a temporary name (".extract-NNNNNNNN.tmp"): a file whose
// directory leaves no room for it is refused by the parser.
constexpr uint32_t TemporaryNameLength = 21;

// How a compressed file's stream is decoded. With more than one processor a
// file starts in Blocks: its stream is split at the block magics and the
// blocks are decoded by the worker pool (extract/decode_pool.h), their
// outputs written here in order; a block whose output is larger than a
// worker may give is decoded here. Whenever a split is doubtful (a piece
// that is not one whole block, a piece longer than the bytes held, the
// stream cut short) the rest of the file goes through one libbz2 stream as
// on one processor: from the file's first byte (Serial) when no block has
// been written, else from the first block not written (Shifted: its bits
// moved to a byte boundary behind a header of the same level), so the
// output, the messages and the counters are those of the serial decoder.
// libbz2 checks the stream's combined CRC over the blocks it decoded only,
// so a sound stream taken over Shifted fails at its end unless the blocks
// before combine to zero: that takeover is for damaged streams, and a sound
// one reaches it only when a block magic occurs by chance inside a block
// (at most about 1 in 40 million per block) or memory runs short.
enum class Bzip2Mode : uint8_t { Serial, Blocks, Shifted };

// Bytes libbz2 is given to fill at a time; decoded blocks are written in
// pieces of this size too.
constexpr uint32_t DecompressBufferSize = 16384;

// The Blocks mode's state: the stream's bytes from the first block not yet
// written on, and where the search for magics stands. Bit offsets count from
// the stream's first bit.
struct BlockSplit {
  uint8_t header[4];     // "BZh" and the level digit, once seen
  uint8_t level;         // the level digit; 0 until the header and the first magic are seen
  uint8_t* held;         // the stream's bytes [heldBegin, heldBegin + heldSize)
  uint32_t heldSize;
  uint32_t heldCapacity;
  uint64_t heldBegin;
  uint64_t scanBit;      // the next offset a magic may start at
  uint64_t pieceBegin;   // the magic that starts the piece being collected
  uint64_t unwrittenBit; // the start of the first piece submitted and not yet written
  uint64_t endBit;       // the end magic; NoEndBit until found
  bool endVerified;      // every block written and the combined CRC right: the rest is trailing
  uint32_t combinedCrc;  // of the blocks written
  uint32_t stagedSize;   // decoded bytes waiting in `staged` for a whole buffer
  BitShifter shifter;    // Shifted mode
  uint8_t staged[DecompressBufferSize];
};
constexpr uint64_t NoEndBit = ~uint64_t(0);

// One file from its record to its commit (the move into place).
struct OutputFile {
  CheckedFile file;             // the output file while it is written
  char path[PathBufferSize];    // the file's full path (checking: its path below the output root)
  uint32_t rootLength;          // bytes of path that are the output root, left out of messages
  char temporaryPath[PathBufferSize];  // where it is written until complete; "" when none exists
  char shownPath[PathBufferSize];      // below the output root, '/' between components: for the interface
  bool report;                  // told to the interface (UiFileDone) once committed
  EntryRecord record;           // attributes and times to give it
  bool check;                   // decompressed and verified, nothing written
  bool compressed;              // bzip2 content
  bool dataEnded;               // every data byte has come
  uint32_t jobs;                // its blocks with the workers
  Bzip2Mode mode;               // how a compressed file is decoded
  Bzip2Stream* bzip2;           // the file's stream while it is decompressed (Serial, Shifted)
  BlockSplit split;             // Blocks
  uint64_t trailingBytes;       // data bytes after the end of the file's bzip2 stream (ignored, warned of)
};

// Files in flight. With more than one processor a compressed file's blocks
// are still with the workers when its last data byte has come; the parser
// goes on with the next entries meanwhile, so a few files are in flight at
// once. Everything a file does that others can see happens in stream order:
// its decoded output is written, and it is committed and reported, only
// after every file before it. A stored file, or one decoded serially, waits
// for the files before it before it writes. The parser settles the files in
// flight (FileWriterSettle) before whatever the files before it may change:
// a question, a warning, a directory, and an existence test on a path a
// file in flight may take (FileWriterMayTake). A failure first settles the
// files before the one it belongs to (through the failure hook of
// core/fatal_error.h), so messages keep the stream's order and a failed run
// leaves the files before the failure in place and none after it.
constexpr uint32_t FilesInFlight = 4;
constexpr uint32_t NoFile = ~uint32_t(0);

struct FileWriter {
  OutputFile files[FilesInFlight];  // a ring: files[(oldest + i) % FilesInFlight], i < count
  uint32_t oldest;
  uint32_t count;               // files in flight; the newest is the one being fed while its data comes
  uint32_t busy;                // the file being worked on (NoFile when none): a failure is its own
  bool skipping;                // the data coming belongs to a file skipped unread
  bool firstData;               // the next data byte is the compression flag
  uint64_t remaining;           // data bytes still to come
  uint32_t temporaryCounter;    // the last temporary name tried
  uint64_t bytesWritten;        // content bytes after decompression, all files
};

// Back to no file, counters zero; broken-off files' temporary files are
// closed and removed, the worker pool stopped.
void FileWriterReset(FileWriter* writer);
// Closes and removes the temporary files of broken-off files, if any; for
// the ends of a run (failure, Cancel, a signal).
void FileWriterAbandon(FileWriter* writer);
// What becomes of a file's data: written to the file, skipped unread, or
// checked (decompressed and verified, written nowhere).
enum class FileAction : uint8_t { Write, Skip, Check };

// A new file: its temporary file is created when it is written. The first
// rootLength bytes of path are the output root: messages name the file by
// the rest. shownPath names it to the interface: UiFileDone when `report`,
// and the warning about bytes after its compressed data.
void FileWriterOpen(FileWriter* writer, const char* path, uint32_t rootLength, const char* shownPath, bool report,
                    const EntryRecord& record, FileAction action);
// The file's data size; returns true when the file's data is complete
// already (none).
bool FileWriterSetSize(FileWriter* writer, uint64_t dataSize);
// Consumes min(count, remaining) bytes (count >= 1) and returns that number;
// *complete is set when the file's last data byte has been consumed.
uint32_t FileWriterConsume(FileWriter* writer, const uint8_t* data, uint32_t count, bool* complete);
// The entry stream has ended inside a file's data: the bytes it had are
// judged as the serial decoder judged them while they came, so a damaged
// stream fails here as it would have there. The run then fails.
void FileWriterStreamEnded(FileWriter* writer);
// Commits every file in flight whose data has all come, in order.
void FileWriterSettle(FileWriter* writer);
// Whether a file in flight may end up at `path`, or its temporary file be
// there (a file the parser is about to test for).
bool FileWriterMayTake(const FileWriter* writer, const char* path);
