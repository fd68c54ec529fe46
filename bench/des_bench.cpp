// DecryptBlocks against OpenSSL's libcrypto on the same 16 KiB buffer, the
// size the decryption stream hands it: CBC, ECB, CFB (64-bit feedback) and
// OFB, Triple-DES EDE, decrypting in place. Compare the bytes_per_second
// counters of each Ours/OpenSsl pair.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "crypto/block_modes.h"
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

}  // namespace

BENCHMARK(Cbc_Ours);
BENCHMARK(Cbc_OpenSsl);
BENCHMARK(Ecb_Ours);
BENCHMARK(Ecb_OpenSsl);
BENCHMARK(Cfb_Ours);
BENCHMARK(Cfb_OpenSsl);
BENCHMARK(Ofb_Ours);
BENCHMARK(Ofb_OpenSsl);
