// Support for tests that run a whole extractor program: the command under
// test, paths as it spells them, a run with answers on standard input, and
// password packages.
//
// The program is EXTRACTOR_UNDER_TEST (a command, e.g. the wine runner and
// extractor-console.exe), else the native extractor of this build. With
// E2E_WINDOWS_PATHS=1 paths are given to it as Z:\... (wine's view of /).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/pack/package_writer.h"

// A directory's tree, read back: relative path -> content, directories
// ending with '/' (links are not followed).
using Tree = std::map<std::string, Bytes>;
void ReadTree(const std::string& root, const std::string& relative, Tree* tree);

struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

// The command that starts the program under test.
std::string ProgramCommand();
// A path as the program under test spells it.
std::string ProgramPath(const std::string& path);
// A word for /bin/sh.
std::string Quote(const std::string& text);

// Runs `command` with the arguments (each quoted) and `answers` on standard
// input, without a controlling terminal; the files for input and output go
// to scratchDirectory.
RunResult RunWithAnswers(const std::string& command, const std::vector<std::string>& arguments,
                         const std::string& answers, const std::string& scratchDirectory);

// A package of the entry stream behind a small stub, locked with the key.
PackageOptions KeyedPackage(const Bytes& entryStream, const PackKey& key,
                            const PayloadOptions& payload = PayloadOptions());
// The same, keyed by a password.
PackageOptions PasswordPackage(const Bytes& entryStream, const std::string& password,
                               const PayloadOptions& payload = PayloadOptions());
