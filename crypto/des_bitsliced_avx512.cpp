// The bitsliced kernel on AVX-512: 512 blocks per batch, three-input lookup
// circuits on vpternlog. Compiled with -mavx512f; called only where the
// processor and the operating system support it.
#include <immintrin.h>

#include "crypto/des_bitsliced_kernel.h"
#include "crypto/des_sboxes_ternary.h"

namespace {

struct Vec512 {
  __m512i v;
  static Vec512 Load(const uint8_t* p) { return {_mm512_loadu_si512(p)}; }
  static void Store(uint8_t* p, Vec512 x) { _mm512_storeu_si512(p, x.v); }
  static Vec512 Broadcast(uint32_t w) { return {_mm512_set1_epi32(int(w))}; }
  static Vec512 Mask64(uint64_t m) { return {_mm512_set1_epi64(int64_t(m))}; }
  // The zero-masking forms with every lane selected: GCC 12's plain forms
  // draw a false "may be used uninitialized" from their undefined merge value.
  static Vec512 ShiftLeft64(Vec512 x, int n) { return {_mm512_maskz_slli_epi64(0xFF, x.v, unsigned(n))}; }
  static Vec512 ShiftRight64(Vec512 x, int n) { return {_mm512_maskz_srli_epi64(0xFF, x.v, unsigned(n))}; }
  template <int TruthTable>
  static Vec512 Ternary(Vec512 a, Vec512 b, Vec512 c) {
    return {_mm512_ternarylogic_epi64(a.v, b.v, c.v, TruthTable)};
  }
};

inline Vec512 operator^(Vec512 a, Vec512 b) { return {_mm512_xor_si512(a.v, b.v)}; }
inline Vec512 operator&(Vec512 a, Vec512 b) { return {_mm512_and_si512(a.v, b.v)}; }

}  // namespace

// The 32-bit Windows ABI keeps the stack only 4-byte aligned; realign it here
// so that GCC's 64-byte spills of ZMM registers are aligned.
__attribute__((force_align_arg_pointer)) void BitslicedTripleDesAvx512(const BitslicedKeys* keys, bool encrypt,
                                                                       bool eee, const uint8_t* src, uint8_t* dst,
                                                                       uint32_t count) {
  BitslicedKernel<Vec512, TernaryCircuits>(keys, encrypt, eee, src, dst, count);
}
