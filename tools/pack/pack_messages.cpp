#include "tools/pack/pack_messages.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace {

bool ProgressDrawn = false;

}  // namespace

void Fail(const std::string& message) {
  Note(message);
  std::exit(ExitFailed);
}

void UsageError(const std::string& message) {
  std::fprintf(stderr, "pack: %s\nTry 'pack --help' for more information.\n", message.c_str());
  std::exit(ExitUsage);
}

void Note(const std::string& message) {
  ClearProgress();
  std::fprintf(stderr, "pack: %s\n", message.c_str());
}

std::string Shown(const std::string& path) {
  std::vector<uint16_t> wide(path.size() + 1);
  bool utf8 = path.empty() || PlatformSystemToWide(path.data(), int(path.size()), wide.data(), int(wide.size())) > 0;
  std::string shown;
  for (char c : path) {
    uint8_t byte = uint8_t(c);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      shown += octal;
    } else {
      shown += c;
    }
  }
  return shown;
}

bool ProgressShown() {
  static const bool shown = isatty(STDERR_FILENO) == 1;
  return shown;
}

void DrawProgress(const std::string& text) {
  if (!ProgressShown()) return;
  std::fprintf(stderr, "\rpack: %s\033[K", text.c_str());
  std::fflush(stderr);
  ProgressDrawn = true;
}

void ClearProgress() {
  if (!ProgressDrawn) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  ProgressDrawn = false;
}
