#include "core/key_acquisition.h"

#include <cstring>

#include "run/checked_file.h"
#include "run/fatal_error.h"
#include "crypto/md5.h"
#include "crypto/wipe.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/password.h"
#include "ui/ui.h"
#include "run/messages.h"

// The hashed units and the entry limit are the same number.
static_assert(MaxPasswordUnits == MaxPasswordLength, "password limits differ");

namespace {

const char DefaultKeyFileName[] = "KeyFile.kf";
#ifdef _WIN32
// The key file is looked for first in the root of drive A:.
const char DefaultKeyFileDirectory[] = "A:\\";
#endif

void KeyFromPassword(const PackageHeader& header, KeyMaterial* key, const PayloadHead* head) {
  for (uint32_t tries = 1;; ++tries) {
    PasswordAnswer answer = UiPasswordDialog();
    EndOnUiFailure();
    if (answer != PasswordAnswer::Entered || EnteredPassword == nullptr) EndRun(ExitFailure);
    DigestPassword(EnteredPassword, key->bytes);
    key->length = 16;
    ReleaseEnteredPassword();
    if (head == nullptr || tries == MaxPasswordTries || PayloadStartsSoundly(header, key->bytes, key->length, *head) ||
        !UiWrongPassword()) {
      return;
    }
    WipeSecret(key, sizeof *key);
  }
}

void KeyFromKeyFile(const PackageHeader& header, KeyMaterial* key) {
  char path[KeyPathSize];
  ChooseKeyFile(path);
  CheckedFile keyFile;
  FileHandle handle = PlatformOpen(path, OpenMode::ReadSequential);
  if (handle == PlatformNoFile) FatalErrorOnPath("open the key file", path);
  keyFile.Adopt(handle);

  // The header is checked field by field as it is read, so a short file
  // fails at the first field it lacks.
  uint8_t headerBytes[KeyFileHeaderSize] = {};
  keyFile.Read(headerBytes, KeyFileVersionOffset);
  KeyFileHeader fileHeader;
  DecodeKeyFileHeader(headerBytes, &fileHeader);
  if (!fileHeader.signatureMatches) FatalError("Invalid key file.", false);
  keyFile.Read(headerBytes + KeyFileVersionOffset, 2);
  DecodeKeyFileHeader(headerBytes, &fileHeader);
  if (fileHeader.version > MaxKeyFileVersion) FatalError(MessageWrongKeyFileVersion, false);
  keyFile.Read(headerBytes + KeyFileVersionOffset + 2, KeyFileIdOffset + 16 - (KeyFileVersionOffset + 2));
  DecodeKeyFileHeader(headerBytes, &fileHeader);
  if (std::memcmp(fileHeader.fileId, header.KeyFileId, 16) != 0) FatalError(MessageWrongKeyFile, false);
  keyFile.Seek(KeyFileHeaderSize - (KeyFileIdOffset + 16), SeekFrom::Current);

  uint8_t recordId[KeyRecordIdSize];
  uint8_t keyData[KeyRecordDataSize];
  bool found = false;
  do {
    keyFile.Read(recordId, KeyRecordIdSize);
    keyFile.Read(keyData, KeyRecordDataSize);
    found = std::memcmp(recordId, header.KeyId, KeyIdSize) == 0;
  } while (!found && !keyFile.AtEnd());
  if (!found) FatalError("Key not found (probably corrupted key file).", false);
  std::memcpy(key->bytes, keyData, KeyMaterialSize);
  key->length = KeyMaterialSize;
  WipeSecret(keyData, sizeof keyData);
}

}  // namespace

void AcquireKey(const PackageHeader& header, KeyMaterial* key, const PayloadHead* head) {
  if (std::memcmp(header.KeyId, KeyIdPassword, KeyIdSize) == 0) {
    UiPackageKey(nullptr, nullptr);
    KeyFromPassword(header, key, head);
  } else if (std::memcmp(header.KeyId, KeyIdRawKey, KeyIdSize) == 0) {
    FatalError("This stub version does not support raw keys", false);
  } else if (std::memcmp(header.KeyId, KeyIdInvalid, KeyIdSize) == 0) {
    FatalError("Invalid key", false);
  } else {
    UiPackageKey(header.KeyFileId, header.KeyId);
    KeyFromKeyFile(header, key);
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
  if (!UiChooseKeyFile(path, KeyPathSize, title)) {
    EndOnUiFailure();
    EndRun(ExitFailure);
  }
}
