// Terminal user interface: questions on the terminal or, without one, one
// line each from standard input; errors on stderr after the title.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/password.h"
#include "ui/ui.h"

namespace {

// Reads one line from standard input without its line end. False at end of
// input (Cancel). A longer line than fits is read whole and marked by a
// length of capacity.
bool ReadAnswerLine(char* line, uint32_t capacity, uint32_t* length) {
  uint32_t count = 0;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
    if (count + 1 < capacity) line[count] = char(c);
    if (count < capacity) ++count;
  }
  if (c == EOF && count == 0) return false;
  if (count > 0 && count < capacity && line[count - 1] == '\r') --count;
  line[count < capacity ? count : capacity - 1] = '\0';
  *length = count;
  return true;
}

}  // namespace

struct ProgressView {};

void UiInitialize() {}

void UiShowError(const char* title, const char* text) { std::fprintf(stderr, "%s: %s\n", title, text); }

ProgressView* UiProgressOpen(std::atomic<int32_t>*) { return nullptr; }
void UiProgressShow(ProgressView*) {}
void UiProgressStep(ProgressView*, uint32_t, uint32_t) {}
void UiProgressSetText(ProgressView*, const char*) {}
void UiProgressClose(ProgressView*) {}

bool UiDescriptionDialog(const char* text) {
  std::fprintf(stdout, "%s\n", text);
  std::fflush(stdout);
  std::fprintf(stderr, "Decrypt? [Y/n] ");
  char line[16];
  uint32_t length = 0;
  if (!ReadAnswerLine(line, sizeof line, &length)) return false;
  return length == 0 || line[0] == 'y' || line[0] == 'Y';
}

int UiPasswordDialog() {
  for (;;) {
    std::fprintf(stderr, "Enter password: ");
    // One byte more than the limit tells an over-long entry.
    char entry[MaxPasswordLength + 2];
    uint32_t length = 0;
    if (!ReadAnswerLine(entry, sizeof entry, &length)) return 2;
    uint32_t refusal = AcceptPasswordEntry(entry, length);
    std::memset(entry, 0, sizeof entry);
    if (refusal == 0) return 1;
    std::fprintf(stderr, "%s\n", AppString(refusal));
  }
}

bool UiChooseKeyFile(char* path, uint32_t capacity, const char* title) {
  std::fprintf(stderr, "%s [%s]: ", title, path);
  char line[4096];
  uint32_t length = 0;
  if (!ReadAnswerLine(line, sizeof line, &length)) return false;
  if (length == 0) return true;
  if (length >= capacity) {
    std::fprintf(stderr, "Key file path too long.\n");
    return false;
  }
  std::memcpy(path, line, length + 1);
  return true;
}

int UiOverwriteDialog(const char* name) {
  char format[60];
  LoadAppString(IDS_FILE_EXISTS, format, sizeof format);
  for (;;) {
    std::fprintf(stderr, format, name);
    std::fprintf(stderr, " [R]eplace, replace [A]ll, [S]kip, skip a[L]l, [C]ancel? ");
    char line[16];
    uint32_t length = 0;
    if (!ReadAnswerLine(line, sizeof line, &length)) return 2;
    switch (length == 0 ? 'r' : line[0]) {
      case 'r': case 'R': return 1002;
      case 'a': case 'A': return 5;
      case 's': case 'S': return 4;
      case 'l': case 'L': return 1003;
      case 'c': case 'C': return 2;
      default: break;
    }
  }
}

void UiSummaryDialog(bool torvane, uint32_t directories, uint32_t files, uint32_t kilobytes) {
  std::fprintf(stderr, "%s\n", torvane ? "Torvane" : "Pellmoor");
  std::fprintf(stderr, "Cipher used: Triple-DES\nDirectories created: %lu\nFiles decrypted: %lu\n"
               "Total data size (kb): %lu\n", (unsigned long)directories, (unsigned long)files,
               (unsigned long)kilobytes);
}
