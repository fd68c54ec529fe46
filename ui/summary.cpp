#include "ui/summary.h"

#include "core/package.h"
#include "extract/entry_parser.h"
#include "ui/ui.h"

uint32_t KilobytesShown(uint32_t bytes) {
  uint32_t kilobytes = bytes >> 10;
  if (kilobytes != 0) {
    if (bytes - kilobytes * 1024 > 512) ++kilobytes;
  } else if (bytes != 0) {
    kilobytes = 1;
  }
  return kilobytes;
}

void ShowSummary() {
  if ((Package.PackageFlags & FlagSummary) == 0) return;
  UiSummaryDialog(Package.magic != MagicPellmoor, Counters.directoriesCreated, Counters.filesDecrypted,
                  KilobytesShown(Counters.bytesWritten));
}
