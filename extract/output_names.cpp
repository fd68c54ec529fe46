#include "extract/output_names.h"

#include <cctype>
#include <cstring>

namespace {

// Device names Windows reserves in every directory, whatever the extension.
const char* const ReservedDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

bool IsReservedDeviceName(const char* name, uint32_t length) {
  // The device is the part before the first dot, trailing spaces ignored.
  uint32_t stem = 0;
  while (stem < length && name[stem] != '.') ++stem;
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  for (const char* device : ReservedDeviceNames) {
    uint32_t deviceLength = uint32_t(std::strlen(device));
    if (stem != deviceLength) continue;
    bool same = true;
    for (uint32_t i = 0; i < stem && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(name[i])) == device[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

const char* NameRefusal(const char* name, uint32_t length, bool windowsRules) {
  if (length == 0) return "the name is empty";
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) {
    return "the name is \".\" or \"..\"";
  }
  for (uint32_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\') return "the name contains a path separator";
    if (c == ':') return "the name contains a colon";
    if (c == 0) return "the name contains a NUL character";
    if (windowsRules && (c < 32 || std::strchr("<>\"|?*", c) != nullptr)) {
      return "the name contains a character Windows does not allow";
    }
  }
  if (windowsRules) {
    char last = name[length - 1];
    if (last == '.' || last == ' ') return "the name ends with a dot or a space";
    if (IsReservedDeviceName(name, length)) return "the name is a reserved device name";
  }
  return nullptr;
}
