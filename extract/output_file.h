// One output file from its creation to its commit.
//
// A file is written under a temporary name in its target's directory, gets
// its three times and its attributes there, and is moved over the target
// only when it is complete: a run that fails or is cancelled leaves the old
// file or none, never a partial one, and no temporary file. A temporary
// name never makes a path too long that is not: where ".extract-NNNNNNNN.tmp"
// does not fit beside the target, a short ".xN" does; where neither does,
// the temporary file goes to the nearest directory above, within the output
// root, where one fits (the same volume: the move stays a rename).
//
// Content goes out in whole buffers of OutputBufferSize bytes (the rest at
// the commit), so where a full disk stops a file does not depend on how its
// content came: stored or decoded, in one piece or many, on one thread or
// several. Checking (a test run) counts the content and writes nothing; a
// file sent to a stream (standard output) goes out as it comes, with no
// temporary file, times or attributes.
//
// Every failure ends the run, naming the file below the output root. The
// caller calls these only when the file's turn has come: everything before
// it in the stream has settled.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "platform/platform.h"
#include "run/checked_file.h"

constexpr uint32_t OutputBufferSize = 16384;


struct OutputFile {
  bool open;                  // between OutputFileCreate/OutputFileCheck and the commit
  bool check;                 // counted, written nowhere
  FileHandle stream;          // sent to this stream, not the run's (PlatformNoFile: to a file)
  CheckedFile file;           // the temporary file while it is written
  char path[PathBufferSize];  // the target
  uint32_t rootLength;        // bytes of path that are the output root, left out of messages
  char temporaryPath[PathBufferSize];  // "" when none exists
  uint32_t temporaryCounter;  // the last temporary name tried, over the run
  uint64_t written;           // content bytes of this file
  uint32_t staged;            // bytes waiting in buffer
  uint8_t buffer[OutputBufferSize];
};

// The run's first file comes next: no temporary file, counter zero.
void ResetOutputFile(OutputFile* output);
// Creates the temporary file for `path` (whose first rootLength bytes are
// the output root, ending with a separator or empty).
void OutputFileCreate(OutputFile* output, const char* path, uint32_t rootLength);
// A file that is only checked: `path` names it in messages.
void OutputFileCheck(OutputFile* output, const char* path);
// A file whose content goes to `stream`: `path` names it in messages.
void OutputFileToStream(OutputFile* output, const char* path, FileHandle stream);
void OutputFileWrite(OutputFile* output, const uint8_t* content, uint32_t size);
// The rest of the content, the package's origin (extract/origin.h), the
// record's times, the close, its attributes, and the move into place (for
// a stream, the rest of the content alone).
void OutputFileCommit(OutputFile* output, const EntryRecord& record);
// Closes and removes the temporary file, if any: the end of a broken-off run.
void OutputFileAbandon(OutputFile* output);
// Ends the run with a fault in the file's data: checking, the file is named
// (a test names the file that failed).
[[noreturn]] void OutputFileFail(const OutputFile* output, const char* message);
