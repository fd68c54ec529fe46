// The file writer: one file of the entry stream, from its record to its
// last data byte. The parser opens it with the file's path and record, gives
// it the data size, then hands it the data in runs; the writer says what it
// consumed and when the file is complete. It never calls back into the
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

#include "core/checked_file.h"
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
// outputs written here in order. Whenever a split is doubtful (a piece that
// is not one whole block, a block too large for the pool, a piece longer
// than the bytes held, the stream cut short) the rest of the file goes
// through one libbz2 stream as on one processor: from the file's first byte
// (Serial) when no block has been written, else from the first block not
// written (Shifted: its bits moved to a byte boundary behind a header of the
// same level), so the output, the messages and the counters are those of
// the serial decoder.
enum class Bzip2Mode : uint8_t { Serial, Blocks, Shifted };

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
  uint64_t endBit;       // the end magic; NoEndBit until found
  bool endVerified;      // every block written and the combined CRC right: the rest is trailing
  uint32_t combinedCrc;  // of the blocks written
  uint32_t stagedSize;   // decoded bytes waiting for a whole buffer
  BitShifter shifter;    // Shifted mode
};
constexpr uint64_t NoEndBit = ~uint64_t(0);

struct FileWriter {
  CheckedFile file;             // the output file while it is written
  char path[PathBufferSize];    // the file's full path (checking: its path below the output root)
  uint32_t rootLength;          // bytes of path that are the output root, left out of messages
  char temporaryPath[PathBufferSize];  // where it is written until complete; "" when none exists
  uint32_t temporaryCounter;           // the last temporary name tried
  EntryRecord record;           // attributes and times to give it
  bool skip;                    // an existing file the user keeps: data consumed unread
  bool check;                   // decompressed and verified, nothing written
  bool firstData;               // the next data byte is the compression flag
  bool compressed;              // bzip2 content
  uint64_t remaining;           // data bytes still to come
  Bzip2Mode mode;               // how a compressed file is decoded
  Bzip2Stream* bzip2;           // the file's stream while it is decompressed (Serial, Shifted)
  BlockSplit split;             // Blocks
  uint64_t trailingBytes;       // data bytes after the end of the file's bzip2 stream (ignored)
  uint64_t bytesWritten;        // content bytes after decompression, all files
};

// Back to no file, counters zero; a broken-off file's temporary file is
// closed and removed, the worker pool stopped.
void FileWriterReset(FileWriter* writer);
// Closes and removes the temporary file of a broken-off file, if any; for
// the ends of a run (failure, Cancel, a signal).
void FileWriterAbandon(FileWriter* writer);
// What becomes of a file's data: written to the file, skipped unread, or
// checked (decompressed and verified, written nowhere).
enum class FileAction : uint8_t { Write, Skip, Check };

// A new file: its temporary file is created when it is written. The first
// rootLength bytes of path are the output root: messages name the file by
// the rest.
void FileWriterOpen(FileWriter* writer, const char* path, uint32_t rootLength, const EntryRecord& record,
                    FileAction action);
// The file's data size; returns true when the file is complete already (no data).
bool FileWriterSetSize(FileWriter* writer, uint64_t dataSize);
// Consumes min(count, remaining) bytes (count >= 1) and returns that number;
// *complete is set when the file's last data byte has been consumed.
uint32_t FileWriterConsume(FileWriter* writer, const uint8_t* data, uint32_t count, bool* complete);
