// The terminal extractor's command line: options that answer its questions
// in advance, the output directory, and the package.
//
//   extractor [OPTIONS] [PACKAGE [PATTERN...]]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/terminal/ui_terminal.h"

struct TerminalOptions {
  const char* package = nullptr;          // null: the program's own file
  const char* outputDirectory = nullptr;  // null: the directory holding the package
  std::vector<const char*> patterns;      // members to extract, list or test; none: all
  TerminalSettings settings;  // the answers given in advance, batch, quiet
  uint32_t threads = 0;       // decoding threads; 0: one per processor
  bool help = false;
  bool version = false;
};

// The --help text.
extern const char TerminalUsage[];

// Parses argv into *options. False for a usage error, told in *error.
// Values point into argv.
bool ParseTerminalOptions(int argc, char** argv, TerminalOptions* options, std::string* error);
