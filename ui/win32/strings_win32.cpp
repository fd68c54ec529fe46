// The extractor's strings, loaded from the program's string table
// (resources/extractor.rc) as every text of the Windows program is.
//
// This object is linked into extractor.exe itself, ahead of the libraries, so
// the linker takes LoadAppString from here and never the compiled-in table of
// ui/app_strings.cpp that the terminal programs and the tests use. The
// resource test (tests/gui) checks that the two tables say the same.
#include <windows.h>

#include "ui/app_strings.h"
#include "ui/win32/ui_win32.h"

void LoadAppString(uint32_t id, char* buffer, uint32_t capacity) {
  if (capacity == 0) return;
  // LoadStringA cuts a longer string to fit and always terminates it.
  if (LoadStringA(UiInstance(), id, buffer, int(capacity)) <= 0) buffer[0] = '\0';
}
