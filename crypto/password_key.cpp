#include "crypto/password_key.h"

#include "crypto/md5.h"
#include "crypto/wipe.h"

void DigestPassword(const uint16_t* password, uint8_t digest[16]) {
  // The units are hashed little-endian whatever the machine's byte order.
  uint8_t units[2 * MaxPasswordUnits] = {};
  uint32_t count = 0;
  while (password[count] != 0 && count < MaxPasswordUnits) {
    units[2 * count] = uint8_t(password[count]);
    units[2 * count + 1] = uint8_t(password[count] >> 8);
    ++count;
  }
  Md5Buffer(units, 2 * count, digest);
  WipeSecret(units, 2 * count);
}
