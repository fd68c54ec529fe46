#include "ui/password.h"

#include "crypto/wipe.h"
#include <cstring>

#include "platform/platform.h"
#include "resources/resource_ids.h"

uint16_t* EnteredPassword = nullptr;

namespace {

}  // namespace

bool IsPasswordSpace(uint8_t byte) { return (byte >= 7 && byte <= 13) || byte == 32; }

uint32_t NormalizePassword(char* text) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(text);
  size_t length = std::strlen(text);
  size_t start = 0;
  while (start < length && IsPasswordSpace(bytes[start])) ++start;
  size_t end = length;
  while (end > start && IsPasswordSpace(bytes[end - 1])) --end;
  size_t out = 0;
  for (size_t in = start; in < end; ++in) {
    if (IsPasswordSpace(bytes[in])) {
      if (!IsPasswordSpace(bytes[in - 1])) bytes[out++] = ' ';
    } else {
      bytes[out++] = bytes[in];
    }
  }
  std::memset(bytes + out, 0, length - out);
  return uint32_t(out);
}

uint32_t AcceptPasswordEntry(char* entry, uint32_t length) {
  uint32_t refusal = 0;
  if (length == 0) {
    refusal = IDS_PASSWORD_EMPTY;
  } else if (length > MaxPasswordLength) {
    refusal = IDS_PASSWORD_TOO_LONG;
  } else {
    entry[length] = '\0';
    uint32_t normalized = NormalizePassword(entry);
    if (normalized == 0) {
      refusal = IDS_PASSWORD_EMPTY;
    } else {
      // A UTF-16 text never has more units than its source has bytes.
      uint16_t* wide = static_cast<uint16_t*>(PlatformAllocateSecret((normalized + 1) * sizeof(uint16_t)));
      int units = wide == nullptr ? -1 : PlatformSystemToWide(entry, int(normalized), wide, int(normalized));
      if (units < 0) {
        PlatformFreeSecret(wide);
        refusal = IDS_PASSWORD_EMPTY;
      } else {
        wide[units] = 0;
        ReleaseEnteredPassword();
        EnteredPassword = wide;
      }
    }
  }
  // The whole room, not only the entry's length: nothing of it stays behind.
  WipeSecret(entry, MaxPasswordLength + 1);
  return refusal;
}

void ReleaseEnteredPassword() {
  if (EnteredPassword == nullptr) return;
  size_t units = 0;
  while (EnteredPassword[units] != 0) ++units;
  WipeSecret(EnteredPassword, units * sizeof(uint16_t));
  PlatformFreeSecret(EnteredPassword);
  EnteredPassword = nullptr;
}
