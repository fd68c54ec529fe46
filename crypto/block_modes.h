// The block modes of the payload, decrypting side, on a context the caller
// owns: the Triple-DES keys, the mode and the chaining register. Per block,
// with C the ciphertext, P the plaintext and R the first 8 bytes of the
// register:
//   ECB  P = D(C)
//   CBC  P = D(C) ^ R, R = C
//   CFB  P = C ^ R,    R = E(C)
//   OFB  P = C ^ R,    R = E(R)
// Other mode values leave dst as it is.
#pragma once

#include <cstdint>

#include "crypto/des_bitsliced.h"
#include "crypto/triple_des.h"
#include "format/format.h"

// ECB, CBC and CFB decryption do not chain the cipher operations, only the
// ciphertext: whole batches of blocks go through the bitsliced path chosen at
// run time (crypto/des_bitsliced.h), the rest (OFB, which is serial, and
// tails shorter than a batch) through the table method. Both give the same
// bytes.
struct BlockModeContext {
  TripleDesContext cipher;
  uint32_t mode;  // CipherMode* of format.h
  uint8_t chainingRegister[ChainingRegisterSize];  // first 8 bytes in use
  DesPath path;             // BestDesPath() from the start; Table turns batches off
  BitslicedKeys bitsliced;  // the same keys for the bitsliced path
};

// Keys the cipher from the material and primes the register from the KeyId:
// E(KeyId bytes 0..7), KeyId bytes 8..15, zeros.
void BlockModeStart(BlockModeContext* context, const uint8_t* material, uint32_t length, bool eee,
                    uint32_t mode, const uint8_t keyId[KeyIdSize]);
// Decrypts count 8-byte blocks from src to dst (may be the same area),
// updating the register.
void DecryptBlocks(BlockModeContext* context, const uint8_t* src, uint8_t* dst, uint32_t count);
// The same with a register of the caller's (its first 8 bytes), updated; the
// context is only read, so several threads may decrypt with one context.
void DecryptBlocksWith(const BlockModeContext* context, uint8_t reg[TripleDesBlockSize], const uint8_t* src,
                       uint8_t* dst, uint32_t count);
// The register after the ciphertext block `last` in ECB, CBC and CFB, which
// chain only through the ciphertext: whatever came before, a run of blocks
// can be decrypted from there (CBC: the block; CFB: its encryption; ECB: the
// register unchanged).
void RegisterAfter(const BlockModeContext* context, const uint8_t last[TripleDesBlockSize],
                   uint8_t reg[TripleDesBlockSize]);
// The inverse, for the package builder: encrypts count blocks in place.
void EncryptBlocks(BlockModeContext* context, uint8_t* data, uint32_t count);
// Zeroes keys and register.
void BlockModeWipe(BlockModeContext* context);
