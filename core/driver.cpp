#include "core/driver.h"

#include <cstdio>

#include "core/checked_file.h"
#include "core/fatal_error.h"
#include "core/package.h"
#include "crypto/decrypt_stream.h"
#include "crypto/key_acquisition.h"
#include "extract/entry_parser.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/progress_window.h"
#include "ui/summary.h"
#include "ui/ui.h"

void PrepareDecryption() {
  CheckBlockSize();
  AcquireKey();
  DecryptStream::Prime();
  ResetEntryParser(OwnPath);
}

int RunExtractor(const char* packagePath) {
  UiInitialize();
  LoadAppString(IDS_TITLE, ExtractorTitle, ExtractorTitleSize);
  if (packagePath != nullptr) {
    std::snprintf(OwnPath, OwnPathSize, "%s", packagePath);
  } else if (!PlatformModulePath(OwnPath, OwnPathSize)) {
    FatalError("Can't access data file", true);
  }
  LocatePackage();
  PrepareDecryption();

  ProgressWindow* window = OpenProgressWindow();
  window->BeginPhase(PayloadRemaining);
  static uint8_t chunk[ChunkSize];
  while (PayloadRemaining != 0) {
    uint32_t n = PayloadRemaining >= ChunkSize ? ChunkSize : uint32_t(PayloadRemaining);
    PackageFile.Read(chunk, n);
    DecryptStream::Feed(chunk, n);
    window->Advance(n);
    // Cancel takes effect between chunks: the chunk in hand is finished.
    if (AbortFlag.load() != 0) FatalError("Operation aborted", false);
    PayloadRemaining -= n;
  }
  DecryptStream::Finish();
  CloseProgressWindow();
  ShowSummary();
  return ExitSuccess;
}
