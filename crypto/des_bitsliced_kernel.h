// The body of the bitsliced Triple-DES kernels. Each of des_bitsliced_sse2,
// _avx2 and _avx512.cpp is compiled for its instruction set and instantiates
// BitslicedKernel with its vector type V, which supplies:
//   V::Load(p), V::Store(p, v)      unaligned load and store of one vector
//   V::Broadcast(w)                 the 32-bit word w in every lane
//   V::Mask64(m)                    the 64-bit constant m in every lane
//   V::ShiftLeft64, ShiftRight64    shifts of each 64-bit lane
//   ^ & |, AndNot(a, b) = a & ~b, Not(a), and for TernaryCircuits Ternary<f>
//
// Everything here has internal linkage, so no code compiled for one
// instruction set can stand in for a function of another file.
#pragma once

#include <cstdint>

#include "crypto/des_bitsliced.h"
#include "crypto/des_tables.h"

// The kernels. count is a multiple of the path's batch.
void BitslicedTripleDesSse2(const BitslicedKeys* keys, bool encrypt, bool eee, const uint8_t* src, uint8_t* dst,
                            uint32_t count);
void BitslicedTripleDesAvx2(const BitslicedKeys* keys, bool encrypt, bool eee, const uint8_t* src, uint8_t* dst,
                            uint32_t count);
void BitslicedTripleDesAvx512(const BitslicedKeys* keys, bool encrypt, bool eee, const uint8_t* src, uint8_t* dst,
                              uint32_t count);

