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
#include "tests/fuzz/fuzz_support.h"
#include "ui/scripted/ui_scripted.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < FuzzHeaderBytes + 2) return 0;
  const uint8_t choices = data[FuzzHeaderBytes];
  const uint8_t cut = data[FuzzHeaderBytes + 1];
  std::vector<uint8_t> package =
      FuzzPackageFromInput(data, std::vector<uint8_t>(data + FuzzHeaderBytes + 2, data + size));
  if ((choices & 2) != 0) package.back() ^= 1;
  if ((choices & 4) != 0) package.resize(package.size() * cut / 256);

  ResetForInput();
  MemoryFsAddFile(FuzzPackagePath, package.data(), package.size(), 0);
  scripted::Current().passwords.push_back(FuzzPassword);
  for (int i = 0; i < 64; ++i) scripted::Current().overwriteAnswers.push_back(OverwriteAnswer::ReplaceAll);
  RunRequest request;
  request.packagePath = FuzzPackagePath;
  request.outputDirectory = FuzzOutputDirectory;
  request.salvage = true;
  request.keepPartial = (choices & 1) != 0;
  int exitCode = RunWhole(request).exitCode;
  ResetRun(&CurrentRun);
  CheckConfinement();
  if (exitCode != 0 && exitCode != 1) {
    std::fprintf(stderr, "exit status %d\n", exitCode);
    std::abort();
  }
  return 0;
}
