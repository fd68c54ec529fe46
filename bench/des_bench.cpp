// DecryptBlocks against OpenSSL's libcrypto on the same 16 KiB buffer, the
// size the decryption stream hands it: CBC, ECB, CFB (64-bit feedback) and
// OFB, Triple-DES EDE, decrypting in place. Compare the bytes_per_second
// counters of each Ours/OpenSsl pair. Raw_* run multi-block decryption
// (ECB-style, in place) on each way of running the cipher: the table method
// and the bitsliced paths this processor has. The timings of our code are
// those of bench/des_cases.h, which the Windows benchmark runs too.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "bench/des_cases.h"

namespace {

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
  std::vector<uint8_t> buffer = Noise(DesBenchBufferSize, 2);
  for (auto _ : state) {
    int produced = 0;
    if (EVP_DecryptUpdate(context, buffer.data(), &produced, buffer.data(), int(DesBenchBufferSize)) != 1 ||
        produced != int(DesBenchBufferSize)) {
      state.SkipWithError("EVP_DecryptUpdate failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * DesBenchBufferSize);
  EVP_CIPHER_CTX_free(context);
}

void Cbc_Ours(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeCbc); }
void Cbc_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_cbc()); }
void Ecb_Ours(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeEcb); }
void Ecb_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_ecb()); }
void Cfb_Ours(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeCfb); }
void Cfb_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_cfb64()); }
void Ofb_Ours(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeOfb); }
void Ofb_OpenSsl(benchmark::State& state) { BenchOpenSsl(state, EVP_des_ede3_ofb()); }

void Raw_Table(benchmark::State& state) { BenchRawTable(state); }
void Raw_Sse2(benchmark::State& state) { BenchRawBitsliced(state, DesPath::Sse2); }
void Raw_Avx2(benchmark::State& state) { BenchRawBitsliced(state, DesPath::Avx2); }
void Raw_Avx512(benchmark::State& state) { BenchRawBitsliced(state, DesPath::Avx512); }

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
