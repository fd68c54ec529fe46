#include "extract/bzip2_adapter.h"

#include <bzlib.h>

#include <cstdlib>

#include "run/fatal_error.h"
#include "run/messages.h"

struct Bzip2Stream {
  bz_stream state;
};

Bzip2Stream* Bzip2Start() {
  // calloc: the library wants its allocator fields and counters zeroed.
  Bzip2Stream* stream = static_cast<Bzip2Stream*>(std::calloc(1, sizeof(Bzip2Stream)));
  if (stream == nullptr) return nullptr;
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
  switch (result) {
    case BZ_OK:
      return Bzip2Result::Ok;
    case BZ_STREAM_END:
      return Bzip2Result::StreamEnd;
    default:  // BZ_PARAM_ERROR, BZ_DATA_ERROR, BZ_DATA_ERROR_MAGIC, BZ_MEM_ERROR, BZ_SEQUENCE_ERROR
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
extern "C" void bz_internal_error(int) { FatalError(MessageBzip2Internal, false); }
