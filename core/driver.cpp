#include "core/driver.h"

#include <cstring>

#include "core/fatal_error.h"
#include "core/key_acquisition.h"
#include "core/origin.h"
#include "core/summary.h"
#include "crypto/wipe.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

RunState CurrentRun;

namespace {

// The directory of the package, separator included, taken from its full
// path: the tree goes beside the package however its path was written
// ("sub/pkg.exe" is a path on Windows too).
void PackageDirectory(const char* path, char* directory, uint32_t capacity) {
  if (!PlatformFullPath(path, directory, capacity)) FatalErrorOnPath("find the full path of", path);
  const char* separator = LastPathSeparator(directory);
  directory[separator != nullptr ? size_t(separator - directory) + 1 : 0] = '\0';
}

// The payload pass: every chunk through the stream to the parser.
void DecryptPayload(RunState* run) {
  ProgressWindow* window = OpenProgressWindow(&run->abortFlag);
  EndOnUiFailure();
  window->BeginPhase(run->package.payloadRemaining);
  static uint8_t chunk[ChunkSize];
  while (run->package.payloadRemaining != 0) {
    uint32_t n = run->package.payloadRemaining >= ChunkSize ? ChunkSize : uint32_t(run->package.payloadRemaining);
    run->package.file.Read(chunk, n);
    DecryptStreamFeed(&run->stream, chunk, n);
    window->Advance(n);
    // Cancel takes effect between chunks: the chunk in hand is finished.
    if (run->abortFlag.load() != 0) FatalError("Operation aborted", false);
    run->package.payloadRemaining -= n;
  }
  DecryptStreamFinish(&run->stream);
  CloseProgressWindow();
}

}  // namespace

void ResetRun(RunState* run) {
  CloseProgressWindow();
  ResetEntryParser(&run->parser, "");
  DecryptStreamReset(&run->stream);
  ResetPackage(&run->package);
  run->abortFlag.store(0);
}

int RunExtractor(const RunRequest& request) {
  RunState* run = &CurrentRun;
  const char* packagePath = request.packagePath;
  const char* outputDirectory = request.outputDirectory;
  UiInitialize();
  LoadAppString(IDS_TITLE, ExtractorTitle, ExtractorTitleSize);
  char* path = run->package.path;
  if (packagePath != nullptr) {
    if (std::strlen(packagePath) >= OwnPathSize) FatalError("Package path too long", false);
    std::strcpy(path, packagePath);
  } else if (!PlatformModulePath(path, OwnPathSize)) {
    FatalError("Can't access data file", true);
  }
  char packageDirectory[OwnPathSize];
  PackageDirectory(path, packageDirectory, OwnPathSize);
  ResetEntryParser(&run->parser, outputDirectory != nullptr ? outputDirectory : packageDirectory, request.parser);

  LocatePackage(&run->package, &run->abortFlag);
  ReadPackageOrigin(path);

  CheckBlockSize(run->package.header);
  KeyMaterial key;
  AcquireKey(run->package.header, &key);
  DecryptStreamStart(&run->stream, run->package.header, key.bytes, key.length, &run->parser);
  WipeSecret(&key, sizeof key);

  DecryptPayload(run);
  const EntryParser& parser = run->parser;
  if (parser.entriesSkipped > 0) UiReportRefusals(parser.refusals, parser.entriesSkipped);
  if (request.parser.mode == ParserMode::Extract) ShowSummary(run->package.header, parser);
  if (parser.entriesSkipped > 0) EndRun(ExitFailure);  // the tree is not whole
  return ExitSuccess;
}
