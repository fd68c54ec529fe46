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
#include "extract/output_names.h"
#include "format/format.h"

// Bytes of a temporary name (".extract-NNNNNNNN.tmp"): a file whose
// directory leaves no room for it is refused by the parser.
constexpr uint32_t TemporaryNameLength = 21;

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
  Bzip2Stream* bzip2;           // the file's stream while it is decompressed
  uint64_t trailingBytes;       // data bytes after the end of the file's bzip2 stream (ignored)
  uint64_t bytesWritten;        // content bytes after decompression, all files
};

// Back to no file, counters zero; a broken-off file's temporary file is
// closed and removed.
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
