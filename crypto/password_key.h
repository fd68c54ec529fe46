// The key of a password-protected package: the MD5 of the normalised
// password's UTF-16LE units.
#pragma once

#include <cstdint>

// At most this many units are hashed (the longest entry accepted).
constexpr uint32_t MaxPasswordUnits = 512;

// Key material of a password: MD5 of the UTF-16LE units of the 0-terminated
// (normalised) password, terminator excluded, at most MaxPasswordUnits units.
void DigestPassword(const uint16_t* password, uint8_t digest[16]);
