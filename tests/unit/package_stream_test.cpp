// The package builder's streaming classes: however the input is cut, they
// make the bytes of the whole-input functions (which the golden packages
// check), and the bzip2 encoder makes libbz2's one-call stream.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"

namespace {

// Cuts `data` into pieces (sizes from the pattern, repeated; 0 included)
// and hands each to `write`.
void InPieces(const Bytes& data, const std::vector<size_t>& pattern,
              const std::function<void(const uint8_t*, size_t)>& write) {
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    size_t piece = std::min(pattern[i % pattern.size()], data.size() - at);
    write(data.data() + at, piece);
    at += piece;
  }
}

const std::vector<std::vector<size_t>> Cuts = {{1}, {7}, {8}, {9}, {0, 3, 8, 100, 65536}, {1 << 20}};

Bytes OneCallBzip2(const Bytes& data) {
  unsigned int capacity = unsigned(data.size() + data.size() / 100 + 600);
  Bytes out(capacity);
  Bytes input = data;
  input.push_back(0);  // a valid pointer when data is empty
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &capacity,
                                     reinterpret_cast<char*>(input.data()), unsigned(data.size()), 9, 0, 0),
            BZ_OK);
  out.resize(capacity);
  return out;
}

TEST(Bzip2Encoder, MakesTheOneCallStreamHoweverTheInputIsCut) {
  // Empty, one block, and several blocks of 900 kB (text and noise).
  Bytes words = Words(2500000, 5);
  Bytes noise = Noise(1000000, 6);
  for (const Bytes& data : {Bytes(), Text("short"), words, noise}) {
    Bytes expected = OneCallBzip2(data);
    for (const std::vector<size_t>& cut : {Cuts[2], Cuts[4], Cuts[5]}) {
      SCOPED_TRACE(::testing::Message() << data.size() << " bytes in pieces of " << cut[0]);
      Bzip2Encoder encoder;
      Bytes out;
      InPieces(data, cut, [&](const uint8_t* piece, size_t size) { EXPECT_TRUE(encoder.Write(piece, size, &out)); });
      EXPECT_TRUE(encoder.Finish(&out));
      EXPECT_EQ(out, expected);
    }
  }
}

TEST(PayloadEncryptor, MakesEncryptPayloadsBytesHoweverTheInputIsCut) {
  PackKey key;
  ASSERT_TRUE(PasswordKey("stream", &key));
  Bytes stream = Noise(5000, 7);
  struct Case {
    uint32_t mode;
    uint32_t prefix;
    uint32_t padding;  // 0: the usual
  };
  const Case cases[] = {{CipherModeEcb, 8, 0}, {CipherModeCbc, 33, 0}, {CipherModeCfb, 1, 0},
                        {CipherModeOfb, 5, 0}, {1, 8, 0},             {CipherModeCbc, 8, 3}};
  for (const Case& c : cases) {
    PayloadOptions options;
    options.cipherMode = c.mode;
    options.prefixLength = c.prefix;
    options.paddingLength = c.padding;
    options.eeeFlag = c.mode == CipherModeCfb ? EeeFlagEee : 0;
    Bytes expected = EncryptPayload(stream, key, options);
    for (const std::vector<size_t>& cut : Cuts) {
      SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", pieces of " << cut[0]);
      PayloadEncryptor encryptor(key, options);
      Bytes out;
      InPieces(stream, cut, [&](const uint8_t* piece, size_t size) { encryptor.Write(piece, size, &out); });
      encryptor.Finish(&out);
      EXPECT_EQ(out, expected);
    }
  }
}

TEST(PackageStream, MakesBuildPackagesBytesHoweverThePayloadIsCut) {
  PackageOptions options;
  options.stub = Noise(3000, 8);
  options.flags = FlagSummary;
  options.description = "Notes\r\n";
  options.payload = Noise(20000, 9);
  Bytes expected = BuildPackage(options);
  for (const std::vector<size_t>& cut : Cuts) {
    SCOPED_TRACE(::testing::Message() << "pieces of " << cut[0]);
    PackageStream stream;
    Bytes out;
    stream.Begin(options, &out);
    InPieces(options.payload, cut, [&](const uint8_t* piece, size_t size) { stream.Payload(piece, size, &out); });
    stream.Finish(&out);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
