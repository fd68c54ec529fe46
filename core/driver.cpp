#include "core/driver.h"

#include <cstdio>
#include <cstring>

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

void PrepareDecryption(const char* rootSource) {
  CheckBlockSize();
  AcquireKey();
  DecryptStream::Prime();
  ResetEntryParser(rootSource);
}

int RunExtractor(const char* packagePath, const char* outputDirectory) {
  UiInitialize();
  LoadAppString(IDS_TITLE, ExtractorTitle, ExtractorTitleSize);
  if (packagePath != nullptr) {
    if (std::strlen(packagePath) >= OwnPathSize) FatalError("Package path too long", false);
    std::strcpy(OwnPath, packagePath);
  } else if (!PlatformModulePath(OwnPath, OwnPathSize)) {
    FatalError("Can't access data file", true);
  }
  // A directory given for the output stands for the package path: the
  // parser takes the root up to and including the last separator.
  char outputRoot[OwnPathSize];
  if (outputDirectory != nullptr) {
    size_t length = std::strlen(outputDirectory);
    const char separator[2] = {PlatformPathSeparator, '\0'};
    bool separated = length > 0 && outputDirectory[length - 1] == PlatformPathSeparator;
    int written =
        std::snprintf(outputRoot, sizeof outputRoot, "%s%s", outputDirectory, separated ? "" : separator);
    if (written < 0 || size_t(written) >= sizeof outputRoot) FatalError("Output directory path too long", false);
  }
  LocatePackage();
  PrepareDecryption(outputDirectory != nullptr ? outputRoot : OwnPath);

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
