// The system character set of the backends that use UTF-8 (POSIX and the
// in-memory one): UTF-16 <-> UTF-8, and walking text a byte at a time. The
// conversions give the number of bytes or units produced, or -1 when the
// text is not valid (a lone surrogate, a bad, overlong or cut UTF-8
// sequence) or does not fit in capacity.
#include "platform/platform.h"

#include <cstring>

int PlatformWideToSystem(const uint16_t* wide, int units, char* out, int capacity) {
  int produced = 0;
  for (int i = 0; i < units; ++i) {
    uint32_t code = wide[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= units || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return -1;
      code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return -1;  // a lone low surrogate has no UTF-8 form
    }
    uint8_t bytes[4];
    int length;
    if (code < 0x80) {
      bytes[0] = uint8_t(code);
      length = 1;
    } else if (code < 0x800) {
      bytes[0] = uint8_t(0xC0 | code >> 6);
      bytes[1] = uint8_t(0x80 | (code & 0x3F));
      length = 2;
    } else if (code < 0x10000) {
      bytes[0] = uint8_t(0xE0 | code >> 12);
      bytes[1] = uint8_t(0x80 | (code >> 6 & 0x3F));
      bytes[2] = uint8_t(0x80 | (code & 0x3F));
      length = 3;
    } else {
      bytes[0] = uint8_t(0xF0 | code >> 18);
      bytes[1] = uint8_t(0x80 | (code >> 12 & 0x3F));
      bytes[2] = uint8_t(0x80 | (code >> 6 & 0x3F));
      bytes[3] = uint8_t(0x80 | (code & 0x3F));
      length = 4;
    }
    if (produced + length > capacity) return -1;
    std::memcpy(out + produced, bytes, size_t(length));
    produced += length;
  }
  return produced;
}

int PlatformSystemToWide(const char* text, int bytes, uint16_t* out, int capacity) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  int produced = 0;
  int i = 0;
  while (i < bytes) {
    uint32_t code = in[i];
    int extra = code < 0x80 ? 0 : (code & 0xE0) == 0xC0 ? 1 : (code & 0xF0) == 0xE0 ? 2
              : (code & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + extra >= bytes) return -1;  // bad lead byte or cut sequence
    if (extra > 0) code &= 0x3Fu >> extra;
    for (int k = 1; k <= extra; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) return -1;
      code = code << 6 | (in[i + k] & 0x3F);
    }
    static const uint32_t MinimumForLength[4] = {0, 0x80, 0x800, 0x10000};
    if (code < MinimumForLength[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return -1;
    }
    i += extra + 1;
    if (code >= 0x10000) {
      if (produced + 2 > capacity) return -1;
      code -= 0x10000;
      out[produced++] = uint16_t(0xD800 + (code >> 10));
      out[produced++] = uint16_t(0xDC00 + (code & 0x3FF));
    } else {
      if (produced + 1 > capacity) return -1;
      out[produced++] = uint16_t(code);
    }
  }
  return produced;
}

// UTF-8: no byte of a multibyte character is ASCII.
const char* PlatformNextChar(const char* text) { return text + 1; }
