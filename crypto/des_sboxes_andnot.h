// The DES S-boxes as circuits of AND, OR, XOR, NOT and AND-NOT gates, for
// vector units without a three-input logic instruction (SSE2, AVX2).
//
// The circuits are Roman Rusakov's (2011), published with Openwall's John
// the Ripper as "Bitslice DES S-boxes for x86 with MMX/SSE2/AVX and for
// typical RISC architectures" (the file nonstd.c); their author left the
// formulas free for reuse by anyone. Gate counts: 49 44 46 33 48 46 46 41,
// 353 in all, against 451 in Matthew Kwan's "Reducing the Gate Count of
// Bitslice DES" (2000). Of the equal-count variants published for each box,
// these are: S1 s1-00104, S2 s2-016251, S3 s3-000426, S4 the only one, S5
// s5-02432, S6 s6-000007, S7 s7-002689, S8 s8-019374. Each intermediate is
// named by its truth table over the inputs it depends on, as in the source,
// which makes a mistyped gate easy to spot; the unit tests check every box
// against the FIPS 46-3 table on all 64 inputs.
//
// Conventions: a1..a6 are the box's input bits in FIPS order (a1 and a6
// choose the row); out[0..3] are its output bits 1..4. The vector type V
// supplies ^, &, |, AndNot(a, b) = a & ~b and Not(a).
#pragma once

// Holds no state: each box is a static member template, so one set of formulas serves every vector
// type that supplies the five gates. The kernel's ApplySBox calls S1..S8 with the six inputs
// already XORed with their round-key bits. Each box assigns all four out slots once and does not
// read them, so the caller does the XOR into L.
struct AndNotCircuits {
  template <class V>
  static void S1(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x55005500 = AndNot(a1, a5);
    const V x5A0F5A0F = a4 ^ x55005500;
    const V x3333FFFF = a3 | a6;
    const V x66666666 = a1 ^ a3;
    const V x22226666 = x3333FFFF & x66666666;
    const V x2D2D6969 = a4 ^ x22226666;
    // AndNot(x, y) is x & ~y, so swapping its arguments gives a different table. Here the bits of
    // x2D2D6969 that lie outside x5A0F5A0F are kept.
    const V x25202160 = AndNot(x2D2D6969, x5A0F5A0F);

    const V x00FFFF00 = a5 ^ a6;
    const V x33CCCC33 = a3 ^ x00FFFF00;
    const V x4803120C = AndNot(x5A0F5A0F, x33CCCC33);
    const V x2222FFFF = a6 | x22226666;
    const V x6A21EDF3 = x4803120C ^ x2222FFFF;
    const V x4A01CC93 = AndNot(x6A21EDF3, x25202160);

    const V x5555FFFF = a1 | a6;
    const V x7F75FFFF = x6A21EDF3 | x5555FFFF;
    const V x00D20096 = AndNot(a5, x2D2D6969);
    const V x7FA7FF69 = x7F75FFFF ^ x00D20096;

    const V x0A0A0000 = AndNot(a4, x5555FFFF);
    const V x0AD80096 = x00D20096 ^ x0A0A0000;
    const V x00999900 = AndNot(x00FFFF00, x66666666);
    const V x0AD99996 = x0AD80096 | x00999900;

    const V x22332233 = AndNot(a3, x55005500);
    const V x257AA5F0 = x5A0F5A0F ^ x7F75FFFF;
    const V x054885C0 = AndNot(x257AA5F0, x22332233);
    // Not costs one gate (an XOR with all ones). It flips every bit of the table: 0x054885C0
    // becomes 0xFAB77A3F.
    const V xFAB77A3F = Not(x054885C0);
    const V x2221EDF3 = x3333FFFF & x6A21EDF3;
    const V xD89697CC = xFAB77A3F ^ x2221EDF3;
    // The final gate picks between two five-input functions by a2. With a2 = 1 the AndNot is zero
    // and out[2] = xD89697CC; with a2 = 0 it is x7FA7FF69 ^ xD89697CC. out[2] comes first because
    // xD89697CC also feeds out[0].
    out[2] = AndNot(x7FA7FF69, a2) ^ xD89697CC;

    const V x05B77AC0 = x00FFFF00 ^ x054885C0;
    const V x05F77AD6 = x00D20096 | x05B77AC0;
    const V x50A22F83 = a1 ^ x05F77AD6;
    const V x6391D07C = x3333FFFF ^ x50A22F83;
    const V xBB0747B0 = xD89697CC ^ x6391D07C;
    // With a2 = 1 the OR is all ones, so out[0] = ~xBB0747B0; with a2 = 0 it is x25202160 ^
    // xBB0747B0.
    out[0] = (x25202160 | a2) ^ xBB0747B0;

    const V x00B700C0 = a5 & x05B77AC0;
    const V x5AB85ACF = x5A0F5A0F ^ x00B700C0;
    const V x50204249 = AndNot(x5AB85ACF, x0AD99996);
    const V x4090904C = xD89697CC & x6391D07C;
    const V x10B0D205 = x50204249 ^ x4090904C;
    out[3] = (x10B0D205 | a2) ^ x0AD99996;

    const V x2220EDF3 = x2222FFFF & x6A21EDF3;
    const V x99070200 = AndNot(xBB0747B0, x2220EDF3);
    const V x9CB078C0 = x05B77AC0 ^ x99070200;
    const V xDCB07AC9 = x50204249 | x9CB078C0;
    // Outputs are finished in the order 2, 0, 3, 1 to follow the shared intermediates. Callers
    // read all four, so the order of computation does not change the result.
    out[1] = AndNot(a2, x4A01CC93) ^ xDCB07AC9;
  }

