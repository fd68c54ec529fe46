#include "extract/decrypt_stream.h"

#include <cstring>

#include "run/fatal_error.h"
#include "crypto/wipe.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";

}  // namespace

void DecryptStreamReset(DecryptStream* stream) {
  BlockModeWipe(&stream->modes);
  WipeSecret(stream->buffer, sizeof stream->buffer);
  stream->fill = 0;
  stream->firstChunk = true;
  stream->parser = nullptr;
}

void CheckBlockSize(const PackageHeader& header) {
  if (header.cipher.BlockSize != TripleDesBlockSize) FatalError("Unsupported cipher block size.", false);
}

void DecryptStreamStart(DecryptStream* stream, const PackageHeader& header, const uint8_t* material,
                        uint32_t length, EntryParser* parser) {
  CheckBlockSize(header);
  DecryptStreamReset(stream);
  stream->parser = parser;
  BlockModeStart(&stream->modes, material, length, header.cipher.EeeFlag == EeeFlagEee, header.cipher.CipherMode,
                 header.KeyId);
}

void DecryptStreamFeed(DecryptStream* stream, const uint8_t* data, uint32_t count) {
  uint32_t space = ChunkSize - stream->fill;
  // A full buffer is passed on only once a further byte exists, so the one
  // holding the padding is always left for the finish.
  while (count > space) {
    std::memcpy(stream->buffer + stream->fill, data, space);
    DecryptBlocks(&stream->modes, stream->buffer, stream->buffer, ChunkSize / TripleDesBlockSize);
    uint32_t prefix = 0;
    if (stream->firstChunk) {
      prefix = stream->buffer[0];
      if (prefix > MaxPrefix) FatalError(CorruptedData, false);
      stream->firstChunk = false;
    }
    ParseEntrySpan(stream->parser, stream->buffer + prefix, ChunkSize - prefix);
    data += space;
    count -= space;
    stream->fill = 0;
    space = ChunkSize;
  }
  if (count > 0) std::memcpy(stream->buffer + stream->fill, data, count);
  stream->fill += count;
}

void DecryptStreamFinish(DecryptStream* stream) {
  uint32_t fill = stream->fill;
  if (fill % TripleDesBlockSize != 0) FatalError(CorruptedData, false);
  if (fill > 0) {
    DecryptBlocks(&stream->modes, stream->buffer, stream->buffer, fill / TripleDesBlockSize);
    uint32_t prefix = 0;
    if (stream->firstChunk) {
      prefix = stream->buffer[0];
      if (prefix > MaxPrefix || prefix >= fill) FatalError(CorruptedData, false);
    }
    uint32_t padding = stream->buffer[fill - 1];
    if (padding > TripleDesBlockSize) FatalError(CorruptedData, false);
    fill -= padding;
    if (fill < prefix) FatalError(CorruptedData, false);
    if (fill > prefix) ParseEntrySpan(stream->parser, stream->buffer + prefix, fill - prefix);
  }
  EntryParser* parser = stream->parser;
  DecryptStreamReset(stream);
  FinishEntryStream(parser);
}
