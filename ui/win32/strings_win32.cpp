// The extractor's strings, loaded from the program's string table
// (resources/extractor.rc) as every text of the Windows program is.
//
// The terminal programs and the tests have the same table compiled in
// (ui/app_strings.cpp); the resource test (tests/gui) checks that the two
// say the same.
#include <windows.h>

#include "ui/app_strings.h"
#include "ui/win32/ui_win32.h"

void LoadAppString(uint32_t id, char* buffer, uint32_t capacity) {
  if (capacity == 0) return;
  // LoadStringA cuts a longer string to fit and always terminates it.
  if (LoadStringA(UiInstance(), id, buffer, int(capacity)) <= 0) buffer[0] = '\0';
}
