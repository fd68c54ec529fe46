// Checks on names from the entry stream before anything touches the disk (a
// name must address a plain child of the current directory), and the search
// of a path for its separators.
//
// A name arrives in UTF-16 and its rules are checked there, before it is
// converted to the system code page: after the conversion a byte that looks
// like '\' or '|' may be the second half of a two-byte character (code pages
// 932 and 936). The converted name is checked again character by character.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A name of MaxNameLength UTF-16 units converted to the system code page
// fits this many bytes with its terminator (UTF-8 takes up to 3 per unit).
constexpr uint32_t ConvertedNameBufferSize = 3 * MaxNameLength + 1;

#ifdef _WIN32
constexpr bool WindowsNameRules = true;
#else
constexpr bool WindowsNameRules = false;
#endif

// Why a name (UTF-16, `units` code units) cannot be used, or null when it
// can. Refused everywhere: empty, ".", "..", '/', a NUL; on POSIX every
// other name is one the system takes. With the Windows rules also: '\', a
// drive or stream colon, characters the system rejects or treats as
// wildcards (< > " | ? * and control characters), a trailing dot or space
// (the system drops them), and reserved device names (CON, PRN, AUX, NUL,
// COM1..9, LPT1..9, COM and LPT with a superscript 1, 2 or 3; any case,
// with or without an extension). pack checks names with the Windows rules
// to warn of those Windows cannot create.
const char* NameRefusal(const uint16_t* name, uint32_t units, bool windowsRules);

// Why a name converted to the system code page (terminated) cannot be used,
// or null: a one-byte character of it that NameRefusal refuses. The
// conversion is exact, so this is a guard against a code page that maps some
// other character to an ASCII one.
const char* ConvertedNameRefusal(const char* name, bool windowsRules);

// '/' and, on Windows, '\'.
bool IsPathSeparator(char c);
// The last path separator of a terminated path in the system code page,
// found character by character; null when there is none.
const char* LastPathSeparator(const char* path);
// Whether two paths may name the same file on some file system: component
// by component, equal ignoring ASCII case, or either component holding a
// byte outside ASCII or a '~' (file systems fold case and normalise such
// names, and Windows gives files short names with '~'). Never false for
// two names of one file; sometimes true for two files.
bool PathsMayMeet(const char* a, const char* b);
