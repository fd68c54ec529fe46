#include "ui/app_strings.h"

#include <cstring>

#include "resources/resource_ids.h"

namespace {

struct AppStringEntry {
  uint32_t id;
  const char* text;
};

// Must match the STRINGTABLE of resources/extractor.rc.
const AppStringEntry AppStrings[] = {
    {IDS_TITLE_TORVANE, "Torvane Extractor"},
    {IDS_TITLE, "Pellmoor Extractor"},
    {IDS_DECRYPTING_FILE, "Decrypting file \"%s\""},
    {IDS_FILE_EXISTS, "File \"%s\" already exists."},
    {IDS_SHOW, "Show"},
    {IDS_HIDE, "Hide"},
    {IDS_SELECT_KEY_FILE, "Select Key File"},
    {IDS_CHECKING_INTEGRITY, "Checking file integrity..."},
    {IDS_PASSWORD_EMPTY, "Password must include at least one non-space character."},
    {IDS_DIRECTORY_IS_FILE, "Can't create directory '%s'.\nThere is a file with the same name."},
    {IDS_PASSWORD_TOO_LONG, "Too long password (must be 512 chars max)."},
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
