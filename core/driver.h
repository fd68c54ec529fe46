// The extraction driver: the whole run as one straight sequence of steps,
// and the run's state. Data flows one way: the package file, read in chunks,
// into the decryption stream, which hands plaintext to the entry parser,
// whose file writer writes the output.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/package.h"
#include "extract/decrypt_stream.h"
#include "extract/entry_parser.h"

struct RunState {
  // At the end of the process (also after FatalError or Cancel) a file
  // being written is abandoned: its temporary file is removed.
  ~RunState() { FileWriterAbandon(&parser.writer); }

  LoadedPackage package;
  DecryptStream stream;
  EntryParser parser;
  std::atomic<int32_t> abortFlag;  // nonzero: the user asked the running pass to stop
};
extern RunState CurrentRun;

// Closes what a broken-off run left open and wipes its key material.
void ResetRun(RunState* run);

// The whole run. packagePath names the file that carries the package; null
// means the running executable itself. The tree is recreated in
// outputDirectory, or when it is null beside the package. Returns 0 after
// the last file (and the summary); every other end goes through FatalError
// or EndRun.
int RunExtractor(const char* packagePath, const char* outputDirectory);
