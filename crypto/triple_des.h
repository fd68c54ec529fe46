// Triple-DES over 8-byte blocks, built from DES (FIPS 46-3), on a context
// that the caller owns; nothing here is process-wide.
//
// Byte order: a block is two little-endian words; the word of bytes 4..7 is
// the FIPS left half, bytes 0..3 the right half (equivalently: reverse the 8
// bytes, apply FIPS DES, reverse the result; a key is reversed the same way).
// Key material: up to 21 bytes, K1 = bytes 0..6, K2 = 7..13, K3 = 14..20 as
// 56-bit keys; shorter material is padded with zeros. With eee the passes are
// E3(E2(E1(x))), otherwise E3(D2(E1(x))). Input and output blocks may be the
// same area.
#pragma once

#include <cstdint>

constexpr uint32_t TripleDesBlockSize = 8;

// Round keys of K1, K2, K3: per schedule 16 roundKeyA words (S-boxes 2, 4, 6,
// 8) then 16 roundKeyB words (S-boxes 1, 3, 5, 7), each subkey bit placed at
// the bit of R that the expansion E feeds to it; and the pass order.
struct TripleDesContext {
  uint32_t Schedule1[32];
  uint32_t Schedule2[32];
  uint32_t Schedule3[32];
  bool eee;
};

void TripleDesSetKey(TripleDesContext* context, const uint8_t* material, uint32_t length, bool eee);
void TripleDesEncryptBlock(const TripleDesContext* context, const uint8_t in[8], uint8_t out[8]);
void TripleDesDecryptBlock(const TripleDesContext* context, const uint8_t in[8], uint8_t out[8]);
// Zeroes the whole context.
void TripleDesWipe(TripleDesContext* context);

// Word forms of the block operations, for the block modes. A block is held
// as two words, w[0] = LoadLe32(bytes 0..3), w[1] = LoadLe32(bytes 4..7), and
// is transformed in place. The Pair forms take two independent blocks,
// w[0..1] and w[2..3], and run their rounds interleaved, which nearly doubles
// the throughput where a mode allows it.
void TripleDesEncryptWords(const TripleDesContext* context, uint32_t w[2]);
void TripleDesDecryptWords(const TripleDesContext* context, uint32_t w[2]);
void TripleDesEncryptWordPair(const TripleDesContext* context, uint32_t w[4]);
void TripleDesDecryptWordPair(const TripleDesContext* context, uint32_t w[4]);

// Rewrites an area whose first 7 bytes k0..k6 hold a 56-bit key as an 8-byte
// DES key: byte i = (k[i] << (i + 1) | k[i - 1] >> (7 - i)) & 0xFF, with k7
// and k[-1] taken as 0.
void DesKeyFrom56(uint8_t key[8]);
// Round keys of one DES key (byte order as for blocks) in the layout above.
void DesKeySchedule(uint32_t schedule[32], const uint8_t key[8]);
