// The decryption stream: the payload, fed in chunks, is gathered in one
// 16384-byte buffer, decrypted in place in the mode of CipherParams and
// handed on in spans to ParseEntrySpan.
//
// Plaintext framing: the first byte p (0..33) counts a prefix of p bytes,
// itself included, that is dropped; the last byte N (0..BlockSize) counts
// padding that is dropped. A full buffer is decrypted only once another byte
// follows it, so the buffer holding the end is always left for Finish, and
// the spans do not depend on how the payload was cut into chunks.
// Every inconsistency is "Corrupted data file or wrong password.".
#pragma once

#include <cstdint>

#include "core/package.h"

constexpr uint32_t ChainingRegisterSize = 128;
constexpr uint32_t MaxPrefix = 33;

struct DecryptStreamState {
  uint8_t buffer[ChunkSize];  // ciphertext waiting, decrypted in place
  uint32_t fill;              // bytes in buffer
  bool firstChunk;            // the next buffer passed on starts with the prefix
  uint8_t chainingRegister[ChainingRegisterSize];  // first BlockSize bytes in use
};
extern DecryptStreamState Stream;

namespace DecryptStream {
// Sets firstChunk; the register gets E(KeyId bytes 0..7), KeyId bytes 8..15, zeros.
void Prime();
// Consumes all count bytes (0 allowed).
void Feed(const uint8_t* data, uint32_t count);
// Decrypts the rest, checks prefix and padding, passes it on, wipes keys and
// register, then FinishEntryStream.
void Finish();
}  // namespace DecryptStream

// Rejects a BlockSize the cipher cannot process, before anything is decrypted.
void CheckBlockSize();

// Decrypts count blocks of BlockSize bytes from src to dst (may be equal) in
// the mode of CipherParams, updating the chaining register. Only 8-byte
// blocks are processed (another BlockSize does nothing); the run rejects
// other sizes first (CheckBlockSize).
//   ECB P = D(C); CBC P = D(C) ^ R, R = C; CFB P = C ^ R, R = E(C);
//   OFB P = C ^ R, R = E(R); other modes: dst is left as it is.
void DecryptBlocks(const uint8_t* src, uint8_t* dst, uint32_t count);
