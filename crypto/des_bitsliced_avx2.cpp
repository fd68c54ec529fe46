// The bitsliced kernel on AVX2: 256 blocks per batch, AND-NOT circuits.
// Compiled with -mavx2; called only where the processor and the operating
// system support it.
#include <immintrin.h>

#include "crypto/des_bitsliced_kernel.h"
#include "crypto/des_sboxes_andnot.h"

namespace {

struct Vec256 {
  __m256i v;
  static Vec256 Load(const uint8_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
  static void Store(uint8_t* p, Vec256 x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x.v); }
  static Vec256 Broadcast(uint32_t w) { return {_mm256_set1_epi32(int(w))}; }
  static Vec256 Mask64(uint64_t m) { return {_mm256_set1_epi64x(int64_t(m))}; }
  static Vec256 ShiftLeft64(Vec256 x, int n) { return {_mm256_slli_epi64(x.v, n)}; }
  static Vec256 ShiftRight64(Vec256 x, int n) { return {_mm256_srli_epi64(x.v, n)}; }
};

inline Vec256 operator^(Vec256 a, Vec256 b) { return {_mm256_xor_si256(a.v, b.v)}; }
inline Vec256 operator&(Vec256 a, Vec256 b) { return {_mm256_and_si256(a.v, b.v)}; }
inline Vec256 operator|(Vec256 a, Vec256 b) { return {_mm256_or_si256(a.v, b.v)}; }
inline Vec256 AndNot(Vec256 a, Vec256 b) { return {_mm256_andnot_si256(b.v, a.v)}; }
inline Vec256 Not(Vec256 a) { return {_mm256_xor_si256(a.v, _mm256_set1_epi32(-1))}; }

}  // namespace

// The 32-bit Windows ABI keeps the stack only 4-byte aligned; realign it here
// so that GCC's 32-byte spills of YMM registers are aligned.
__attribute__((force_align_arg_pointer)) void BitslicedTripleDesAvx2(const BitslicedKeys* keys, bool encrypt,
                                                                     bool eee, const uint8_t* src, uint8_t* dst,
                                                                     uint32_t count) {
  BitslicedKernel<Vec256, AndNotCircuits>(keys, encrypt, eee, src, dst, count);
}
