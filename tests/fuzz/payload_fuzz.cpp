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
  if (size < 4) return 0;
  const uint32_t modes[] = {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb, 0};
  uint32_t magic = (data[0] & 1) != 0 ? MagicTorvane : MagicPellmoor;
  uint32_t flags = (data[0] >> 1) & FlagSummary;
  uint32_t mode = modes[data[1] % 5];
  uint32_t eee = data[2] & 1;
  uint32_t blockSize = data[3] == 0xFF ? 16 : 8;
  std::vector<uint8_t> plaintext(data + 4, data + size);
  std::vector<uint8_t> package = BuildFuzzPackage(plaintext, magic, flags, mode, eee, blockSize);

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
