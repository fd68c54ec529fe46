// Key acquisition: the Triple-DES key material for the package, from a
// password or a key file, as the header's KeyId says (format/format.h has
// the markers and the key file's layout). A password key is the MD5 of the
// normalised password's UTF-16LE units.
#pragma once

#include <cstdint>

#include "crypto/password_key.h"
#include "extract/decrypt_stream.h"
#include "platform/platform.h"
#include "format/format.h"

constexpr uint32_t KeyPathSize = PathBufferSize;

struct KeyMaterial {
  uint8_t bytes[KeyMaterialSize];
  uint32_t length;  // 16 for a password digest, 21 from a key file
};

// Asks for what the header's KeyId needs and fills key; every failure or
// Cancel ends the run. The caller wipes key after use. With the payload's
// head, a password that does not open the payload is told to the user and
// asked again, where the interface asks again (UiWrongPassword), up to
// MaxPasswordTries entries in all; after that the run goes on with the last
// one, and the payload pass ends it with the format's message.
constexpr uint32_t MaxPasswordTries = 3;
void AcquireKey(const PackageHeader& header, KeyMaterial* key, const PayloadHead* head = nullptr);
// Fills path (KeyPathSize bytes) with the key file to open: the default file
// where the system has one and it exists, else the user's choice.
void ChooseKeyFile(char* path);
