// The mode and the pass order are chosen once per call. R is kept in two
// local words for the call and stored back at its end. Every C is loaded
// before its P is stored, so src and dst may be the same area. ECB, CBC and
// CFB do not chain a block's cipher operation to the one before it (CBC and
// CFB chain only through the ciphertext), so they run two blocks at a time
// through the interleaved Pair forms; OFB is serial by nature.
#include "crypto/block_modes.h"

#include <cstring>

#include "crypto/wipe.h"

namespace {

// The largest batch of any bitsliced path.
constexpr uint32_t MaxBatchBlocks = 512;

// Blocks of count that go through the bitsliced path: whole batches.
uint32_t BatchedBlocks(const BlockModeContext* context, uint32_t count) {
  if (context->path == DesPath::Table) return 0;
  uint32_t batch = BitslicedBatchBlocks(context->path);
  return count / batch * batch;
}

// ECB on whole batches: P = D(C).
void DecryptEcbBatches(const BlockModeContext* context, const uint8_t* src, uint8_t* dst, uint32_t count) {
  BitslicedTripleDes(context->path, &context->bitsliced, false, context->cipher.eee, src, dst, count);
}

// XORs two 8-byte blocks into dst (which may be either), whole words at a
// time: XOR does not care how the bytes are loaded.
inline void XorBlock(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  uint64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  x ^= y;
  std::memcpy(dst, &x, 8);
}

// CBC on whole batches: P = D(C) ^ previous C. D(C) goes to a buffer of its
// own, so each C is still there, read before its P is stored (dst may be
// src).
void DecryptCbcBatches(const BlockModeContext* context, const uint8_t* src, uint8_t* dst, uint32_t count,
                       uint32_t r[2]) {
  const uint32_t batch = BitslicedBatchBlocks(context->path);
  uint8_t decrypted[MaxBatchBlocks * TripleDesBlockSize];
  uint8_t previous[TripleDesBlockSize];
  StoreLe32(previous, r[0]);
  StoreLe32(previous + 4, r[1]);
  for (uint32_t done = 0; done < count; done += batch) {
    BitslicedTripleDes(context->path, &context->bitsliced, false, context->cipher.eee, src, decrypted, batch);
    for (uint32_t i = 0; i < batch; ++i) {
      uint8_t ciphertext[TripleDesBlockSize];
      std::memcpy(ciphertext, src + TripleDesBlockSize * i, TripleDesBlockSize);
      XorBlock(dst + TripleDesBlockSize * i, decrypted + TripleDesBlockSize * i, previous);
      std::memcpy(previous, ciphertext, TripleDesBlockSize);
    }
    src += batch * TripleDesBlockSize;
    dst += batch * TripleDesBlockSize;
  }
  r[0] = LoadLe32(previous);
  r[1] = LoadLe32(previous + 4);
}

// CFB on whole batches: P = C ^ R, R = E(C). The forward cipher of every C
// of the batch is worked out before any P is stored.
void DecryptCfbBatches(const BlockModeContext* context, const uint8_t* src, uint8_t* dst, uint32_t count,
                       uint32_t r[2]) {
  const uint32_t batch = BitslicedBatchBlocks(context->path);
  uint8_t encrypted[MaxBatchBlocks * TripleDesBlockSize];
  uint8_t reg[TripleDesBlockSize];
  StoreLe32(reg, r[0]);
  StoreLe32(reg + 4, r[1]);
  for (uint32_t done = 0; done < count; done += batch) {
    BitslicedTripleDes(context->path, &context->bitsliced, true, context->cipher.eee, src, encrypted, batch);
    XorBlock(dst, src, reg);
    for (uint32_t i = 1; i < batch; ++i) {
      XorBlock(dst + TripleDesBlockSize * i, src + TripleDesBlockSize * i, encrypted + TripleDesBlockSize * (i - 1));
    }
    std::memcpy(reg, encrypted + TripleDesBlockSize * (batch - 1), TripleDesBlockSize);
    src += batch * TripleDesBlockSize;
    dst += batch * TripleDesBlockSize;
  }
  r[0] = LoadLe32(reg);
  r[1] = LoadLe32(reg + 4);
  WipeSecret(encrypted, sizeof encrypted);  // keystream
  WipeSecret(reg, sizeof reg);
}

void DecryptEcb(const TripleDesContext* cipher, const uint8_t* src, uint8_t* dst, uint32_t count) {
  for (; count >= 2; count -= 2, src += 16, dst += 16) {
    uint32_t w[4] = {LoadLe32(src), LoadLe32(src + 4), LoadLe32(src + 8), LoadLe32(src + 12)};
    TripleDesDecryptWordPair(cipher, w);
    for (int i = 0; i < 4; ++i) StoreLe32(dst + 4 * i, w[i]);
  }
  if (count == 1) {
    uint32_t w[2] = {LoadLe32(src), LoadLe32(src + 4)};
    TripleDesDecryptWords(cipher, w);
    StoreLe32(dst, w[0]);
    StoreLe32(dst + 4, w[1]);
  }
}

void DecryptCbc(const TripleDesContext* cipher, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t r[2]) {
  uint32_t r0 = r[0], r1 = r[1];
  for (; count >= 2; count -= 2, src += 16, dst += 16) {
    const uint32_t c[4] = {LoadLe32(src), LoadLe32(src + 4), LoadLe32(src + 8), LoadLe32(src + 12)};
    uint32_t w[4] = {c[0], c[1], c[2], c[3]};
    TripleDesDecryptWordPair(cipher, w);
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
    TripleDesDecryptWords(cipher, w);
    StoreLe32(dst, w[0] ^ r0);
    StoreLe32(dst + 4, w[1] ^ r1);
    r0 = c[0];
    r1 = c[1];
  }
  r[0] = r0;
  r[1] = r1;
}

void DecryptCfb(const TripleDesContext* cipher, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t r[2]) {
  uint32_t r0 = r[0], r1 = r[1];
  for (; count >= 2; count -= 2, src += 16, dst += 16) {
    const uint32_t c[4] = {LoadLe32(src), LoadLe32(src + 4), LoadLe32(src + 8), LoadLe32(src + 12)};
    uint32_t w[4] = {c[0], c[1], c[2], c[3]};
    TripleDesEncryptWordPair(cipher, w);  // E(C) of both blocks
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
    TripleDesEncryptWords(cipher, w);
    r0 = w[0];
    r1 = w[1];
  }
  r[0] = r0;
  r[1] = r1;
}

void DecryptOfb(const TripleDesContext* cipher, const uint8_t* src, uint8_t* dst, uint32_t count, uint32_t r[2]) {
  for (; count > 0; --count, src += 8, dst += 8) {
    const uint32_t c0 = LoadLe32(src), c1 = LoadLe32(src + 4);
    StoreLe32(dst, c0 ^ r[0]);
    StoreLe32(dst + 4, c1 ^ r[1]);
    TripleDesEncryptWords(cipher, r);
  }
}

}  // namespace

