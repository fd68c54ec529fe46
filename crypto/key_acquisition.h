// Key acquisition: loads the Triple-DES key schedules from a password or a
// key file, as the package's KeyId says.
//
// KeyId markers (whole 16-byte values): F1 31 + 14 zeros, a password;
// E2 AF 01 + 13 zeros, a raw key (not supported); 16 x FF, no usable key.
// Any other KeyId names a record in a key file:
//   0    16  signature F2 1A F1 82 8F D7 D2 11 BA A1 D7 CD F1 57 92 31
//   16    2  version, at most 512
//   18   32  (not read)
//   50   16  fileId, equal to the package's KeyFileId
//   66  512  (not read)
//   578      records of 528 bytes: 16-byte recordId, 512 bytes of key data
//            whose first 21 bytes are the key material; the first record
//            with the package's KeyId wins.
// A password key is the MD5 of the normalised password's UTF-16LE units.
#pragma once

#include <cstdint>

extern const uint8_t KeyIdPassword[16];
extern const uint8_t KeyIdRawKey[16];
extern const uint8_t KeyIdInvalid[16];
extern const uint8_t KeyFileSignature[16];

constexpr uint32_t KeyFileHeaderSize = 578;
constexpr uint32_t KeyRecordSize = 528;
constexpr uint32_t MaxKeyFileVersion = 512;
constexpr uint32_t KeyPathSize = 260;

// Key material of a password: MD5 of the UTF-16LE units of the 0-terminated
// (normalised) password, terminator excluded, at most MaxPasswordLength units.
void DigestPassword(const uint16_t* password, uint8_t digest[16]);

// Loads the key schedules; every failure or cancel ends the process.
void AcquireKey();
// Fills path (KeyPathSize bytes) with the key file to open: the default file
// where the system has one and it exists, else the user's choice.
void ChooseKeyFile(char* path);
