#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/driver.h"
#include "extract/origin.h"
#include "run/run_ended.h"
#include "crypto/block_modes.h"
#include "crypto/password_key.h"
#include "extract/entry_parser.h"
#include "extract/extraction_sink.h"
#include "platform/memory/platform_memory.h"
#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"
#include "ui/scripted/ui_scripted.h"

// A failed run's byte counter is never shown, and how far a damaged bzip2
// stream gets before the library notices depends on how much input it was
// given at once: bytes are compared for runs that ended without a message.
bool RunOutcome::operator==(const RunOutcome& other) const {
  bool countsMatter = message.empty() && other.message.empty();
  return exitCode == other.exitCode && message == other.message && directories == other.directories &&
         (!countsMatter || (files == other.files && bytes == other.bytes)) && warnings == other.warnings &&
         events == other.events && tree == other.tree;
}

std::string Describe(const RunOutcome& outcome) {
  char counters[120];
  std::snprintf(counters, sizeof counters, "exit %d, %u directories, %u files, %llu bytes, %zu warnings\n",
                outcome.exitCode, outcome.directories, outcome.files, static_cast<unsigned long long>(outcome.bytes), outcome.warnings.size());
  std::string events;
  for (const std::string& event : outcome.events) events += event + "\n";
  return counters + ("message: " + outcome.message + "\n") + events + outcome.tree;
}

void ResetForInput() {
  ResetRun(&CurrentRun);
  ForgetPackageOrigin();
  scripted::Reset();
  scripted::Current().echoToStderr = false;
  MemoryFsReset();
  MemoryFsAddDirectory(FuzzOutputDirectory);
  MemoryFsSetWriteLimit(FuzzWriteLimit);
}

WholeRun RunWhole(const RunRequest& request) {
  WholeRun run;
  try {
    run.exitCode = RunExtractor(request);
  } catch (const RunEnded& ended) {
    run.exitCode = ended.exitCode;
    run.message = ended.message;
  }
  return run;
}

RunOutcome ParseEntryStream(const uint8_t* data, size_t size, const std::vector<uint32_t>& cuts,
                            OverwriteAnswer overwriteAnswer, uint32_t threads) {
  RunOutcome outcome;
  EntryParser* parser = &CurrentRun.parser;
  ExtractionSink* sink = &CurrentRun.sink;
  for (int i = 0; i < 64; ++i) scripted::Current().overwriteAnswers.push_back(overwriteAnswer);
  SinkOptions options;
  options.threads = threads;
  try {
    ResetSink(sink, FuzzOutputDirectory, options);
    ResetEntryParser(parser);
    size_t at = 0;
    for (uint32_t cut : cuts) {
      uint32_t n = size - at < cut ? uint32_t(size - at) : cut;
      SinkParse(sink, parser, data + at, n);
      at += n;
    }
    SinkParse(sink, parser, data + at, uint32_t(size - at));
    SinkFinish(sink, parser);
  } catch (const RunEnded& ended) {
    outcome.exitCode = ended.exitCode;
    outcome.message = ended.message;
  }
  outcome.directories = sink->counters.directoriesCreated;
  outcome.files = sink->counters.filesDecrypted;
  outcome.bytes = sink->counters.bytesWritten;
  outcome.warnings = scripted::Current().warnings;
  outcome.events = scripted::Current().events;
  SinkAbandon(sink);  // closes and removes a broken-off file
  outcome.tree = MemoryFsDump();
  return outcome;
}

std::vector<uint32_t> CutsFromSeed(uint64_t seed, size_t size) {
  std::vector<uint32_t> cuts;
  Prng random(seed);
  size_t total = 0;
  while (total < size && cuts.size() < 4096) {
    uint32_t r = uint32_t(random.Next() >> 32);
    uint32_t cut;
    switch (r % 4) {
      case 0: cut = 0; break;
      case 1: cut = 1; break;
      case 2: cut = 1 + (r >> 2) % 64; break;
      default: cut = 1 + (r >> 2) % 20000; break;
    }
    cuts.push_back(cut);
    total += cut;
  }
  return cuts;
}

void CheckConfinement() {
  if (MemoryFsEscaped(FuzzOutputDirectory)) {
    std::fprintf(stderr, "a run wrote outside %s or went through a link\n%s", FuzzOutputDirectory,
                 MemoryFsDump().c_str());
    std::abort();
  }
}

std::vector<uint8_t> BuildFuzzPackage(const std::vector<uint8_t>& plaintext, uint32_t magic, uint32_t flags,
                                      uint32_t mode, uint32_t eeeFlag, uint32_t blockSize) {
  PackKey key;
  PasswordKey(FuzzPassword, &key);
  std::vector<uint8_t> payload = plaintext;
  size_t whole = payload.size() / TripleDesBlockSize * TripleDesBlockSize;
  if (whole > 0) {
    BlockModeContext cipher;
    BlockModeStart(&cipher, key.material, KeyMaterialSize, eeeFlag == EeeFlagEee, mode, key.keyId);
    EncryptBlocks(&cipher, payload.data(), uint32_t(whole / TripleDesBlockSize));
    BlockModeWipe(&cipher);
  }
  PackageOptions options;
  options.stub = {'M', 'Z'};
  options.magic = magic;
  options.flags = flags & ~FlagDescription;
  options.cipher = {0, blockSize, 0, eeeFlag, mode};
  std::memcpy(options.keyId, key.keyId, KeyIdSize);
  options.payload = payload;
  return BuildPackage(options);
}

std::vector<uint8_t> FuzzPackageFromInput(const uint8_t header[FuzzHeaderBytes], const std::vector<uint8_t>& plaintext) {
  const uint32_t modes[] = {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb, 0};
  uint32_t magic = (header[0] & 1) != 0 ? MagicTorvane : MagicPellmoor;
  uint32_t flags = (header[0] >> 1) & FlagSummary;
  return BuildFuzzPackage(plaintext, magic, flags, modes[header[1] % 5], header[2] & 1, header[3] == 0xFF ? 16 : 8);
}
