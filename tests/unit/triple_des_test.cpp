#include "crypto/triple_des.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/format.h"
#include "tests/support/test_data.h"

namespace {

// ---- DES written straight from FIPS 46-3: every permutation bit by bit
// ---- from the tables as printed, 64-bit values with bit 1 most significant.
// ---- Slow and plain; the reference for the fast tables.
namespace fips {

const int IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const int FP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const int E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                   12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                   22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const int P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                   2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const int PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                     10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                     63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                     14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const int PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                     26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                     51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const int Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const int S[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

int Bit(uint64_t value, int width, int n) { return int(value >> (width - n) & 1); }

uint64_t Permute(uint64_t in, int inWidth, const int* table, int outWidth) {
  uint64_t out = 0;
  for (int i = 0; i < outWidth; ++i) out = out << 1 | uint64_t(Bit(in, inWidth, table[i]));
  return out;
}

uint32_t RotateLeft28(uint32_t half, int n) {
  for (int i = 0; i < n; ++i) half = (half << 1 | half >> 27) & 0x0FFFFFFF;
  return half;
}

// The 16 subkeys K1..K16, 48 bits each.
std::vector<uint64_t> Subkeys(uint64_t key) {
  const uint64_t cd = Permute(key, 64, PC1, 56);
  uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0x0FFFFFFF);
  std::vector<uint64_t> subkeys;
  for (int round = 0; round < 16; ++round) {
    c = RotateLeft28(c, Shifts[round]);
    d = RotateLeft28(d, Shifts[round]);
    subkeys.push_back(Permute(uint64_t(c) << 28 | d, 56, PC2, 48));
  }
  return subkeys;
}

uint32_t F(uint32_t r, uint64_t subkey) {
  const uint64_t x = Permute(r, 32, E, 48) ^ subkey;
  uint32_t s = 0;
  for (int box = 0; box < 8; ++box) {
    const int six = int(x >> (42 - 6 * box) & 63);
    const int row = (six >> 5) << 1 | (six & 1);
    const int column = six >> 1 & 15;
    s = s << 4 | uint32_t(S[box][row][column]);
  }
  return uint32_t(Permute(s, 32, P, 32));
}

uint64_t Des(uint64_t block, uint64_t key, bool decrypt) {
  const std::vector<uint64_t> k = Subkeys(key);
  const uint64_t x = Permute(block, 64, IP, 64);
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  for (int round = 0; round < 16; ++round) {
    const uint32_t next = l ^ F(r, k[decrypt ? 15 - round : round]);
    l = r;
    r = next;
  }
  return Permute(uint64_t(r) << 32 | l, 64, FP, 64);
}

}  // namespace fips

// ---- The byte order of the cipher: an 8-byte area read little-endian is
// ---- the FIPS value (byte 7 holds bits 1..8).

uint64_t Value(const uint8_t bytes[8]) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

void Store(uint64_t v, uint8_t bytes[8]) {
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(v >> (8 * i));
}

// The DES key of the n-th 7 bytes of 21 bytes of material (zero-padded).
uint64_t KeyOf(const std::vector<uint8_t>& material, int n) {
  uint8_t key[8] = {};
  for (int i = 0; i < 7; ++i) {
    const size_t at = size_t(7 * n + i);
    key[i] = at < material.size() ? material[at] : 0;
  }
  DesKeyFrom56(key);
  return Value(key);
}

// Triple-DES from the reference, as the header states it.
uint64_t ReferenceEncrypt(const std::vector<uint8_t>& material, bool eee, uint64_t x) {
  x = fips::Des(x, KeyOf(material, 0), false);
  x = fips::Des(x, KeyOf(material, 1), !eee);
  return fips::Des(x, KeyOf(material, 2), false);
}

uint64_t ReferenceDecrypt(const std::vector<uint8_t>& material, bool eee, uint64_t y) {
  y = fips::Des(y, KeyOf(material, 2), true);
  y = fips::Des(y, KeyOf(material, 1), eee);
  return fips::Des(y, KeyOf(material, 0), true);
}

class TripleDesTest : public ::testing::Test {
 protected:
  void TearDown() override { TripleDesWipe(&cipher_); }

