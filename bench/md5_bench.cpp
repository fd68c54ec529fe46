// MD5 throughput as the integrity check uses it: one long message fed in
// 16384-byte pieces. Ours and OpenSSL's over the same pieces, in one run.
#include "crypto/md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "tests/support/test_data.h"

namespace {

constexpr uint32_t kPieceSize = 16384;

std::vector<uint8_t> PieceOfData() { return Noise(kPieceSize, 12345); }

void BM_Md5Update16K_Ours(benchmark::State& state) {
  const std::vector<uint8_t> piece = PieceOfData();
  Md5Context context;
  Md5Init(&context);
  for (auto _ : state) {
    Md5Update(&context, piece.data(), kPieceSize);
    benchmark::DoNotOptimize(context.hashState);
  }
  uint8_t digest[16];
  Md5Final(&context, digest);
  benchmark::DoNotOptimize(digest);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPieceSize);
}
BENCHMARK(BM_Md5Update16K_Ours);

void BM_Md5Update16K_OpenSsl(benchmark::State& state) {
  const std::vector<uint8_t> piece = PieceOfData();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
    state.SkipWithError("EVP_DigestInit_ex failed");
    EVP_MD_CTX_free(context);
    return;
  }
  for (auto _ : state) {
    EVP_DigestUpdate(context, piece.data(), kPieceSize);
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_DigestFinal_ex(context, digest, &digestLength);
  benchmark::DoNotOptimize(digest);
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPieceSize);
}
BENCHMARK(BM_Md5Update16K_OpenSsl);

}  // namespace
