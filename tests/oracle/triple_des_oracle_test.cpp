// Triple-DES and the block modes against OpenSSL's libcrypto on random keys
// and data. Our byte order is FIPS order reversed per 8 bytes (blocks and
// keys), so every block and key is reversed on its way to libcrypto.
//
// The single-DES calls (DES_*) are deprecated in OpenSSL 3 but still the
// plainest oracle for EEE; the modes go through EVP's des-ede3 ciphers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/block_modes.h"
#include "crypto/triple_des.h"
#include "format/format.h"

#include "tests/oracle/des_oracle.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The three DES keys of 21 bytes of material, in FIPS byte order.
struct OracleKeys {
  explicit OracleKeys(const Bytes& material) {
    FipsKeys(material, ede3);
    for (int n = 0; n < 3; ++n) {
      DES_cblock block;
      std::memcpy(block, &ede3[8 * n], 8);
      DES_set_key_unchecked(&block, &schedule[n]);
    }
  }
  uint8_t ede3[24];
  DES_key_schedule schedule[3];
};

// libcrypto's 3DES of one block in FIPS order.
Bytes OracleBlock(OracleKeys& keys, bool eee, bool encrypt, const Bytes& block) {
  DES_cblock in, out;
  std::memcpy(in, block.data(), 8);
  if (!eee) {
    DES_ecb3_encrypt(&in, &out, &keys.schedule[0], &keys.schedule[1], &keys.schedule[2],
                     encrypt ? DES_ENCRYPT : DES_DECRYPT);
  } else if (encrypt) {
    DES_ecb_encrypt(&in, &out, &keys.schedule[0], DES_ENCRYPT);
    DES_ecb_encrypt(&out, &in, &keys.schedule[1], DES_ENCRYPT);
    DES_ecb_encrypt(&in, &out, &keys.schedule[2], DES_ENCRYPT);
  } else {
    DES_ecb_encrypt(&in, &out, &keys.schedule[2], DES_DECRYPT);
    DES_ecb_encrypt(&out, &in, &keys.schedule[1], DES_DECRYPT);
    DES_ecb_encrypt(&in, &out, &keys.schedule[0], DES_DECRYPT);
  }
  return Bytes(out, out + 8);
}

// libcrypto's decryption of a whole buffer in FIPS order, padding off.
Bytes OracleDecrypt(const EVP_CIPHER* cipher, const OracleKeys& keys, const Bytes& iv, const Bytes& data) {
  Bytes out(data.size() + 8);
  int produced = 0, finished = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const bool ok = context != nullptr &&
                  EVP_DecryptInit_ex(context, cipher, nullptr, keys.ede3, iv.data()) == 1 &&
                  EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                  EVP_DecryptUpdate(context, out.data(), &produced, data.data(), int(data.size())) == 1 &&
                  EVP_DecryptFinal_ex(context, out.data() + produced, &finished) == 1;
  EVP_CIPHER_CTX_free(context);
  EXPECT_TRUE(ok);
  out.resize(size_t(produced + finished));
  return out;
}

class TripleDesOracleTest : public ::testing::Test {
 protected:
  void TearDown() override { BlockModeWipe(&modes_); }

  BlockModeContext modes_ = {};
};

TEST_F(TripleDesOracleTest, BlockOperations) {
  Prng prng(11);
  for (uint32_t eeeFlag : {0u, 1u}) {
    for (int trial = 0; trial < 500; ++trial) {
      SCOPED_TRACE(testing::Message() << "EeeFlag " << eeeFlag << ", trial " << trial);
      const Bytes material = prng.Take(21);
      OracleKeys keys(material);
      TripleDesSetKey(&modes_.cipher, material.data(), 21, eeeFlag == EeeFlagEee);
      const Bytes block = prng.Take(8);
      Bytes ours(8);
      TripleDesEncryptBlock(&modes_.cipher, block.data(), ours.data());
      EXPECT_EQ(Reversed(OracleBlock(keys, eeeFlag == 1, true, Reversed(block))), ours);
      TripleDesDecryptBlock(&modes_.cipher, block.data(), ours.data());
      EXPECT_EQ(Reversed(OracleBlock(keys, eeeFlag == 1, false, Reversed(block))), ours);
    }
  }
}

// EDE in each mode. Our register R0 is what meets the first block: the IV
// itself for CBC; for CFB and OFB, with libcrypto's IV v, E(v).
TEST_F(TripleDesOracleTest, Modes) {
  struct Case {
    uint32_t mode;
    const EVP_CIPHER* cipher;
    bool registerIsEncryptedIv;
  };
  const Case cases[] = {
      {CipherModeEcb, EVP_des_ede3_ecb(), false},
      {CipherModeCbc, EVP_des_ede3_cbc(), false},
      {CipherModeCfb, EVP_des_ede3_cfb64(), true},
      {CipherModeOfb, EVP_des_ede3_ofb(), true},
  };
  Prng prng(12);
  for (const Case& c : cases) {
    for (uint32_t blocks : {1u, 2u, 7u, 64u, 301u}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << blocks << " blocks");
      modes_.mode = c.mode;
      const Bytes material = prng.Take(21);
      const OracleKeys keys(material);
      TripleDesSetKey(&modes_.cipher, material.data(), 21, false);
      const Bytes iv = prng.Take(8);  // our byte order
      std::memcpy(modes_.chainingRegister, iv.data(), 8);
      if (c.registerIsEncryptedIv) {
        TripleDesEncryptBlock(&modes_.cipher, modes_.chainingRegister, modes_.chainingRegister);
      }
      const Bytes cipherText = prng.Take(8 * blocks);

      // In place, in two calls, so the register carries the chain between them.
      Bytes ours = cipherText;
      const uint32_t first = blocks / 2 + 1;
      DecryptBlocks(&modes_, ours.data(), ours.data(), first);
      DecryptBlocks(&modes_, ours.data() + 8 * first, ours.data() + 8 * first, blocks - first);

      EXPECT_EQ(Reversed(OracleDecrypt(c.cipher, keys, Reversed(iv), Reversed(cipherText))), ours);
    }
  }
}

}  // namespace
