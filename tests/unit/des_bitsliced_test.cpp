#include "crypto/des_bitsliced.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/package.h"
#include "crypto/des_sboxes_andnot.h"
#include "crypto/des_sboxes_ternary.h"
#include "crypto/des_tables.h"
#include "crypto/triple_des.h"

#include "tests/support/test_data.h"

namespace {

// ---- The S-box circuits on 64-bit words: bit x of input word m is bit m of
// ---- the 6-bit input x (a1 the most significant), so one run covers all 64
// ---- inputs of a box.

struct Bits {
  uint64_t v;
  template <int TruthTable>
  static Bits Ternary(Bits a, Bits b, Bits c) {
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i) {
      const int index = int(a.v >> i & 1) << 2 | int(b.v >> i & 1) << 1 | int(c.v >> i & 1);
      out |= uint64_t(TruthTable >> index & 1) << i;
    }
    return {out};
  }
};
Bits operator^(Bits a, Bits b) { return {a.v ^ b.v}; }
Bits operator&(Bits a, Bits b) { return {a.v & b.v}; }
Bits operator|(Bits a, Bits b) { return {a.v | b.v}; }
Bits AndNot(Bits a, Bits b) { return {a.v & ~b.v}; }
Bits Not(Bits a) { return {~a.v}; }

template <class Circuits>
void ExpectCircuitsMatchTables() {
  Bits a[6] = {};
  for (int x = 0; x < 64; ++x) {
    for (int m = 0; m < 6; ++m) a[m].v |= uint64_t(x >> (5 - m) & 1) << x;
  }
  Bits out[8][4];
  Circuits::S1(a[0], a[1], a[2], a[3], a[4], a[5], out[0]);
  Circuits::S2(a[0], a[1], a[2], a[3], a[4], a[5], out[1]);
  Circuits::S3(a[0], a[1], a[2], a[3], a[4], a[5], out[2]);
  Circuits::S4(a[0], a[1], a[2], a[3], a[4], a[5], out[3]);
  Circuits::S5(a[0], a[1], a[2], a[3], a[4], a[5], out[4]);
  Circuits::S6(a[0], a[1], a[2], a[3], a[4], a[5], out[5]);
  Circuits::S7(a[0], a[1], a[2], a[3], a[4], a[5], out[6]);
  Circuits::S8(a[0], a[1], a[2], a[3], a[4], a[5], out[7]);
  for (int box = 0; box < 8; ++box) {
    for (int x = 0; x < 64; ++x) {
      const int row = (x >> 4 & 2) | (x & 1), column = x >> 1 & 15;
      const int expected = des::SBoxes[box][16 * row + column];
      int got = 0;
      for (int k = 0; k < 4; ++k) got = got << 1 | int(out[box][k].v >> x & 1);
      EXPECT_EQ(expected, got) << "S" << box + 1 << " input " << x;
    }
  }
}

TEST(DesSBoxCircuitsTest, AndNotCircuitsMatchFipsTables) { ExpectCircuitsMatchTables<AndNotCircuits>(); }
TEST(DesSBoxCircuitsTest, TernaryCircuitsMatchFipsTables) { ExpectCircuitsMatchTables<TernaryCircuits>(); }

// ---- Whole paths against the table method.

const DesPath BitslicedPaths[] = {DesPath::Sse2, DesPath::Avx2, DesPath::Avx512};

const char* Name(DesPath path) {
  switch (path) {
    case DesPath::Table: return "Table";
    case DesPath::Sse2: return "SSE2";
    case DesPath::Avx2: return "AVX2";
    case DesPath::Avx512: return "AVX-512";
  }
  return "?";
}

// The table method on each block.
std::vector<uint8_t> TableMethod(const std::vector<uint8_t>& material, bool encrypt, bool eee,
                                 const uint8_t* blocks, size_t count) {
  TripleDesContext cipher;
  TripleDesSetKey(&cipher, material.data(), 21, eee);
  std::vector<uint8_t> out(8 * count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t w[2] = {LoadLe32(blocks + 8 * i), LoadLe32(blocks + 8 * i + 4)};
    if (encrypt) {
      TripleDesEncryptWords(&cipher, w);
    } else {
      TripleDesDecryptWords(&cipher, w);
    }
    StoreLe32(&out[8 * i], w[0]);
    StoreLe32(&out[8 * i + 4], w[1]);
  }
  TripleDesWipe(&cipher);
  return out;
}

TEST(DesBitslicedTest, BestPathIsAvailableAndBitsliced) {
  const DesPath best = BestDesPath();
  EXPECT_TRUE(DesPathAvailable(best));
  EXPECT_TRUE(DesPathAvailable(DesPath::Table));
  for (DesPath path : BitslicedPaths) {
    if (DesPathAvailable(path)) {
      EXPECT_GE(int(best), int(path)) << Name(path);
    }
  }
  std::printf("best path here: %s\n", Name(best));
}