  TripleDesContext cipher_ = {};
};

TEST_F(TripleDesTest, DesKeyFrom56SpreadsSevenBitGroups) {
  uint8_t key[8] = {0xf8, 0xb7, 0xb7, 0xc9, 0x5b, 0x69, 0x12, 0xAA};
  DesKeyFrom56(key);
  const uint8_t expected[8] = {0xf0, 0xdf, 0xbd, 0x9b, 0x79, 0x56, 0x34, 0x12};
  EXPECT_EQ(0, std::memcmp(key, expected, 8));

  // Bits 7..1 of output byte i are bits 7i+6 .. 7i of the 56-bit
  // little-endian number v of the input; byte 7 of the area is not read.
  Prng prng(1);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<uint8_t> input = prng.Take(8);
    uint8_t area[8];
    std::memcpy(area, input.data(), 8);
    DesKeyFrom56(area);
    const uint64_t v = Value(input.data()) & 0x00FFFFFFFFFFFFFFull;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(uint32_t(v >> (7 * i) & 0x7F), uint32_t(area[i] >> 1)) << "byte " << i;
    }
  }
}

// Key material of 7 bytes repeated three times: EDE is single DES with the
// classic example key 133457799BBCDFF1 (here byte-reversed).
TEST_F(TripleDesTest, KnownAnswers) {
  const uint8_t k[7] = {0xf8, 0xb7, 0xb7, 0xc9, 0x5b, 0x69, 0x12};
  uint8_t material[21];
  for (int n = 0; n < 3; ++n) std::memcpy(material + 7 * n, k, 7);
  const uint8_t plain[8] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
  struct Case {
    uint32_t eeeFlag;
    uint8_t cipher[8];
  };
  const Case cases[] = {
      {0, {0x05, 0xb4, 0x0a, 0x0f, 0x54, 0x13, 0xe8, 0x85}},
      {2, {0x05, 0xb4, 0x0a, 0x0f, 0x54, 0x13, 0xe8, 0x85}},  // anything but 1 is EDE
      {1, {0x36, 0x6e, 0x6a, 0x51, 0x64, 0x42, 0xfd, 0x22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eeeFlag);
    TripleDesSetKey(&cipher_, material, 21, c.eeeFlag == EeeFlagEee);
    uint8_t out[8], back[8];
    TripleDesEncryptBlock(&cipher_, plain, out);
    EXPECT_EQ(0, std::memcmp(out, c.cipher, 8));
    TripleDesDecryptBlock(&cipher_, out, back);
    EXPECT_EQ(0, std::memcmp(back, plain, 8));
  }
}

TEST_F(TripleDesTest, MatchesFipsDesOnRandomKeysAndBlocks) {
  Prng prng(2);
  for (uint32_t eeeFlag : {0u, 1u}) {
    for (int trial = 0; trial < 64; ++trial) {
      SCOPED_TRACE(testing::Message() << "EeeFlag " << eeeFlag << ", trial " << trial);
      std::vector<uint8_t> material = prng.Take(21);
      if (trial == 0) {  // three equal keys: EDE is single DES
        std::memcpy(material.data() + 7, material.data(), 7);
        std::memcpy(material.data() + 14, material.data(), 7);
      }
      TripleDesSetKey(&cipher_, material.data(), 21, eeeFlag == EeeFlagEee);
      const std::vector<uint8_t> block = prng.Take(8);
      uint8_t out[8];
      TripleDesEncryptBlock(&cipher_, block.data(), out);
      EXPECT_EQ(ReferenceEncrypt(material, eeeFlag == 1, Value(block.data())), Value(out));
      if (trial == 0 && eeeFlag == 0) {
        EXPECT_EQ(fips::Des(Value(block.data()), KeyOf(material, 0), false), Value(out));
      }
      TripleDesDecryptBlock(&cipher_, block.data(), out);
      EXPECT_EQ(ReferenceDecrypt(material, eeeFlag == 1, Value(block.data())), Value(out));
    }
  }
}

// The paired word forms (two blocks with interleaved rounds) against the
// block operations on each block.
TEST_F(TripleDesTest, WordPairsMatchBlockOperations) {
  Prng prng(3);
  const std::vector<uint8_t> material = prng.Take(21);
  for (uint32_t eeeFlag : {0u, 1u}) {
    SCOPED_TRACE(eeeFlag);
    TripleDesSetKey(&cipher_, material.data(), 21, eeeFlag == EeeFlagEee);
    const std::vector<uint8_t> blocks = prng.Take(16);
    uint8_t encrypted[16], decrypted[16];
    for (int b = 0; b < 2; ++b) {
      TripleDesEncryptBlock(&cipher_, &blocks[8 * b], &encrypted[8 * b]);
      TripleDesDecryptBlock(&cipher_, &blocks[8 * b], &decrypted[8 * b]);
    }
    uint32_t e[4], d[4];
    for (int i = 0; i < 4; ++i) e[i] = d[i] = LoadLe32(&blocks[4 * i]);
    TripleDesEncryptWordPair(&cipher_, e);
    TripleDesDecryptWordPair(&cipher_, d);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(LoadLe32(&encrypted[4 * i]), e[i]) << i;
      EXPECT_EQ(LoadLe32(&decrypted[4 * i]), d[i]) << i;
    }
  }
}

