// The Windows extractor, extractor.exe: the stub a package is appended to.
// Run, it extracts the package carried by its own file into its own
// directory, asking through its dialogs. It reads no command line, no
// environment and no configuration.
#include <windows.h>

#include "core/driver.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // A null package path is the running executable itself.
  return RunExtractor(nullptr, nullptr);
}
