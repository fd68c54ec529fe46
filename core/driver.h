// The extraction driver: the whole run as one straight sequence of steps,
// and the run's state. Data flows one way: the package file, read in chunks,
// into the decryption stream, whose plaintext goes to the entry parser,
// whose events go to the extraction sink, which writes the output.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/package.h"
#include "extract/decrypt_stream.h"
#include "extract/entry_parser.h"
#include "extract/extraction_sink.h"

struct RunState {
  // At the end of the process (also after FatalError or Cancel) a file
  // being written is abandoned: its temporary file is removed.
  ~RunState() { SinkAbandon(&sink); }

  LoadedPackage package;
  DecryptStream stream;
  EntryParser parser;
  ExtractionSink sink;
  std::atomic<int32_t> abortFlag;  // nonzero: the user asked the running pass to stop
  uint64_t parsed;                 // plaintext bytes given to the parser in this pass
};
extern RunState CurrentRun;

// Closes what a broken-off run left open and wipes its key material.
void ResetRun(RunState* run);

// What a run is asked to do.
struct RunRequest {
  const char* packagePath = nullptr;      // the file that carries the package; null: the running executable
  const char* outputDirectory = nullptr;  // where the tree goes; null: beside the package
  SinkOptions sink;                       // extract, list or test; the selected members; threads
  // Recover what damage did not touch (a digest that does not match, a lost
  // trailer, damaged files and records); keepPartial also writes the
  // blocks of a damaged file that decoded, as NAME.damaged.
  bool salvage = false;
  bool keepPartial = false;
};

// The whole run. Returns 0 after the last file (and, when extracting, the
// summary); every other end goes through FatalError or EndRun.
int RunExtractor(const RunRequest& request);
inline int RunExtractor(const char* packagePath, const char* outputDirectory) {
  RunRequest request;
  request.packagePath = packagePath;
  request.outputDirectory = outputDirectory;
  return RunExtractor(request);
}
