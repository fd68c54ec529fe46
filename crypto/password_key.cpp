#include "crypto/password_key.h"

#include <cstring>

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