  template <class V>
  static void S2(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x33CC33CC = a2 ^ a5;

    const V x55550000 = AndNot(a1, a6);
    const V x00AA00FF = AndNot(a5, x55550000);
    const V x33BB33FF = a2 | x00AA00FF;

    const V x33CC0000 = AndNot(x33CC33CC, a6);
    const V x11441144 = a1 & x33CC33CC;
    const V x11BB11BB = a5 ^ x11441144;
    const V x003311BB = AndNot(x11BB11BB, x33CC0000);

    const V x00000F0F = a3 & a6;
    const V x336600FF = x00AA00FF ^ x33CC0000;
    const V x332200FF = x33BB33FF & x336600FF;
    const V x332200F0 = AndNot(x332200FF, x00000F0F);

    const V x0302000F = a3 & x332200FF;
    // The complement of a1 is 0xAAAAAAAA. It is paid for once here and folded into x9A646A95 and
    // the later outputs.
    const V xAAAAAAAA = Not(a1);
    const V xA9A8AAA5 = x0302000F ^ xAAAAAAAA;
    const V x33CCCC33 = a6 ^ x33CC33CC;
    const V x33CCC030 = AndNot(x33CCCC33, x00000F0F);
    const V x9A646A95 = xA9A8AAA5 ^ x33CCC030;
    // With a4 = 1 the AndNot is zero and out[1] = x9A646A95. With a4 = 0, the bits of x332200F0
    // are flipped in.
    out[1] = AndNot(a4, x332200F0) ^ x9A646A95;

    const V x00333303 = AndNot(a2, x33CCC030);
    const V x118822B8 = x11BB11BB ^ x00333303;
    const V xA8208805 = AndNot(xA9A8AAA5, x118822B8);
    const V x3CC3C33C = a3 ^ x33CCCC33;
    const V x94E34B39 = xA8208805 ^ x3CC3C33C;
    // The AndNot arguments here are reversed from out[1]'s: the gate keeps x33BB33FF only where a4
    // is 0.
    out[0] = AndNot(x33BB33FF, a4) ^ x94E34B39;

    const V x0331330C = x0302000F ^ x00333303;
    const V x3FF3F33C = x3CC3C33C | x0331330C;
    const V xA9DF596A = x33BB33FF ^ x9A646A95;
    const V xA9DF5F6F = x00000F0F | xA9DF596A;
    const V x962CAC53 = x3FF3F33C ^ xA9DF5F6F;

    const V x0A042084 = AndNot(x9A646A95, x94E34B39);
    const V x12752248 = x11441144 ^ x0331330C;
    const V x1A7522CC = x0A042084 | x12752248;
    const V x00301083 = AndNot(x003311BB, x3CC3C33C);
    const V x1A45324F = x1A7522CC ^ x00301083;
    out[2] = (x1A45324F | a4) ^ x962CAC53;

    const V x0A451047 = AndNot(x1A45324F, x118822B8);
    const V xBBDFDD7B = x33CCCC33 | xA9DF596A;
    const V xB19ACD3C = x0A451047 ^ xBBDFDD7B;
    out[3] = (x003311BB | a4) ^ xB19ACD3C;
  }

