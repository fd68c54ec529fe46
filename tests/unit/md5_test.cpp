#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace {


// Feeds message to one context in pieces whose sizes cycle through pieces
// (zeros included); the last piece is cut short at the end of the message.
std::string DigestInPieces(const std::vector<uint8_t>& message,
                           const std::vector<uint32_t>& pieces) {
  Md5Context context;
  Md5Init(&context);
  size_t offset = 0;
  for (size_t i = 0; offset < message.size(); ++i) {
    uint32_t length = pieces[i % pieces.size()];
    if (length > message.size() - offset) {
      length = static_cast<uint32_t>(message.size() - offset);
    }
    Md5Update(&context, message.data() + offset, length);
    offset += length;
  }
  uint8_t digest[16];
  Md5Final(&context, digest);
  return ToHex(digest, 16);
}

// Bytes 0, 1, 2, ..., 255, 0, 1, ...
std::vector<uint8_t> CountingBytes(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// The test suite of RFC 1321, appendix A.5.
struct TextCase {
  const char* text;
  const char* digest;
};
const TextCase kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Digests of CountingBytes(length), from Python's hashlib:
//   python3 -c "import hashlib; print(hashlib.md5(bytes(i % 256 for i in range(N))).hexdigest())"
// (the padding boundaries agree with `openssl md5`). 55 is the longest tail
// padded within its block; 56..63 push the length into one more block.
struct LengthCase {
  uint32_t length;
  const char* digest;
};
const LengthCase kCountingBytesDigests[] = {
    {55, "6912ee65fff2d9f9ce2508cddf8bcda0"},
    {56, "51fdd1acda72405dfdfa03fcb85896d7"},
    {63, "48a6295221902e8e0938f773a7185e72"},
    {64, "b2d3f56bc197fd985d5965079b5e7148"},
    {65, "8bd7053801c768420faf816fadba971c"},
    {119, "1c772251899a7ff007400b888d6b2042"},
    {120, "b7ba1efc6022e9ed272f00b8831e26e6"},
    {1000, "cbecbdb0fdd5cec1e242493b6008cc79"},
};

TEST(Md5, Rfc1321SuiteOneShotAndIncremental) {
  for (const TextCase& c : kRfc1321Suite) {
    SCOPED_TRACE(c.text);
    const uint32_t length = static_cast<uint32_t>(std::strlen(c.text));

    uint8_t digest[16];
    Md5Buffer(c.text, length, digest);
    EXPECT_EQ(ToHex(digest, 16), c.digest);

    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, c.text, length);
    Md5Final(&context, digest);
    EXPECT_EQ(ToHex(digest, 16), c.digest);
  }
}

TEST(Md5, PaddingBoundaryLengths) {
  for (const LengthCase& c : kCountingBytesDigests) {
    SCOPED_TRACE(c.length);
    const std::vector<uint8_t> message = CountingBytes(c.length);
    uint8_t digest[16];
    Md5Buffer(message.data(), c.length, digest);
    EXPECT_EQ(ToHex(digest, 16), c.digest);
  }
}

// However a message is cut into updates, the digest is the same: pieces
// that fill the block buffer exactly, overrun it, bypass it (whole blocks
// taken straight from the caller) or leave it partly filled at Md5Final.
TEST(Md5, AnySplitGivesTheSameDigest) {
  const std::vector<std::vector<uint32_t>> kPieceSizes = {
      {1},      {63},        {64},         {65},      {100},
      {72},     {0, 1},      {63, 1},      {1, 63},   {0, 64, 0},
      {7, 121}, {128, 0, 3}, {3, 61, 200}, {0, 999, 1},
  };
  for (const LengthCase& c : kCountingBytesDigests) {
    const std::vector<uint8_t> message = CountingBytes(c.length);
    for (const std::vector<uint32_t>& pieces : kPieceSizes) {
      std::string sizes;
      for (uint32_t size : pieces) sizes += " " + std::to_string(size);
      SCOPED_TRACE("length " + std::to_string(c.length) + ", pieces of" + sizes);
      EXPECT_EQ(DigestInPieces(message, pieces), c.digest);
    }
  }
}

TEST(Md5, EmptyUpdateChangesNothing) {
  const std::vector<uint8_t> message = CountingBytes(100);
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, message.data(), 100);  // one block hashed, 36 bytes waiting
  Md5Context before;
  std::memcpy(&before, &context, sizeof(context));

  Md5Update(&context, nullptr, 0);
  Md5Update(&context, message.data(), 0);
  EXPECT_EQ(std::memcmp(&before, &context, sizeof(context)), 0);
}

}  // namespace
