// A whole salvage run on a package built from the input and then damaged:
// its digest broken, or cut short (the trailer lost), and the salvaged run
// keeping partial files or not. Whatever the input, the run must end with
// status 0 or 1, within memory (libFuzzer's limits), writing nothing outside
// the output directory. (Temporary files left behind are checked where the
// names are known: the salvage tests.)
//
// Input: four bytes as the payload harness's (magic and flags, mode, EEE,
// block size), a byte of choices (bit 0: keep partial files; bit 1: break
// the digest; bit 2: cut the package at the next byte's 256th of its
// size), that byte, then the plaintext.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/driver.h"
#include "platform/memory/platform_memory.h"
#include "run/run_ended.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/scripted/ui_scripted.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t modes[] = {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb, 0};
  uint32_t magic = (data[0] & 1) != 0 ? MagicTorvane : MagicPellmoor;
  uint32_t flags = (data[0] >> 1) & FlagSummary;
  uint32_t mode = modes[data[1] % 5];
  uint32_t eee = data[2] & 1;
  uint32_t blockSize = data[3] == 0xFF ? 16 : 8;
  const uint8_t choices = data[4];
  std::vector<uint8_t> plaintext(data + 6, data + size);
  std::vector<uint8_t> package = BuildFuzzPackage(plaintext, magic, flags, mode, eee, blockSize);
  if ((choices & 2) != 0) package.back() ^= 1;
  if ((choices & 4) != 0) package.resize(package.size() * data[5] / 256);

  ResetForInput();
  MemoryFsAddFile(FuzzPackagePath, package.data(), package.size(), 0);
  scripted::Current().passwords.push_back(FuzzPassword);
  for (int i = 0; i < 64; ++i) scripted::Current().overwriteAnswers.push_back(OverwriteAnswer::ReplaceAll);
  RunRequest request;
  request.packagePath = FuzzPackagePath;
  request.outputDirectory = FuzzOutputDirectory;
  request.salvage = true;
  request.keepPartial = (choices & 1) != 0;
  int exitCode = 0;
  try {
    exitCode = RunExtractor(request);
  } catch (const RunEnded& ended) {
    exitCode = ended.exitCode;
  }
  ResetRun(&CurrentRun);
  CheckConfinement();
  if (exitCode != 0 && exitCode != 1) {
    std::fprintf(stderr, "exit status %d\n", exitCode);
    std::abort();
  }
  return 0;
}
