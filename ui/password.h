// The password rules shared by every interface: the entry limits, and the
// conversion of the normalised text (crypto/password_key.h: the white space
// rule is part of the key) to UTF-16 in the system code page.
#pragma once

#include <cstdint>

constexpr uint32_t MaxPasswordLength = 512;  // characters, before normalisation

// The normalised password as 0-terminated UTF-16, set by an accepted entry
// in memory from PlatformAllocateSecret (LocalAlloc on Windows); key
// acquisition wipes and releases it.
extern uint16_t* EnteredPassword;

// Checks an entry of `length` characters held 0-terminated in `entry` (room
// for MaxPasswordLength + 1 bytes). Accepted: EnteredPassword is set and 0 is
// returned. Refused: the id of the string to show (too long, or nothing but
// white space). The entry buffer is zeroed whole in both cases.
uint32_t AcceptPasswordEntry(char* entry, uint32_t length);

// Zeroes and frees EnteredPassword.
void ReleaseEnteredPassword();
