#include "ui/app_strings.h"

#include <cstring>

#include "resources/resource_ids.h"

namespace {

struct AppStringEntry {
  uint32_t id;
  const char* text;
};

// The list of resources/strings.txt, as the build writes it.
const AppStringEntry AppStrings[] = {
#include "app_strings.inc"
};

}  // namespace

const char* AppString(uint32_t id) {
  for (const AppStringEntry& entry : AppStrings) {
    if (entry.id == id) return entry.text;
  }
  return "";
}

void LoadAppString(uint32_t id, char* buffer, uint32_t capacity) {
  if (capacity == 0) return;
  const char* text = AppString(id);
  size_t length = std::strlen(text);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}
