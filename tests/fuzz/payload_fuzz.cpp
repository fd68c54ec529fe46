// A whole run on a package built from the input, so that the parser is
// reached through a real decryption: the input supplies header words and the
// payload's plaintext (prefix, entry stream, padding); the harness encrypts
// it with the password's key, adds header and trailer, and runs the
// extractor on it in memory.
//
// Input: four bytes (magic and flags, mode, EEE, block size), then the plaintext.
#include <vector>

#include "core/driver.h"
#include "run/run_ended.h"
#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/ui.h"
#include "ui/scripted/ui_scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < FuzzHeaderBytes) return 0;
  std::vector<uint8_t> package =
      FuzzPackageFromInput(data, std::vector<uint8_t>(data + FuzzHeaderBytes, data + size));

  ResetForInput();
  MemoryFsAddFile(FuzzPackagePath, package.data(), package.size(), 0);
  scripted::Current().passwords.push_back(FuzzPassword);
  for (int i = 0; i < 64; ++i) scripted::Current().overwriteAnswers.push_back(OverwriteAnswer::ReplaceAll);
  try {
    RunExtractor(FuzzPackagePath, FuzzOutputDirectory);
  } catch (const RunEnded&) {
  }
  ResetRun(&CurrentRun);
  CheckConfinement();
  return 0;
}
