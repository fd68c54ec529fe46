// The decryption stream: framing (prefix, padding), the spans handed back
// whatever the chunking and whether decrypted ahead on workers, every
// corruption check, wiping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/triple_des.h"
#include "extract/decrypt_stream.h"
#include "extract/work_pool.h"
#include "tests/support/fixtures.h"

namespace {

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

// What the stream handed back: the spans' sizes and bytes, and whether it
// ended with its framing found corrupted.
struct Taken {
  std::vector<uint32_t> sizes;
  Bytes bytes;
  bool corrupted = false;
};

class DecryptStreamTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    std::memset(&stream_, 0, sizeof(DecryptStream));
  }

  // Megabytes of buffers: kept apart from the fixture, whose other bases
  // would lie past them.
  std::unique_ptr<DecryptStream> owned_ = std::make_unique<DecryptStream>();
  void TearDown() override {
    DecryptStreamReset(&stream_);
    WorkPoolStop();
    ScratchTest::TearDown();
  }

  // Fills the header as the package would, and starts the stream with the
  // key's material, decrypting ahead on `workers` workers.
  void Start(const PackKey& key, const PayloadOptions& options, uint32_t workers = 0) {
    header_ = PackageHeader();
    header_.cipher = {0, 8, 0, options.eeeFlag, options.cipherMode};
    std::memcpy(header_.KeyId, key.keyId, 16);
    ASSERT_TRUE(WorkPoolStart(workers));
    DecryptStreamStart(&stream_, header_, key.material, 21);
  }

  // Takes what is ready (with wait, at least the oldest batch in flight).
  void Take(Taken* taken, bool wait) {
    const uint8_t* span = nullptr;
    uint32_t size = 0;
    for (;;) {
      SpanStatus status = DecryptStreamTake(&stream_, wait, &span, &size);
      if (status == SpanStatus::None) return;
      if (status == SpanStatus::Corrupted) {
        taken->corrupted = true;
        return;
      }
      taken->sizes.push_back(size);
      taken->bytes.insert(taken->bytes.end(), span, span + size);
      wait = false;
    }
  }

  // Feeds the payload in chunks of the given size, taking spans as they
  // come, and finishes.
  Taken Run(const Bytes& payload, size_t chunk) {
    Taken taken;
    for (size_t at = 0; at < payload.size() && !taken.corrupted;) {
      uint32_t n = uint32_t(std::min(chunk, payload.size() - at));
      uint32_t fed = DecryptStreamFeed(&stream_, payload.data() + at, n);
      at += fed;
      Take(&taken, fed == 0);
    }
    DecryptStreamFinish(&stream_);
    while (!taken.corrupted && (stream_.count > 0 || stream_.brokenEnd)) Take(&taken, true);
    return taken;
  }

  PackageHeader header_ = {};
  DecryptStream& stream_ = *owned_;
};

// Chunked any way, decrypted ahead or not, the plaintext and its spans are
// the same; the prefix is dropped.
TEST_F(DecryptStreamTest, SpansDoNotDependOnChunkingOrWorkers) {
  Bytes plain = Sequence(300000);
  PayloadOptions options;
  options.prefixLength = 9;
  Bytes payload = EncryptPayload(plain, TestKey(), options);
  std::vector<uint32_t> firstSizes;
  for (uint32_t workers : {0u, 2u}) {
    for (size_t chunk : {size_t(16384), size_t(1000), size_t(1), payload.size()}) {
      SCOPED_TRACE(testing::Message() << "workers " << workers << " chunk " << chunk);
      Start(TestKey(), options, workers);
      Taken taken = Run(payload, chunk);
      EXPECT_FALSE(taken.corrupted);
      EXPECT_EQ(taken.bytes, plain);
      if (firstSizes.empty()) firstSizes = taken.sizes;
      EXPECT_EQ(taken.sizes, firstSizes);
    }
  }
}

