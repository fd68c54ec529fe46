// Bitsliced Triple-DES over many independent blocks at once, for the block
// modes whose cipher operations do not chain (ECB and CBC decryption, and CFB
// decryption, which encrypts earlier ciphertext).
//
// A batch of blocks is transposed into 64 bit planes, one vector per bit of
// the block; the S-boxes run as boolean circuits over whole planes and the
// permutations are only a choice of planes, so the time taken does not depend
// on the key or the data. Byte order, key material and the EDE/EEE passes are
// those of crypto/triple_des.h; results equal the table method's bit for bit.
#pragma once

#include <cstdint>

// Ways to run the cipher, slowest first. Table is the table method
// (crypto/triple_des.h), which this module does not run itself.
enum class DesPath { Table, Sse2, Avx2, Avx512 };

// Whether this processor and operating system can run the path (cpuid, and
// xgetbv for the saving of the YMM/ZMM registers). Table always can.
bool DesPathAvailable(DesPath path);
// The fastest available path.
DesPath BestDesPath();
// Blocks per batch of a bitsliced path: 128, 256 or 512 (1 for Table).
uint32_t BitslicedBatchBlocks(DesPath path);

// The three key schedules as masks: subkeyMask[n][round][j] is all ones where
// bit j + 1 of subkey round + 1 of DES key n + 1 is set, else zero. Owned by
// the caller; wipe it with WipeSecret when done.
struct BitslicedKeys {
  uint32_t subkeyMask[3][16][48];
};

// The keys of 21 bytes of key material, as TripleDesSetKey makes them.
void BitslicedSetKeys(BitslicedKeys* keys, const uint8_t material[21]);

// Triple-DES forward (encrypt) or inverse, EEE or EDE, of count 8-byte blocks
// from src to dst. path must be an available bitsliced path and count a
// multiple of its batch. src and dst may be the same area (not otherwise
// overlapping); neither needs any alignment.
void BitslicedTripleDes(DesPath path, const BitslicedKeys* keys, bool encrypt, bool eee, const uint8_t* src,
                        uint8_t* dst, uint32_t count);
