#include "extract/bzip2_recover.h"

#include <cstdlib>
#include <cstring>

#include "extract/bzip2_blocks.h"

namespace {

constexpr uint64_t None = ~uint64_t(0);
// A block's content is at most its symbols expanded by the first run-length
// stage: four equal bytes and a count (5 symbols) give up to 255 bytes.
constexpr uint32_t ContentPerSymbol = 51;
constexpr uint32_t FirstContentCapacity = 1 << 20;
// An encoder ends a block once it holds the level's 100000s of symbols less
// this many (room for the run it may be adding).
constexpr uint32_t FullBlockShortfall = 19;
constexpr uint32_t ZeroChunk = 16384;

struct CrcTable {
  uint32_t entry[256];
};

constexpr CrcTable MakeCrcTable() {
  CrcTable table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table.entry[byte] = crc;
  }
  return table;
}

constexpr CrcTable Crc = MakeCrcTable();
uint8_t zeros[ZeroChunk];  // never written: in .bss, not in the program file

uint64_t HeldEnd(const Bzip2Recovery* r) { return (r->heldBegin + r->heldSize) * 8; }
uint64_t Base(const Bzip2Recovery* r) { return r->heldBegin * 8; }

uint64_t BitsAt(const Bzip2Recovery* r, uint64_t bit, uint32_t count) {
  return Bzip2ReadBits(r->held, bit - Base(r), count);
}

// The first magic at or after `from` in what is held.
Bzip2Magic FindMagic(const Bzip2Recovery* r, uint64_t from, uint64_t* found) {
  uint64_t at = 0;
  Bzip2Magic magic = Bzip2FindMagic(r->held, from - Base(r), HeldEnd(r) - Base(r), &at);
  *found = at + Base(r);
  return magic;
}

enum class Judged : uint8_t { Sound, NotSound, NoMemory };

// Decodes [begin, end) as a stream of its own into r->content; sound when
// its content has the CRC its block states. *length gets the content's
// length (0 when it did not decode).
Judged JudgeBlock(Bzip2Recovery* r, Bzip2Memory* memory, uint64_t begin, uint64_t end, uint32_t* length) {
  *length = 0;
  if (end - begin < Bzip2MinBlockBits) return Judged::NotSound;
  uint8_t* input = static_cast<uint8_t*>(std::malloc(size_t((end - begin) / 8 + Bzip2OneBlockOverhead)));
  Bzip2Stream* stream = input != nullptr ? Bzip2Start(memory) : nullptr;
  if (stream == nullptr) {
    std::free(input);
    return Judged::NoMemory;
  }
  uint32_t left = Bzip2OneBlockStream(r->level, r->held, begin - Base(r), end - Base(r), input);
  const uint8_t* next = input;
  const uint32_t limit = uint32_t(r->level - '0') * 100000 * ContentPerSymbol + ZeroChunk;
  Judged judged = Judged::NotSound;
  uint32_t produced = 0;
  for (;;) {
    if (produced == r->contentCapacity) {
      if (r->contentCapacity >= limit) break;  // more than a block can hold
      uint32_t capacity = r->contentCapacity == 0 ? FirstContentCapacity : r->contentCapacity * 2;
      if (capacity > limit) capacity = limit;
      if (!GrowBuffer(&r->content, &r->contentCapacity, capacity)) {
        judged = Judged::NoMemory;
        break;
      }
    }
    uint32_t out = 0;
    Bzip2Result result = Bzip2Decompress(stream, &next, &left, r->content + produced, r->contentCapacity - produced, &out);
    produced += out;
    if (result == Bzip2Result::NoMemory) judged = Judged::NoMemory;
    if (result != Bzip2Result::Ok) break;
    if (left == 0 && produced < r->contentCapacity) break;  // the block goes on past the piece
  }
  Bzip2End(stream);
  std::free(input);
  if (judged == Judged::NoMemory) return judged;
  *length = produced;
  // The library checks the CRC too, but its failure cannot be told from one
  // in the bits after the block: the content is judged here.
  bool sound = produced > 0 && Bzip2BlockCrc(r->content, produced) == uint32_t(BitsAt(r, begin + 48, 32));
  return sound ? Judged::Sound : Judged::NotSound;
}

// The sound block just judged goes out, after the zeros of the damaged ones
// before it.
void WriteBlock(Bzip2Recovery* r, OutputFile* output, uint64_t begin, uint32_t length) {
  // A block followed by another is full: at least as long as the sound ones
  // around it, and a full block's symbols are one byte each in content
  // without runs of four or more.
  uint64_t place = uint64_t(r->level - '0') * 100000 - FullBlockShortfall;
  if (r->longestBlock > place) place = r->longestBlock;
  if (length > place) place = length;
  for (uint64_t left = place * r->pendingBlocks; left > 0;) {
    uint32_t chunk = left < ZeroChunk ? uint32_t(left) : ZeroChunk;
    OutputFileWrite(output, zeros, chunk);
    left -= chunk;
  }
  r->pendingBlocks = 0;
  OutputFileWrite(output, r->content, length);
  if (length > r->longestBlock) r->longestBlock = length;
  r->combinedCrc = Bzip2CombineCrc(r->combinedCrc, uint32_t(BitsAt(r, begin + 48, 32)));
  ++r->soundBlocks;
}

// The block at begin is no sound one: its place is kept, and the judging
// goes on from the next magic after it.
void StepOver(Bzip2Recovery* r) {
  r->damaged = true;
  ++r->damagedBlocks;
  ++r->pendingBlocks;
  r->begin = r->firstAfter;
  if (r->begin != None) r->scanBit = r->begin + 1;
  r->firstAfter = None;
}