// Several batches, so decrypting ahead chains from batch to batch.
TEST_F(DecryptStreamTest, EveryModeAndPassOrderRoundTrips) {
  Bytes plain = Sequence(3 * DecryptBatchSize + 20000);
  for (uint32_t mode : {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb, 7u}) {
    for (uint32_t eee : {0u, 1u}) {
      PayloadOptions options;
      options.cipherMode = mode;
      options.eeeFlag = eee;
      Bytes payload = EncryptPayload(plain, TestKey(), options);
      bool plainInPayload =
          std::search(payload.begin(), payload.end(), plain.begin(), plain.begin() + 64) != payload.end();
      EXPECT_EQ(plainInPayload, mode == 7);
      for (uint32_t workers : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " eee " << eee << " workers " << workers);
        Start(TestKey(), options, workers);
        Taken taken = Run(payload, 16384);
        EXPECT_FALSE(taken.corrupted);
        EXPECT_EQ(taken.bytes, plain);
      }
    }
  }
}

// A full batch is handed on only once a further byte follows it: the one
// that holds the padding waits for the finish.
TEST_F(DecryptStreamTest, LastFullBatchWaitsForFinish) {
  PayloadOptions options;
  options.cipherMode = 7;  // stored: the framing alone
  options.prefixLength = 1;
  Bytes payload = EncryptPayload(Sequence(2 * DecryptBatchSize - 1 - 8), TestKey(), options);
  ASSERT_EQ(payload.size(), 2 * DecryptBatchSize);
  Start(TestKey(), options);
  Taken taken;
  EXPECT_EQ(DecryptStreamFeed(&stream_, payload.data(), DecryptBatchSize), DecryptBatchSize);
  Take(&taken, true);
  EXPECT_TRUE(taken.sizes.empty());
  EXPECT_EQ(DecryptStreamFeed(&stream_, payload.data() + DecryptBatchSize, DecryptBatchSize), DecryptBatchSize);
  Take(&taken, true);
  EXPECT_EQ(taken.sizes, std::vector<uint32_t>{DecryptBatchSize - 1});
  EXPECT_EQ(DecryptStreamFeed(&stream_, payload.data(), 0), 0u);  // nothing changes
  Take(&taken, true);
  EXPECT_EQ(taken.sizes.size(), 1u);
  DecryptStreamFinish(&stream_);
  Take(&taken, true);
  EXPECT_EQ(taken.sizes, (std::vector<uint32_t>{DecryptBatchSize - 1, DecryptBatchSize - 8}));
}

// With every batch waiting to be taken, feeding stops until one is.
TEST_F(DecryptStreamTest, FeedingStopsWhenEveryBatchWaits) {
  PayloadOptions options;
  Bytes payload = EncryptPayload(Sequence((DecryptBatches + 2) * DecryptBatchSize), TestKey(), options);
  Start(TestKey(), options, 2);
  uint32_t fed = DecryptStreamFeed(&stream_, payload.data(), uint32_t(payload.size()));
  EXPECT_EQ(fed, DecryptBatches * DecryptBatchSize);
  Taken taken;
  Take(&taken, true);
  EXPECT_FALSE(taken.sizes.empty());
  EXPECT_GT(DecryptStreamFeed(&stream_, payload.data() + fed, uint32_t(payload.size() - fed)), 0u);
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
  Taken taken = Run(payload, 16384);
  EXPECT_EQ(taken.corrupted, !c.accepted);
  if (c.accepted) {
    EXPECT_EQ(taken.bytes.size(), c.passed);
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

// The whole decryption buffers before the broken last one go on first.
TEST_F(DecryptStreamTest, LengthNotAWholeNumberOfBlocksFailsAtTheEnd) {
  PayloadOptions options;
  options.prefixLength = 1;
  Bytes plain = Sequence(40000);
  Bytes payload = EncryptPayload(plain, TestKey(), options);
  payload.pop_back();
  for (uint32_t workers : {0u, 2u}) {
    SCOPED_TRACE(workers);
    Start(TestKey(), options, workers);
    Taken taken = Run(payload, 16384);
    EXPECT_TRUE(taken.corrupted);
    EXPECT_EQ(taken.bytes, Bytes(plain.begin(), plain.begin() + 2 * 16384 - 1));
  }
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
      EXPECT_TRUE(Run(payload, 16384).corrupted);
    }
  }
}

