// pack's command line, parsed with getopt_long: long options take their
// value as the next word or after '=', short ones may be combined, and "--"
// ends the options. --help and --version are answered here. A wrong command
// line ends the process with status 2 and a message that names what is
// wrong, also an option that does not apply to the run.
#pragma once

#include <optional>
#include <string>

#include "tools/pack/package_writer.h"

enum class PackRun { Build, MakeKeyFile, ShowKeyFile };

struct PackOptions {
  PackRun run = PackRun::Build;
  std::string source;   // Build: the tree
  std::string output;   // Build: the package
  std::string keyFile;  // Build with a key file, MakeKeyFile, ShowKeyFile
  std::optional<std::string> passwordFile;
  std::string keyId;  // empty: the first record
  std::string stubPath;
  std::optional<std::string> descriptionFile;
  bool summary = false;
  bool encrypted = true;  // false: --mode none
  uint32_t magic = MagicPellmoor;
  PayloadOptions payload;
  Compression compression = Compression::Auto;
  int records = 1;
  bool force = false;
};

PackOptions ParsePackOptions(int argc, char** argv);
