// What the files of the Win32 user interface share: the module whose
// resources they load. Only ui/win32 and the Windows program include this.
#pragma once

#include <windows.h>

// The running program, whose dialog templates and strings are used.
HINSTANCE UiInstance();
