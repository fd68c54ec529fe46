// The decrypted entry stream, parsed whole and cut several ways into a fresh
// output directory per input, on one thread and on 2 to 8 (where compressed
// files' blocks go to the workers and several files are in flight). Every
// cut and every thread count must give the same outcome (message, counters,
// what the interface was told and asked, tree), and nothing may be written
// outside the output directory or through a link.
//
// Input: one byte choosing the overwrite answer (its value modulo 5) and the
// thread count (the rest), then the entry stream.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_support.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const OverwriteAnswer answers[] = {OverwriteAnswer::Replace, OverwriteAnswer::ReplaceAll, OverwriteAnswer::Skip, OverwriteAnswer::SkipAll, OverwriteAnswer::Cancel};
  OverwriteAnswer answer = answers[data[0] % 5];
  uint32_t threads = 2 + (data[0] / 5) % 7;  // compared with one thread
  ++data;
  --size;

  ResetForInput();
  RunOutcome whole = ParseEntryStream(data, size, {}, answer, 1);
  CheckConfinement();

  uint64_t seed = size;
  for (size_t i = 0; i < size && i < 64; ++i) seed = seed * 131 + data[i];
  std::vector<std::vector<uint32_t>> cutsList = {CutsFromSeed(seed, size)};
  if (size <= 1024) cutsList.push_back(std::vector<uint32_t>(size, 1));  // a byte at a time
  for (const std::vector<uint32_t>& cuts : cutsList) {
    ResetForInput();
    RunOutcome cut = ParseEntryStream(data, size, cuts, answer, 1);
    CheckConfinement();
    if (!(cut == whole)) {
      std::fprintf(stderr, "whole:\n%s\ncut:\n%s", Describe(whole).c_str(), Describe(cut).c_str());
      std::abort();
    }
  }

  ResetForInput();
  RunOutcome parallel = ParseEntryStream(data, size, CutsFromSeed(seed + 1, size), answer, threads);
  CheckConfinement();
  ResetForInput();
  if (!(parallel == whole)) {
    std::fprintf(stderr, "one thread:\n%s\n%u threads:\n%s", Describe(whole).c_str(), threads,
                 Describe(parallel).c_str());
    std::abort();
  }
  return 0;
}
