// Our MD5 against OpenSSL's on random messages cut into random pieces.
#include "crypto/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace {


std::string OpenSslDigest(const uint8_t* data, size_t length) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EXPECT_EQ(EVP_Digest(data, length, digest, &digestLength, EVP_md5(), nullptr), 1);
  EXPECT_EQ(digestLength, 16u);
  return ToHex(digest, 16);
}

// A piece size: empty, tiny, near one block, a few blocks, or large.
uint32_t RandomPieceSize(Prng& random) {
  switch (random.Below(5)) {
    case 0: return 0;
    case 1: return 1 + random.Below(3);
    case 2: return 60 + random.Below(9);
    case 3: return 1 + random.Below(300);
    default: return 1 + random.Below(20000);
  }
}

TEST(Md5Oracle, RandomMessagesInRandomPieces) {
  Prng random(20240611);  // fixed seed: every run checks the same cases
  const int kCases = 300;
  for (int n = 0; n < kCases; ++n) {
    // A third of the lengths lie within two blocks, where padding matters most.
    const size_t length = n % 3 == 0 ? random.Below(129) : random.Below(70001);
    const std::vector<uint8_t> message = random.Take(length);

    Md5Context context;
    Md5Init(&context);
    std::string pieces;
    for (size_t offset = 0; offset < length;) {
      uint32_t size = RandomPieceSize(random);
      if (size > length - offset) size = static_cast<uint32_t>(length - offset);
      Md5Update(&context, message.data() + offset, size);
      offset += size;
      pieces += " " + std::to_string(size);
    }
    uint8_t digest[16];
    Md5Final(&context, digest);

    SCOPED_TRACE("case " + std::to_string(n) + ", length " + std::to_string(length) +
                 ", pieces:" + pieces);
    ASSERT_EQ(ToHex(digest, 16), OpenSslDigest(message.data(), length));
  }
}

// From 2^29 bytes on, the bit length no longer fits the low word and its
// high word becomes nonzero. The message is fed as the integrity check
// feeds it, in 16384-byte pieces, and ends with a partial piece.
TEST(Md5Oracle, LengthWithNonzeroHighWord) {
  std::vector<uint8_t> piece = Noise(16384, 7);
  const uint32_t kWholePieces = (1u << 29) / 16384;
  const uint32_t kTail = 1000;

  Md5Context context;
  Md5Init(&context);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> reference(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
  ASSERT_NE(reference, nullptr);
  ASSERT_EQ(EVP_DigestInit_ex(reference.get(), EVP_md5(), nullptr), 1);
  for (uint32_t i = 0; i < kWholePieces; ++i) {
    piece[0] = static_cast<uint8_t>(i);  // no two pieces alike
    Md5Update(&context, piece.data(), 16384);
    ASSERT_EQ(EVP_DigestUpdate(reference.get(), piece.data(), 16384), 1);
  }
  Md5Update(&context, piece.data(), kTail);
  ASSERT_EQ(EVP_DigestUpdate(reference.get(), piece.data(), kTail), 1);

  uint8_t digest[16];
  Md5Final(&context, digest);
  uint8_t expected[EVP_MAX_MD_SIZE];
  unsigned int expectedLength = 0;
  ASSERT_EQ(EVP_DigestFinal_ex(reference.get(), expected, &expectedLength), 1);
  ASSERT_EQ(expectedLength, 16u);
  EXPECT_EQ(ToHex(digest, 16), ToHex(expected, 16));
}

}  // namespace
