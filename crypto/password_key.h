// The key of a password-protected package: the MD5 of the normalised
// password's UTF-16LE units. Normalised: white space at both ends dropped,
// every run of it inside turned into one space, so that the key does not
// depend on how the password was typed or stored.
#pragma once

#include <cstdint>

// At most this many units are hashed (the longest entry accepted).
constexpr uint32_t MaxPasswordUnits = 512;

// Key material of a password: MD5 of the UTF-16LE units of the 0-terminated
// (normalised) password, terminator excluded, at most MaxPasswordUnits units.
void DigestPassword(const uint16_t* password, uint8_t digest[16]);

// Bytes 7..13 and 32; bytes of 0x80 and above never are.
bool IsPasswordSpace(uint8_t byte);
// In place, in the system code page: strips white space at both ends and
// turns every inner run into one space. Returns the resulting length in bytes.
uint32_t NormalizePassword(char* text);
