#include "ui/password.h"

#include <cstring>

#include "crypto/password_key.h"
#include "crypto/wipe.h"

#include "platform/platform.h"
#include "resources/resource_ids.h"

uint16_t* EnteredPassword = nullptr;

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
