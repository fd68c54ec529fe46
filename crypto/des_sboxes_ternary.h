// The DES S-boxes as circuits of three-input lookup gates, for vector units
// with an instruction that applies any function of three inputs (AVX-512's
// vpternlog). Lut<f>(a, b, c) gives, in each bit, bit (a << 2 | b << 1 | c)
// of the 8-bit truth table f, the encoding of vpternlog's immediate (and of
// the GPU instruction LOP3.LUT, for which these circuits were first sought).
//
// The circuits are Sovyn Y.'s (2024; gate counts 23 22 24 17 23 22 23 23, 177
// in all), published with Openwall's John the Ripper in its OpenCL DES
// S-boxes ("Bitslice DES S-boxes with NVIDIA LOP3.LUT and x86-64 AVX-512
// VPTERNLOG", file opencl_sboxes.h), where the underlying formulas are stated
// to be not copyrighted. They improve on DeepLearningJohnDoe's 2015 LOP3.LUT
// circuits (188 gates), which were found by adapting the search of Matthew
// Kwan's "Reducing the Gate Count of Bitslice DES" (2000) to lookup gates.
// The unit tests check every box against the FIPS 46-3 table on all 64
// inputs.
//
// Conventions: a1..a6 are the box's input bits in FIPS order (a1 and a6
// choose the row); out[0..3] are its output bits 1..4. The vector type V
// supplies a static member template Ternary<f>(a, b, c).
#pragma once

struct TernaryCircuits {
  template <int TruthTable, class V>
  static V Lut(V a, V b, V c) {
    return V::template Ternary<TruthTable>(a, b, c);
  }

  template <class V>
  static void S1(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0x29>(a3, a2, a1);
    const V t1 = Lut<0x96>(a6, a5, t0);
    const V t2 = Lut<0x35>(a6, a5, a1);
    const V t3 = Lut<0x2e>(a4, a3, t2);
    const V t4 = Lut<0x9c>(a5, a2, t1);
    const V t5 = Lut<0x61>(a4, t0, t4);
    out[0] = Lut<0xd1>(t1, t3, t5);
    const V t6 = Lut<0x94>(a5, a1, t0);
    const V t7 = Lut<0x6b>(a4, t0, t1);
    const V t8 = Lut<0xd8>(a1, t5, t7);
    const V t9 = Lut<0x89>(a6, a4, a3);
    const V t10 = Lut<0xe9>(t0, t1, t9);
    out[1] = Lut<0xc6>(t6, t8, t10);
    const V t11 = Lut<0x88>(a6, a2, t7);
    const V t12 = Lut<0x01>(a6, a4, out[0]);
    const V t13 = Lut<0xb6>(a3, a1, t12);
    const V t14 = Lut<0x7c>(a3, t0, t1);
    const V t15 = Lut<0x79>(a5, t5, t14);
    out[3] = Lut<0xc6>(t11, t13, t15);
    const V t16 = Lut<0xcd>(a4, a1, t2);
    const V t17 = Lut<0xda>(t8, t12, t16);
    const V t18 = Lut<0x81>(a6, t4, t15);
    out[2] = Lut<0xe3>(t14, t17, t18);
  }

  template <class V>
  static void S2(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0x69>(a5, a4, a1);
    const V t1 = Lut<0xc1>(a6, a3, a2);
    const V t2 = Lut<0xc7>(a6, a5, a1);
    const V t3 = Lut<0x28>(a4, a3, t2);
    const V t4 = Lut<0x94>(a6, a2, t3);
    out[1] = Lut<0xd2>(t0, t1, t4);
    const V t5 = Lut<0x19>(a5, a1, t1);
    const V t6 = Lut<0x98>(a5, a2, t0);
    const V t7 = Lut<0x21>(a4, a2, t3);
    const V t8 = Lut<0x09>(a6, a3, t7);
    out[0] = Lut<0xc9>(t5, t6, t8);
    const V t9 = Lut<0x74>(a6, a1, out[0]);
    const V t10 = Lut<0x68>(a4, t4, t9);
    const V t11 = Lut<0x4d>(a6, a5, out[0]);
    const V t12 = Lut<0x69>(a2, out[1], t11);
    out[3] = Lut<0xc5>(t9, t10, t12);
    const V t13 = Lut<0x09>(a5, out[0], t10);
    const V t14 = Lut<0x69>(t12, out[3], t13);
    const V t15 = Lut<0xb7>(t1, t2, out[1]);
    const V t16 = Lut<0xe2>(a2, t3, t9);
    const V t17 = Lut<0x92>(t4, t10, t15);
    out[2] = Lut<0xf2>(t14, t16, t17);
  }

