#include "tests/support/e2e_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/test_data.h"
#include "tests/support/test_files.h"

void ReadTree(const std::string& root, const std::string& relative, Tree* tree) {
  for (const std::string& name : ListDirectory(root + "/" + relative)) {
    std::string path = relative + name;
    struct stat info;
    if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      (*tree)[path + "/"] = Bytes();
      ReadTree(root, path + "/", tree);
    } else {
      (*tree)[path] = ReadWholeFile(root + "/" + path);
    }
  }
}

std::string ProgramCommand() {
  const char* program = std::getenv("EXTRACTOR_UNDER_TEST");
  return program != nullptr ? program : EXTRACTOR_PROGRAM;
}

std::string ProgramPath(const std::string& path) {
  const char* windows = std::getenv("E2E_WINDOWS_PATHS");
  if (windows == nullptr || std::strcmp(windows, "1") != 0) return path;
  std::string converted = "Z:" + path;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunWithAnswers(const std::string& command, const std::vector<std::string>& arguments,
                         const std::string& answers, const std::string& scratchDirectory) {
  WriteWholeFile(scratchDirectory + "/answers", Text(answers));
  // In a session of its own, the program has no terminal even when the tests
  // run at one, so it reads its answers from standard input.
  std::string line = "setsid -w " + command;
  for (const std::string& argument : arguments) line += " " + Quote(argument);
  line += " <" + Quote(scratchDirectory + "/answers") + " >" + Quote(scratchDirectory + "/stdout") + " 2>" +
          Quote(scratchDirectory + "/stderr");
  int status = std::system(line.c_str());
  RunResult run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  Bytes out = ReadWholeFile(scratchDirectory + "/stdout");
  Bytes err = ReadWholeFile(scratchDirectory + "/stderr");
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

PackageOptions KeyedPackage(const Bytes& entryStream, const PackKey& key, const PayloadOptions& payload) {
  PackageOptions package;
  package.stub = Text("stub bytes standing in for the executable");
  UseKey(&package, key, payload);
  package.payload = EncryptPayload(entryStream, key, payload);
  return package;
}

PackageOptions PasswordPackage(const Bytes& entryStream, const std::string& password,
                               const PayloadOptions& payload) {
  PackKey key;
  EXPECT_TRUE(PasswordKey(password, &key));
  return KeyedPackage(entryStream, key, payload);
}
