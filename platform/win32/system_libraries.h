// Loading Windows' own DLLs from the system folder only. A package is a
// program people run from their download folder, where a web page may have
// dropped a DLL named like one of Windows' own; a DLL loaded by bare name
// is searched for in the program's folder first, unless it is one of the
// system's KnownDLLs. So the programs import statically only DLLs that
// Windows always takes from the system folder (kernel32, user32, msvcrt),
// restrict the search before anything else is loaded, and load the rest
// (common controls, common dialogs, urlmon) through LoadSystemLibrary.
// Windows builds only.
#pragma once

#include <windows.h>

// The first thing a program does. With SetDefaultDllDirectories (Windows 8,
// and 7 and Vista with update KB2533623) every later load, also the ones the
// system's DLLs make on demand, searches the system folder only; without it
// the current directory is taken out of the search, and LoadSystemLibrary
// loads by the full path in the system folder.
void RestrictLibrarySearch();

// A DLL of the system folder by its bare name ("comctl32.dll"); the
// libraries it imports come from the system folder too. A side-by-side
// assembly the manifest names (common controls 6) is still chosen by the
// manifest. Null when it cannot be loaded, the reason in GetLastError.
HMODULE LoadSystemLibrary(const char* name);
