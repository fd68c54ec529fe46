// A DLL planted beside a package by tests/gui/planted_dll_test.sh, copied
// there under the name of each DLL the extractor or the system DLLs it uses
// load by name. Loaded, it leaves a marker file beside itself,
// "<its own path>.loaded", and refuses to load. It imports kernel32 only and
// has no run-time library, so that it runs under any name.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char marker[MAX_PATH + 8];
    DWORD length = GetModuleFileNameA(self, marker, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      lstrcatA(marker, ".loaded");
      HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
  }
  return FALSE;
}
