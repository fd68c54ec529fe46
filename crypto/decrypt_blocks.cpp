// The block modes of the payload, decrypting side. Per block, with C the
// ciphertext, P the plaintext and R the first 8 bytes of the chaining
// register:
//   ECB  P = D(C)
//   CBC  P = D(C) ^ R, R = C
//   CFB  P = C ^ R,    R = E(C)
//   OFB  P = C ^ R,    R = E(R)
// Other mode values leave dst as it is. XOR works on 32-bit words.
//
// The mode and the pass order (EeeFlag) are chosen once per call. R is kept
// in two local words for the call and stored back at its end. Every C is
// loaded before its P is stored, so src and dst may be the same area. ECB,
// CBC and CFB do not chain a block's cipher operation to the one before it
// (CBC and CFB chain only through the ciphertext), so they run two blocks at
// a time through the interleaved Pair forms; OFB is serial by nature.
#include <cstdint>

#include "core/package.h"
#include "crypto/decrypt_stream.h"
#include "crypto/triple_des.h"

namespace {

constexpr uint32_t CipherBlockSize = 8;

void DecryptEcb(const uint8_t* src, uint8_t* dst, uint32_t count, bool eee) {
  for (; count >= 2; count -= 2, src += 16, dst += 16) {
    uint32_t w[4] = {LoadLe32(src), LoadLe32(src + 4), LoadLe32(src + 8), LoadLe32(src + 12)};
    TripleDesDecryptWordPair(w, eee);
    for (int i = 0; i < 4; ++i) StoreLe32(dst + 4 * i, w[i]);
  }
  if (count == 1) {
    uint32_t w[2] = {LoadLe32(src), LoadLe32(src + 4)};
    TripleDesDecryptWords(w, eee);
    StoreLe32(dst, w[0]);
    StoreLe32(dst + 4, w[1]);
  }
}

void DecryptCbc(const uint8_t* src, uint8_t* dst, uint32_t count, bool eee, uint32_t r[2]) {
  uint32_t r0 = r[0], r1 = r[1];
  for (; count >= 2; count -= 2, src += 16, dst += 16) {
    const uint32_t c[4] = {LoadLe32(src), LoadLe32(src + 4), LoadLe32(src + 8), LoadLe32(src + 12)};
    uint32_t w[4] = {c[0], c[1], c[2], c[3]};
    TripleDesDecryptWordPair(w, eee);
    StoreLe32(dst, w[0] ^ r0);
    StoreLe32(dst + 4, w[1] ^ r1);
    StoreLe32(dst + 8, w[2] ^ c[0]);
    StoreLe32(dst + 12, w[3] ^ c[1]);
    r0 = c[2];
    r1 = c[3];
  }
  if (count == 1) {
    const uint32_t c[2] = {LoadLe32(src), LoadLe32(src + 4)};
    uint32_t w[2] = {c[0], c[1]};
    TripleDesDecryptWords(w, eee);
    StoreLe32(dst, w[0] ^ r0);
    StoreLe32(dst + 4, w[1] ^ r1);
    r0 = c[0];
    r1 = c[1];
  }
  r[0] = r0;
  r[1] = r1;
}

void DecryptCfb(const uint8_t* src, uint8_t* dst, uint32_t count, bool eee, uint32_t r[2]) {
  uint32_t r0 = r[0], r1 = r[1];
  for (; count >= 2; count -= 2, src += 16, dst += 16) {
    const uint32_t c[4] = {LoadLe32(src), LoadLe32(src + 4), LoadLe32(src + 8), LoadLe32(src + 12)};
    uint32_t w[4] = {c[0], c[1], c[2], c[3]};
    TripleDesEncryptWordPair(w, eee);  // E(C) of both blocks
    StoreLe32(dst, c[0] ^ r0);
    StoreLe32(dst + 4, c[1] ^ r1);
    StoreLe32(dst + 8, c[2] ^ w[0]);
    StoreLe32(dst + 12, c[3] ^ w[1]);
    r0 = w[2];
    r1 = w[3];
  }
  if (count == 1) {
    uint32_t w[2] = {LoadLe32(src), LoadLe32(src + 4)};
    StoreLe32(dst, w[0] ^ r0);
    StoreLe32(dst + 4, w[1] ^ r1);
    TripleDesEncryptWords(w, eee);
    r0 = w[0];
    r1 = w[1];
  }
  r[0] = r0;
  r[1] = r1;
}

void DecryptOfb(const uint8_t* src, uint8_t* dst, uint32_t count, bool eee, uint32_t r[2]) {
  for (; count > 0; --count, src += 8, dst += 8) {
    const uint32_t c0 = LoadLe32(src), c1 = LoadLe32(src + 4);
    StoreLe32(dst, c0 ^ r[0]);
    StoreLe32(dst + 4, c1 ^ r[1]);
    TripleDesEncryptWords(r, eee);
  }
}

}  // namespace

void DecryptBlocks(const uint8_t* src, uint8_t* dst, uint32_t count) {
  // The stream rejects other block sizes before decrypting (CheckBlockSize);
  // this guard only keeps the 8-byte loop inside the blocks given.
  if (Package.cipher.BlockSize != CipherBlockSize) return;
  uint8_t* const reg = Stream.chainingRegister;
  uint32_t r[2] = {LoadLe32(reg), LoadLe32(reg + 4)};
  const bool eee = Package.cipher.EeeFlag == 1;
  switch (Package.cipher.CipherMode) {
    case CipherModeEcb: DecryptEcb(src, dst, count, eee); break;
    case CipherModeCbc: DecryptCbc(src, dst, count, eee, r); break;
    case CipherModeCfb: DecryptCfb(src, dst, count, eee, r); break;
    case CipherModeOfb: DecryptOfb(src, dst, count, eee, r); break;
    default: break;  // dst keeps what it holds
  }
  StoreLe32(reg, r[0]);
  StoreLe32(reg + 4, r[1]);
}