  template <class V>
  static void S3(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0x37>(a5, a3, a1);
    const V t1 = Lut<0x96>(a6, a2, t0);
    const V t2 = Lut<0x63>(a6, a5, a4);
    const V t3 = Lut<0x68>(a4, a1, t2);
    const V t4 = Lut<0x80>(a2, a1, t2);
    out[3] = Lut<0xc9>(t1, t3, t4);
    const V t5 = Lut<0x62>(a4, t0, t1);
    const V t6 = Lut<0x29>(a4, a3, a2);
    const V t7 = Lut<0x69>(a1, t2, t6);
    const V t8 = Lut<0xae>(a3, a1, out[3]);
    const V t9 = Lut<0x19>(a4, a2, t8);
    out[0] = Lut<0xc9>(t5, t7, t9);
    const V t10 = Lut<0x06>(a6, a5, a2);
    const V t11 = Lut<0x6c>(a4, t7, t10);
    const V t12 = Lut<0xa9>(a4, a3, t11);
    const V t13 = Lut<0x83>(t6, out[0], t11);
    const V t14 = Lut<0x26>(a5, out[3], t13);
    out[1] = Lut<0x39>(a3, t12, t14);
    const V t15 = Lut<0xa7>(a3, out[0], t10);
    const V t16 = Lut<0x56>(t13, t14, t15);
    const V t17 = Lut<0x0d>(a1, t9, out[1]);
    const V t18 = Lut<0x4e>(a5, out[3], out[1]);
    const V t19 = Lut<0x96>(a2, out[0], t18);
    out[2] = Lut<0xb8>(t16, t17, t19);
  }

  template <class V>
  static void S4(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0xc9>(a5, a4, a1);
    const V t1 = Lut<0x64>(a3, a2, t0);
    const V t2 = Lut<0xdb>(a5, a4, a3);
    const V t3 = Lut<0x6d>(a1, t1, t2);
    const V t4 = Lut<0x93>(a5, a4, a1);
    const V t5 = Lut<0x46>(a3, a2, t4);
    const V t6 = Lut<0x49>(a1, t2, t5);
    const V t7 = Lut<0x2c>(a1, t3, t5);
    const V t8 = Lut<0x16>(a5, t6, t7);
    const V t9 = Lut<0x6a>(a3, a2, t8);
    const V t10 = Lut<0xe4>(t2, t3, t6);
    const V t11 = Lut<0xd8>(a4, a2, t10);
    const V t12 = Lut<0x96>(t3, t9, t11);
    out[0] = Lut<0xc6>(a6, t6, t12);
    out[1] = Lut<0x9c>(a6, t6, t12);
    out[2] = Lut<0xc6>(a6, t3, t9);
    out[3] = Lut<0x63>(a6, t3, t9);
  }

  template <class V>
  static void S5(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0x46>(a6, a4, a3);
    const V t1 = Lut<0xe9>(a5, a1, t0);
    const V t2 = Lut<0x69>(a6, a2, t1);
    const V t3 = Lut<0x97>(a6, a3, a1);
    const V t4 = Lut<0x27>(a5, a2, t3);
    out[1] = Lut<0xc9>(a4, t2, t4);
    const V t5 = Lut<0x8c>(a6, a2, t3);
    const V t6 = Lut<0x53>(a5, a2, t0);
    const V t7 = Lut<0x94>(a4, a1, t6);
    const V t8 = Lut<0x25>(a3, a1, out[1]);
    const V t9 = Lut<0x6e>(a6, t1, t8);
    out[2] = Lut<0xc6>(t5, t7, t9);
    const V t10 = Lut<0x29>(a4, t0, t1);
    const V t11 = Lut<0x76>(a4, a2, a1);
    const V t12 = Lut<0xb6>(a4, t3, t11);
    const V t13 = Lut<0x1f>(a5, a2, a1);
    const V t14 = Lut<0x6a>(a6, out[1], t13);
    out[0] = Lut<0xc6>(t10, t12, t14);
    const V t15 = Lut<0xb9>(a5, a2, out[1]);
    const V t16 = Lut<0xe6>(a3, out[0], t15);
    const V t17 = Lut<0x6b>(t0, t1, t2);
    const V t18 = Lut<0x24>(t8, t12, t17);
    out[3] = Lut<0xb4>(out[2], t16, t18);
  }

