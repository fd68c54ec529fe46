// The bitsliced kernel on SSE2: 128 blocks per batch, AND-NOT circuits.
// Compiled with -msse2 (the 32-bit build's baseline lacks it).
#include <emmintrin.h>

#include "crypto/des_bitsliced_kernel.h"
#include "crypto/des_sboxes_andnot.h"

namespace {

struct Vec128 {
  __m128i v;
  static Vec128 Load(const uint8_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
  static void Store(uint8_t* p, Vec128 x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x.v); }
  static Vec128 Broadcast(uint32_t w) { return {_mm_set1_epi32(int(w))}; }
  static Vec128 Mask64(uint64_t m) { return {_mm_set1_epi64x(int64_t(m))}; }
  static Vec128 ShiftLeft64(Vec128 x, int n) { return {_mm_slli_epi64(x.v, n)}; }
  static Vec128 ShiftRight64(Vec128 x, int n) { return {_mm_srli_epi64(x.v, n)}; }
};

inline Vec128 operator^(Vec128 a, Vec128 b) { return {_mm_xor_si128(a.v, b.v)}; }
inline Vec128 operator&(Vec128 a, Vec128 b) { return {_mm_and_si128(a.v, b.v)}; }
inline Vec128 operator|(Vec128 a, Vec128 b) { return {_mm_or_si128(a.v, b.v)}; }
inline Vec128 AndNot(Vec128 a, Vec128 b) { return {_mm_andnot_si128(b.v, a.v)}; }
inline Vec128 Not(Vec128 a) { return {_mm_xor_si128(a.v, _mm_set1_epi32(-1))}; }

}  // namespace

// The 32-bit Windows ABI keeps the stack only 4-byte aligned; realign it here.
__attribute__((force_align_arg_pointer)) void BitslicedTripleDesSse2(const BitslicedKeys* keys, bool encrypt,
                                                                     bool eee, const uint8_t* src, uint8_t* dst,
                                                                     uint32_t count) {
  BitslicedKernel<Vec128, AndNotCircuits>(keys, encrypt, eee, src, dst, count);
}
