#include "core/summary.h"

#include "run/fatal_error.h"
#include "extract/entry_parser.h"
#include "ui/summary_texts.h"
#include "ui/ui.h"

void ShowSummary(const PackageHeader& header, const EntryParser& parser) {
  if ((header.PackageFlags & FlagSummary) == 0) return;
  UiSummaryDialog(header.magic != MagicPellmoor, parser.directoriesCreated, parser.filesDecrypted,
                  KilobytesShown(parser.writer.bytesWritten));
  EndOnUiFailure();
}
