// libbz2 behind one adapter: one decompression stream for the process, used
// by one user at a time (the description, then each compressed file). This
// is the only file of the extractor that includes bzlib.h, which brings
// <windows.h> with it on Windows.
#pragma once

#include <cstdint>

enum class Bzip2Result {
  Ok,         // more input needed, or the output space is full
  StreamEnd,  // the end-of-stream marker has been decoded
  Failed,     // damaged data, bad header or CRC, no memory, a call after the end
};

// Starts a stream: verbosity 0, normal (not small) memory mode, the library's
// own allocator. False when the library cannot start one.
bool Bzip2Start();
// Decompresses from *input (*inputSize bytes, both advanced past what was
// taken) into output (outputSize bytes); *produced receives the bytes written.
Bzip2Result Bzip2Decompress(const uint8_t** input, uint32_t* inputSize, uint8_t* output, uint32_t outputSize,
                            uint32_t* produced);
// Releases the stream's memory.
void Bzip2End();
