// The decryption stream: framing (prefix, padding), the spans handed on
// whatever the chunking, every corruption check, wiping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crypto/triple_des.h"
#include "extract/decrypt_stream.h"
#include "tests/stream/recording_parser.h"
#include "tests/support/fixtures.h"

namespace {

const char* const Corrupted = "Corrupted data file or wrong password\\.";

Bytes Sequence(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + 7);
  return bytes;
}

PackKey TestKey() {
  const uint8_t fileId[16] = {1};
  const uint8_t recordId[16] = {2, 3};
  uint8_t material[21];
  for (int i = 0; i < 21; ++i) material[i] = uint8_t(0x10 + 3 * i);
  return KeyFileKey(fileId, recordId, material);
}

class DecryptStreamTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    Recorded = RecordedSpans();
    std::memset(&stream_, 0, sizeof stream_);
  }

  // Fills the header as the package would, and starts the stream with the
  // key's material.
  void Start(const PackKey& key, const PayloadOptions& options) {
    header_ = PackageHeader();
    header_.cipher = {0, 8, 0, options.eeeFlag, options.cipherMode};
    std::memcpy(header_.KeyId, key.keyId, 16);
    DecryptStreamStart(&stream_, header_, key.material, 21, &parser_);
  }

  // Feeds the payload in chunks of the given size and finishes.
  void Run(const Bytes& payload, size_t chunk) {
    for (size_t at = 0; at < payload.size(); at += chunk) {
      DecryptStreamFeed(&stream_, payload.data() + at, uint32_t(std::min(chunk, payload.size() - at)));
    }
    DecryptStreamFinish(&stream_);
  }

  PackageHeader header_ = {};
  DecryptStream stream_;
  EntryParser parser_;  // never touched: the recording stand-in only notes where spans go
};

TEST_F(DecryptStreamTest, SpansDoNotDependOnChunking) {
  Bytes plain = Sequence(40000);
  PayloadOptions options;
  options.prefixLength = 9;
  Bytes payload = EncryptPayload(plain, TestKey(), options);
  for (size_t chunk : {size_t(16384), size_t(1000), size_t(1), payload.size()}) {
    SCOPED_TRACE(chunk);
    Recorded = RecordedSpans();
    Start(TestKey(), options);
    Run(payload, chunk);
    EXPECT_EQ(Recorded.sizes, (std::vector<uint32_t>{16375, 16384, 7241}));
    EXPECT_EQ(Recorded.bytes, plain);
    EXPECT_EQ(Recorded.finishes, 1);
    EXPECT_EQ(Recorded.parser, &parser_);
  }
}

TEST_F(DecryptStreamTest, EveryModeAndPassOrderRoundTrips) {
  Bytes plain = Sequence(20000);
  for (uint32_t mode : {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb, 7u}) {
    for (uint32_t eee : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " eee " << eee);
      PayloadOptions options;
      options.cipherMode = mode;
      options.eeeFlag = eee;
      Bytes payload = EncryptPayload(plain, TestKey(), options);
      bool plainInPayload =
          std::search(payload.begin(), payload.end(), plain.begin(), plain.begin() + 64) != payload.end();
      EXPECT_EQ(plainInPayload, mode == 7);
      Recorded = RecordedSpans();
      Start(TestKey(), options);
      Run(payload, 16384);
      EXPECT_EQ(Recorded.bytes, plain);
    }
  }
}

TEST_F(DecryptStreamTest, LastFullBufferWaitsForFinish) {
  PayloadOptions options;
  options.cipherMode = 7;  // stored: the framing alone
  options.prefixLength = 1;
  Bytes payload = EncryptPayload(Sequence(32768 - 1 - 8), TestKey(), options);
  ASSERT_EQ(payload.size(), 32768u);
  Start(TestKey(), options);
  DecryptStreamFeed(&stream_, payload.data(), 16384);
  EXPECT_TRUE(Recorded.sizes.empty());
  DecryptStreamFeed(&stream_, payload.data() + 16384, 16384);
  EXPECT_EQ(Recorded.sizes, std::vector<uint32_t>{16383});
  DecryptStreamFeed(&stream_, payload.data(), 0);  // nothing changes
  EXPECT_EQ(stream_.fill, 16384u);
  DecryptStreamFinish(&stream_);
  EXPECT_EQ(Recorded.sizes, (std::vector<uint32_t>{16383, 16384 - 8}));
}

// Framing with the stored mode, so each case is plain to read.
struct FramingCase {
  const char* name;
  size_t entryBytes;
  uint32_t prefixLength;
  std::optional<uint8_t> prefixByte;
  uint32_t paddingLength;
  std::optional<uint8_t> paddingByte;
  bool accepted;
  size_t passed;  // entry bytes handed on when accepted
};