  template <class V>
  static void S3(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x44444444 = AndNot(a1, a2);
    const V x0F0FF0F0 = a3 ^ a6;
    const V x4F4FF4F4 = x44444444 | x0F0FF0F0;
    const V x00FFFF00 = a4 ^ a6;
    const V x00AAAA00 = AndNot(x00FFFF00, a1);
    const V x4FE55EF4 = x4F4FF4F4 ^ x00AAAA00;

    const V x3C3CC3C3 = a2 ^ x0F0FF0F0;
    const V x3C3C0000 = AndNot(x3C3CC3C3, a6);
    const V x7373F4F4 = x4F4FF4F4 ^ x3C3C0000;
    const V x0C840A00 = AndNot(x4FE55EF4, x7373F4F4);

    const V x00005EF4 = a6 & x4FE55EF4;
    const V x00FF5EFF = a4 | x00005EF4;
    const V x00555455 = a1 & x00FF5EFF;
    const V x3C699796 = x3C3CC3C3 ^ x00555455;
    // With a5 = 0 the AndNot passes x4FE55EF4 through, so out[3] = x4FE55EF4 ^ x3C699796. With a5
    // = 1 the gate is zero and out[3] = x3C699796.
    out[3] = AndNot(x4FE55EF4, a5) ^ x3C699796;

    const V x000FF000 = x0F0FF0F0 & x00FFFF00;
    const V x55AA55AA = a1 ^ a4;
    const V x26D9A15E = x7373F4F4 ^ x55AA55AA;
    const V x2FDFAF5F = a3 | x26D9A15E;
    const V x2FD00F5F = AndNot(x2FDFAF5F, x000FF000);

    const V x55AAFFAA = x00AAAA00 | x55AA55AA;
    const V x28410014 = AndNot(x3C699796, x55AAFFAA);
    const V x000000FF = a4 & a6;
    const V x000000CC = AndNot(x000000FF, a2);
    const V x284100D8 = x28410014 ^ x000000CC;

    const V x204000D0 = AndNot(x284100D8, a3);
    const V x3C3CC3FF = x3C3CC3C3 | x000000FF;
    const V x1C3CC32F = AndNot(x3C3CC3FF, x204000D0);
    const V x4969967A = a1 ^ x1C3CC32F;
    // This gate uses AND, so with a5 = 0, out[1] is just x4969967A.
    out[1] = (x2FD00F5F & a5) ^ x4969967A;

    const V x4CC44CC4 = AndNot(x4FE55EF4, a2);
    const V x40C040C0 = AndNot(x4CC44CC4, a3);
    const V x69963C69 = x3C3CC3C3 ^ x55AAFFAA;
    const V x9669C396 = Not(x69963C69);
    const V xD6A98356 = x40C040C0 ^ x9669C396;
    out[0] = AndNot(a5, x0C840A00) ^ xD6A98356;

    const V x000F00F0 = a4 & x0F0FF0F0;
    const V xFEBDC3D7 = x3C3CC3C3 | xD6A98356;
    const V xFEB0C307 = AndNot(xFEBDC3D7, x000F00F0);
    const V x4CEEEEC4 = x00AAAA00 | x4CC44CC4;
    const V xB25E2DC3 = xFEB0C307 ^ x4CEEEEC4;
    out[2] = (x284100D8 | a5) ^ xB25E2DC3;
  }

