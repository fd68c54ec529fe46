#include "crypto/decrypt_stream.h"

#include <cstring>

#include "core/fatal_error.h"
#include "crypto/triple_des.h"
#include "crypto/wipe.h"
#include "extract/entry_parser.h"

DecryptStreamState Stream;

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";

// The cipher works on 8-byte blocks; the framing divides by the block size.
constexpr uint32_t TripleDesBlockSize = 8;

}  // namespace

void CheckBlockSize() {
  if (Package.cipher.BlockSize != TripleDesBlockSize) {
    FatalError("Unsupported cipher block size.", false);
  }
}

namespace DecryptStream {

void Prime() {
  Stream.firstChunk = true;
  Stream.fill = 0;
  std::memset(Stream.chainingRegister, 0, ChainingRegisterSize);
  std::memcpy(Stream.chainingRegister, Package.KeyId, 16);
  TripleDesEncryptBlock(Stream.chainingRegister, Stream.chainingRegister);
}

void Feed(const uint8_t* data, uint32_t count) {
  uint32_t space = ChunkSize - Stream.fill;
  // A full buffer is passed on only once a further byte exists, so the one
  // holding the padding is always left for Finish.
  while (count > space) {
    std::memcpy(Stream.buffer + Stream.fill, data, space);
    DecryptBlocks(Stream.buffer, Stream.buffer, ChunkSize / TripleDesBlockSize);
    if (Stream.firstChunk) {
      uint32_t prefix = Stream.buffer[0];
      if (prefix > MaxPrefix) FatalError(CorruptedData, false);
      Stream.firstChunk = false;
      ParseEntrySpan(Stream.buffer + prefix, ChunkSize - prefix);
    } else {
      ParseEntrySpan(Stream.buffer, ChunkSize);
    }
    data += space;
    count -= space;
    Stream.fill = 0;
    space = ChunkSize;
  }
  if (count > 0) std::memcpy(Stream.buffer + Stream.fill, data, count);
  Stream.fill += count;
}

void Finish() {
  uint32_t fill = Stream.fill;
  if (fill % TripleDesBlockSize != 0) FatalError(CorruptedData, false);
  if (fill > 0) {
    DecryptBlocks(Stream.buffer, Stream.buffer, fill / TripleDesBlockSize);
    uint32_t prefix = 0;
    if (Stream.firstChunk) {
      prefix = Stream.buffer[0];
      if (prefix > MaxPrefix || prefix >= fill) FatalError(CorruptedData, false);
    }
    uint32_t padding = Stream.buffer[fill - 1];
    if (padding > TripleDesBlockSize) FatalError(CorruptedData, false);
    fill -= padding;
    if (fill < prefix) FatalError(CorruptedData, false);
    if (fill > prefix) ParseEntrySpan(Stream.buffer + prefix, fill - prefix);
  }
  Stream.fill = 0;
  Stream.firstChunk = false;
  TripleDesWipe();
  WipeSecret(Stream.chainingRegister, ChainingRegisterSize);
  FinishEntryStream();
}

}  // namespace DecryptStream