TEST_F(DecryptStreamTest, ResetWipesKeysAndRegister) {
  PayloadOptions options;
  Bytes payload = EncryptPayload(Sequence(1000), TestKey(), options);
  Start(TestKey(), options);
  Run(payload, 16384);
  DecryptStreamReset(&stream_);
  const uint8_t* keys = reinterpret_cast<const uint8_t*>(&stream_.modes.cipher);
  EXPECT_TRUE(std::all_of(keys, keys + sizeof stream_.modes.cipher, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(stream_.modes.chainingRegister, stream_.modes.chainingRegister + ChainingRegisterSize,
                          [](uint8_t b) { return b == 0; }));
}

// A key is judged on the payload's first bytes before the pass: right keys
// open sound payloads whatever they start with, wrong keys do not.
TEST_F(DecryptStreamTest, AKeyIsJudgedOnThePayloadsFirstBytes) {
  EntryStreamWriter file, directory, unknown, tiny;
  file.File("a.txt", Sequence(5000));
  directory.Directory("d");
  directory.EndDirectory();
  unknown.Raw(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  tiny.Raw(Bytes{0xAB, 0x4F});  // the start of a tag, where the stream ends
  PackKey wrong = TestKey();
  wrong.material[0] ^= 0x02;
  struct Case {
    const char* name;
    Bytes stream;
    uint32_t mode;
    uint32_t prefix;
    bool rightKey;
    bool sound;
  };
  const Case cases[] = {
      {"a file first, CBC", file.bytes(), CipherModeCbc, 8, true, true},
      {"a directory first, ECB", directory.bytes(), CipherModeEcb, 1, true, true},
      {"the longest prefix, CFB", file.bytes(), CipherModeCfb, 33, true, true},
      {"a file first, OFB", file.bytes(), CipherModeOfb, 8, true, true},
      {"stored", file.bytes(), 7, 8, true, true},
      {"no entries: the payload whole", Bytes(), CipherModeCbc, 8, true, true},
      {"less than a tag before the end", tiny.bytes(), CipherModeCbc, 3, true, true},
      {"an unknown tag", unknown.bytes(), CipherModeCbc, 8, true, false},
      {"a wrong key, CBC", file.bytes(), CipherModeCbc, 8, false, false},
      {"a wrong key, OFB", file.bytes(), CipherModeOfb, 8, false, false},
      {"a wrong key, the payload whole", directory.bytes(), CipherModeEcb, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadOptions options;
    options.cipherMode = c.mode;
    options.prefixLength = c.prefix;
    Bytes payload = EncryptPayload(c.stream, TestKey(), options);
    const PackKey& key = c.rightKey ? TestKey() : wrong;
    PackageHeader header = {};
    header.cipher = {0, 8, 0, 0, c.mode};
    std::memcpy(header.KeyId, key.keyId, 16);
    PayloadHead head;
    head.size = uint32_t(std::min<size_t>(payload.size(), PayloadHeadSize));
    head.more = payload.size() > head.size;
    std::memcpy(head.bytes, payload.data(), head.size);
    EXPECT_EQ(PayloadStartsSoundly(header, key.material, 21, head), c.sound);
    // What the stream itself makes of it.
    Start(key, options);
    Taken taken = Run(payload, 16384);
    EXPECT_TRUE(!c.sound || !taken.corrupted);
  }
  // Less than a block is not judged: the stream tells.
  PayloadHead shortHead = {};
  shortHead.size = 7;
  EXPECT_TRUE(PayloadStartsSoundly(header_, wrong.material, 21, shortHead));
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
    EXPECT_TRUE(stream_.firstBuffer);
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
