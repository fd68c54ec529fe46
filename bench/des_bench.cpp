// DecryptBlocks against OpenSSL's libcrypto on the same 16 KiB buffer, the
// size the decryption stream hands it: CBC, ECB, CFB (64-bit feedback) and
// OFB, Triple-DES EDE, decrypting in place. Compare the bytes_per_second
// counters of each Ours/OpenSsl pair. Raw_* run multi-block decryption
// (ECB-style, in place) on each way of running the cipher: the table method
// and the bitsliced paths this processor has.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "crypto/block_modes.h"
#include "crypto/des_bitsliced.h"
#include "crypto/triple_des.h"
#include "format/format.h"
#include "tests/support/test_data.h"

namespace {

constexpr uint32_t BufferSize = ChunkSize;

void BenchOurs(benchmark::State& state, uint32_t mode) {
  const std::vector<uint8_t> material = Noise(21, 1);
  const std::vector<uint8_t> keyId = Noise(KeyIdSize, 3);
  BlockModeContext modes;
  BlockModeStart(&modes, material.data(), 21, false, mode, keyId.data());
  std::vector<uint8_t> buffer = Noise(BufferSize, 2);
  for (auto _ : state) {
    DecryptBlocks(&modes, buffer.data(), buffer.data(), BufferSize / 8);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
  BlockModeWipe(&modes);
}

void BenchOpenSsl(benchmark::State& state, const EVP_CIPHER* cipher) {
  const std::vector<uint8_t> key = Noise(24, 1);
  const std::vector<uint8_t> iv = Noise(8, 3);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr || EVP_DecryptInit_ex(context, cipher, nullptr, key.data(), iv.data()) != 1 ||
      EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
    state.SkipWithError("cipher not available");
    EVP_CIPHER_CTX_free(context);
    return;
  }
  std::vector<uint8_t> buffer = Noise(BufferSize, 2);
  for (auto _ : state) {
    int produced = 0;
    if (EVP_DecryptUpdate(context, buffer.data(), &produced, buffer.data(), int(BufferSize)) != 1 ||
        produced != int(BufferSize)) {
      state.SkipWithError("EVP_DecryptUpdate failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
  EVP_CIPHER_CTX_free(context);
}

void Cbc_Ours(benchmark::State& state) { BenchOurs(state, CipherModeCbc); }
void Cbc_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_cbc()); }
void Ecb_Ours(benchmark::State& state) { BenchOurs(state, CipherModeEcb); }
void Ecb_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_ecb()); }
void Cfb_Ours(benchmark::State& state) { BenchOurs(state, CipherModeCfb); }
void Cfb_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_cfb64()); }
void Ofb_Ours(benchmark::State& state) { BenchOurs(state, CipherModeOfb); }
void Ofb_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_ofb()); }

void RawTable(benchmark::State& state) {
  const std::vector<uint8_t> material = Noise(21, 1);
  TripleDesContext cipher;
  TripleDesSetKey(&cipher, material.data(), 21, false);
  std::vector<uint8_t> buffer = Noise(BufferSize, 2);
  for (auto _ : state) {
    for (uint32_t at = 0; at + 16 <= BufferSize; at += 16) {
      uint32_t w[4] = {LoadLe32(&buffer[at]), LoadLe32(&buffer[at + 4]), LoadLe32(&buffer[at + 8]),
                       LoadLe32(&buffer[at + 12])};
      TripleDesDecryptWordPair(&cipher, w);
      for (int i = 0; i < 4; ++i) StoreLe32(&buffer[at + 4 * i], w[i]);
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
  TripleDesWipe(&cipher);
}

void RawBitsliced(benchmark::State& state, DesPath path) {
  if (!DesPathAvailable(path)) {
    state.SkipWithError("path not available on this processor");
    return;
  }
  const std::vector<uint8_t> material = Noise(21, 1);
  BitslicedKeys keys;
  BitslicedSetKeys(&keys, material.data());
  std::vector<uint8_t> buffer = Noise(BufferSize, 2);
  for (auto _ : state) {
    BitslicedTripleDes(path, &keys, false, false, buffer.data(), buffer.data(), BufferSize / 8);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * BufferSize);
}

void Raw_Table(benchmark::State& state) { RawTable(state); }
void Raw_Sse2(benchmark::State& state) { RawBitsliced(state, DesPath::Sse2); }
void Raw_Avx2(benchmark::State& state) { RawBitsliced(state, DesPath::Avx2); }
void Raw_Avx512(benchmark::State& state) { RawBitsliced(state, DesPath::Avx512); }

}  // namespace

BENCHMARK(Cbc_Ours);
BENCHMARK(Cbc_OpenSsl);
BENCHMARK(Ecb_Ours);
BENCHMARK(Ecb_OpenSsl);
BENCHMARK(Cfb_Ours);
BENCHMARK(Cfb_OpenSsl);
BENCHMARK(Ofb_Ours);
BENCHMARK(Ofb_OpenSsl);
BENCHMARK(Raw_Table);
BENCHMARK(Raw_Sse2);
BENCHMARK(Raw_Avx2);
BENCHMARK(Raw_Avx512);
