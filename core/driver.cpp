#include "core/driver.h"

#include "core/chunk_pass.h"

#include <cstring>

#include "run/fatal_error.h"
#include "core/key_acquisition.h"
#include "extract/origin.h"
#include "core/summary.h"
#include "extract/output_names.h"
#include "crypto/wipe.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/progress_window.h"
#include "ui/ui.h"
#include "run/messages.h"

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

// A span goes to the parser a chunk's worth at a time. The payload is read
// ahead of the parse, so Cancel is looked at here too: it takes effect
// between chunks of the stream as the parser takes them, the chunk in hand
// finished first, as it did when the parse kept pace with the read.
void ParseSpan(RunState* run, const uint8_t* span, uint32_t size) {
  while (size > 0) {
    uint32_t intoChunk = uint32_t(run->parsed % ChunkSize);
    if (intoChunk == 0 && run->parsed > 0 && run->abortFlag.load() != 0) {
      SinkFail(&run->sink, MessageAborted, false);
    }
    uint32_t piece = ChunkSize - intoChunk < size ? ChunkSize - intoChunk : size;
    SinkParse(&run->sink, &run->parser, span, piece);
    run->parsed += piece;
    span += piece;
    size -= piece;
  }
}

// Every plaintext span the stream has ready goes to the parser and the sink
// (with `wait`, at least the oldest in flight).
void TakeSpans(RunState* run, bool wait) {
  const uint8_t* span = nullptr;
  uint32_t size = 0;
  for (;;) {
    switch (DecryptStreamTake(&run->stream, wait, &span, &size)) {
      case SpanStatus::None: return;
      case SpanStatus::Corrupted: SinkFail(&run->sink, MessageCorrupted, false);
      case SpanStatus::Ready: ParseSpan(run, span, size); break;
    }
    wait = false;
  }
}

// The payload pass: every chunk through the stream, the parser and the sink.
void DecryptPayload(RunState* run) {
  run->parsed = 0;
  ChunkPass pass;
  StartPass(&pass, &run->package.file, run->package.payloadRemaining, &run->abortFlag, nullptr);
  const uint8_t* chunk = nullptr;
  uint32_t n = 0;
  PassStep step;
  while ((step = NextChunk(&pass, &chunk, &n)) == PassStep::Chunk) {
    // A stream whose batches all wait to be taken takes them first.
    for (uint32_t used = 0; used < n;) {
      uint32_t fed = DecryptStreamFeed(&run->stream, chunk + used, n - used);
      used += fed;
      TakeSpans(run, fed == 0);
    }
  }
  if (step != PassStep::Done) {
    // What was read before the pass stopped is parsed first, as it would
    // have been on one thread, as it came.
    uint32_t code = PlatformLastError();
    DecryptStreamStop(&run->stream);
    while (run->stream.count > 0) TakeSpans(run, true);
    SinkFail(&run->sink, PassFailure(step), step == PassStep::ReadError, code);
  }
  DecryptStreamFinish(&run->stream);
  while (run->stream.count > 0 || run->stream.brokenEnd) TakeSpans(run, true);
  DecryptStreamReset(&run->stream);  // the key material goes
  SinkFinish(&run->sink, &run->parser);
  CloseProgressWindow();
}

}  // namespace

void ResetRun(RunState* run) {
  CloseProgressWindow();
  DecryptStreamReset(&run->stream);  // its batches in flight come back first
  SinkAbandon(&run->sink);
  ResetEntryParser(&run->parser);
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
    FatalError(MessageCantAccessPackage, true);
  }
  // The output root, as a full path: beside the package, or where asked.
  char root[OwnPathSize];
  if (outputDirectory == nullptr) {
    PackageDirectory(path, root, OwnPathSize);
  } else if (!PlatformFullPath(outputDirectory, root, OwnPathSize)) {
    FatalErrorOnPath("find the full path of", outputDirectory);
  }
  SinkOptions options = request.sink;
  options.abortFlag = &run->abortFlag;
  options.salvage = request.salvage;
  options.keepPartial = request.salvage && request.keepPartial;
  ResetSink(&run->sink, root, options);

  LocatePackage(&run->package, &run->abortFlag, request.salvage);
  ReadPackageOrigin(path);
  if (run->package.damaged) SinkNoteDamagedPackage(&run->sink);
  // Data sizes are judged against the payload; a package cut short had more
  // than is there.
  uint64_t payload = uint64_t(run->package.payloadRemaining);
  ResetEntryParser(&run->parser, request.salvage, run->package.cut ? payload * 16 : payload);

  CheckBlockSize(run->package.header);
  // The payload's first bytes judge a password before the pass begins.
  PayloadHead head;
  head.size = run->package.payloadRemaining < PayloadHeadSize ? uint32_t(run->package.payloadRemaining)
                                                              : PayloadHeadSize;
  head.more = run->package.payloadRemaining > head.size;
  run->package.file.Read(head.bytes, head.size);
  run->package.file.Seek(-int64_t(head.size), SeekFrom::Current);
  KeyMaterial key;
  // Salvage: the head may be what was damaged, so it judges no password.
  AcquireKey(run->package.header, &key, request.salvage ? nullptr : &head);
  DecryptStreamStart(&run->stream, run->package.header, key.bytes, key.length, request.salvage);
  WipeSecret(&key, sizeof key);

  DecryptPayload(run);
  const SinkCounters& counters = run->sink.counters;
  UiReportRefusals();
  bool whole = counters.entriesSkipped == 0;
  if (request.salvage) {
    UiSalvageSummary(counters.filesRecovered, counters.filesDamaged, counters.storedUnverified,
                     counters.bytesSkipped);
    whole = whole && !run->package.damaged && counters.filesDamaged == 0 && counters.bytesSkipped == 0;
  }
  if (options.mode == SinkMode::Extract) ShowSummary(run->package.header, counters);
  if (!whole) EndRun(ExitFailure);  // the tree is not whole
  return ExitSuccess;
}
