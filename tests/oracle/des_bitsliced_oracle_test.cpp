// The bitsliced paths against OpenSSL's des-ede3 ECB on random keys and
// data. Blocks and keys are byte-reversed on their way to libcrypto, as in
// triple_des_oracle_test.cpp.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/des_bitsliced.h"
#include "crypto/triple_des.h"

#include "tests/oracle/des_oracle.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// libcrypto's EDE ECB of a whole buffer in FIPS order, padding off.
Bytes OracleEcb(const Bytes& material, bool encrypt, const Bytes& data) {
  uint8_t ede3[24];
  FipsKeys(material, ede3);
  Bytes out(data.size() + 8);
  int produced = 0, finished = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const bool ok = context != nullptr &&
                  EVP_CipherInit_ex(context, EVP_des_ede3_ecb(), nullptr, ede3, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                  EVP_CipherUpdate(context, out.data(), &produced, data.data(), int(data.size())) == 1 &&
                  EVP_CipherFinal_ex(context, out.data() + produced, &finished) == 1;
  EVP_CIPHER_CTX_free(context);
  EXPECT_TRUE(ok);
  out.resize(size_t(produced + finished));
  return out;
}

TEST(DesBitslicedOracleTest, EdeEcbOnEveryPath) {
  Prng prng(31);
  for (DesPath path : {DesPath::Sse2, DesPath::Avx2, DesPath::Avx512}) {
    if (!DesPathAvailable(path)) continue;
    for (int trial = 0; trial < 8; ++trial) {
      const bool encrypt = trial % 2 == 0;
      SCOPED_TRACE(testing::Message() << "path " << int(path) << ", trial " << trial);
      const Bytes material = prng.Take(21);
      BitslicedKeys keys;
      BitslicedSetKeys(&keys, material.data());
      const uint32_t count = BitslicedBatchBlocks(path) * uint32_t(1 + trial / 4);
      const Bytes data = prng.Take(8 * count);
      Bytes ours(data.size());
      BitslicedTripleDes(path, &keys, encrypt, false, data.data(), ours.data(), count);
      EXPECT_EQ(Reversed(OracleEcb(material, encrypt, Reversed(data))), ours);
    }
  }
}

}  // namespace