TEST_F(TripleDesTest, InPlaceEqualsSeparateAreas) {
  Prng prng(4);
  const std::vector<uint8_t> material = prng.Take(21);
  for (uint32_t eeeFlag : {0u, 1u}) {
    SCOPED_TRACE(eeeFlag);
    TripleDesSetKey(&cipher_, material.data(), 21, eeeFlag == EeeFlagEee);
    const std::vector<uint8_t> block = prng.Take(8);
    uint8_t separate[8], inPlace[8];
    TripleDesEncryptBlock(&cipher_, block.data(), separate);
    std::memcpy(inPlace, block.data(), 8);
    TripleDesEncryptBlock(&cipher_, inPlace, inPlace);
    EXPECT_EQ(0, std::memcmp(separate, inPlace, 8));
    TripleDesDecryptBlock(&cipher_, block.data(), separate);
    std::memcpy(inPlace, block.data(), 8);
    TripleDesDecryptBlock(&cipher_, inPlace, inPlace);
    EXPECT_EQ(0, std::memcmp(separate, inPlace, 8));
  }
}

// The schedule holds the FIPS subkeys, each bit at the bit of R (bit 1 most
// significant) that E feeds to the same S-box input: roundKeyA for S-boxes
// 2, 4, 6, 8, roundKeyB for 1, 3, 5, 7.
TEST_F(TripleDesTest, ScheduleHoldsFipsSubkeysAlignedWithE) {
  Prng prng(5);
  for (int trial = 0; trial < 16; ++trial) {
    const std::vector<uint8_t> key = prng.Take(8);
    uint32_t schedule[32];
    DesKeySchedule(schedule, key.data());
    const std::vector<uint64_t> subkeys = fips::Subkeys(Value(key.data()));
    for (int round = 0; round < 16; ++round) {
      uint32_t a = 0, b = 0;
      for (int i = 0; i < 48; ++i) {
        if (!(subkeys[round] >> (47 - i) & 1)) continue;
        const uint32_t bit = uint32_t(1) << (32 - fips::E[i]);
        if ((i / 6) % 2 == 1) {
          a |= bit;
        } else {
          b |= bit;
        }
      }
      EXPECT_EQ(a, schedule[round]) << "roundKeyA, round " << round + 1;
      EXPECT_EQ(b, schedule[16 + round]) << "roundKeyB, round " << round + 1;
    }
  }
}

// K1, K2, K3 come from material bytes 0..6, 7..13, 14..20, zero-padded
// (16 bytes: K3 is bytes 14 and 15 and five zeros); bytes beyond 21 are
// ignored.
TEST_F(TripleDesTest, KeyMaterialLengths) {
  Prng prng(6);
  const std::vector<uint8_t> material = prng.Take(30);
  for (uint32_t length : {0u, 7u, 16u, 20u, 21u, 22u, 30u}) {
    SCOPED_TRACE(length);
    TripleDesSetKey(&cipher_, length == 0 ? nullptr : material.data(), length, false);
    const std::vector<uint8_t> used(material.begin(), material.begin() + (length < 21 ? length : 21));
    const uint32_t* const schedules[3] = {cipher_.Schedule1, cipher_.Schedule2, cipher_.Schedule3};
    for (int n = 0; n < 3; ++n) {
      uint8_t key[8];
      Store(KeyOf(used, n), key);
      uint32_t expected[32];
      DesKeySchedule(expected, key);
      EXPECT_EQ(0, std::memcmp(expected, schedules[n], sizeof expected)) << "K" << n + 1;
    }
  }
}

TEST_F(TripleDesTest, WipeZeroesAllScheduleBytes) {
  Prng prng(7);
  const std::vector<uint8_t> material = prng.Take(21);
  TripleDesSetKey(&cipher_, material.data(), 21, true);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&cipher_);
  ASSERT_EQ(384u, sizeof cipher_.Schedule1 + sizeof cipher_.Schedule2 + sizeof cipher_.Schedule3);
  TripleDesWipe(&cipher_);
  for (size_t i = 0; i < sizeof cipher_; ++i) EXPECT_EQ(0, bytes[i]) << i;
}

}  // namespace
