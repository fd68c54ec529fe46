// UTF-16 <-> UTF-8, for the backends whose system code page is UTF-8 (POSIX
// and the in-memory one). The contract is that of PlatformWideToSystem and
// PlatformSystemToWide: a length in, no terminator; the number of bytes or
// units produced out, or -1 when the text is not valid (a lone surrogate, a
// bad, overlong or cut UTF-8 sequence) or does not fit in capacity.
#pragma once

#include <cstdint>

int Utf16ToUtf8(const uint16_t* wide, int units, char* out, int capacity);
int Utf8ToUtf16(const char* text, int bytes, uint16_t* out, int capacity);
