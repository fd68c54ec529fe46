// A bzip2 stream seen as a sequence of blocks, for decoding them in
// parallel. The format: "BZh" and a level digit '1'..'9', then blocks, each
// starting with the 48-bit magic 0x314159265359 and its 32-bit CRC, then the
// end-of-stream magic 0x177245385090 and the 32-bit combined CRC, padded to a
// byte. Nothing aligns blocks to bytes, so every position here is a bit
// offset, counted from the most significant bit of the first byte.
//
// A block magic may also occur by chance inside block data (a false split);
// the decoder that uses these functions decodes each piece between two magics
// as a stream of its own and judges the split by the result.
#pragma once

#include <cstdint>

constexpr uint64_t Bzip2BlockMagic = 0x314159265359;
constexpr uint64_t Bzip2EndMagic = 0x177245385090;
constexpr uint32_t Bzip2MagicBits = 48;
constexpr uint32_t Bzip2HeaderBits = 32;  // "BZh" and the level digit
// A one-block stream adds the header, the end magic and its CRC, and a byte
// of padding to the piece's bits.
constexpr uint32_t Bzip2OneBlockOverhead = 4 + 6 + 4 + 1;

// Fewer bits than the magic, the block CRC and the fixed fields of a block
// header cannot be a block: a magic this close to the last is a false one.
constexpr uint64_t Bzip2MinBlockBits = 48 + 32 + 1 + 24 + 16;
// The longest a block of the level ('1'..'9') can be: its symbols (at most
// 100000 per level step, and the end of block) at the longest code libbz2
// accepts (20 bits), and the most its selectors, coding tables and header
// take. Encoders write far less (libbz2's own codes are at most 17 bits). A
// piece that passes this with no block in it is damaged.
inline uint64_t Bzip2MaxBlockBits(uint8_t level) { return (uint64_t(level - '0') * 100000 + 1) * 20 + 300000; }

enum class Bzip2Magic : uint8_t { None, Block, End };

// The level digit ('1'..'9') of a stream starting with these bytes, or 0 when
// they are not a bzip2 header (fewer than 4 bytes included).
uint8_t Bzip2Level(const uint8_t* data, uint32_t size);

// The first magic at a bit offset in [bitBegin, bitEnd - 48], in data (whose
// whole bytes hold bitEnd bits at least); its offset goes to *found.
Bzip2Magic Bzip2FindMagic(const uint8_t* data, uint64_t bitBegin, uint64_t bitEnd, uint64_t* found);
// The `count` bits (<= 64) at bit offset `bit`.
uint64_t Bzip2ReadBits(const uint8_t* data, uint64_t bit, uint32_t count);

// Builds the stream "BZh" + level, the bits [bitBegin, bitEnd) of data (one
// block from its magic on), the end magic and, as combined CRC, the block's
// own CRC, into out (at least (bitEnd - bitBegin) / 8 + Bzip2OneBlockOverhead
// bytes); returns its size in bytes.
uint32_t Bzip2OneBlockStream(uint8_t level, const uint8_t* data, uint64_t bitBegin, uint64_t bitEnd, uint8_t* out);

// The combined CRC after one more block.
inline uint32_t Bzip2CombineCrc(uint32_t combined, uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

// Copies a byte stream shifted left by `shift` bits (1..7): the bytes out
// hold the input's bits from bit `shift` of its first byte on. A stream that
// starts inside a byte is handed to libbz2 this way.
struct BitShifter {
  uint32_t shift;
  bool started;   // the first input byte has been seen
  uint8_t carry;  // the high bits of the next output byte
};
void BitShifterStart(BitShifter* shifter, uint32_t shift);
// Shifts size bytes into out (size bytes; the first call yields one byte
// fewer); returns the bytes written.
uint32_t BitShifterRun(BitShifter* shifter, const uint8_t* data, uint32_t size, uint8_t* out);
// The last input byte's remaining bits, padded with zeros, into out[0];
// returns 1, or 0 when nothing is left.
uint32_t BitShifterFlush(BitShifter* shifter, uint8_t* out);
