#pragma once

#include <cstdint>
#include <vector>

struct RecordedSpans {
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> bytes;
  int finishes = 0;
};
extern RecordedSpans Recorded;
