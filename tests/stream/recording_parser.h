#pragma once

#include <cstdint>
#include <vector>

struct EntryParser;

struct RecordedSpans {
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> bytes;
  int finishes = 0;
  const EntryParser* parser = nullptr;  // the parser the last span or finish went to
};
extern RecordedSpans Recorded;
