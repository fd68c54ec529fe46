// One pass over a file's bytes in chunks of ChunkSize, with a progress
// window of its own: the integrity check and the payload both read the
// package this way. Each chunk is read whole and handed to the caller; when
// the caller asks for the next one, the window advances by the chunk before,
// and a Cancel pressed meanwhile stops the pass. So Cancel takes effect
// between chunks, and the chunk in hand is always finished first.
#pragma once

#include <atomic>
#include <cstdint>

#include "format/format.h"
#include "run/checked_file.h"
#include "ui/progress_window.h"

struct ChunkPass {
  CheckedFile* file;
  int64_t remaining;  // bytes still to be read
  ProgressWindow* window;
  const std::atomic<int32_t>* abortFlag;
  uint32_t handed;  // the chunk in the caller's hands, not yet advanced
  uint8_t chunk[ChunkSize];
};

enum class PassStep : uint8_t {
  Chunk,      // *data and *size hold the next chunk
  Done,       // every byte has been read and handed on
  Cancelled,  // the user cancelled: "Operation aborted"
  ReadError,  // the system failed the read (its error stays the last one)
  ShortRead,  // the file ended early: "Attempt to read after end of file"
};

// Opens the pass's progress window (status: its text line, or null) on the
// abort flag, which it resets; a window the interface cannot make ends the
// run.
void StartPass(ChunkPass* pass, CheckedFile* file, int64_t total, std::atomic<int32_t>* abortFlag,
               const char* status);
PassStep NextChunk(ChunkPass* pass, const uint8_t** data, uint32_t* size);
// The message a pass that stopped early ends the run with (null for a read
// error: the system's text alone).
const char* PassFailure(PassStep step);
