// What the fuzz harnesses and the differential tests share: a run of the
// extractor's stages in process, on the in-memory file system, ended by
// RunEnded instead of an exit, and an outcome that two runs can compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui.h"

// Where the harnesses put things in the in-memory file system.
constexpr const char* FuzzPackagePath = "/pkg/package.bin";
constexpr const char* FuzzKeyFilePath = "/keys/KeyFile.kf";
constexpr const char* FuzzOutputDirectory = "/out";
// The most one input may write: bounds memory and time per input.
constexpr uint64_t FuzzWriteLimit = 8u << 20;
constexpr const char* FuzzPassword = "fuzz password";

struct RunOutcome {
  int exitCode = 0;
  std::string message;  // what ended the run ("" for a normal end)
  uint32_t directories = 0;
  uint32_t files = 0;
  uint64_t bytes = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> events;  // what the interface was told and asked, in order
  std::string tree;  // the output directory's canonical dump
  // Files and bytes count only for runs without a message: files count when
  // they are opened, and a failed run may have opened files after the one
  // that failed while that one's blocks were still with the workers.
  bool operator==(const RunOutcome& other) const;
};
std::string Describe(const RunOutcome& outcome);

// Empty file system with the output directory, scripted answers cleared,
// every stage reset, write limit set.
void ResetForInput();

// A whole run of the extractor to its end: its exit code, and the message of
// a run that ended early. What the run left is the caller's to look at, and
// then to reset (ResetRun).
struct WholeRun {
  int exitCode = 0;
  std::string message;
};
struct RunRequest;
WholeRun RunWhole(const RunRequest& request);

// Parses an entry stream into the output directory, cut at the given span
// lengths (the rest in one span; a 0 is a span of no bytes), and finishes it.
// overwriteAnswer is queued for every overwrite question. threads as the
// command line gives them: 1 decodes on the calling thread, 0 on one worker
// per processor the in-memory platform reports.
RunOutcome ParseEntryStream(const uint8_t* data, size_t size, const std::vector<uint32_t>& cuts,
                            OverwriteAnswer overwriteAnswer, uint32_t threads = 0);

// Span lengths from a seed, mixing 0, 1, small and large, as streaming
// decoders are fed in their own fuzzers.
std::vector<uint32_t> CutsFromSeed(uint64_t seed, size_t size);

// Aborts (the fuzzer's finding) when the run wrote outside the output
// directory or went through a link.
void CheckConfinement();

// An encrypted payload: plaintext encrypted in whole blocks with the
// password's key in the given mode (the tail of fewer than 8 bytes appended
// as it is), then header and trailer around it.
std::vector<uint8_t> BuildFuzzPackage(const std::vector<uint8_t>& plaintext, uint32_t magic, uint32_t flags,
                                      uint32_t mode, uint32_t eeeFlag, uint32_t blockSize);
// The same from the payload harnesses' four header bytes: magic and flags
// (bit 0 the magic, the next the summary flag), mode (modulo 5: ECB, CBC,
// CFB, OFB, none), EEE (bit 0), block size (0xFF: 16, else 8).
constexpr size_t FuzzHeaderBytes = 4;
std::vector<uint8_t> FuzzPackageFromInput(const uint8_t header[FuzzHeaderBytes], const std::vector<uint8_t>& plaintext);
