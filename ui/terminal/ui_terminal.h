// The terminal backend of ui/ui.h. Questions are asked on the terminal
// device whenever the process has one (the password with the echo off), even
// while standard input or standard error is redirected; without one, each
// answer is one line of standard input, end of input being Cancel. Answers
// given in advance (the command line's options) skip their question. In
// batch mode nothing is asked: a question no option answers ends the run
// with a message naming the option. Every message starts with the program's
// name ("extractor: ...").
#pragma once

#include <cstdint>

enum class OverwritePolicy {
  Ask,         // ask for each existing file
  ReplaceAll,  // the answer Replace All, given before the first question
  SkipAll,     // the answer Skip All
};

// What the run does, as the terminal shows it.
enum class TerminalMode { Extract, List, Test, ToStdout };

struct TerminalSettings {
  const char* passwordFile = nullptr;  // first line is the password; "-": standard input
  const char* keyFile = nullptr;       // the key file's path
  OverwritePolicy overwrite = OverwritePolicy::Ask;
  bool acceptDescription = false;  // Decrypt without asking (the text is still shown)
  bool batch = false;              // never ask
  bool quiet = false;              // errors only: no progress line, summary or description unless asked
  bool verbose = false;            // a line for each file written or tested
  TerminalMode mode = TerminalMode::Extract;
};

// What the run listed or tested, for the closing line.
struct TerminalTotals {
  uint32_t entries;      // entries listed
  uint64_t packedBytes;  // their packed sizes
  uint64_t sizeBytes;    // their sizes, when the listing decodes them (-l -v)
  uint32_t files;        // files written or tested completely
};
TerminalTotals UiTerminalTotals();
// The end of a listing: its header if no entry showed it, then the total of
// the packed sizes and the number of entries (nothing with -q).
void UiTerminalEndListing();

// The name every message starts with.
extern const char TerminalProgramName[];

// Called before the run; the strings must live until it ends.
void UiSetTerminalSettings(const TerminalSettings& settings);
