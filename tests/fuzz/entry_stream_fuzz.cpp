// The decrypted entry stream, parsed whole and cut several ways into a fresh
// output directory per input, on one processor and on two (where compressed
// files' blocks go to the workers and several files are in flight). Every
// cut and both must give the same outcome (message, counters, what the
// interface was told and asked, tree), and nothing may be written outside
// the output directory or through a link.
//
// Input: one byte choosing the overwrite answer, then the entry stream.
#include <cstdio>
#include <cstdlib>

#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/overwrite_prompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int answers[] = {OverwriteReplace, OverwriteReplaceAll, OverwriteSkip, OverwriteSkipAll, OverwriteCancel};
  int answer = answers[data[0] % 5];
  ++data;
  --size;

  ResetForInput();
  RunOutcome whole = ParseEntryStream(data, size, {}, answer);
  CheckConfinement();

  uint64_t seed = size;
  for (size_t i = 0; i < size && i < 64; ++i) seed = seed * 131 + data[i];
  std::vector<std::vector<uint32_t>> cutsList = {CutsFromSeed(seed, size)};
  if (size <= 1024) cutsList.push_back(std::vector<uint32_t>(size, 1));  // a byte at a time
  for (const std::vector<uint32_t>& cuts : cutsList) {
    ResetForInput();
    RunOutcome cut = ParseEntryStream(data, size, cuts, answer);
    CheckConfinement();
    if (!(cut == whole)) {
      std::fprintf(stderr, "whole:\n%s\ncut:\n%s", Describe(whole).c_str(), Describe(cut).c_str());
      std::abort();
    }
  }

  MemoryFsSetProcessorCount(2);
  ResetForInput();
  RunOutcome parallel = ParseEntryStream(data, size, CutsFromSeed(seed + 1, size), answer);
  CheckConfinement();
  MemoryFsSetProcessorCount(1);
  ResetForInput();  // stops the workers
  if (!(parallel == whole)) {
    std::fprintf(stderr, "one processor:\n%s\ntwo:\n%s", Describe(whole).c_str(), Describe(parallel).c_str());
    std::abort();
  }
  return 0;
}