// Judges what is held as far as it can; `final`: nothing more will come.
bool Run(Bzip2Recovery* r, Bzip2Memory* memory, OutputFile* output, bool final) {
  for (;;) {
    if (r->end != None) return true;
    const uint64_t heldEnd = HeldEnd(r);
    if (r->level == 0) {
      if (r->heldSize < 4 && !final) return true;
      r->level = Bzip2Level(r->held, r->heldSize);
      r->scanBit = Bzip2HeaderBits;
      if (r->level == 0) {  // a damaged header: level 9 decodes every block
        r->level = '9';
        r->damaged = true;
        r->scanBit = 0;
      }
    }
    uint64_t found = 0;
    if (r->begin == None) {
      // Looking for the first magic (or the next after damage).
      if (FindMagic(r, r->scanBit, &found) == Bzip2Magic::None) {
        if (heldEnd > r->scanBit + Bzip2MagicBits - 1) r->scanBit = heldEnd - (Bzip2MagicBits - 1);
        if (final) r->damaged = true;  // no end
        return true;
      }
      if (found != Bzip2HeaderBits) r->damaged = true;  // bits that were no block
      r->begin = found;
      r->scanBit = found + 1;
      continue;
    }
    if (heldEnd >= r->begin + Bzip2MagicBits && BitsAt(r, r->begin, Bzip2MagicBits) == Bzip2EndMagic) {
      if (heldEnd < r->begin + Bzip2MagicBits + 32) {
        if (final) r->damaged = true;  // the combined CRC is cut off
        if (final) r->end = heldEnd / 8;
        return true;
      }
      if (uint32_t(BitsAt(r, r->begin + Bzip2MagicBits, 32)) != r->combinedCrc) r->damaged = true;
      r->end = (r->begin + Bzip2MagicBits + 32 + 7) / 8;
      return true;
    }
    uint32_t length = 0;
    Judged judged = Judged::NotSound;
    if (FindMagic(r, r->scanBit, &found) != Bzip2Magic::None) {
      if (r->firstAfter == None) r->firstAfter = found;
      r->scanBit = found + 1;
      judged = JudgeBlock(r, memory, r->begin, found, &length);
    } else if (!final) {
      // More may come, unless the block at begin is already longer than any.
      if (heldEnd - r->begin <= Bzip2MaxBlockBits(r->level)) {
        if (heldEnd > r->scanBit + Bzip2MagicBits - 1) r->scanBit = heldEnd - (Bzip2MagicBits - 1);
        return true;
      }
      StepOver(r);
      continue;
    } else {
      // The last block, with no end after it: judged to the end of the data.
      found = heldEnd;
      r->scanBit = heldEnd;
      judged = JudgeBlock(r, memory, r->begin, heldEnd, &length);
      if (judged == Judged::Sound) r->damaged = true;  // the end is lost
    }
    if (judged == Judged::NoMemory) {
      r->noMemory = true;
      return false;
    }
    if (judged == Judged::Sound) {
      WriteBlock(r, output, r->begin, length);
      r->begin = found < heldEnd ? found : None;
      r->firstAfter = None;
      continue;
    }
    if (found == heldEnd || found - r->begin > Bzip2MaxBlockBits(r->level)) StepOver(r);
  }
}

}  // namespace

uint32_t Bzip2BlockCrc(const uint8_t* data, uint32_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < size; ++i) crc = (crc << 8) ^ Crc.entry[(crc >> 24) ^ data[i]];
  return ~crc;
}

void Bzip2RecoveryStart(Bzip2Recovery* recovery) {
  *recovery = Bzip2Recovery();
  recovery->begin = None;
  recovery->firstAfter = None;
  recovery->end = None;
}

bool Bzip2RecoveryFeed(Bzip2Recovery* recovery, Bzip2Memory* memory, OutputFile* output, const uint8_t* data,
                       uint32_t size) {
  Bzip2Recovery* r = recovery;
  if (r->end != None || r->noMemory) return !r->noMemory;
  // Only what the judging still needs is kept: from the block being judged,
  // or from where the next magic may start.
  if (r->level != 0) {
    uint64_t keep = (r->begin != None ? r->begin : r->scanBit) / 8;
    if (keep > r->heldBegin) {
      uint32_t drop = uint32_t(keep - r->heldBegin);
      std::memmove(r->held, r->held + drop, r->heldSize - drop);
      r->heldSize -= drop;
      r->heldBegin = keep;
    }
  }
  if (uint64_t(r->heldSize) + size > 0xFFFFFFFFu - 8 || !GrowBuffer(&r->held, &r->heldCapacity, r->heldSize + size + 8)) {
    r->noMemory = true;
    return false;
  }
  std::memcpy(r->held + r->heldSize, data, size);
  r->heldSize += size;
  // Bzip2FindMagic reads whole 8-byte windows: the bytes past the end are
  // zeros, never a magic's.
  std::memset(r->held + r->heldSize, 0, 8);
  return Run(r, memory, output, false);
}

bool Bzip2RecoveryEnd(Bzip2Recovery* recovery, Bzip2Memory* memory, OutputFile* output) {
  if (recovery->noMemory) return false;
  if (recovery->held == nullptr) {
    recovery->damaged = true;  // no data at all
    return true;
  }
  return Run(recovery, memory, output, true);
}

void Bzip2RecoveryFree(Bzip2Recovery* recovery) {
  std::free(recovery->held);
  std::free(recovery->content);
  recovery->held = nullptr;
  recovery->content = nullptr;
  recovery->heldSize = recovery->heldCapacity = 0;
  recovery->contentCapacity = 0;
}
