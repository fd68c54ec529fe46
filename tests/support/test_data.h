// Test data helpers: text as bytes, reproducible noise, hexadecimal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Deterministic test data (SplitMix64), the same on every platform: the one
// generator of the tests and benchmarks.
class Prng {
 public:
  explicit Prng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in 0 .. bound-1 (bound >= 1).
  uint32_t Below(uint32_t bound) { return uint32_t(Next() % bound); }
  std::vector<uint8_t> Take(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(Next());
    return bytes;
  }

 private:
  uint64_t state_;
};

// Incompressible bytes, the same for the same seed.
inline std::vector<uint8_t> Noise(size_t size, uint32_t seed) { return Prng(seed).Take(size); }

// Words from a small vocabulary: compresses like text, many bzip2 blocks at
// level 1.
inline std::vector<uint8_t> Words(size_t size, uint64_t seed) {
  static const char* const Vocabulary[] = {"block", "stream", "magic ", "the ", "of ", "file\n", "crc ", "bits "};
  Prng random(seed);
  std::string text;
  while (text.size() < size) text += Vocabulary[random.Below(8)];
  text.resize(size);
  return Text(text);
}

inline std::string ToHex(const uint8_t* bytes, size_t size) {
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 15];
  }
  return hex;
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}
