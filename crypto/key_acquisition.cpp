#include "crypto/key_acquisition.h"

#include <cstring>

#include "core/checked_file.h"
#include "core/fatal_error.h"
#include "core/package.h"
#include "crypto/md5.h"
#include "crypto/triple_des.h"
#include "crypto/wipe.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/password.h"
#include "ui/ui.h"

const uint8_t KeyIdPassword[16] = {0xF1, 0x31};
const uint8_t KeyIdRawKey[16] = {0xE2, 0xAF, 0x01};
const uint8_t KeyIdInvalid[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t KeyFileSignature[16] = {0xF2, 0x1A, 0xF1, 0x82, 0x8F, 0xD7, 0xD2, 0x11,
                                      0xBA, 0xA1, 0xD7, 0xCD, 0xF1, 0x57, 0x92, 0x31};

namespace {

const char DefaultKeyFileName[] = "KeyFile.kf";
#ifdef _WIN32
// The key file is looked for first in the root of drive A:.
const char DefaultKeyFileDirectory[] = "A:\\";
#endif

void KeyFromPassword() {
  if (UiPasswordDialog() != 1 || EnteredPassword == nullptr) PlatformExit(ExitFailure);
  uint8_t digest[16];
  DigestPassword(EnteredPassword, digest);
  TripleDesSetKey(digest, 16);
  WipeSecret(digest, sizeof digest);
  ReleaseEnteredPassword();
}

void KeyFromKeyFile() {
  char path[KeyPathSize];
  ChooseKeyFile(path);
  CheckedFile keyFile;
  keyFile.Open(path, OpenMode::ReadSequential);

  uint8_t field[16];
  keyFile.Read(field, 16);
  if (std::memcmp(field, KeyFileSignature, 16) != 0) FatalError("Invalid key file.", false);
  uint8_t version[2];
  keyFile.Read(version, 2);
  if (LoadLe16(version) > MaxKeyFileVersion) FatalError("Wrong key file version.", false);
  keyFile.Seek(32, SeekFrom::Current);
  keyFile.Read(field, 16);
  if (std::memcmp(field, Package.KeyFileId, 16) != 0) FatalError("Wrong key file.", false);
  keyFile.Seek(512, SeekFrom::Current);

  uint8_t keyData[KeyRecordSize - 16];
  bool found = false;
  do {
    keyFile.Read(field, 16);
    keyFile.Read(keyData, sizeof keyData);
    found = std::memcmp(field, Package.KeyId, 16) == 0;
  } while (!found && !keyFile.AtEnd());
  if (!found) FatalError("Key not found (probably corrupted key file).", false);
  TripleDesSetKey(keyData, sizeof keyData);
  WipeSecret(keyData, sizeof keyData);
}

}  // namespace

void DigestPassword(const uint16_t* password, uint8_t digest[16]) {
  // The units are hashed little-endian whatever the machine's byte order.
  uint8_t units[2 * MaxPasswordLength] = {};
  uint32_t count = 0;
  while (password[count] != 0 && count < MaxPasswordLength) {
    units[2 * count] = uint8_t(password[count]);
    units[2 * count + 1] = uint8_t(password[count] >> 8);
    ++count;
  }
  Md5Buffer(units, 2 * count, digest);
  WipeSecret(units, 2 * count);
}

void AcquireKey() {
  if (std::memcmp(Package.KeyId, KeyIdPassword, 16) == 0) {
    KeyFromPassword();
  } else if (std::memcmp(Package.KeyId, KeyIdRawKey, 16) == 0) {
    FatalError("This stub version does not support raw keys", false);
  } else if (std::memcmp(Package.KeyId, KeyIdInvalid, 16) == 0) {
    FatalError("Invalid key", false);
  } else {
    KeyFromKeyFile();
  }
}

void ChooseKeyFile(char* path) {
  char title[40];
  LoadAppString(IDS_SELECT_KEY_FILE, title, sizeof title);
#ifdef _WIN32
  std::strcpy(path, DefaultKeyFileDirectory);
  std::strcat(path, DefaultKeyFileName);
  if (FileExists(path)) return;
#endif
  std::strcpy(path, DefaultKeyFileName);
  if (!UiChooseKeyFile(path, KeyPathSize, title)) PlatformExit(ExitFailure);
}
