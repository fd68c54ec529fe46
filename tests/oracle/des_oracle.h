// What the Triple-DES oracle tests share: our byte order turned into the
// FIPS order libcrypto takes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/triple_des.h"

// Reverses the bytes of every 8-byte block.
inline std::vector<uint8_t> Reversed(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(data);
  for (size_t at = 0; at + 8 <= out.size(); at += 8) std::reverse(out.begin() + at, out.begin() + at + 8);
  return out;
}

// The three DES keys of 21 bytes of material, in FIPS byte order.
inline void FipsKeys(const std::vector<uint8_t>& material, uint8_t ede3[24]) {
  for (int n = 0; n < 3; ++n) {
    uint8_t key[8] = {};
    std::memcpy(key, &material[7 * n], 7);
    DesKeyFrom56(key);
    for (int i = 0; i < 8; ++i) ede3[8 * n + i] = key[7 - i];
  }
}
