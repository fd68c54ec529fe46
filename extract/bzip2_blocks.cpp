#include "extract/bzip2_blocks.h"

#include <cstring>

namespace {

// For each value of a byte, whether one of the two magics can hold it as the
// second byte of an 8-byte window whose first byte starts the magic's first
// bit or up to 7 bits before it: the scan's quick filter, built at compile
// time.
struct MagicFilter {
  bool candidate[256];
};

constexpr MagicFilter MakeMagicFilter() {
  MagicFilter filter{};
  for (uint32_t shift = 0; shift < 8; ++shift) {
    filter.candidate[(Bzip2BlockMagic >> (32 + shift)) & 0xFF] = true;
    filter.candidate[(Bzip2EndMagic >> (32 + shift)) & 0xFF] = true;
  }
  return filter;
}

constexpr MagicFilter Filter = MakeMagicFilter();

uint64_t LoadBe64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
  return value;
}

// Appends the low `count` bits of value at bit offset *bit of out.
void PutBits(uint8_t* out, uint64_t* bit, uint64_t value, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    uint64_t at = *bit;
    uint8_t mask = uint8_t(0x80 >> (at & 7));
    if ((value >> i) & 1) {
      out[at >> 3] |= mask;
    } else {
      out[at >> 3] &= uint8_t(~mask);
    }
    ++*bit;
  }
}

}  // namespace

uint8_t Bzip2Level(const uint8_t* data, uint32_t size) {
  if (size < 4 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' || data[3] > '9') return 0;
  return data[3];
}

uint64_t Bzip2ReadBits(const uint8_t* data, uint64_t bit, uint32_t count) {
  uint64_t value = 0;
  for (uint64_t at = bit; at < bit + count; ++at) value = (value << 1) | ((data[at >> 3] >> (7 - (at & 7))) & 1);
  return value;
}

Bzip2Magic Bzip2FindMagic(const uint8_t* data, uint64_t bitBegin, uint64_t bitEnd, uint64_t* found) {
  if (bitEnd < bitBegin + Bzip2MagicBits) return Bzip2Magic::None;
  const uint64_t last = bitEnd - Bzip2MagicBits;  // the last offset a magic may start at
  // Windows of 8 whole bytes: a window at byte i holds magics starting at
  // bits 8i .. 8i+7 whole, and its second byte lies inside any of them.
  uint64_t byte = bitBegin >> 3;
  const uint64_t lastWindowByte = last >> 3;
  const uint64_t wholeBytes = bitEnd >> 3;
  for (; byte <= lastWindowByte; ++byte) {
    if (byte + 8 <= wholeBytes) {
      if (!Filter.candidate[data[byte + 1]]) continue;
      uint64_t window = LoadBe64(data + byte);
      for (uint32_t shift = 0; shift < 8; ++shift) {
        uint64_t at = byte * 8 + shift;
        if (at < bitBegin || at > last) continue;
        uint64_t value = (window >> (16 - shift)) & 0xFFFFFFFFFFFF;
        if (value == Bzip2BlockMagic || value == Bzip2EndMagic) {
          *found = at;
          return value == Bzip2BlockMagic ? Bzip2Magic::Block : Bzip2Magic::End;
        }
      }
    } else {  // the last few bytes: bit by bit
      for (uint32_t shift = 0; shift < 8; ++shift) {
        uint64_t at = byte * 8 + shift;
        if (at < bitBegin || at > last) continue;
        uint64_t value = Bzip2ReadBits(data, at, Bzip2MagicBits);
        if (value == Bzip2BlockMagic || value == Bzip2EndMagic) {
          *found = at;
          return value == Bzip2BlockMagic ? Bzip2Magic::Block : Bzip2Magic::End;
        }
      }
    }
  }
  return Bzip2Magic::None;
}

uint32_t Bzip2OneBlockStream(uint8_t level, const uint8_t* data, uint64_t bitBegin, uint64_t bitEnd, uint8_t* out) {
  out[0] = 'B';
  out[1] = 'Z';
  out[2] = 'h';
  out[3] = level;
  // The piece's bits, byte by byte from two source bytes each.
  uint64_t bits = bitEnd - bitBegin;
  uint64_t wholeBytes = bits >> 3;
  const uint8_t* source = data + (bitBegin >> 3);
  uint32_t shift = uint32_t(bitBegin & 7);
  uint8_t* to = out + 4;
  if (shift == 0) {
    std::memcpy(to, source, size_t(wholeBytes));
  } else {
    for (uint64_t i = 0; i < wholeBytes; ++i) {
      to[i] = uint8_t((source[i] << shift) | (source[i + 1] >> (8 - shift)));
    }
  }
  uint64_t bit = (4 + wholeBytes) * 8;
  uint32_t rest = uint32_t(bits & 7);
  if (rest != 0) PutBits(out, &bit, Bzip2ReadBits(data, bitBegin + wholeBytes * 8, rest), rest);
  uint32_t blockCrc = uint32_t(Bzip2ReadBits(data, bitBegin + Bzip2MagicBits, 32));
  PutBits(out, &bit, Bzip2EndMagic, Bzip2MagicBits);
  PutBits(out, &bit, blockCrc, 32);
  while ((bit & 7) != 0) PutBits(out, &bit, 0, 1);
  return uint32_t(bit >> 3);
}

void BitShifterStart(BitShifter* shifter, uint32_t shift) {
  shifter->shift = shift;
  shifter->started = false;
  shifter->carry = 0;
}

uint32_t BitShifterRun(BitShifter* shifter, const uint8_t* data, uint32_t size, uint8_t* out) {
  uint32_t written = 0;
  const uint32_t shift = shifter->shift;
  for (uint32_t i = 0; i < size; ++i) {
    if (shifter->started) out[written++] = uint8_t(shifter->carry | (data[i] >> (8 - shift)));
    shifter->started = true;
    shifter->carry = uint8_t(data[i] << shift);
  }
  return written;
}

uint32_t BitShifterFlush(BitShifter* shifter, uint8_t* out) {
  if (!shifter->started) return 0;
  shifter->started = false;
  out[0] = shifter->carry;
  return 1;
}
