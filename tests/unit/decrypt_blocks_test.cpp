#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/block_modes.h"
#include "crypto/triple_des.h"
#include "format/format.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The modes one block at a time, from the block operations.
void ReferenceDecrypt(const TripleDesContext* des, uint32_t mode, const Bytes& cipher, Bytes& plain, uint8_t r[8]) {
  plain = cipher;
  for (size_t at = 0; at < cipher.size(); at += 8) {
    const uint8_t* c = &cipher[at];
    uint8_t* p = &plain[at];
    switch (mode) {
      case CipherModeEcb:
        TripleDesDecryptBlock(des, c, p);
        break;
      case CipherModeCbc:
        TripleDesDecryptBlock(des, c, p);
        for (int i = 0; i < 8; ++i) p[i] ^= r[i];
        std::memcpy(r, c, 8);
        break;
      case CipherModeCfb:
        for (int i = 0; i < 8; ++i) p[i] = c[i] ^ r[i];
        TripleDesEncryptBlock(des, c, r);
        break;
      case CipherModeOfb:
        for (int i = 0; i < 8; ++i) p[i] = c[i] ^ r[i];
        TripleDesEncryptBlock(des, r, r);
        break;
    }
  }
}

constexpr uint32_t BlockCount = 37;  // odd: the paired loops end with a single block

class DecryptBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    material_ = Noise(21, 1);
    TripleDesSetKey(&modes_.cipher, material_.data(), 21, false);
    const Bytes reg = Noise(ChainingRegisterSize, 2);
    std::memcpy(modes_.chainingRegister, reg.data(), ChainingRegisterSize);
    cipher_ = Noise(8 * BlockCount, 3);
  }
  void TearDown() override { BlockModeWipe(&modes_); }

  BlockModeContext modes_ = {};
  Bytes material_;
  Bytes cipher_;
};

TEST_F(DecryptBlocksTest, EachModeMatchesBlockByBlockReference) {
  const uint8_t* reg = modes_.chainingRegister;
  const Bytes registerBefore(reg, reg + ChainingRegisterSize);
  for (uint32_t mode : {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb}) {
    for (uint32_t eeeFlag : {0u, 1u}) {
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", EeeFlag " << eeeFlag
                                        << (inPlace ? ", in place" : ", separate"));
        modes_.mode = mode;
        TripleDesSetKey(&modes_.cipher, material_.data(), 21, eeeFlag == EeeFlagEee);
        std::memcpy(modes_.chainingRegister, registerBefore.data(), ChainingRegisterSize);
        Bytes expected;
        uint8_t expectedRegister[8];
        std::memcpy(expectedRegister, registerBefore.data(), 8);
        ReferenceDecrypt(&modes_.cipher, mode, cipher_, expected, expectedRegister);

        Bytes src = cipher_;
        Bytes separate(src.size(), 0xEE);
        uint8_t* dst = inPlace ? src.data() : separate.data();
        DecryptBlocks(&modes_, src.data(), dst, BlockCount);

        EXPECT_EQ(expected, Bytes(dst, dst + src.size()));
        if (!inPlace) {
          EXPECT_EQ(cipher_, src);
        }
        if (mode == CipherModeEcb) {
          EXPECT_EQ(0, std::memcmp(reg, registerBefore.data(), 8));
        } else {
          EXPECT_EQ(0, std::memcmp(reg, expectedRegister, 8));
        }
        EXPECT_EQ(0, std::memcmp(reg + 8, registerBefore.data() + 8, ChainingRegisterSize - 8))
            << "only the first 8 register bytes take part";
      }
    }
  }
}