namespace {

// ---- Where the bits go. A batch is 64 vectors ("rows") of consecutive
// ---- blocks; the transpose turns them into 64 bit planes, plane c holding
// ---- bit c (0 the least significant) of every block read as a little-endian
// ---- 64-bit number, which is FIPS bit 64 - c. The cipher state is 64
// ---- vectors: L in state[0..31], R in state[32..63], FIPS bit 1 first.

struct BitsliceWiring {
  uint8_t planeOfState[64];    // IP: state[i] = plane[planeOfState[i]]
  uint8_t stateOfPlane[64];    // FP of the preoutput R16 L16: plane[c] = state[stateOfPlane[c]]
  uint8_t expansion[48];       // S-box input j reads R bit expansion[j] (0-based)
  uint8_t targetOfOutput[32];  // S output bit q (0-based) goes to L bit targetOfOutput[q]
};

constexpr BitsliceWiring MakeBitsliceWiring() {
  BitsliceWiring w{};
  for (int i = 0; i < 64; ++i) w.planeOfState[i] = uint8_t(64 - des::InitialPermutationTable[i]);
  // After the three passes the arrays hold A = state[0..31] = L16 and
  // B = state[32..63] = R16; the preoutput is B then A.
  for (int n = 1; n <= 64; ++n) {
    const int preoutputBit = des::FinalPermutationTable[n - 1] - 1;
    w.stateOfPlane[64 - n] = uint8_t(preoutputBit < 32 ? 32 + preoutputBit : preoutputBit - 32);
  }
  for (int j = 0; j < 48; ++j) w.expansion[j] = uint8_t(des::ExpansionTable[j] - 1);
  for (int i = 0; i < 32; ++i) w.targetOfOutput[des::PermutationTable[i] - 1] = uint8_t(i);
  return w;
}

constexpr BitsliceWiring Wiring = MakeBitsliceWiring();

// ---- The 64 x 64 bit transpose, in each 64-bit lane: row k bit c trades
// ---- places with row c bit k. Step s exchanges, for the rows k without bit
// ---- s, the bits c + s of row k with the bits c of row k + s (c without
// ---- bit s). It is its own inverse.

template <class V>
inline void Transpose64(V x[64]) {
  constexpr uint64_t LowBits[6] = {0x00000000FFFFFFFFull, 0x0000FFFF0000FFFFull, 0x00FF00FF00FF00FFull,
                                   0x0F0F0F0F0F0F0F0Full, 0x3333333333333333ull, 0x5555555555555555ull};
  for (int step = 0; step < 6; ++step) {
    const int s = 32 >> step;
    const V mask = V::Mask64(LowBits[step]);
    for (int k = 0; k < 64; ++k) {
      if (k & s) continue;
      const V t = (V::ShiftRight64(x[k], s) ^ x[k + s]) & mask;
      x[k + s] = x[k + s] ^ t;
      x[k] = x[k] ^ V::ShiftLeft64(t, s);
    }
  }
}

// ---- The rounds.

// S-box Box (0-based) of a round: its six inputs from R and the round key,
// its four outputs XORed into L through P.
template <int Box, class V, class Circuits>
inline void ApplySBox(V* l, const V* r, const uint32_t* subkey) {
  V a[6], out[4];
  for (int m = 0; m < 6; ++m) a[m] = r[Wiring.expansion[6 * Box + m]] ^ V::Broadcast(subkey[6 * Box + m]);
  switch (Box) {
    case 0: Circuits::S1(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
    case 1: Circuits::S2(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
    case 2: Circuits::S3(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
    case 3: Circuits::S4(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
    case 4: Circuits::S5(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
    case 5: Circuits::S6(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
    case 6: Circuits::S7(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
    default: Circuits::S8(a[0], a[1], a[2], a[3], a[4], a[5], out); break;
  }
  for (int m = 0; m < 4; ++m) {
    V& target = l[Wiring.targetOfOutput[4 * Box + m]];
    target = target ^ out[m];
  }
}

// One round: l ^= f(r, subkey).
template <class V, class Circuits>
void Round(V* l, const V* r, const uint32_t* subkey) {
  ApplySBox<0, V, Circuits>(l, r, subkey);
  ApplySBox<1, V, Circuits>(l, r, subkey);
  ApplySBox<2, V, Circuits>(l, r, subkey);
  ApplySBox<3, V, Circuits>(l, r, subkey);
  ApplySBox<4, V, Circuits>(l, r, subkey);
  ApplySBox<5, V, Circuits>(l, r, subkey);
  ApplySBox<6, V, Circuits>(l, r, subkey);
  ApplySBox<7, V, Circuits>(l, r, subkey);
}

// Sixteen rounds with subkeys 1..16 (forward) or 16..1 (inverse), starting
// with x ^= f(y) and ending with y ^= f(x). As in the table method, FP and
// the next IP cancel between passes, so the next pass starts with y ^= f(x).
template <class V, class Circuits>
void Pass(V* x, V* y, const uint32_t (*subkeys)[48], bool inverse) {
  for (int round = 0; round < 16; round += 2) {
    Round<V, Circuits>(x, y, subkeys[inverse ? 15 - round : round]);
    Round<V, Circuits>(y, x, subkeys[inverse ? 14 - round : round + 1]);
  }
}

// Triple-DES of count blocks, a batch of 64 vectors at a time. Forward is
// E1, then D2 (EDE) or E2 (EEE), then E3; inverse is the reverse.
template <class V, class Circuits>
void BitslicedKernel(const BitslicedKeys* keys, bool encrypt, bool eee, const uint8_t* src, uint8_t* dst,
                     uint32_t count) {
  constexpr uint32_t BatchBytes = 64 * sizeof(V);
  const int first = encrypt ? 0 : 2, last = encrypt ? 2 : 0;
  const bool middleInverse = encrypt != eee;  // D2 in EDE encryption and EEE decryption
  for (uint32_t done = 0; done < count; done += BatchBytes / 8, src += BatchBytes, dst += BatchBytes) {
    V rows[64], state[64];
    for (int k = 0; k < 64; ++k) rows[k] = V::Load(src + k * sizeof(V));
    Transpose64(rows);
    for (int i = 0; i < 64; ++i) state[i] = rows[Wiring.planeOfState[i]];
    Pass<V, Circuits>(state, state + 32, keys->subkeyMask[first], !encrypt);
    Pass<V, Circuits>(state + 32, state, keys->subkeyMask[1], middleInverse);
    Pass<V, Circuits>(state, state + 32, keys->subkeyMask[last], !encrypt);
    for (int c = 0; c < 64; ++c) rows[c] = state[Wiring.stateOfPlane[c]];
    Transpose64(rows);
    for (int k = 0; k < 64; ++k) V::Store(dst + k * sizeof(V), rows[k]);
  }
}

}  // namespace
