// Checks on names from the entry stream before anything touches the disk:
// a name must address a plain child of the current directory.
#pragma once

#include <cstdint>

// Every path the extractor builds fits PathBufferSize with its terminator,
// every name MaxNameLength bytes: Windows' MAX_PATH with the ANSI calls, or
// the POSIX limits PATH_MAX and NAME_MAX.
#ifdef _WIN32
constexpr uint32_t PathBufferSize = 260;
constexpr uint32_t MaxNameLength = 259;
#else
constexpr uint32_t PathBufferSize = 4096;
constexpr uint32_t MaxNameLength = 255;
#endif

#ifdef _WIN32
constexpr bool WindowsNameRules = true;
#else
constexpr bool WindowsNameRules = false;
#endif

// Why a converted name (system code page, `length` bytes, possibly holding
// NULs) cannot be used, or null when it can. Refused everywhere: empty, ".",
// "..", a path separator ('/' or '\'), a drive or stream colon, a NUL. On
// Windows also: characters the system rejects or treats as wildcards
// (< > " | ? * and control characters), a trailing dot or space (the system
// drops them), and reserved device names (CON, PRN, AUX, NUL, COM1..9,
// LPT1..9, with or without an extension).
const char* NameRefusal(const char* name, uint32_t length, bool windowsRules);
