// libbz2 behind one adapter. Each user owns its stream (the description,
// each compressed file). This is the only file of the extractor that
// includes bzlib.h, which brings <windows.h> with it on Windows.
#pragma once

#include <cstdint>

enum class Bzip2Result {
  Ok,         // more input needed, or the output space is full
  StreamEnd,  // the end-of-stream marker has been decoded
  Failed,     // damaged data, bad header or CRC, no memory, a call after the end
};

struct Bzip2Stream;  // opaque; lives from Bzip2Start to Bzip2End

// Starts a stream: verbosity 0, normal (not small) memory mode, the library's
// own allocator. Null when the library cannot start one.
Bzip2Stream* Bzip2Start();
// Decompresses from *input (*inputSize bytes, both advanced past what was
// taken) into output (outputSize bytes); *produced receives the bytes written.
Bzip2Result Bzip2Decompress(Bzip2Stream* stream, const uint8_t** input, uint32_t* inputSize, uint8_t* output,
                            uint32_t outputSize, uint32_t* produced);
// Releases the stream; nothing for null.
void Bzip2End(Bzip2Stream* stream);