  template <class V>
  static void S4(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x5A5A5A5A = a1 ^ a3;
    const V x0F0FF0F0 = a3 ^ a5;
    const V x33FF33FF = a2 | a4;
    const V x33FFCC00 = a5 ^ x33FF33FF;
    const V x0C0030F0 = AndNot(x0F0FF0F0, x33FFCC00);
    const V x0C0CC0C0 = AndNot(x0F0FF0F0, a2);
    const V x0CF3C03F = a4 ^ x0C0CC0C0;
    const V x5EFBDA7F = x5A5A5A5A | x0CF3C03F;
    const V x52FBCA0F = AndNot(x5EFBDA7F, x0C0030F0);
    const V x61C8F93C = a2 ^ x52FBCA0F;

    const V x00C0C03C = x0CF3C03F & x61C8F93C;
    const V x0F0F30C0 = AndNot(x0F0FF0F0, x00C0C03C);
    const V x3B92A366 = x5A5A5A5A ^ x61C8F93C;
    const V x30908326 = AndNot(x3B92A366, x0F0F30C0);
    const V x3C90B3D6 = x0C0030F0 ^ x30908326;

    const V x33CC33CC = a2 ^ a4;
    const V x0C0CFFFF = a5 | x0C0CC0C0;
    const V x379E5C99 = x3B92A366 ^ x0C0CFFFF;
    const V x04124C11 = AndNot(x379E5C99, x33CC33CC);
    const V x56E9861E = x52FBCA0F ^ x04124C11;
    // out[0] and out[1] read the same pair through AndNot gates with swapped arguments. Reordering
    // either one would exchange which value of a6 selects which function.
    out[0] = AndNot(a6, x3C90B3D6) ^ x56E9861E;

    const V xA91679E1 = Not(x56E9861E);
    // out[1] reuses the complement of out[0]'s x56E9861E rather than building its own table. With
    // a6 = 1 the AndNot is zero, so out[1] is exactly ~x56E9861E.
    out[1] = AndNot(x3C90B3D6, a6) ^ xA91679E1;

    const V x9586CA37 = x3C90B3D6 ^ xA91679E1;
    const V x8402C833 = AndNot(x9586CA37, x33CC33CC);
    const V x84C2C83F = x00C0C03C | x8402C833;
    const V xB35C94A6 = x379E5C99 ^ x84C2C83F;
    // out[2] and out[3] share xB35C94A6 and differ only in the a6 gate. With a6 = 0, out[2] =
    // x61C8F93C ^ xB35C94A6 and out[3] = xB35C94A6. With a6 = 1, out[2] = ~xB35C94A6 and out[3] =
    // x61C8F93C ^ xB35C94A6.
    out[2] = (x61C8F93C | a6) ^ xB35C94A6;
    out[3] = (a6 & x61C8F93C) ^ xB35C94A6;
  }

