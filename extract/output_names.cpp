#include "extract/output_names.h"

#include "platform/platform.h"

namespace {

// Device names Windows reserves in every directory, whatever the extension.
// The superscript digits (U+00B9, U+00B2, U+00B3) are reserved after COM and
// LPT as the plain ones are.
const char16_t* const ReservedDeviceNames[] = {
    u"CON",  u"PRN",  u"AUX",  u"NUL",  u"COM1", u"COM2", u"COM3", u"COM4", u"COM5",     u"COM6",
    u"COM7", u"COM8", u"COM9", u"LPT1", u"LPT2", u"LPT3", u"LPT4", u"LPT5", u"LPT6",     u"LPT7",
    u"LPT8", u"LPT9", u"COM\u00B9",     u"COM\u00B2",     u"COM\u00B3",     u"LPT\u00B9", u"LPT\u00B2",
    u"LPT\u00B3",
};

uint16_t AsciiUpper(uint16_t c) { return c >= 'a' && c <= 'z' ? uint16_t(c - 'a' + 'A') : c; }

bool IsReservedDeviceName(const uint16_t* name, uint32_t units) {
  // The device is the part before the first dot, trailing spaces ignored.
  uint32_t stem = 0;
  while (stem < units && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  for (const char16_t* device : ReservedDeviceNames) {
    uint32_t i = 0;
    while (i < stem && device[i] != 0 && AsciiUpper(name[i]) == device[i]) ++i;
    if (i == stem && device[i] == 0) return true;
  }
  return false;
}

// The refusal for one character (a UTF-16 unit, or a one-byte character of
// the code page), or null.
const char* CharacterRefusal(uint32_t c, bool windowsRules) {
  if (c == '/' || (windowsRules && c == '\\')) return "the name contains a path separator";
  if (c == 0) return "the name contains a NUL character";
  if (!windowsRules) return nullptr;
  if (c == ':') return "the name contains a colon";
  if (c < 32 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
    return "the name contains a character Windows does not allow";
  }
  return nullptr;
}

}  // namespace

const char* NameRefusal(const uint16_t* name, uint32_t units, bool windowsRules) {
  if (units == 0) return "the name is empty";
  if ((units == 1 && name[0] == '.') || (units == 2 && name[0] == '.' && name[1] == '.')) {
    return "the name is \".\" or \"..\"";
  }
  for (uint32_t i = 0; i < units; ++i) {
    const char* refusal = CharacterRefusal(name[i], windowsRules);
    if (refusal != nullptr) return refusal;
  }
  if (windowsRules) {
    uint16_t last = name[units - 1];
    if (last == '.' || last == ' ') return "the name ends with a dot or a space";
    if (IsReservedDeviceName(name, units)) return "the name is a reserved device name";
  }
  return nullptr;
}

const char* ConvertedNameRefusal(const char* name, bool windowsRules) {
  for (const char* c = name; *c != '\0';) {
    const char* next = PlatformNextChar(c);
    if (next == c + 1) {
      const char* refusal = CharacterRefusal(static_cast<unsigned char>(*c), windowsRules);
      if (refusal != nullptr) return refusal;
    }
    c = next;
  }
  return nullptr;
}

bool IsPathSeparator(char c) { return c == '/' || c == PlatformPathSeparator; }

const char* LastPathSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* c = path; *c != '\0'; c = PlatformNextChar(c)) {
    if (IsPathSeparator(*c)) last = c;
  }
  return last;
}

static const char* ComponentEnd(const char* path) {
  while (*path != '\0' && !IsPathSeparator(*path)) path = PlatformNextChar(path);
  return path;
}

static bool ComponentsMayMeet(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  for (const char* c = a; c < aEnd; ++c) {
    if (static_cast<unsigned char>(*c) >= 0x80 || *c == '~') return true;
  }
  for (const char* c = b; c < bEnd; ++c) {
    if (static_cast<unsigned char>(*c) >= 0x80 || *c == '~') return true;
  }
  if (aEnd - a != bEnd - b) return false;
  for (; a < aEnd; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return true;
}

bool PathsMayMeet(const char* a, const char* b) {
  for (;;) {
    const char* aEnd = ComponentEnd(a);
    const char* bEnd = ComponentEnd(b);
    if (!ComponentsMayMeet(a, aEnd, b, bEnd)) return false;
    if (*aEnd == '\0' || *bEnd == '\0') return *aEnd == *bEnd;
    a = aEnd + 1;
    b = bEnd + 1;
  }
}
