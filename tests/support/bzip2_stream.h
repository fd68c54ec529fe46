// Where a bzip2 stream's blocks start, for tests that damage or cut a
// stream at a block.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/bzip2_blocks.h"

struct Bzip2Blocks {
  std::vector<uint64_t> starts;  // bit offsets of the block magics
  uint64_t end = 0;              // of the end magic; 0 when there is none
};

inline Bzip2Blocks FindBzip2Blocks(const std::vector<uint8_t>& stream) {
  Bzip2Blocks blocks;
  uint64_t bit = Bzip2HeaderBits;
  uint64_t found = 0;
  Bzip2Magic magic;
  while ((magic = Bzip2FindMagic(stream.data(), bit, stream.size() * 8, &found)) == Bzip2Magic::Block) {
    blocks.starts.push_back(found);
    bit = found + 1;
  }
  if (magic == Bzip2Magic::End) blocks.end = found;
  return blocks;
}
