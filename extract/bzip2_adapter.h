// libbz2 behind one adapter. Each user owns its stream (the description,
// each compressed file, each block on a worker). This is the only file of the
// extractor that includes bzlib.h, which brings <windows.h> with it on
// Windows.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Bzip2Result {
  Ok,         // more input needed, or the output space is full
  StreamEnd,  // the end-of-stream marker has been decoded
  Failed,     // damaged data, bad header or CRC, a call after the end
  NoMemory,   // the library could not get the memory it asked for
  Internal,   // the library's own consistency check failed ("BZip internal error")
};

// Memory for one decoder at a time, kept from stream to stream: libbz2 asks
// for its state and its block table for every stream, of the same sizes for
// the same level, so a worker that decodes block after block reuses them
// instead of asking the system for megabytes each time. failNext makes the
// next request fail (for tests of a decoder that runs out of memory).
struct Bzip2Memory {
  void* blocks[2];
  size_t sizes[2];
  bool used[2];
  bool failNext;
};
// Frees what the memory holds; it must not be in use.
void Bzip2FreeMemory(Bzip2Memory* memory);

// Grows a buffer from malloc to hold `bytes` at least (its content kept), for
// the decoders' input and output; false, the buffer as it was, when there is
// no memory.
bool GrowBuffer(uint8_t** buffer, uint32_t* capacity, uint32_t bytes);

struct Bzip2Stream;  // opaque; lives from Bzip2Start to Bzip2End

// Starts a stream: verbosity 0, normal (not small) memory mode, allocating
// from `memory` (null: the library's own allocator). Null when the library
// cannot start one.
Bzip2Stream* Bzip2Start(Bzip2Memory* memory = nullptr);
// Decompresses from *input (*inputSize bytes, both advanced past what was
// taken) into output (outputSize bytes); *produced receives the bytes written.
Bzip2Result Bzip2Decompress(Bzip2Stream* stream, const uint8_t** input, uint32_t* inputSize, uint8_t* output,
                            uint32_t outputSize, uint32_t* produced);
// Releases the stream; nothing for null.
void Bzip2End(Bzip2Stream* stream);
