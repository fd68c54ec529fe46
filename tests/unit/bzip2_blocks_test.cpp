// The bzip2 block splitter and the decode pool, against libbz2's own
// decoder: every block found decodes on its own to its part of the content,
// magics are found at every bit offset, and pieces cut anywhere but at block
// boundaries do not pass as blocks.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <string>
#include <vector>

#include "extract/bzip2_adapter.h"
#include "extract/bzip2_blocks.h"
#include "platform/platform.h"
#include "tests/support/bzip2_stream.h"
#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"

namespace {

// libbz2 on a whole stream: true with the output when it ends exactly at
// the input's end.
bool DecodeWhole(const Bytes& stream, Bytes* out) {
  Bzip2Stream* bz = Bzip2Start();
  const uint8_t* input = stream.data();
  uint32_t left = uint32_t(stream.size());
  out->clear();
  uint8_t buffer[65536];
  Bzip2Result result;
  do {
    uint32_t produced = 0;
    result = Bzip2Decompress(bz, &input, &left, buffer, sizeof buffer, &produced);
    out->insert(out->end(), buffer, buffer + produced);
  } while (result == Bzip2Result::Ok && (left > 0 || out->size() % sizeof buffer == 0) && !out->empty());
  Bzip2End(bz);
  return result == Bzip2Result::StreamEnd && left == 0;
}

Bytes OneBlock(const Bytes& stream, uint64_t begin, uint64_t end) {
  Bytes out((end - begin) / 8 + Bzip2OneBlockOverhead);
  out.resize(Bzip2OneBlockStream(stream[3], stream.data(), begin, end, out.data()));
  return out;
}

TEST(Bzip2BlocksTest, EveryBlockDecodesOnItsOwnToItsPartOfTheContent) {
  const struct {
    const char* name;
    Bytes content;
    int level;
    size_t blocks;
  } cases[] = {
      {"one block", Words(50000, 1), 9, 1},
      {"many blocks", Words(450000, 2), 1, 5},
      {"incompressible", Noise(250000, 3), 1, 3},
      {"empty", Bytes(), 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = Bzip2Compress(c.content, c.level);
    ASSERT_EQ(Bzip2Level(stream.data(), uint32_t(stream.size())), '0' + c.level);
    Bzip2Blocks blocks = FindBzip2Blocks(stream);
    ASSERT_EQ(blocks.starts.size(), c.blocks);
    EXPECT_EQ((blocks.end + 80 + 7) / 8, stream.size());  // the end magic, its CRC, padding
    Bytes joined;
    uint32_t combined = 0;
    for (size_t i = 0; i < blocks.starts.size(); ++i) {
      uint64_t end = i + 1 < blocks.starts.size() ? blocks.starts[i + 1] : blocks.end;
      Bytes part;
      ASSERT_TRUE(DecodeWhole(OneBlock(stream, blocks.starts[i], end), &part)) << "block " << i;
      joined.insert(joined.end(), part.begin(), part.end());
      combined = Bzip2CombineCrc(combined, uint32_t(Bzip2ReadBits(stream.data(), blocks.starts[i] + 48, 32)));
    }
    EXPECT_EQ(joined, c.content);
    EXPECT_EQ(combined, uint32_t(Bzip2ReadBits(stream.data(), blocks.end + 48, 32)));
  }
}

// Writes the low `count` bits of value at bit offset `bit`.
void PutBits(Bytes* data, uint64_t bit, uint64_t value, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t mask = uint8_t(0x80 >> ((bit + i) & 7));
    if ((value >> (count - 1 - i)) & 1) {
      (*data)[(bit + i) / 8] |= mask;
    } else {
      (*data)[(bit + i) / 8] &= uint8_t(~mask);
    }
  }
}

TEST(Bzip2BlocksTest, MagicsAreFoundAtEveryBitOffset) {
  for (Bzip2Magic kind : {Bzip2Magic::Block, Bzip2Magic::End}) {
    uint64_t value = kind == Bzip2Magic::Block ? Bzip2BlockMagic : Bzip2EndMagic;
    for (uint64_t offset = 0; offset < 80; ++offset) {
      SCOPED_TRACE(offset);
      Bytes data = Noise(24, uint32_t(offset));
      PutBits(&data, offset, value, 48);
      uint64_t found = 0;
      ASSERT_EQ(Bzip2FindMagic(data.data(), 0, data.size() * 8, &found), kind);
      EXPECT_EQ(found, offset);
      EXPECT_EQ(Bzip2ReadBits(data.data(), offset, 48), value);
      // Not found once the search starts past it, nor when cut short by a bit.
      EXPECT_EQ(Bzip2FindMagic(data.data(), offset + 1, data.size() * 8, &found), Bzip2Magic::None);
      EXPECT_EQ(Bzip2FindMagic(data.data(), 0, offset + 47, &found), Bzip2Magic::None);
      EXPECT_EQ(Bzip2FindMagic(data.data(), 0, offset + 48, &found), kind);
    }
  }
}

// A false magic splits a block where it is not one: neither part, nor two
// blocks together, passes as one block, so the writer falls back.
TEST(Bzip2BlocksTest, PiecesThatAreNotOneBlockDoNotDecode) {
  Bytes stream = Bzip2Compress(Words(450000, 4), 1);
  Bzip2Blocks blocks = FindBzip2Blocks(stream);
  ASSERT_GE(blocks.starts.size(), 4u);
  uint64_t a = blocks.starts[1], b = blocks.starts[2], c = blocks.starts[3];
  const struct {
    const char* name;
    uint64_t begin, end;
  } cases[] = {
      {"cut inside the block", a, a + (b - a) / 2},
      {"one bit short", a, b - 1},
      {"one bit long", a, b + 1},
      {"two blocks", a, c},
      {"the back half of a block", a + (b - a) / 2, b},
  };
  Bytes out;
  EXPECT_TRUE(DecodeWhole(OneBlock(stream, a, b), &out));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(DecodeWhole(OneBlock(stream, k.begin, k.end), &out));
  }
}

TEST(Bzip2BlocksTest, TheShifterMovesBitsToAByteBoundary) {
  Bytes data = Noise(100, 5);
  for (uint32_t shift = 0; shift < 8; ++shift) {
    BitShifter shifter;
    BitShifterStart(&shifter, shift);
    Bytes out(data.size() + 1);
    uint32_t n = BitShifterRun(&shifter, data.data(), 37, out.data());
    n += BitShifterRun(&shifter, data.data() + 37, uint32_t(data.size() - 37), out.data() + n);
    n += BitShifterFlush(&shifter, out.data() + n);
    ASSERT_EQ(n, data.size());
    for (uint64_t bit = 0; bit + shift < data.size() * 8; bit += 8) {
      uint32_t count = bit + shift + 8 <= data.size() * 8 ? 8 : uint32_t(data.size() * 8 - bit - shift);
      uint64_t expected = Bzip2ReadBits(data.data(), bit + shift, count) << (8 - count);
      ASSERT_EQ(out[bit / 8], expected) << "shift " << shift << " byte " << bit / 8;
    }
  }
}

}  // namespace
