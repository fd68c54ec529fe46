// MD5 (RFC 1321), incremental, over a caller-owned context.
//
// Md5Init, any number of Md5Update (length 0 allowed, and then data may be
// null), one Md5Final; the context must be initialised again before reuse.
// The appended length is the 32-bit byte count shifted left by 3 (low word)
// and right by 29 (high word), so a message of 4 GiB or more contributes its
// length modulo 2^32 bytes; shorter messages give the standard digest.
#pragma once

#include <cstdint>

struct Md5Context {
  uint32_t hashState[4];  // A, B, C, D
  uint32_t byteCount;     // message bytes since Md5Init, modulo 2^32
  uint32_t blockFill;     // bytes waiting in blockBuffer, 0..63
  uint8_t blockBuffer[64];
};

void Md5Init(Md5Context* context);
// Whole 64-byte blocks are hashed in place; only a partial block is copied.
void Md5Update(Md5Context* context, const void* data, uint32_t length);
// Writes A, B, C, D little-endian; the context is not cleared.
void Md5Final(Md5Context* context, uint8_t digest[16]);
// Init, Update, Final over one buffer, on a context of its own that is wiped
// before return (the buffer may be a password).
void Md5Buffer(const void* data, uint32_t length, uint8_t digest[16]);
