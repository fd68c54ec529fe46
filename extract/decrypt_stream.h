// The decryption stream: the payload, fed in chunks of any size, is gathered
// into buffers, decrypted in the package's block mode and handed back to the
// caller as plaintext spans, in order.
//
// Plaintext framing: the first byte p (0..MaxPrefix) counts a prefix of p
// bytes, itself included, that is dropped; the last byte N (0..8) counts
// padding that is dropped. A full decryption buffer (ChunkSize bytes) is
// decrypted only once another byte follows it, so the buffer holding the end
// is always left for the finish, and the spans do not depend on how the
// payload was cut into chunks. Every inconsistency is "Corrupted data file or
// wrong password.".
//
// With workers (extract/work_pool.h), ECB, CBC and CFB buffers are decrypted
// ahead on them, in batches, while the caller parses what came before: a
// buffer's plaintext depends only on its own ciphertext and the ciphertext
// block before it. OFB, whose keystream runs through every block, is
// decrypted here, in order.
#pragma once

#include <cstdint>

#include "crypto/block_modes.h"
#include "extract/work_pool.h"
#include "format/format.h"

// Buffers go to the workers a few at a time, and a few batches are in
// flight: enough to keep every worker busy while one batch is parsed.
constexpr uint32_t DecryptBatchSize = 16 * ChunkSize;
constexpr uint32_t DecryptBatches = 8;

enum class BatchState : uint8_t { Free, Filling, Decrypting, Ready };

struct DecryptBatch {
  WorkJob work;
  const BlockModeContext* modes;
  BatchState state;
  uint32_t size;                     // bytes in data
  uint32_t whole;                    // bytes decrypted: all, or up to a last buffer that is no whole number of blocks
  uint8_t reg[TripleDesBlockSize];   // the chaining register before its first block (on a worker)
  uint8_t data[DecryptBatchSize];    // ciphertext, decrypted in place
};

struct DecryptStream {
  BlockModeContext modes;  // keys, mode and chaining register
  DecryptBatch batches[DecryptBatches];  // batches[(oldest + i) % DecryptBatches], i < count
  uint32_t oldest;
  uint32_t count;
  bool ahead;        // batches are decrypted on the workers
  bool firstBuffer;  // the next span handed on starts with the prefix
  bool finished;     // the payload is all in: the newest batch holds its end
  bool brokenEnd;    // its last buffer is no whole number of blocks
  bool salvage;      // framing that does not hold is passed over, not the end
};

// The payload's first bytes that tell whether a key opens it: the longest
// prefix and an entry tag, in whole blocks.
constexpr uint32_t PayloadHeadSize = 40;
static_assert(PayloadHeadSize >= MaxPrefix + EntryTagSize && PayloadHeadSize % 8 == 0, "the head's blocks");
struct PayloadHead {
  uint8_t bytes[PayloadHeadSize];
  uint32_t size;  // the payload's first bytes, at most PayloadHeadSize
  bool more;      // the payload goes on after them
};
// Whether the key material opens the payload, judged on its first bytes
// alone, before the payload pass: a sound payload's first plaintext holds a
// prefix byte of at most MaxPrefix and, after the prefix, the tag of a file
// or a directory. A payload that ends within the head is judged whole (its
// prefix, its padding, and a tag if anything lies between them). A head too
// short for a block is not judged (true): the stream tells.
bool PayloadStartsSoundly(const PackageHeader& header, const uint8_t* material, uint32_t length,
                          const PayloadHead& head);

// Rejects a block size the cipher cannot process: "Unsupported cipher block
// size.", before anything is asked or decrypted.
void CheckBlockSize(const PackageHeader& header);
// Keys the cipher from the material and primes the register from the
// header's KeyId; decrypts ahead when there are workers and the mode allows.
// With salvage, a prefix or padding byte out of range counts as none, and a
// payload that is no whole number of blocks (a package cut short) gives its
// whole blocks, to the last: the entry parser makes what it can of them.
void DecryptStreamStart(DecryptStream* stream, const PackageHeader& header, const uint8_t* material,
                        uint32_t length, bool salvage = false);
// Consumes up to count bytes and returns how many: fewer when every batch is
// waiting to be taken.
uint32_t DecryptStreamFeed(DecryptStream* stream, const uint8_t* data, uint32_t count);
// The payload is all in: the last buffer is decrypted (its framing judged
// when it is taken).
void DecryptStreamFinish(DecryptStream* stream);
// The pass stops early (a Cancel, a read that failed): every buffer a
// further byte followed is decrypted, as it would have been as the bytes
// came, and the rest dropped; the spans are then taken as usual.
void DecryptStreamStop(DecryptStream* stream);

enum class SpanStatus : uint8_t {
  Ready,      // *span and *size hold the next plaintext
  None,       // nothing ready (without waiting), or nothing more
  Corrupted,  // the framing is wrong: the run ends
};
// The next plaintext span, in order; with `wait`, waits for a batch still
// being decrypted. The span stays valid until the next call.
SpanStatus DecryptStreamTake(DecryptStream* stream, bool wait, const uint8_t** span, uint32_t* size);
// Waits for batches in flight, wipes keys, register and buffers; the stream
// is idle.
void DecryptStreamReset(DecryptStream* stream);
