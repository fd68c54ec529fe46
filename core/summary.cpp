#include "core/summary.h"

#include "run/fatal_error.h"
#include "ui/summary_texts.h"
#include "ui/ui.h"

void ShowSummary(const PackageHeader& header, const SinkCounters& counters) {
  if ((header.PackageFlags & FlagSummary) == 0) return;
  UiSummaryDialog(header.magic != MagicPellmoor, counters.directoriesCreated, counters.filesDecrypted,
                  KilobytesShown(counters.bytesWritten));
  EndOnUiFailure();
}
