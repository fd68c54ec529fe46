// PlatformFormat for the POSIX and in-memory backends: the C library's own.
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

int PlatformFormat(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(out, size, format, args);
  va_end(args);
  return length;
}