  template <class V>
  static void S5(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x77777777 = a1 | a3;
    const V x77770000 = AndNot(x77777777, a6);
    const V x22225555 = a1 ^ x77770000;
    const V x11116666 = a3 ^ x22225555;
    const V x1F1F6F6F = a4 | x11116666;

    const V x70700000 = AndNot(x77770000, a4);
    const V x43433333 = a3 ^ x70700000;
    const V x00430033 = a5 & x43433333;
    const V x55557777 = a1 | x11116666;
    const V x55167744 = x00430033 ^ x55557777;
    const V x5A19784B = a4 ^ x55167744;

    const V x5A1987B4 = a6 ^ x5A19784B;
    const V x7A3BD7F5 = x22225555 | x5A1987B4;
    const V x003B00F5 = a5 & x7A3BD7F5;
    const V x221955A0 = x22225555 ^ x003B00F5;
    const V x05050707 = a4 & x55557777;
    const V x271C52A7 = x221955A0 ^ x05050707;

    const V x2A2A82A0 = AndNot(x7A3BD7F5, a1);
    const V x6969B193 = x43433333 ^ x2A2A82A0;
    const V x1FE06F90 = a5 ^ x1F1F6F6F;
    const V x16804E00 = AndNot(x1FE06F90, x6969B193);
    // The complement is taken so that the next AndNot keeps the bits outside x16804E00. With a2 =
    // 0, out[2] = xE97FB1FF ^ x5A19784B.
    const V xE97FB1FF = Not(x16804E00);
    out[2] = AndNot(xE97FB1FF, a2) ^ x5A19784B;

    const V x43403302 = AndNot(x43433333, x003B00F5);
    const V x35CAED30 = x2A2A82A0 ^ x1FE06F90;
    const V x37DEFFB7 = x271C52A7 | x35CAED30;
    const V x349ECCB5 = AndNot(x37DEFFB7, x43403302);
    const V x0B01234A = AndNot(x1F1F6F6F, x349ECCB5);

    const V x101884B4 = x5A1987B4 & x349ECCB5;
    const V x0FF8EB24 = x1FE06F90 ^ x101884B4;
    const V x41413113 = x43433333 & x6969B193;
    const V x4FF9FB37 = x0FF8EB24 | x41413113;
    const V x4FC2FBC2 = x003B00F5 ^ x4FF9FB37;
    // With a2 = 0 the AND is zero and out[3] is the already built x271C52A7.
    out[3] = (x4FC2FBC2 & a2) ^ x271C52A7;

    const V x43E9BBC2 = x77777777 ^ x349ECCB5;
    const V x16BCEE97 = a1 ^ x43E9BBC2;
    const V x0F080B04 = a4 & x0FF8EB24;
    const V x19B4E593 = x16BCEE97 ^ x0F080B04;
    // With a2 = 1 the OR is all ones and out[0] = ~x19B4E593.
    out[0] = (x0B01234A | a2) ^ x19B4E593;

    const V x5C5C5C5C = x1F1F6F6F ^ x43433333;
    const V x4448184C = AndNot(x5C5C5C5C, x19B4E593);
    const V x2DDABE71 = x22225555 ^ x0FF8EB24;
    const V x6992A63D = x4448184C ^ x2DDABE71;
    out[1] = (x1F1F6F6F & a2) ^ x6992A63D;
  }

