// The Windows build's Triple-DES paths against its own table method (no
// OpenSSL here): Raw_* decrypt a 16 KiB buffer on each way of running the
// cipher, the table method and the bitsliced paths this processor has;
// Cbc/Ecb/Cfb/Ofb run DecryptBlocks in each mode (OFB is serial, so the table
// method). The table method is built as the stub builds it (compact passes).
//
// The rates come from wall-clock time: wine counts a thread's CPU time in
// the kernel's clock ticks, too coarse for runs of a fraction of a second,
// and one thread of an otherwise idle process is timed either way.
#include <benchmark/benchmark.h>

#include "bench/des_cases.h"

namespace {

void Raw_Table(benchmark::State& state) { BenchRawTable(state); }
void Raw_Sse2(benchmark::State& state) { BenchRawBitsliced(state, DesPath::Sse2); }
void Raw_Avx2(benchmark::State& state) { BenchRawBitsliced(state, DesPath::Avx2); }
void Raw_Avx512(benchmark::State& state) { BenchRawBitsliced(state, DesPath::Avx512); }
void Ecb(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeEcb); }
void Cbc(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeCbc); }
void Cfb(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeCfb); }
void Ofb(benchmark::State& state) { BenchDecryptBlocks(state, CipherModeOfb); }

}  // namespace

BENCHMARK(Raw_Table)->UseRealTime();
BENCHMARK(Raw_Sse2)->UseRealTime();
BENCHMARK(Raw_Avx2)->UseRealTime();
BENCHMARK(Raw_Avx512)->UseRealTime();
BENCHMARK(Ecb)->UseRealTime();
BENCHMARK(Cbc)->UseRealTime();
BENCHMARK(Cfb)->UseRealTime();
BENCHMARK(Ofb)->UseRealTime();