// Every available path, both directions, EDE and EEE, several batch counts,
// in place and between areas, at an odd offset: equal to the table method.
TEST(DesBitslicedTest, MatchesTableMethod) {
  Prng prng(21);
  for (DesPath path : BitslicedPaths) {
    if (!DesPathAvailable(path)) {
      std::printf("%s not available here: skipped\n", Name(path));
      continue;
    }
    const uint32_t batch = BitslicedBatchBlocks(path);
    for (uint32_t batches : {1u, 2u, 3u}) {
      for (int variant = 0; variant < 4; ++variant) {
        const bool encrypt = variant & 1, eee = variant & 2;
        SCOPED_TRACE(testing::Message() << Name(path) << ", " << batches << " batches, "
                                        << (encrypt ? "encrypt" : "decrypt") << (eee ? " EEE" : " EDE"));
        const std::vector<uint8_t> material = prng.Take(21);
        BitslicedKeys keys;
        BitslicedSetKeys(&keys, material.data());
        const uint32_t count = batches * batch;
        const std::vector<uint8_t> data = prng.Take(8 * count + 1);
        const uint8_t* src = data.data() + 1;  // not aligned
        const std::vector<uint8_t> expected = TableMethod(material, encrypt, eee, src, count);

        std::vector<uint8_t> separate(8 * count + 3, 0xA5);
        BitslicedTripleDes(path, &keys, encrypt, eee, src, separate.data() + 3, count);
        EXPECT_EQ(0, std::memcmp(expected.data(), separate.data() + 3, 8 * count));
        EXPECT_EQ(0xA5, separate[0]);

        std::vector<uint8_t> inPlace(data);
        BitslicedTripleDes(path, &keys, encrypt, eee, inPlace.data() + 1, inPlace.data() + 1, count);
        EXPECT_EQ(0, std::memcmp(expected.data(), inPlace.data() + 1, 8 * count));
      }
    }
  }
}

// A count that is not a whole number of batches: only whole batches are
// touched, the rest is left as it was.
TEST(DesBitslicedTest, LeavesBlocksPastTheLastWholeBatch) {
  const DesPath path = BestDesPath();
  if (path == DesPath::Table) GTEST_SKIP() << "no bitsliced path here";
  const uint32_t batch = BitslicedBatchBlocks(path);
  Prng prng(22);
  const std::vector<uint8_t> material = prng.Take(21);
  BitslicedKeys keys;
  BitslicedSetKeys(&keys, material.data());
  const std::vector<uint8_t> data = prng.Take(8 * (batch + 5));
  std::vector<uint8_t> out(data.size(), 0);
  BitslicedTripleDes(path, &keys, false, false, data.data(), out.data(), batch + 5);
  const std::vector<uint8_t> expected = TableMethod(material, false, false, data.data(), batch);
  EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), 8 * batch));
  for (size_t i = 8 * batch; i < out.size(); ++i) ASSERT_EQ(0, out[i]) << i;
  BitslicedTripleDes(path, &keys, false, false, data.data(), out.data(), batch - 1);
  EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), 8 * batch));
}

// Three equal keys: EDE is single DES, so FIPS's classic example holds in
// every block of a batch (key 133457799BBCDFF1, here byte-reversed).
TEST(DesBitslicedTest, KnownAnswers) {
  const uint8_t k[7] = {0xf8, 0xb7, 0xb7, 0xc9, 0x5b, 0x69, 0x12};
  uint8_t material[21];
  for (int n = 0; n < 3; ++n) std::memcpy(material + 7 * n, k, 7);
  BitslicedKeys keys;
  BitslicedSetKeys(&keys, material);
  const uint8_t plain[8] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
  const uint8_t cipherEde[8] = {0x05, 0xb4, 0x0a, 0x0f, 0x54, 0x13, 0xe8, 0x85};
  const uint8_t cipherEee[8] = {0x36, 0x6e, 0x6a, 0x51, 0x64, 0x42, 0xfd, 0x22};
  for (DesPath path : BitslicedPaths) {
    if (!DesPathAvailable(path)) continue;
    for (bool eee : {false, true}) {
      SCOPED_TRACE(testing::Message() << Name(path) << (eee ? " EEE" : " EDE"));
      const uint32_t count = BitslicedBatchBlocks(path);
      std::vector<uint8_t> blocks(8 * count);
      for (uint32_t i = 0; i < count; ++i) std::memcpy(&blocks[8 * i], plain, 8);
      BitslicedTripleDes(path, &keys, true, eee, blocks.data(), blocks.data(), count);
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(0, std::memcmp(&blocks[8 * i], eee ? cipherEee : cipherEde, 8)) << "block " << i;
      }
      BitslicedTripleDes(path, &keys, false, eee, blocks.data(), blocks.data(), count);
      for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(0, std::memcmp(&blocks[8 * i], plain, 8)) << "block " << i;
    }
  }
}

}  // namespace
