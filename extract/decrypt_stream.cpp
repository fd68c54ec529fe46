#include "extract/decrypt_stream.h"

#include <cstring>

#include "crypto/wipe.h"
#include "run/fatal_error.h"

namespace {

DecryptBatch* BatchAt(DecryptStream* stream, uint32_t i) {
  return &stream->batches[(stream->oldest + i) % DecryptBatches];
}

void DecryptOnWorker(void* context) {
  DecryptBatch* batch = static_cast<DecryptBatch*>(context);
  DecryptBlocksWith(batch->modes, batch->reg, batch->data, batch->data, batch->whole / TripleDesBlockSize);
}

// Decrypts the batch's first `whole` bytes: on a worker, from the register
// as it stands, which moves on to after the batch; or here, in order.
void Decrypt(DecryptStream* stream, DecryptBatch* batch, uint32_t whole) {
  batch->whole = whole;
  batch->state = BatchState::Decrypting;
  if (!stream->ahead) {
    DecryptBlocks(&stream->modes, batch->data, batch->data, whole / TripleDesBlockSize);
    batch->state = BatchState::Ready;
    return;
  }
  std::memcpy(batch->reg, stream->modes.chainingRegister, TripleDesBlockSize);
  if (whole > 0) RegisterAfter(&stream->modes, batch->data + whole - TripleDesBlockSize, stream->modes.chainingRegister);
  batch->modes = &stream->modes;
  batch->work.run = DecryptOnWorker;
  batch->work.context = batch;
  WorkPoolSubmit(&batch->work);
}

}  // namespace

void DecryptStreamReset(DecryptStream* stream) {
  for (DecryptBatch& batch : stream->batches) {
    if (batch.state == BatchState::Decrypting && stream->ahead) WorkPoolWait(&batch.work);
    WipeSecret(batch.data, batch.size);  // what it held
    batch.state = BatchState::Free;
    batch.size = 0;
  }
  BlockModeWipe(&stream->modes);
  stream->oldest = 0;
  stream->count = 0;
  stream->ahead = false;
  stream->firstBuffer = true;
  stream->finished = false;
  stream->brokenEnd = false;
  stream->salvage = false;
}

bool PayloadStartsSoundly(const PackageHeader& header, const uint8_t* material, uint32_t length,
                          const PayloadHead& head) {
  const uint32_t size = head.size < PayloadHeadSize ? head.size : PayloadHeadSize;
  const bool more = head.more;
  uint32_t whole = size / TripleDesBlockSize * TripleDesBlockSize;
  if (whole == 0) return true;
  // A context of its own: the stream's is not started yet. In place, as a
  // mode that is no cipher leaves the bytes as they are.
  BlockModeContext modes;
  uint8_t plain[PayloadHeadSize];
  std::memcpy(plain, head.bytes, whole);
  BlockModeStart(&modes, material, length, header.cipher.EeeFlag == EeeFlagEee, header.cipher.CipherMode,
                 header.KeyId);
  DecryptBlocks(&modes, plain, plain, whole / TripleDesBlockSize);
  BlockModeWipe(&modes);
  uint32_t prefix = plain[0];
  uint32_t end = whole;  // the entry stream's bytes are plain[prefix, end)
  bool sound = prefix <= MaxPrefix;
  if (sound && !more && whole == size) {
    // The whole payload: its padding counts too, as the stream takes it.
    uint32_t padding = plain[whole - 1];
    sound = prefix < whole && padding <= TripleDesBlockSize && whole - padding >= prefix;
    if (sound) end = whole - padding;
  }
  if (sound && (more || end - prefix >= EntryTagSize)) {
    uint32_t tag = prefix + EntryTagSize <= end ? LoadLe32(plain + prefix) : 0;
    sound = tag == EntryTagFile || tag == EntryTagDir;
  }
  WipeSecret(plain, sizeof plain);
  return sound;
}

void CheckBlockSize(const PackageHeader& header) {
  if (header.cipher.BlockSize != TripleDesBlockSize) FatalError(MessageUnsupportedBlockSize, false);
}

void DecryptStreamStart(DecryptStream* stream, const PackageHeader& header, const uint8_t* material,
                        uint32_t length, bool salvage) {
  CheckBlockSize(header);
  DecryptStreamReset(stream);
  stream->salvage = salvage;
  BlockModeStart(&stream->modes, material, length, header.cipher.EeeFlag == EeeFlagEee, header.cipher.CipherMode,
                 header.KeyId);
  uint32_t mode = header.cipher.CipherMode;
  stream->ahead = WorkPoolWorkers() > 0 &&
                  (mode == CipherModeEcb || mode == CipherModeCbc || mode == CipherModeCfb);
}

