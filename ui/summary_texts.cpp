#include "ui/summary_texts.h"

uint32_t KilobytesShown(uint64_t bytes) {
  uint64_t kilobytes = bytes >> 10;
  if (kilobytes != 0) {
    if (bytes - kilobytes * 1024 > 512) ++kilobytes;
  } else if (bytes != 0) {
    kilobytes = 1;
  }
  return kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(kilobytes);
}
