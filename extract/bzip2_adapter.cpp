#include "extract/bzip2_adapter.h"

#include <bzlib.h>

#include <cstring>

#include "core/fatal_error.h"

namespace {
bz_stream Bzip2;
}

bool Bzip2Start() {
  std::memset(&Bzip2, 0, sizeof Bzip2);
  return BZ2_bzDecompressInit(&Bzip2, 0, 0) == BZ_OK;
}

Bzip2Result Bzip2Decompress(const uint8_t** input, uint32_t* inputSize, uint8_t* output, uint32_t outputSize,
                            uint32_t* produced) {
  Bzip2.next_in = const_cast<char*>(reinterpret_cast<const char*>(*input));
  Bzip2.avail_in = *inputSize;
  Bzip2.next_out = reinterpret_cast<char*>(output);
  Bzip2.avail_out = outputSize;
  int result = BZ2_bzDecompress(&Bzip2);
  *input = reinterpret_cast<const uint8_t*>(Bzip2.next_in);
  *inputSize = Bzip2.avail_in;
  *produced = outputSize - Bzip2.avail_out;
  switch (result) {
    case BZ_OK:
      return Bzip2Result::Ok;
    case BZ_STREAM_END:
      return Bzip2Result::StreamEnd;
    default:  // BZ_PARAM_ERROR, BZ_DATA_ERROR, BZ_DATA_ERROR_MAGIC, BZ_MEM_ERROR, BZ_SEQUENCE_ERROR
      return Bzip2Result::Failed;
  }
}

void Bzip2End() { BZ2_bzDecompressEnd(&Bzip2); }

// libbz2 reports a failed consistency check of its own here. Builds without
// stdio (ours for Windows) leave this function to the application; a shared
// library built with stdio binds its own handler inside and never calls this.
extern "C" void bz_internal_error(int) { FatalError("BZip internal error", false); }
