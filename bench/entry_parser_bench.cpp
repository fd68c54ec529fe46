// The entry parser's salvage scan: how fast bytes that are no entries are
// stepped over while it looks for the next plausible one (noise, and a run
// of zeros), against a sound stream parsed with salvage on and off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

#include "extract/entry_parser.h"

namespace {

constexpr uint32_t StreamSize = 16 << 20;
constexpr uint32_t SpanSize = 256 << 10;  // a decrypted batch

std::vector<uint8_t> Noise() {
  std::vector<uint8_t> bytes(StreamSize);
  uint64_t state = 0x9E3779B97F4A7C15;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = uint8_t(state >> 24);
  }
  return bytes;
}

// Files of 64 KiB of data each, stored, in a directory.
std::vector<uint8_t> SoundStream() {
  std::vector<uint8_t> bytes;
  auto le32 = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
  };
  auto record = [&](bool isFile, uint32_t attributes) {
    le32(isFile ? EntryTagFile : EntryTagDir);
    le32(attributes);
    if (isFile) bytes.resize(bytes.size() + 24, 0);  // three zero times
    bytes.push_back(1);  // a one-unit name, "f"
    bytes.push_back(0);
    bytes.push_back('f');
    bytes.push_back(0);
  };
  record(false, 0x10);
  while (bytes.size() < StreamSize) {
    record(true, 0x20);
    const uint64_t dataSize = 1 + (64 << 10);
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(dataSize >> (8 * i)));
    bytes.push_back(FileDataStored);
    bytes.resize(bytes.size() + (64 << 10), 'x');
  }
  return bytes;
}

void Parse(benchmark::State& state, const std::vector<uint8_t>& stream, bool salvage) {
  auto parser = std::make_unique<EntryParser>();
  for (auto _ : state) {
    ResetEntryParser(parser.get(), salvage, stream.size());
    uint64_t events = 0;
    for (uint32_t at = 0; at < stream.size(); at += SpanSize) {
      const uint8_t* span = stream.data() + at;
      uint32_t left = uint32_t(std::min<size_t>(SpanSize, stream.size() - at));
      for (;;) {
        EntryEvent event;
        uint32_t used = ParseEntries(parser.get(), span, left, &event);
        span += used;
        left -= used;
        if (event.kind != EntryEventKind::None) ++events;
        if (left == 0 && event.kind == EntryEventKind::None) break;
      }
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void Resync_Noise(benchmark::State& state) {
  static const std::vector<uint8_t> noise = Noise();
  Parse(state, noise, true);
}

void Resync_Zeros(benchmark::State& state) {
  static const std::vector<uint8_t> zeros(StreamSize, 0);
  Parse(state, zeros, true);
}

void Sound_Salvage(benchmark::State& state) {
  static const std::vector<uint8_t> sound = SoundStream();
  Parse(state, sound, true);
}

void Sound_Strict(benchmark::State& state) {
  static const std::vector<uint8_t> sound = SoundStream();
  Parse(state, sound, false);
}

}  // namespace

BENCHMARK(Resync_Noise);
BENCHMARK(Resync_Zeros);
BENCHMARK(Sound_Salvage);
BENCHMARK(Sound_Strict);
