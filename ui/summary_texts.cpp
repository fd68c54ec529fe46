#include "ui/summary_texts.h"

uint32_t KilobytesShown(uint32_t bytes) {
  uint32_t kilobytes = bytes >> 10;
  if (kilobytes != 0) {
    if (bytes - kilobytes * 1024 > 512) ++kilobytes;
  } else if (bytes != 0) {
    kilobytes = 1;
  }
  return kilobytes;
}
