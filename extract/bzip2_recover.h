// The sound blocks of a damaged bzip2 stream, for a file kept in part.
//
// Each block of a stream (extract/bzip2_blocks.h) starts with a magic and
// carries the CRC of its own content, so a block can be judged alone: the
// piece from its magic to the next one is decoded as a stream of its own,
// and its content is sound when its CRC is the one the block states. What is
// not a sound block (damaged bits, a block cut short) is stepped over up to
// the next magic that starts one.
//
// The content goes out in stream order with each damaged block's place left
// as zeros, so the sound blocks keep their offsets as far as they can be
// known. What a damaged block held cannot be known (what it decodes to, if
// anything, is not its content), but a block followed by another is full:
// an encoder fills every block of a stream but the last to the same number
// of symbols, which is the level's 100000s less 19 bytes of content without
// runs of four or more of one byte. So its place is that, or the longest
// sound block before it or the one right after it where those are longer.
// Zeros are written only before a sound block: a damaged end is left off.
//
// A stream whose header is damaged is decoded as level 9, which takes blocks
// of every level. Serial, on the calling thread, with the memory it is given.
#pragma once

#include <cstdint>

#include "extract/bzip2_adapter.h"
#include "extract/output_file.h"

struct Bzip2Recovery {
  uint8_t level;           // '1'..'9' once the header is in
  uint8_t* held;           // the stream's bytes [heldBegin, heldBegin + heldSize)
  uint32_t heldSize;
  uint32_t heldCapacity;
  uint64_t heldBegin;
  uint64_t begin;          // the magic of the block being judged; ~0 before the first
  uint64_t scanBit;        // the next offset a magic may start at
  uint64_t firstAfter;     // the first magic after begin; ~0 until one is found
  uint32_t pendingBlocks;  // damaged blocks whose places go out before the next sound one
  uint32_t longestBlock;   // the longest sound block's content
  uint32_t combinedCrc;    // of the sound blocks
  uint64_t end;            // the bytes of the stream once its end and combined CRC are in; ~0 until then
  uint32_t soundBlocks;
  uint32_t damagedBlocks;
  bool damaged;            // something of the stream was not a sound block, or its end did not check
  bool noMemory;
  uint8_t* content;        // one block's content as it is judged
  uint32_t contentCapacity;
};

void Bzip2RecoveryStart(Bzip2Recovery* recovery);
// Takes size bytes of the stream (all of them) and writes the content of the
// sound blocks judged so far. False when there was no memory for a decode.
bool Bzip2RecoveryFeed(Bzip2Recovery* recovery, Bzip2Memory* memory, OutputFile* output, const uint8_t* data,
                       uint32_t size);
// The data has all come: the rest is judged and written.
bool Bzip2RecoveryEnd(Bzip2Recovery* recovery, Bzip2Memory* memory, OutputFile* output);
// Frees what it holds (also after Bzip2RecoveryEnd).
void Bzip2RecoveryFree(Bzip2Recovery* recovery);

// The CRC bzip2 gives a block's content (CRC-32, most significant bit first,
// polynomial 0x04C11DB7).
uint32_t Bzip2BlockCrc(const uint8_t* data, uint32_t size);
