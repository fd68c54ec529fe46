// The Triple-DES timings shared by the native benchmark (bench/des_bench.cpp,
// beside OpenSSL) and the Windows one (bench/des_bench_win.cpp): each
// decrypts the same 16 KiB buffer in place, the size the decryption stream
// hands DecryptBlocks, and counts its bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "crypto/block_modes.h"
#include "crypto/des_bitsliced.h"
#include "crypto/triple_des.h"
#include "crypto/wipe.h"
#include "format/format.h"
#include "tests/support/test_data.h"

constexpr uint32_t DesBenchBufferSize = ChunkSize;

// DecryptBlocks in one mode (CipherMode* of format.h), on the path it picks
// for this processor.
inline void BenchDecryptBlocks(benchmark::State& state, uint32_t mode) {
  const std::vector<uint8_t> material = Noise(21, 1);
  const std::vector<uint8_t> keyId = Noise(KeyIdSize, 3);
  BlockModeContext modes;
  BlockModeStart(&modes, material.data(), 21, false, mode, keyId.data());
  std::vector<uint8_t> buffer = Noise(DesBenchBufferSize, 2);
  for (auto _ : state) {
    DecryptBlocks(&modes, buffer.data(), buffer.data(), DesBenchBufferSize / 8);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * DesBenchBufferSize);
  BlockModeWipe(&modes);
}

// The table method alone, two blocks a call (ECB-style).
inline void BenchRawTable(benchmark::State& state) {
  const std::vector<uint8_t> material = Noise(21, 1);
  TripleDesContext cipher;
  TripleDesSetKey(&cipher, material.data(), 21, false);
  std::vector<uint8_t> buffer = Noise(DesBenchBufferSize, 2);
  for (auto _ : state) {
    for (uint32_t at = 0; at + 16 <= DesBenchBufferSize; at += 16) {
      uint32_t w[4] = {LoadLe32(&buffer[at]), LoadLe32(&buffer[at + 4]), LoadLe32(&buffer[at + 8]),
                       LoadLe32(&buffer[at + 12])};
      TripleDesDecryptWordPair(&cipher, w);
      for (int i = 0; i < 4; ++i) StoreLe32(&buffer[at + 4 * i], w[i]);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * DesBenchBufferSize);
  TripleDesWipe(&cipher);
}

// One bitsliced path alone (ECB-style); skipped where the processor lacks it.
inline void BenchRawBitsliced(benchmark::State& state, DesPath path) {
  if (!DesPathAvailable(path)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  const std::vector<uint8_t> material = Noise(21, 1);
  BitslicedKeys keys;
  BitslicedSetKeys(&keys, material.data());
  std::vector<uint8_t> buffer = Noise(DesBenchBufferSize, 2);
  for (auto _ : state) {
    BitslicedTripleDes(path, &keys, false, false, buffer.data(), buffer.data(), DesBenchBufferSize / 8);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * DesBenchBufferSize);
  WipeSecret(&keys, sizeof keys);
}