  template <class V>
  static void S6(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x33CC33CC = a2 ^ a5;

    const V x3333FFFF = a2 | a6;
    const V x11115555 = a1 & x3333FFFF;
    const V x22DD6699 = x33CC33CC ^ x11115555;
    const V x22DD9966 = a6 ^ x22DD6699;
    const V x00220099 = AndNot(a5, x22DD9966);

    const V x00551144 = a1 & x22DD9966;
    const V x33662277 = a2 ^ x00551144;
    const V x5A5A5A5A = a1 ^ a3;
    const V x7B7E7A7F = x33662277 | x5A5A5A5A;
    const V x59A31CE6 = x22DD6699 ^ x7B7E7A7F;

    const V x09030C06 = a3 & x59A31CE6;
    const V x09030000 = AndNot(x09030C06, a6);
    const V x336622FF = x00220099 | x33662277;
    const V x3A6522FF = x09030000 ^ x336622FF;
    // With a4 = 0, out[3] is x59A31CE6 itself; with a4 = 1 it is x3A6522FF ^ x59A31CE6.
    out[3] = (x3A6522FF & a4) ^ x59A31CE6;

    const V x484D494C = a2 ^ x7B7E7A7F;
    const V x0000B6B3 = AndNot(a6, x484D494C);
    const V x0F0FB9BC = a3 ^ x0000B6B3;
    const V x00FC00F9 = AndNot(a5, x09030C06);
    const V x0FFFB9FD = x0F0FB9BC | x00FC00F9;

    const V x5DF75DF7 = a1 | x59A31CE6;
    const V x116600F7 = x336622FF & x5DF75DF7;
    const V x1E69B94B = x0F0FB9BC ^ x116600F7;
    const V x1668B94B = AndNot(x1E69B94B, x09030000);
    out[2] = (x00220099 | a4) ^ x1668B94B;

    const V x7B7B7B7B = a2 | x5A5A5A5A;
    const V x411E5984 = x3A6522FF ^ x7B7B7B7B;
    const V x1FFFFDFD = x11115555 | x0FFFB9FD;
    const V x5EE1A479 = x411E5984 ^ x1FFFFDFD;

    const V x3CB4DFD2 = x22DD6699 ^ x1E69B94B;
    const V x004B002D = AndNot(a5, x3CB4DFD2);
    // The complement of x484D494C is needed only through xCCC9CDC8, which feeds both out[1] and
    // out[0].
    const V xB7B2B6B3 = Not(x484D494C);
    const V xCCC9CDC8 = x7B7B7B7B ^ xB7B2B6B3;
    const V xCC82CDE5 = x004B002D ^ xCCC9CDC8;
    out[1] = AndNot(xCC82CDE5, a4) ^ x5EE1A479;

    const V x0055EEBB = a6 ^ x00551144;
    const V x5A5AECE9 = a1 ^ x0F0FB9BC;
    const V x0050ECA9 = x0055EEBB & x5A5AECE9;
    const V xC5CAC1CE = x09030C06 ^ xCCC9CDC8;
    const V xC59A2D67 = x0050ECA9 ^ xC5CAC1CE;
    // The AndNot arguments mirror out[1]'s: here x0FFFB9FD is kept only where a4 is 0.
    out[0] = AndNot(x0FFFB9FD, a4) ^ xC59A2D67;
  }

  template <class V>
  static void S7(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x00FF0000 = AndNot(a4, a5);
    const V x33CC3333 = a2 ^ x00FF0000;
    const V x3FCF3F3F = a3 | x33CC3333;
    const V x55AA55AA = a1 ^ a4;
    const V x55AAAA55 = a5 ^ x55AA55AA;
    const V x6A65956A = x3FCF3F3F ^ x55AAAA55;

    const V x5AA5A55A = a3 ^ x55AAAA55;
    const V x05505005 = AndNot(a1, x5AA5A55A);
    const V x05AF5005 = x00FF0000 ^ x05505005;
    const V x018C1001 = x33CC3333 & x05AF5005;
    const V x01731001 = x00FF0000 ^ x018C1001;
    // With a6 = 1 the AndNot is zero and out[3] = x6A65956A. With a6 = 0, x01731001 is flipped in.
    out[3] = AndNot(a6, x01731001) ^ x6A65956A;

    const V x33FF33FF = a2 | a4;
    const V x030F030F = a3 & x33FF33FF;
    const V x575F575F = a1 | x030F030F;
    const V x5250075A = AndNot(x575F575F, x05AF5005);

    const V x69969669 = a2 ^ x5AA5A55A;
    const V x04294004 = AndNot(x05AF5005, x69969669);
    const V x33D633FB = AndNot(x33FF33FF, x04294004);
    const V x54A054A0 = AndNot(x55AA55AA, x030F030F);
    const V x6776675B = x33D633FB ^ x54A054A0;

    const V x68E58668 = x01731001 ^ x69969669;
    const V x550A0255 = x55AAAA55 & x575F575F;
    const V x7DEF867D = x68E58668 | x550A0255;
    const V x4E39B586 = x33D633FB ^ x7DEF867D;
    out[0] = (x5250075A | a6) ^ x4E39B586;

    const V x50000050 = x5AA5A55A & x550A0255;
    const V x63333363 = a2 ^ x50000050;
    const V x23132343 = AndNot(x63333363, x54A054A0);
    const V x26BC7346 = x05AF5005 ^ x23132343;
    const V x5B53F53B = x7DEF867D ^ x26BC7346;

    const V x518C1051 = x018C1001 | x50000050;
    const V x518C0000 = AndNot(x518C1051, a5);
    const V x0B29A55A = x5AA5A55A ^ x518C0000;
    const V x38D696A5 = x33FF33FF ^ x0B29A55A;
    out[2] = (x5B53F53B & a6) ^ x38D696A5;

    // With a5 = 0x0000FFFF, its complement is 0xFFFF0000.
    const V xFFFF0000 = Not(a5);
    const V xA8A0575F = x575F575F ^ xFFFF0000;
    const V xA8FF57FF = a4 | xA8A0575F;
    const V xA8AA02AA = AndNot(xA8FF57FF, a1);
    const V x8E1671EC = x26BC7346 ^ xA8AA02AA;
    // out[1] is the last output and uses x26BC7346, which is built for out[2]. So moving out[1]'s
    // block earlier would need that value computed first.
    out[1] = (x6776675B & a6) ^ x8E1671EC;
  }

