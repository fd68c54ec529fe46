// The decryption stream: the payload, fed in chunks, is gathered in one
// ChunkSize buffer, decrypted in place in the package's block mode and handed
// on in spans to the entry parser.
//
// Plaintext framing: the first byte p (0..MaxPrefix) counts a prefix of p
// bytes, itself included, that is dropped; the last byte N (0..8) counts
// padding that is dropped. A full buffer is decrypted only once another byte
// follows it, so the buffer holding the end is always left for the finish,
// and the spans do not depend on how the payload was cut into chunks.
// Every inconsistency is "Corrupted data file or wrong password.".
#pragma once

#include <cstdint>

#include "crypto/block_modes.h"
#include "extract/entry_parser.h"
#include "format/format.h"

struct DecryptStream {
  BlockModeContext modes;     // keys, mode and chaining register
  uint8_t buffer[ChunkSize];  // ciphertext waiting, decrypted in place
  uint32_t fill;              // bytes in buffer
  bool firstChunk;            // the next buffer passed on starts with the prefix
  EntryParser* parser;        // where the plaintext goes
};

// Rejects a block size the cipher cannot process: "Unsupported cipher block
// size.", before anything is asked or decrypted.
void CheckBlockSize(const PackageHeader& header);
// Checks the block size, keys the cipher from the material and primes the register from
// the header's KeyId. The plaintext will go to parser.
void DecryptStreamStart(DecryptStream* stream, const PackageHeader& header, const uint8_t* material,
                        uint32_t length, EntryParser* parser);
// Consumes all count bytes (0 allowed).
void DecryptStreamFeed(DecryptStream* stream, const uint8_t* data, uint32_t count);
// Decrypts the rest, checks prefix and padding, passes it on, wipes keys and
// register, then finishes the entry stream.
void DecryptStreamFinish(DecryptStream* stream);
// Wipes keys and register; the stream is idle.
void DecryptStreamReset(DecryptStream* stream);
