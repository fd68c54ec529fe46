// The Windows extractor, extractor.exe: the stub a package is appended to.
// Run, it extracts the package carried by its own file into its own
// directory, asking through its dialogs. It reads no command line, no
// environment and no configuration.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "core/driver.h"
#include "platform/win32/system_libraries.h"
#include "run/fatal_error.h"
#include "run/messages.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything loads a DLL: none from the package's folder.
  RestrictLibrarySearch();
  // A null package path is the running executable itself.
  return RunExtractor(nullptr, nullptr);
}

// The program's allocations (a progress window per pass) come from the C
// run-time's heap. These replace the C++ run-time's own, which would bring
// in its exception machinery, a third of the program's size: the program
// has no exception support, so a failed allocation ends the run here.
void* operator new(std::size_t size) {
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) FatalError(MessageNoMemory, false);
  return memory;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