  template <class V>
  static void S8(V a1, V a2, V a3, V a4, V a5, V a6, V out[4]) {
    const V x0C0C0C0C = AndNot(a3, a2);
    const V x0000F0F0 = AndNot(a5, a3);
    const V x00FFF00F = a4 ^ x0000F0F0;
    const V x00555005 = a1 & x00FFF00F;
    const V x00515001 = AndNot(x00555005, x0C0C0C0C);

    const V x33000330 = AndNot(a2, x00FFF00F);
    const V x77555775 = a1 | x33000330;
    const V x30303030 = AndNot(a2, a3);
    const V x3030CFCF = a5 ^ x30303030;
    const V x30104745 = x77555775 & x3030CFCF;
    const V x30555745 = x00555005 | x30104745;

    // The complement of x00FFF00F swaps its zero and one bits, giving 0xFF000FF0. It is spent once
    // here and reached every output through xCF1048B5.
    const V xFF000FF0 = Not(x00FFF00F);
    const V xCF1048B5 = x30104745 ^ xFF000FF0;
    const V x080A080A = AndNot(a3, x77555775);
    const V xC71A40BF = xCF1048B5 ^ x080A080A;
    const V xCB164CB3 = x0C0C0C0C ^ xC71A40BF;
    out[1] = (x00515001 | a6) ^ xCB164CB3;

    const V x9E4319E6 = a1 ^ xCB164CB3;
    const V x000019E6 = a5 & x9E4319E6;
    const V xF429738C = a2 ^ xC71A40BF;
    const V xF4296A6A = x000019E6 ^ xF429738C;
    const V xC729695A = x33000330 ^ xF4296A6A;

    const V xC47C3D2F = x30555745 ^ xF4296A6A;
    const V xF77F3F3F = a2 | xC47C3D2F;
    const V x9E43E619 = a5 ^ x9E4319E6;
    const V x693CD926 = xF77F3F3F ^ x9E43E619;
    // With a6 = 0 the AND is zero and out[2] = x693CD926; with a6 = 1, x30555745 is flipped in.
    out[2] = (x30555745 & a6) ^ x693CD926;

    const V xF719A695 = x3030CFCF ^ xC729695A;
    const V xF4FF73FF = a4 | xF429738C;
    const V x03E6D56A = xF719A695 ^ xF4FF73FF;
    const V x56B3803F = a1 ^ x03E6D56A;
    out[3] = (x56B3803F & a6) ^ xC729695A;

    const V xF700A600 = AndNot(xF719A695, a4);
    const V x61008000 = x693CD926 & xF700A600;
    const V x03B7856B = x00515001 ^ x03E6D56A;
    const V x62B7056B = x61008000 ^ x03B7856B;
    // out[3] and out[0] both end on xC729695A and differ in how a6 gates their first term. With a6
    // = 1 the OR makes out[0] = ~xC729695A, while out[3] = x56B3803F ^ xC729695A.
    out[0] = (x62B7056B | a6) ^ xC729695A;
  }
};