class FramingTest : public DecryptStreamTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, ChecksPrefixAndPadding) {
  const FramingCase& c = GetParam();
  PayloadOptions options;
  options.cipherMode = 7;
  options.prefixLength = c.prefixLength;
  options.prefixByte = c.prefixByte;
  options.paddingLength = c.paddingLength;
  options.paddingByte = c.paddingByte;
  Bytes payload = EncryptPayload(Sequence(c.entryBytes), TestKey(), options);
  Start(TestKey(), options);
  if (c.accepted) {
    Run(payload, 16384);
    EXPECT_EQ(Recorded.bytes.size(), c.passed);
    EXPECT_EQ(Recorded.finishes, 1);
  } else {
    EXPECT_FATAL(Run(payload, 16384), Corrupted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    testing::Values(
        FramingCase{"prefix33", 100, 33, std::nullopt, 0, std::nullopt, true, 100},
        FramingCase{"prefix34", 100, 34, std::nullopt, 0, std::nullopt, false, 0},
        FramingCase{"prefix34Long", 40000, 34, std::nullopt, 0, std::nullopt, false, 0},
        FramingCase{"prefix1", 100, 1, std::nullopt, 0, std::nullopt, true, 100},
        // A first byte of 0 drops nothing: it is the first entry-stream byte.
        FramingCase{"prefix0", 100, 0, uint8_t(0), 0, std::nullopt, true, 101},
        // 103 + 5 bytes get 4 of padding; a last byte of 0 keeps all four.
        FramingCase{"padding0", 103, 5, std::nullopt, 0, uint8_t(0), true, 103 + 4},
        FramingCase{"padding8", 96, 8, std::nullopt, 8, std::nullopt, true, 96},
        FramingCase{"padding9", 96, 8, std::nullopt, 8, uint8_t(9), false, 0},
        // One block whose prefix byte is 8: not below the 8 bytes left.
        FramingCase{"prefixFillsBlock", 0, 7, uint8_t(8), 1, uint8_t(0), false, 0},
        // The prefix reaches exactly to the padding: nothing passed, accepted.
        FramingCase{"prefixToPadding", 0, 4, std::nullopt, 4, std::nullopt, true, 0},
        FramingCase{"paddingIntoPrefix", 0, 4, std::nullopt, 4, uint8_t(5), false, 0}),
    [](const testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

TEST_F(DecryptStreamTest, LengthNotAWholeNumberOfBlocksFailsAtFinish) {
  PayloadOptions options;
  Bytes payload = EncryptPayload(Sequence(40000), TestKey(), options);
  payload.pop_back();
  Start(TestKey(), options);
  for (size_t at = 0; at < payload.size(); at += 16384) {
    DecryptStreamFeed(&stream_, payload.data() + at, uint32_t(std::min<size_t>(16384, payload.size() - at)));
  }
  EXPECT_EQ(Recorded.sizes.size(), 2u);  // fed without complaint
  EXPECT_FATAL(DecryptStreamFinish(&stream_), Corrupted);
}

TEST_F(DecryptStreamTest, WrongKeyIsCorruptedInEveryMode) {
  PackKey wrong = TestKey();
  wrong.material[5] ^= 0x40;
  for (uint32_t mode : {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb}) {
    for (size_t size : {size_t(100), size_t(50000)}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
      PayloadOptions options;
      options.cipherMode = mode;
      Bytes payload = EncryptPayload(Sequence(size), TestKey(), options);
      Start(wrong, options);
      EXPECT_FATAL(Run(payload, 16384), Corrupted);
    }
  }
}

TEST_F(DecryptStreamTest, FinishWipesKeysAndRegister) {
  PayloadOptions options;
  Bytes payload = EncryptPayload(Sequence(1000), TestKey(), options);
  Start(TestKey(), options);
  Run(payload, 16384);
  const uint8_t* keys = reinterpret_cast<const uint8_t*>(&stream_.modes.cipher);
  EXPECT_TRUE(std::all_of(keys, keys + sizeof stream_.modes.cipher, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(stream_.modes.chainingRegister, stream_.modes.chainingRegister + ChainingRegisterSize,
                          [](uint8_t b) { return b == 0; }));
}

// The register starts as E(KeyId bytes 0..7) under the header's pass order
// (EEE for an EeeFlag of 1 only, EDE for any other value), KeyId bytes 8..15,
// then zeros.
TEST_F(DecryptStreamTest, StartDerivesTheIvFromKeyId) {
  PackKey key = TestKey();
  for (int i = 0; i < 16; ++i) key.keyId[i] = uint8_t(0xA0 + i);
  for (uint32_t eeeFlag : {0u, 1u, 2u}) {
    SCOPED_TRACE(eeeFlag);
    PayloadOptions options;
    options.eeeFlag = eeeFlag;
    Start(key, options);
    TripleDesContext cipher;
    TripleDesSetKey(&cipher, key.material, 21, eeeFlag == 1);
    uint8_t expected[8];
    TripleDesEncryptBlock(&cipher, key.keyId, expected);
    const uint8_t* reg = stream_.modes.chainingRegister;
    EXPECT_EQ(0, std::memcmp(reg, expected, 8));
    EXPECT_EQ(0, std::memcmp(reg + 8, key.keyId + 8, 8));
    EXPECT_TRUE(std::all_of(reg + 16, reg + ChainingRegisterSize, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(stream_.firstChunk);
  }
}

TEST_F(DecryptStreamTest, OnlyEightByteBlocksAreAccepted) {
  PackageHeader header = {};
  for (uint32_t blockSize : {0u, 1u, 16u, 0xFFFFFFFFu}) {
    header.cipher.BlockSize = blockSize;
    EXPECT_FATAL(CheckBlockSize(header), "Unsupported cipher block size");
  }
  header.cipher.BlockSize = 8;
  CheckBlockSize(header);
}

}  // namespace
