// The terminal extractor's command line, parsed with getopt_long: options
// that answer its questions in advance, what the run does, the output
// directory, and the package with its patterns.
//
//   extractor [OPTIONS] [PACKAGE [PATTERN...]]
//
// Long options take their value as the next word or after '=', short ones
// may be combined ("-qy"), and "--" ends the options (a member named
// "-dash.txt" follows it). An option that does not apply to the run is a
// usage error that names it.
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
  bool salvage = false;       // recover what damage did not touch
  bool keepPartial = false;   // with salvage: what decoded of a damaged file, as NAME.damaged
  bool help = false;
  bool version = false;
};

// The --help text.
extern const char TerminalUsage[];

// Parses argv into *options. False for a usage error, told in *error.
// Values point into argv.
bool ParseTerminalOptions(int argc, char** argv, TerminalOptions* options, std::string* error);