uint32_t DecryptStreamFeed(DecryptStream* stream, const uint8_t* data, uint32_t count) {
  uint32_t consumed = 0;
  while (consumed < count) {
    DecryptBatch* filling = stream->count > 0 ? BatchAt(stream, stream->count - 1) : nullptr;
    if (filling != nullptr && filling->state != BatchState::Filling) filling = nullptr;
    // A full batch goes once a further byte exists: the one holding the
    // padding is always left for the finish.
    if (filling != nullptr && filling->size == DecryptBatchSize) {
      Decrypt(stream, filling, DecryptBatchSize);
      filling = nullptr;
    }
    if (filling == nullptr) {
      if (stream->count == DecryptBatches) break;  // every batch waits to be taken
      filling = BatchAt(stream, stream->count++);
      filling->state = BatchState::Filling;
      filling->size = 0;
    }
    uint32_t n = DecryptBatchSize - filling->size;
    if (n > count - consumed) n = count - consumed;
    std::memcpy(filling->data + filling->size, data + consumed, n);
    filling->size += n;
    consumed += n;
  }
  return consumed;
}

void DecryptStreamFinish(DecryptStream* stream) {
  stream->finished = true;
  DecryptBatch* last = stream->count > 0 ? BatchAt(stream, stream->count - 1) : nullptr;
  if (last == nullptr || last->state != BatchState::Filling) return;
  // A payload that is no whole number of blocks: the buffers before its last
  // one are whole and go on; the last is corrupted.
  uint32_t whole = last->size;
  if (whole % TripleDesBlockSize != 0) {
    whole = stream->salvage ? whole / TripleDesBlockSize * TripleDesBlockSize : (whole - 1) / ChunkSize * ChunkSize;
  }
  Decrypt(stream, last, whole);
}

void DecryptStreamStop(DecryptStream* stream) {
  DecryptBatch* last = stream->count > 0 ? BatchAt(stream, stream->count - 1) : nullptr;
  if (last == nullptr || last->state != BatchState::Filling) return;
  uint32_t whole = last->size == 0 ? 0 : (last->size - 1) / ChunkSize * ChunkSize;
  if (whole == 0) {
    last->state = BatchState::Free;
    --stream->count;
    return;
  }
  last->size = whole;  // the rest is dropped
  Decrypt(stream, last, whole);
}

SpanStatus DecryptStreamTake(DecryptStream* stream, bool wait, const uint8_t** span, uint32_t* size) {
  if (stream->count == 0) return stream->brokenEnd ? SpanStatus::Corrupted : SpanStatus::None;
  DecryptBatch* batch = BatchAt(stream, 0);
  if (batch->state == BatchState::Filling) return SpanStatus::None;
  if (batch->state == BatchState::Decrypting) {
    if (!WorkPoolDone(&batch->work)) {
      if (!wait) return SpanStatus::None;
      WorkPoolWait(&batch->work);
    }
    batch->state = BatchState::Ready;
  }
  bool last = stream->finished && stream->count == 1;
  uint32_t end = batch->whole;
  // A last buffer that is no whole number of blocks: what comes before it
  // goes on, then the failure (salvage: its whole blocks, and no failure).
  if (last && end < batch->size && !stream->salvage) {
    stream->brokenEnd = true;
    last = false;
  }
  uint32_t prefix = 0;
  if (stream->firstBuffer && end > 0) {
    prefix = batch->data[0];
    if (prefix > MaxPrefix || (last && prefix >= end)) {
      if (!stream->salvage) return SpanStatus::Corrupted;
      prefix = 0;
    }
    stream->firstBuffer = false;
  }
  if (last && end > 0) {
    uint32_t padding = batch->data[end - 1];
    if (padding > TripleDesBlockSize || end - padding < prefix) {
      if (!stream->salvage) return SpanStatus::Corrupted;
      padding = 0;
    }
    end -= padding;
  }
  batch->state = BatchState::Free;
  stream->oldest = (stream->oldest + 1) % DecryptBatches;
  --stream->count;
  if (end == 0) return DecryptStreamTake(stream, wait, span, size);
  *span = batch->data + prefix;
  *size = end - prefix;
  return SpanStatus::Ready;
}