void BlockModeStart(BlockModeContext* context, const uint8_t* material, uint32_t length, bool eee,
                    uint32_t mode, const uint8_t keyId[KeyIdSize]) {
  TripleDesSetKey(&context->cipher, material, length, eee);
  context->mode = mode;
  context->path = BestDesPath();
  uint8_t padded[KeyMaterialSize] = {};
  std::memcpy(padded, material, length < KeyMaterialSize ? length : KeyMaterialSize);
  BitslicedSetKeys(&context->bitsliced, padded);
  WipeSecret(padded, sizeof padded);
  std::memset(context->chainingRegister, 0, ChainingRegisterSize);
  std::memcpy(context->chainingRegister, keyId, KeyIdSize);
  TripleDesEncryptBlock(&context->cipher, context->chainingRegister, context->chainingRegister);
}

void DecryptBlocksWith(const BlockModeContext* context, uint8_t reg[TripleDesBlockSize], const uint8_t* src,
                       uint8_t* dst, uint32_t count) {
  const TripleDesContext* cipher = &context->cipher;
  uint32_t r[2] = {LoadLe32(reg), LoadLe32(reg + 4)};
  const uint32_t batched = context->mode == CipherModeOfb ? 0 : BatchedBlocks(context, count);
  const uint32_t tail = count - batched;
  const uint8_t* tailSrc = src + batched * TripleDesBlockSize;
  uint8_t* tailDst = dst + batched * TripleDesBlockSize;
  switch (context->mode) {
    case CipherModeEcb:
      if (batched > 0) DecryptEcbBatches(context, src, dst, batched);
      DecryptEcb(cipher, tailSrc, tailDst, tail);
      break;
    case CipherModeCbc:
      if (batched > 0) DecryptCbcBatches(context, src, dst, batched, r);
      DecryptCbc(cipher, tailSrc, tailDst, tail, r);
      break;
    case CipherModeCfb:
      if (batched > 0) DecryptCfbBatches(context, src, dst, batched, r);
      DecryptCfb(cipher, tailSrc, tailDst, tail, r);
      break;
    case CipherModeOfb: DecryptOfb(cipher, src, dst, count, r); break;
    default: break;  // dst keeps what it holds
  }
  StoreLe32(reg, r[0]);
  StoreLe32(reg + 4, r[1]);
}

void DecryptBlocks(BlockModeContext* context, const uint8_t* src, uint8_t* dst, uint32_t count) {
  DecryptBlocksWith(context, context->chainingRegister, src, dst, count);
}

void RegisterAfter(const BlockModeContext* context, const uint8_t last[TripleDesBlockSize],
                   uint8_t reg[TripleDesBlockSize]) {
  switch (context->mode) {
    case CipherModeCbc: std::memcpy(reg, last, TripleDesBlockSize); break;
    case CipherModeCfb: TripleDesEncryptBlock(&context->cipher, last, reg); break;
    default: break;  // ECB has no chaining; OFB's register does not follow the ciphertext
  }
}

void EncryptBlocks(BlockModeContext* context, uint8_t* data, uint32_t count) {
  const TripleDesContext* cipher = &context->cipher;
  uint8_t* const reg = context->chainingRegister;
  for (; count > 0; --count, data += TripleDesBlockSize) {
    switch (context->mode) {
      case CipherModeEcb:
        TripleDesEncryptBlock(cipher, data, data);
        break;
      case CipherModeCbc:
        for (uint32_t i = 0; i < TripleDesBlockSize; ++i) data[i] ^= reg[i];
        TripleDesEncryptBlock(cipher, data, data);
        std::memcpy(reg, data, TripleDesBlockSize);
        break;
      case CipherModeCfb:
        for (uint32_t i = 0; i < TripleDesBlockSize; ++i) data[i] ^= reg[i];
        TripleDesEncryptBlock(cipher, data, reg);
        break;
      case CipherModeOfb:
        for (uint32_t i = 0; i < TripleDesBlockSize; ++i) data[i] ^= reg[i];
        TripleDesEncryptBlock(cipher, reg, reg);
        break;
      default:
        return;  // the blocks stay as they are
    }
  }
}

void BlockModeWipe(BlockModeContext* context) { WipeSecret(context, sizeof *context); }
