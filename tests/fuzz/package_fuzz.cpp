// The package file as a whole: trailer, offset, magic, integrity pass,
// header and description block.
//
// Input: one byte of harness choices, then the file. Bit 0 set: the trailer's
// digest is made to match, so that header and description are reached; bit 1:
// the description is declined.
#include <cstring>
#include <vector>

#include "core/driver.h"
#include "run/run_ended.h"
#include "crypto/md5.h"
#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/scripted/ui_scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t choices = data[0];
  std::vector<uint8_t> file(data + 1, data + size);
  if ((choices & 1) != 0 && file.size() >= PackageTrailerSize) {
    Md5Context md5;
    Md5Init(&md5);
    Md5Update(&md5, file.data(), uint32_t(file.size() - PackageTrailerSize));
    Md5Final(&md5, &file[file.size() - PackageTrailerSize]);
  }

  ResetForInput();
  MemoryFsAddFile(FuzzPackagePath, file.data(), file.size(), 0);
  scripted::Current().descriptionAnswers.push_back((choices & 2) == 0);
  std::strcpy(CurrentRun.package.path, FuzzPackagePath);
  try {
    LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);
  } catch (const RunEnded&) {
  }
  ResetRun(&CurrentRun);
  CheckConfinement();
  return 0;
}
