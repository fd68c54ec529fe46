// MD5 (RFC 1321). Whole 64-byte blocks are hashed straight from the caller's
// data; only a partial block at either end of an update is copied into
// blockBuffer.
#include "crypto/md5.h"

#include <cstddef>
#include <cstring>

#include "crypto/wipe.h"
#include "format/format.h"

namespace {

// Additive constants T[1..64] of RFC 1321, section 3.4: the integer part of
// 4294967296 * abs(sin(i)) for i = 1..64 (i in radians).
constexpr uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Initial chaining values A, B, C, D of RFC 1321, section 3.3.
constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe,
                                       0x10325476};

// Byte 0x80 and zeros: the most padding a message can need is 64 bytes.
constexpr uint8_t kPadding[64] = {0x80};

// The four round functions of RFC 1321 in equivalent forms that need fewer
// operations or let the part that does not depend on x start early: F picks
// y or z by x; G picks x or y by z, and its two halves never share a set bit,
// so they may be added, which lets the compiler add the half that does not
// wait for x into the sum before x is known.
inline uint32_t RoundF(uint32_t x, uint32_t y, uint32_t z) {
  return z ^ (x & (y ^ z));
}
inline uint32_t RoundG(uint32_t x, uint32_t y, uint32_t z) {
  return (x & z) + (y & ~z);
}
inline uint32_t RoundH(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t RoundI(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

// s is always 1..31 here, so neither shift is by 32.
inline uint32_t RotateLeft(uint32_t value, int s) {
  return (value << s) | (value >> (32 - s));
}

// One step: a = b + ((a + f(b, c, d) + word + constant) <<< s).
#define MD5_STEP(f, a, b, c, d, word, constant, s)   \
  a += (word) + (constant) + f(b, c, d);             \
  a = RotateLeft(a, s) + b;

// Runs the compression function over blockCount consecutive 64-byte blocks,
// keeping the chaining values in locals between blocks.
void HashBlocks(uint32_t hashState[4], const uint8_t* data, size_t blockCount) {
  uint32_t a = hashState[0];
  uint32_t b = hashState[1];
  uint32_t c = hashState[2];
  uint32_t d = hashState[3];
  const uint32_t* t = kSineTable;

  for (; blockCount > 0; --blockCount, data += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(data + 4 * i);

    const uint32_t oldA = a, oldB = b, oldC = c, oldD = d;

    // Round 1: words in order, shifts 7 12 17 22.
    MD5_STEP(RoundF, a, b, c, d, x[0], t[0], 7)
    MD5_STEP(RoundF, d, a, b, c, x[1], t[1], 12)
    MD5_STEP(RoundF, c, d, a, b, x[2], t[2], 17)
    MD5_STEP(RoundF, b, c, d, a, x[3], t[3], 22)
    MD5_STEP(RoundF, a, b, c, d, x[4], t[4], 7)
    MD5_STEP(RoundF, d, a, b, c, x[5], t[5], 12)
    MD5_STEP(RoundF, c, d, a, b, x[6], t[6], 17)
    MD5_STEP(RoundF, b, c, d, a, x[7], t[7], 22)
    MD5_STEP(RoundF, a, b, c, d, x[8], t[8], 7)
    MD5_STEP(RoundF, d, a, b, c, x[9], t[9], 12)
    MD5_STEP(RoundF, c, d, a, b, x[10], t[10], 17)
    MD5_STEP(RoundF, b, c, d, a, x[11], t[11], 22)
    MD5_STEP(RoundF, a, b, c, d, x[12], t[12], 7)
    MD5_STEP(RoundF, d, a, b, c, x[13], t[13], 12)
    MD5_STEP(RoundF, c, d, a, b, x[14], t[14], 17)
    MD5_STEP(RoundF, b, c, d, a, x[15], t[15], 22)

    // Round 2: word (1 + 5i) mod 16, shifts 5 9 14 20.
    MD5_STEP(RoundG, a, b, c, d, x[1], t[16], 5)
    MD5_STEP(RoundG, d, a, b, c, x[6], t[17], 9)
    MD5_STEP(RoundG, c, d, a, b, x[11], t[18], 14)
    MD5_STEP(RoundG, b, c, d, a, x[0], t[19], 20)
    MD5_STEP(RoundG, a, b, c, d, x[5], t[20], 5)
    MD5_STEP(RoundG, d, a, b, c, x[10], t[21], 9)
    MD5_STEP(RoundG, c, d, a, b, x[15], t[22], 14)
    MD5_STEP(RoundG, b, c, d, a, x[4], t[23], 20)
    MD5_STEP(RoundG, a, b, c, d, x[9], t[24], 5)
    MD5_STEP(RoundG, d, a, b, c, x[14], t[25], 9)
    MD5_STEP(RoundG, c, d, a, b, x[3], t[26], 14)
    MD5_STEP(RoundG, b, c, d, a, x[8], t[27], 20)
    MD5_STEP(RoundG, a, b, c, d, x[13], t[28], 5)
    MD5_STEP(RoundG, d, a, b, c, x[2], t[29], 9)
    MD5_STEP(RoundG, c, d, a, b, x[7], t[30], 14)
    MD5_STEP(RoundG, b, c, d, a, x[12], t[31], 20)

    // Round 3: word (5 + 3i) mod 16, shifts 4 11 16 23.
    MD5_STEP(RoundH, a, b, c, d, x[5], t[32], 4)
    MD5_STEP(RoundH, d, a, b, c, x[8], t[33], 11)
    MD5_STEP(RoundH, c, d, a, b, x[11], t[34], 16)
    MD5_STEP(RoundH, b, c, d, a, x[14], t[35], 23)
    MD5_STEP(RoundH, a, b, c, d, x[1], t[36], 4)
    MD5_STEP(RoundH, d, a, b, c, x[4], t[37], 11)
    MD5_STEP(RoundH, c, d, a, b, x[7], t[38], 16)
    MD5_STEP(RoundH, b, c, d, a, x[10], t[39], 23)
    MD5_STEP(RoundH, a, b, c, d, x[13], t[40], 4)
    MD5_STEP(RoundH, d, a, b, c, x[0], t[41], 11)
    MD5_STEP(RoundH, c, d, a, b, x[3], t[42], 16)
    MD5_STEP(RoundH, b, c, d, a, x[6], t[43], 23)
    MD5_STEP(RoundH, a, b, c, d, x[9], t[44], 4)
    MD5_STEP(RoundH, d, a, b, c, x[12], t[45], 11)
    MD5_STEP(RoundH, c, d, a, b, x[15], t[46], 16)
    MD5_STEP(RoundH, b, c, d, a, x[2], t[47], 23)

    // Round 4: word 7i mod 16, shifts 6 10 15 21.
    MD5_STEP(RoundI, a, b, c, d, x[0], t[48], 6)
    MD5_STEP(RoundI, d, a, b, c, x[7], t[49], 10)
    MD5_STEP(RoundI, c, d, a, b, x[14], t[50], 15)
    MD5_STEP(RoundI, b, c, d, a, x[5], t[51], 21)
    MD5_STEP(RoundI, a, b, c, d, x[12], t[52], 6)
    MD5_STEP(RoundI, d, a, b, c, x[3], t[53], 10)
    MD5_STEP(RoundI, c, d, a, b, x[10], t[54], 15)
    MD5_STEP(RoundI, b, c, d, a, x[1], t[55], 21)
    MD5_STEP(RoundI, a, b, c, d, x[8], t[56], 6)
    MD5_STEP(RoundI, d, a, b, c, x[15], t[57], 10)
    MD5_STEP(RoundI, c, d, a, b, x[6], t[58], 15)
    MD5_STEP(RoundI, b, c, d, a, x[13], t[59], 21)
    MD5_STEP(RoundI, a, b, c, d, x[4], t[60], 6)
    MD5_STEP(RoundI, d, a, b, c, x[11], t[61], 10)
    MD5_STEP(RoundI, c, d, a, b, x[2], t[62], 15)
    MD5_STEP(RoundI, b, c, d, a, x[9], t[63], 21)

    a += oldA;
    b += oldB;
    c += oldC;
    d += oldD;
  }

  hashState[0] = a;
  hashState[1] = b;
  hashState[2] = c;
  hashState[3] = d;
}

#undef MD5_STEP

// Adds bytes to the message without counting them in byteCount (the
// padding and the length go through here too).
void AddBytes(Md5Context* context, const uint8_t* data, uint32_t length) {
  if (length == 0) return;  // data may be null

  if (context->blockFill != 0) {
    const uint32_t space = 64 - context->blockFill;
    if (length < space) {
      std::memcpy(context->blockBuffer + context->blockFill, data, length);
      context->blockFill += length;
      return;
    }
    std::memcpy(context->blockBuffer + context->blockFill, data, space);
    HashBlocks(context->hashState, context->blockBuffer, 1);
    context->blockFill = 0;
    data += space;
    length -= space;
  }

  const uint32_t wholeBlocks = length / 64;
  if (wholeBlocks > 0) {
    HashBlocks(context->hashState, data, wholeBlocks);
    data += wholeBlocks * 64;
    length -= wholeBlocks * 64;
  }

  if (length > 0) std::memcpy(context->blockBuffer, data, length);
  context->blockFill = length;
}

}  // namespace

void Md5Init(Md5Context* context) {
  for (int i = 0; i < 4; ++i) context->hashState[i] = kInitialState[i];
  context->byteCount = 0;
  context->blockFill = 0;
}

void Md5Update(Md5Context* context, const void* data, uint32_t length) {
  AddBytes(context, static_cast<const uint8_t*>(data), length);
  context->byteCount += length;
}

void Md5Final(Md5Context* context, uint8_t digest[16]) {
  // Pad to 56 bytes past a block boundary; a remainder of 56..63 takes one
  // more block.
  const uint32_t remainder = context->byteCount % 64;
  const uint32_t padLength = remainder < 56 ? 56 - remainder : 120 - remainder;
  AddBytes(context, kPadding, padLength);

  // Bit length from the 32-bit byte count: the high word holds only the
  // count's top three bits, so 4 GiB or more wraps (see md5.h).
  uint8_t lengthBytes[8];
  StoreLe32(lengthBytes, context->byteCount << 3);
  StoreLe32(lengthBytes + 4, context->byteCount >> 29);
  AddBytes(context, lengthBytes, 8);

  for (int i = 0; i < 4; ++i) {
    StoreLe32(digest + 4 * i, context->hashState[i]);
  }
}

void Md5Buffer(const void* data, uint32_t length, uint8_t digest[16]) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, length);
  Md5Final(&context, digest);
  // The buffer is a password when the key is derived: leave none of it,
  // nor the digest, on the stack.
  WipeSecret(&context, sizeof context);
}
