#include "extract/bzip2_adapter.h"

#include <bzlib.h>

#include <atomic>
#include <cstdlib>

struct Bzip2Stream {
  bz_stream state;
};

namespace {

// The library's consistency checks report through bz_internal_error, on
// whichever thread decodes. The failure is kept (it never should happen, and
// after it nothing the library says can be trusted): every decode that
// follows reports it to its caller.
std::atomic<bool> internalError{false};

void* Allocate(void* opaque, int items, int size) {
  Bzip2Memory* memory = static_cast<Bzip2Memory*>(opaque);
  size_t bytes = size_t(items) * size_t(size);
  if (memory->failNext) {
    memory->failNext = false;
    return nullptr;
  }
  // A block kept from an earlier stream, large enough; else a slot's block
  // replaced by one of the size asked for.
  for (int i = 0; i < 2; ++i) {
    if (!memory->used[i] && memory->blocks[i] != nullptr && memory->sizes[i] >= bytes) {
      memory->used[i] = true;
      return memory->blocks[i];
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (memory->used[i]) continue;
    std::free(memory->blocks[i]);
    memory->blocks[i] = std::malloc(bytes);
    memory->sizes[i] = memory->blocks[i] != nullptr ? bytes : 0;
    if (memory->blocks[i] == nullptr) return nullptr;
    memory->used[i] = true;
    return memory->blocks[i];
  }
  return nullptr;  // the library never asks for more than two at once
}

void Release(void* opaque, void* block) {
  Bzip2Memory* memory = static_cast<Bzip2Memory*>(opaque);
  for (int i = 0; i < 2; ++i) {
    if (memory->blocks[i] == block) memory->used[i] = false;
  }
}

}  // namespace

void Bzip2FreeMemory(Bzip2Memory* memory) {
  for (int i = 0; i < 2; ++i) {
    std::free(memory->blocks[i]);
    memory->blocks[i] = nullptr;
    memory->sizes[i] = 0;
    memory->used[i] = false;
  }
}

Bzip2Stream* Bzip2Start(Bzip2Memory* memory) {
  // calloc: the library wants its allocator fields and counters zeroed.
  Bzip2Stream* stream = static_cast<Bzip2Stream*>(std::calloc(1, sizeof(Bzip2Stream)));
  if (stream == nullptr) return nullptr;
  if (memory != nullptr) {
    stream->state.bzalloc = Allocate;
    stream->state.bzfree = Release;
    stream->state.opaque = memory;
  }
  if (BZ2_bzDecompressInit(&stream->state, 0, 0) != BZ_OK) {
    std::free(stream);
    return nullptr;
  }
  return stream;
}

Bzip2Result Bzip2Decompress(Bzip2Stream* stream, const uint8_t** input, uint32_t* inputSize, uint8_t* output,
                            uint32_t outputSize, uint32_t* produced) {
  bz_stream& state = stream->state;
  state.next_in = const_cast<char*>(reinterpret_cast<const char*>(*input));
  state.avail_in = *inputSize;
  state.next_out = reinterpret_cast<char*>(output);
  state.avail_out = outputSize;
  int result = BZ2_bzDecompress(&state);
  *input = reinterpret_cast<const uint8_t*>(state.next_in);
  *inputSize = state.avail_in;
  *produced = outputSize - state.avail_out;
  if (internalError) return Bzip2Result::Internal;
  switch (result) {
    case BZ_OK:
      return Bzip2Result::Ok;
    case BZ_STREAM_END:
      return Bzip2Result::StreamEnd;
    case BZ_MEM_ERROR:
      return Bzip2Result::NoMemory;
    default:  // BZ_PARAM_ERROR, BZ_DATA_ERROR, BZ_DATA_ERROR_MAGIC, BZ_SEQUENCE_ERROR
      return Bzip2Result::Failed;
  }
}

void Bzip2End(Bzip2Stream* stream) {
  if (stream == nullptr) return;
  BZ2_bzDecompressEnd(&stream->state);
  std::free(stream);
}

// libbz2 reports a failed consistency check of its own here. Builds without
// stdio (ours for Windows) leave this function to the application; a shared
// library built with stdio binds its own handler inside and never calls this.
// It may run on a worker: the failure is only noted, and the decode that met
// it reports it to its caller.
extern "C" void bz_internal_error(int) { internalError.store(true); }

bool GrowBuffer(uint8_t** buffer, uint32_t* capacity, uint32_t bytes) {
  if (*capacity >= bytes) return true;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(*buffer, bytes));
  if (grown == nullptr) return false;
  *buffer = grown;
  *capacity = bytes;
  return true;
}