  template <class V>
  static void S6(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0x36>(a6, a5, a1);
    const V t1 = Lut<0x6c>(a4, a3, t0);
    const V t2 = Lut<0x1e>(a2, a1, t0);
    const V t3 = Lut<0x69>(a6, a4, t2);
    const V t4 = Lut<0x3a>(a6, a1, t3);
    const V t5 = Lut<0xd2>(t0, t2, t4);
    out[3] = Lut<0xc6>(t1, t3, t5);
    const V t6 = Lut<0x96>(a5, t1, t4);
    const V t7 = Lut<0xba>(a4, t3, t5);
    const V t8 = Lut<0x09>(a6, a4, t6);
    const V t9 = Lut<0x9a>(t0, out[3], t8);
    out[2] = Lut<0xb4>(t6, t7, t9);
    const V t10 = Lut<0x4a>(a6, a5, t3);
    const V t11 = Lut<0x9a>(a2, t1, t10);
    const V t12 = Lut<0x24>(a2, t3, t4);
    const V t13 = Lut<0xa9>(a5, t1, t12);
    out[0] = Lut<0xe1>(t7, t11, t13);
    const V t14 = Lut<0x51>(a6, a5, out[3]);
    const V t15 = Lut<0x69>(a2, out[2], t14);
    const V t16 = Lut<0x6b>(t3, t4, out[2]);
    const V t17 = Lut<0x96>(t2, t10, t16);
    out[1] = Lut<0x3a>(out[0], t15, t17);
  }

  template <class V>
  static void S7(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0x59>(a5, a4, a2);
    const V t1 = Lut<0x49>(a6, a5, a4);
    const V t2 = Lut<0x96>(a3, a1, t1);
    const V t3 = Lut<0xb8>(a2, a1, t2);
    const V t4 = Lut<0x9c>(a6, a3, t3);
    out[3] = Lut<0x36>(t0, t2, t4);
    const V t5 = Lut<0x65>(a1, t0, t4);
    const V t6 = Lut<0x74>(a5, a2, a1);
    const V t7 = Lut<0x49>(a6, t0, t1);
    const V t8 = Lut<0xc2>(a6, t2, t5);
    const V t9 = Lut<0x61>(a6, t7, t8);
    out[0] = Lut<0x47>(t5, t6, t9);
    const V t10 = Lut<0x69>(a5, t0, t2);
    const V t11 = Lut<0xab>(a4, a1, t7);
    const V t12 = Lut<0x65>(a4, t1, t3);
    const V t13 = Lut<0x25>(a5, a1, t5);
    const V t14 = Lut<0xc6>(a6, t12, t13);
    out[2] = Lut<0x74>(t10, t11, t14);
    const V t15 = Lut<0x96>(out[3], t5, t11);
    const V t16 = Lut<0xb9>(a4, a2, t12);
    const V t17 = Lut<0x8a>(a6, a4, t16);
    const V t18 = Lut<0x0e>(a1, t1, t4);
    out[1] = Lut<0x4b>(t15, t17, t18);
  }

  template <class V>
  static void S8(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V t0 = Lut<0x56>(a5, a4, a3);
    const V t1 = Lut<0x1b>(a5, a2, t0);
    const V t2 = Lut<0x96>(a6, a4, t1);
    const V t3 = Lut<0x06>(a6, t0, t2);
    const V t4 = Lut<0xa4>(a2, t0, t3);
    const V t5 = Lut<0xa6>(a5, a4, t4);
    out[1] = Lut<0x6c>(a1, t2, t5);
    const V t6 = Lut<0xc5>(a4, t5, out[1]);
    const V t7 = Lut<0x69>(a1, t0, t6);
    const V t8 = Lut<0x17>(a2, a1, t3);
    const V t9 = Lut<0xc9>(a5, t6, t8);
    const V t10 = Lut<0xa6>(a4, a2, t9);
    out[3] = Lut<0x36>(a6, t7, t10);
    const V t11 = Lut<0x76>(t4, t5, out[1]);
    const V t12 = Lut<0x9a>(a3, a2, t7);
    const V t13 = Lut<0x24>(a3, t3, t8);
    const V t14 = Lut<0x6e>(t6, t10, t13);
    out[0] = Lut<0xd1>(t11, t12, t14);
    const V t15 = Lut<0x91>(a4, t1, out[0]);
    const V t16 = Lut<0x69>(a3, t7, t15);
    const V t17 = Lut<0xba>(t3, t11, t13);
    const V t18 = Lut<0x5b>(t10, out[0], t17);
    out[2] = Lut<0x47>(t11, t16, t18);
  }
};