// The register carries the chain from one call to the next, whatever the
// counts (odd and even, single blocks, none).
TEST_F(DecryptBlocksTest, SplitCallsEqualOneCall) {
  const Bytes registerBefore(modes_.chainingRegister, modes_.chainingRegister + ChainingRegisterSize);
  for (uint32_t mode : {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb}) {
    SCOPED_TRACE(mode);
    modes_.mode = mode;
    std::memcpy(modes_.chainingRegister, registerBefore.data(), ChainingRegisterSize);
    Bytes whole = cipher_;
    DecryptBlocks(&modes_, whole.data(), whole.data(), BlockCount);
    const Bytes registerAfterWhole(modes_.chainingRegister, modes_.chainingRegister + 8);

    std::memcpy(modes_.chainingRegister, registerBefore.data(), ChainingRegisterSize);
    Bytes pieces = cipher_;
    uint32_t done = 0;
    for (uint32_t count : {1u, 0u, 2u, 5u, 1u, 28u}) {
      DecryptBlocks(&modes_, pieces.data() + 8 * done, pieces.data() + 8 * done, count);
      done += count;
    }
    ASSERT_EQ(BlockCount, done);
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(registerAfterWhole, Bytes(modes_.chainingRegister, modes_.chainingRegister + 8));
  }
}

// Any other mode value does nothing: dst keeps what it holds (so in place
// the ciphertext passes on unchanged) and the register is untouched.
TEST_F(DecryptBlocksTest, OtherModesLeaveDestinationAndRegister) {
  const Bytes registerBefore(modes_.chainingRegister, modes_.chainingRegister + ChainingRegisterSize);
  for (uint32_t mode : {0u, 1u, 6u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(mode);
    modes_.mode = mode;
    Bytes src = cipher_;
    Bytes separate(src.size(), 0xEE);
    DecryptBlocks(&modes_, src.data(), separate.data(), BlockCount);
    EXPECT_EQ(Bytes(src.size(), 0xEE), separate);
    DecryptBlocks(&modes_, src.data(), src.data(), BlockCount);
    EXPECT_EQ(cipher_, src);
    EXPECT_EQ(registerBefore, Bytes(modes_.chainingRegister, modes_.chainingRegister + ChainingRegisterSize));
  }
}

}  // namespace

// Every bitsliced path the processor has gives the block-by-block result for
// every mode, EDE and EEE, whole batches and tails, any alignment, in place
// or not, and calls cut anywhere (the register carries across).
TEST(DecryptBlocksPathsTest, BitslicedPathsMatchTheTableMethod) {
  Prng random(11);
  const uint32_t modes[] = {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb};
  const uint32_t lengths[] = {0, 1, 127, 128, 129, 256, 511, 512, 513, 1061, 2048};
  for (DesPath path : {DesPath::Sse2, DesPath::Avx2, DesPath::Avx512}) {
    if (!DesPathAvailable(path)) continue;
    for (uint32_t mode : modes) {
      for (bool eee : {false, true}) {
        for (uint32_t blocks : lengths) {
          SCOPED_TRACE(testing::Message() << "path " << int(path) << ", mode " << mode << ", eee " << eee
                                          << ", " << blocks << " blocks");
          const Bytes material = random.Take(eee ? 21 : 16);
          const Bytes keyId = random.Take(16);
          BlockModeContext modes;
          BlockModeStart(&modes, material.data(), uint32_t(material.size()), eee, mode, keyId.data());
          modes.path = path;
          uint8_t r[8];
          std::memcpy(r, modes.chainingRegister, 8);
          const Bytes cipher = random.Take(8 * size_t(blocks));
          Bytes expected;
          ReferenceDecrypt(&modes.cipher, mode, cipher, expected, r);

          uint32_t offset = uint32_t(random.Below(4));
          bool inPlace = random.Below(2) == 0;
          uint32_t cut = blocks == 0 ? 0 : uint32_t(random.Below(blocks + 1));
          Bytes source(cipher.size() + offset), destination(cipher.size() + offset);
          if (!cipher.empty()) std::memcpy(source.data() + offset, cipher.data(), cipher.size());
          uint8_t* out = inPlace ? source.data() + offset : destination.data() + offset;
          DecryptBlocks(&modes, source.data() + offset, out, cut);
          DecryptBlocks(&modes, source.data() + offset + 8 * cut, out + 8 * cut, blocks - cut);
          EXPECT_EQ(Bytes(out, out + cipher.size()), expected);
          EXPECT_EQ(std::memcmp(modes.chainingRegister, r, 8), 0);
          BlockModeWipe(&modes);
        }
      }
    }
  }
}
