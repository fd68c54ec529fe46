// A file's data (compression flag, then the content or a bzip2 stream) in
// one file record, parsed whole and cut several ways, on one thread and on
// 2 to 8 (where the stream is split at its block magics and the blocks
// decoded by the workers): the same written content, counters, warnings and
// message every time.
//
// Input: the file's data bytes.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_support.h"
#include "tools/pack/package_writer.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EntryStreamWriter writer;
  writer.RawFile("data.bin", Bytes(data, data + size));
  const Bytes& stream = writer.bytes();

  ResetForInput();
  RunOutcome whole = ParseEntryStream(stream.data(), stream.size(), {}, OverwriteAnswer::Cancel, 1);
  uint64_t seed = size;
  for (size_t i = 0; i < size && i < 64; ++i) seed = seed * 131 + data[i];
  for (uint64_t round = 0; round < 3; ++round) {
    // One thread twice, then 2 to 8.
    uint32_t threads = round == 2 ? 2 + uint32_t(seed % 7) : 1;
    ResetForInput();
    RunOutcome cut = ParseEntryStream(stream.data(), stream.size(), CutsFromSeed(seed + round, stream.size()),
                                      OverwriteAnswer::Cancel, threads);
    ResetForInput();
    if (!(cut == whole)) {
      std::fprintf(stderr, "whole:\n%s\ncut:\n%s", Describe(whole).c_str(), Describe(cut).c_str());
      std::abort();
    }
  }
  return 0;
}
