// The key file: signature, version, file id and the search for the record.
//
// Input: the header's KeyFileId and KeyId (32 bytes), then the key file.
#include <cstring>

#include "core/driver.h"
#include "core/key_acquisition.h"
#include "run/run_ended.h"
#include "crypto/wipe.h"
#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/scripted/ui_scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 * KeyIdSize) return 0;
  PackageHeader header = PackageHeader();
  std::memcpy(header.KeyFileId, data, KeyIdSize);
  std::memcpy(header.KeyId, data + KeyIdSize, KeyIdSize);

  ResetForInput();
  MemoryFsAddFile(FuzzKeyFilePath, data + 2 * KeyIdSize, size - 2 * KeyIdSize, 0);
  scripted::Current().keyFiles.push_back(FuzzKeyFilePath);
  scripted::Current().passwords.push_back(FuzzPassword);
  KeyMaterial key;
  try {
    AcquireKey(header, &key);
    WipeSecret(&key, sizeof key);
  } catch (const RunEnded&) {
  }
  ResetRun(&CurrentRun);
  CheckConfinement();
  return 0;
}
