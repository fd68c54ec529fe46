// End-to-end: the extractor's command line and its questions through pipes,
// as a script drives it. Runs against the same program as e2e_test.cpp
// (EXTRACTOR_UNDER_TEST, E2E_WINDOWS_PATHS).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "tools/pack/package_writer.h"
#include "ui/summary_texts.h"

namespace {

// Whether the program under test is the Windows one, under wine
// (E2E_WINDOWS_PATHS=1).
bool WindowsProgram() {
  const char* windows = std::getenv("E2E_WINDOWS_PATHS");
  return windows != nullptr && std::strcmp(windows, "1") == 0;
}

// The command as a wrapper (the wine runner with its arguments, or nothing)
// and the program's own file, its last word.
void SplitCommand(std::string* wrapper, std::string* file) {
  std::string command = ProgramCommand();
  size_t end = command.find_last_not_of(' ') + 1;
  size_t start = command.rfind(' ', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  *wrapper = command.substr(0, start);
  *file = command.substr(start, end - start);
  if (file->size() >= 2 && file->front() == '\'' && file->back() == '\'') *file = file->substr(1, file->size() - 2);
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeScratchDirectory(std::string("cli.") + info->name());
    out_ = dir_ + "/out";
    mkdir(out_.c_str(), 0755);
  }

  // Runs `command` (the program, or another file of it) with the arguments
  // as given and `answers` on standard input.
  RunResult RunCommand(const std::string& command, const std::vector<std::string>& arguments,
                       const std::string& answers) {
    return RunWithAnswers(command, arguments, answers, dir_);
  }

  RunResult Run(const std::vector<std::string>& arguments, const std::string& answers = "") {
    return RunCommand(ProgramCommand(), arguments, answers);
  }

  // Runs the program in the scratch directory, for paths relative to it.
  RunResult RunInScratch(const std::vector<std::string>& arguments, const std::string& answers) {
    return RunCommand("sh -c " + Quote("cd " + Quote(dir_) + " && exec " + ProgramCommand() + " \"$@\"") + " sh",
                      arguments, answers);
  }

  // Writes the package beside the output directory and names it for the program.
  std::string WritePackage(const Bytes& package) {
    WriteWholeFile(dir_ + "/package.pkg", package);
    return ProgramPath(dir_ + "/package.pkg");
  }

  // A package of one file, f.txt, under the password.
  std::string OneFilePackage(const std::string& password = "pw") {
    EntryStreamWriter w;
    w.File("f.txt", Text("f"));
    return WritePackage(BuildPackage(PasswordPackage(w.bytes(), password)));
  }

  std::string Content(const std::string& path) {
    Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
  }

  std::string dir_;
  std::string out_;
};

TEST_F(CommandLineTest, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    RunResult run = Run({option});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: extractor [OPTIONS] [PACKAGE [PATTERN...]]", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--password-file"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    RunResult run = Run({option});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("extractor ", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(CommandLineTest, UsageErrorsExitWithTwo) {
  std::string package = OneFilePackage();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // after "extractor: "
  };
  const std::string pw = ProgramPath(dir_ + "/pw.txt");
  const std::string out = ProgramPath(out_);
  const Case cases[] = {
      {{"--bogus", package}, "unknown option '--bogus'"},
      {{"-x", package}, "unknown option '-x'"},
      {{"-qx", package}, "unknown option '-x'"},
      {{"--o", "all", package}, "ambiguous option '--o': --output-dir, --overwrite"},
      {{package, "-d"}, "option '-d' needs a value"},
      {{package, "--password-file"}, "option '--password-file' needs a value"},
      {{"--overwrite=maybe", package}, "overwrite policy must be ask, all or none, not 'maybe'"},
      {{"-o", "", package}, "overwrite policy must be ask, all or none, not ''"},
      {{"-T", "many", package}, "the thread count must be a number from 0 to 1024, not 'many'"},
      {{"--accept-description=yes", package}, "--accept-description takes no value"},
      {{"--batch=yes", package}, "--batch takes no value"},
      {{"--quiet=1", package}, "--quiet takes no value"},
      {{"-d", "", package}, "the output directory is an empty name"},
      {{"-d", package, package}, "not a directory: '" + package + "'"},
      // Options that do not fit together, or not the run.
      {{"-l", "-t", package}, "-l and -t cannot be given together"},
      {{"--list", "--test", package}, "--list and --test cannot be given together"},
      {{"-q", "-v", package}, "-q and -v cannot be given together"},
      {{"-qv", package}, "-q and -v cannot be given together"},
      {{"-p", pw, "--key-file=k.kf", package}, "-p and --key-file cannot be given together"},
      {{"-l", "-d", out, package}, "-d does not apply to -l: it writes nothing"},
      {{"--test", "--output-dir", out, package}, "--output-dir does not apply to --test: it writes nothing"},
      {{"-lo", "all", package}, "-o does not apply to -l: it writes nothing"},
      {{"-t", "-o", "none", package}, "-o does not apply to -t: it writes nothing"},
      {{"-l", "-T", "2", package}, "-T does not apply to -l"},
      {{"-l", "--salvage", package}, "--salvage does not apply to -l"},
      {{"--keep-partial", package}, "--keep-partial applies only with --salvage"},
      {{"-t", "--salvage", "--keep-partial", package}, "--keep-partial does not apply to -t: it writes nothing"},
      {{"-t", "-c", package}, "-t and -c cannot be given together"},
      {{"--stdout", "-d", out, package}, "-d does not apply to --stdout: it writes no files"},
      {{"-c", "-o", "all", package}, "-o does not apply to -c: it writes no files"},
      {{"-c", "--salvage", package}, "--salvage does not apply to -c: it writes no files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RunResult run = Run(c.arguments, "pw\n");
    EXPECT_EQ(run.exitCode, 2);
    // Told before the run starts, through the C library: CR LF on Windows.
    std::string err = run.err;
    err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
    EXPECT_EQ(err, "extractor: " + c.message + "\nTry 'extractor --help' for more information.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(PathExists(dir_ + "/f.txt"));
  }
}

TEST_F(CommandLineTest, WithoutAPackageOrOneAppendedTheUsageIsShown) {
  RunResult run = Run({}, "pw\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err.rfind("usage: extractor [OPTIONS] [PACKAGE [PATTERN...]]", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(CommandLineTest, OutputDirectoryIsMadeWithItsParents) {
  std::string package = OneFilePackage();
  RunResult made = Run({"-d", ProgramPath(out_ + "/a/b/c"), package}, "pw\n");
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(Content(out_ + "/a/b/c/f.txt"), "f");

  // A file in the way of a parent: the run fails before it starts.
  WriteWholeFile(out_ + "/file", Text("x"));
  RunResult blocked = Run({"-d", ProgramPath(out_ + "/file/sub"), package}, "pw\n");
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_EQ(blocked.err.rfind("extractor: can't create directory '" + ProgramPath(out_ + "/file/sub") + "': ", 0), 0u)
      << blocked.err;
  EXPECT_EQ(blocked.err.find("Enter password"), std::string::npos) << blocked.err;
}

// Path limits are judged on full paths: a file at the longest full path the
// system takes extracts (its temporary file finding room), and one a byte
// longer is refused, whether the package is named by a relative or an
// absolute path. (POSIX's limit; the Windows limit is tested under wine in
// the unit tests.)
TEST_F(CommandLineTest, PathLimitsAreTheSameForRelativeAndAbsolutePackagePaths) {
  if (WindowsProgram()) GTEST_SKIP() << "POSIX's path limit";
  const size_t longest = 4095;  // PATH_MAX with its terminator
  for (size_t over : {0u, 1u}) {
    for (bool relative : {true, false}) {
      SCOPED_TRACE(testing::Message() << (relative ? "relative" : "absolute") << ", " << over << " over");
      const std::string sub = dir_ + "/sub" + std::to_string(over) + (relative ? "r" : "a");
      mkdir(sub.c_str(), 0755);
      EntryStreamWriter w;
      size_t left = longest + over - (sub.size() + 1) - 8;  // the name: 8 bytes
      std::string relativePath;
      int depth = 0;
      while (left > 0) {
        size_t component = left > 201 ? 200 : left - 1;
        if (left - (component + 1) == 1) --component;
        std::string name(component, char('a' + depth++ % 26));
        w.Directory(name);
        relativePath += name + "/";
        left -= component + 1;
      }
      w.File("deep.txt", Text("deep"));
      for (int i = 0; i < depth; ++i) w.EndDirectory();
      WriteWholeFile(sub + "/pkg.exe", BuildPackage(PasswordPackage(w.bytes(), "pw")));
      RunResult run;
      if (relative) {
        run = RunInScratch({sub.substr(dir_.size() + 1) + "/pkg.exe"}, "pw\n");
      } else {
        run = Run({sub + "/pkg.exe"}, "pw\n");
      }
      ASSERT_EQ((sub + "/" + relativePath + "deep.txt").size(), longest + over);
      if (over == 0) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Content(sub + "/" + relativePath + "deep.txt"), "deep");
      } else {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("the path is longer than 4095 bytes"), std::string::npos) << run.err;
      }
    }
  }
}

// The tree goes beside the package however its path is written: relative
// with forward slashes (Windows takes them too), and in a directory and
// under a name with characters whose second byte in code page 932 or 936 is
// that of '\' or '|' (U+30BD, U+5104; U+8868, U+4E57). Under wine the
// program sees those in its ANSI code page, so that part runs only in a
// locale that has them (E2E_DOUBLE_BYTE_NAMES=1).
TEST_F(CommandLineTest, TreeGoesBesideThePackage) {
  EntryStreamWriter w;
  w.File("f.txt", Text("f"));
  mkdir((dir_ + "/sub").c_str(), 0755);
  WriteWholeFile(dir_ + "/sub/pkg.exe", BuildPackage(PasswordPackage(w.bytes(), "pw")));
  RunResult relative = RunInScratch({"sub/pkg.exe"}, "pw\n");
  EXPECT_EQ(relative.exitCode, 0) << relative.err;
  EXPECT_EQ(Content(dir_ + "/sub/f.txt"), "f");
  EXPECT_FALSE(PathExists(dir_ + "/f.txt"));

  const char* doubleByte = std::getenv("E2E_DOUBLE_BYTE_NAMES");
  if (WindowsProgram() && (doubleByte == nullptr || std::strcmp(doubleByte, "1") != 0)) {
    return;
  }
  EntryStreamWriter tree;
  tree.Directory("\u8868\u30DD");
  tree.File("\u4E57.txt", Text("one"));
  tree.EndDirectory();
  tree.File("\u5104\u8868.txt", Text("two"));
  std::string directory = dir_ + "/\u30BD\u5104";
  mkdir(directory.c_str(), 0755);
  WriteWholeFile(directory + "/\u8868\u4E57.pkg", BuildPackage(PasswordPackage(tree.bytes(), "pw")));
  RunResult named = Run({ProgramPath(directory + "/\u8868\u4E57.pkg")}, "pw\n");
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(Content(directory + "/\u8868\u30DD/\u4E57.txt"), "one");
  EXPECT_EQ(Content(directory + "/\u5104\u8868.txt"), "two");
  EXPECT_EQ(ListDirectory(directory).size(), 3u);

  // An output directory made with its parents, its names holding such
  // characters too: it is split at its real separators only.
  std::string output = directory + "/\u8868\u4E57/\u30BD";
  RunResult made = Run({"-d", ProgramPath(output), ProgramPath(directory + "/\u8868\u4E57.pkg")}, "pw\n");
  EXPECT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(Content(output + "/\u5104\u8868.txt"), "two");
  EXPECT_EQ(ListDirectory(directory).size(), 4u);
}

TEST_F(CommandLineTest, BatchModeEndsAtTheFirstUnansweredQuestion) {
  const uint8_t fileId[16] = {1};
  const uint8_t recordId[16] = {2};
  uint8_t material[21] = {3};
  EntryStreamWriter w;
  w.File("f.txt", Text("new"));
  PackageOptions described = PasswordPackage(w.bytes(), "pw");
  described.description = "Described.";
  std::string describedPackage = dir_ + "/described.pkg";
  WriteWholeFile(describedPackage, BuildPackage(described));
  std::string passwordPackage = WritePackage(BuildPackage(PasswordPackage(w.bytes(), "pw")));
  std::string keyedPackage = dir_ + "/keyed.pkg";
  WriteWholeFile(keyedPackage, BuildPackage(KeyedPackage(w.bytes(), KeyFileKey(fileId, recordId, material))));
  WriteWholeFile(dir_ + "/pw.txt", Text("pw\n"));
  WriteWholeFile(dir_ + "/blank.txt", Text(" \n"));
  std::string pw = ProgramPath(dir_ + "/pw.txt");
  std::string missing = ProgramPath(dir_ + "/missing.kf");
  std::string out = ProgramPath(out_);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // --batch comes first
    bool existing;                       // out/f.txt exists before
    std::string message;                 // after "extractor: "
  };
  const Case cases[] = {
      {"description", {"-p", pw, "-d", out, ProgramPath(describedPackage)}, false,
       "the description must be accepted: use -y"},
      {"password", {"-d", out, passwordPackage}, false, "a password is needed: use -p FILE"},
      {"key file", {"-d", out, ProgramPath(keyedPackage)}, false,
       "a key file is needed: use -k FILE (the package is locked with key file 01000000000000000000000000000000, "
       "record 02000000000000000000000000000000)"},
      {"existing file", {"-p", pw, "-d", out, passwordPackage}, true,
       "\"f.txt\" exists already: use -o all or -o none"},
      {"unusable -p", {"-p", ProgramPath(dir_ + "/blank.txt"), "-d", out, passwordPackage}, false,
       "Password must include at least one non-space character."},
      {"unusable -k", {"-k", missing, "-d", out, ProgramPath(keyedPackage)}, false,
       "Key file \"" + missing + "\" not found."},
      // An option that does not fit the package's key is no answer.
      {"-k for a password", {"-k", missing, "-d", out, passwordPackage}, false,
       "-k does not apply: the package is locked with a password (use -p FILE)"},
      {"-p for a key file", {"-p", pw, "-d", out, ProgramPath(keyedPackage)}, false,
       "-p does not apply: the package is locked with key file 01000000000000000000000000000000, "
       "record 02000000000000000000000000000000 (use -k FILE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((out_ + "/f.txt").c_str());
    if (c.existing) WriteWholeFile(out_ + "/f.txt", Text("old"));
    std::vector<std::string> arguments = {"--batch"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Answers on standard input are never read.
    RunResult run = Run(arguments, "y\npw\n" + ProgramPath(dir_ + "/keys.kf") + "\nr\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "extractor: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(PathExists(out_ + "/f.txt"), c.existing);
    if (c.existing) {
      EXPECT_EQ(Content(out_ + "/f.txt"), "old");
    }
  }
}

TEST_F(CommandLineTest, QuietPrintsOnlyErrors) {
  EntryStreamWriter w;
  w.File("f.txt", Text("f"));
  PackageOptions options = PasswordPackage(w.bytes(), "pw");
  options.description = "Described.";
  options.flags = FlagSummary;
  std::string package = WritePackage(BuildPackage(options));
  WriteWholeFile(dir_ + "/pw.txt", Text("pw\n"));
  WriteWholeFile(dir_ + "/wrong.txt", Text("wrong\n"));

  RunResult done = Run({"-qy", "-p", ProgramPath(dir_ + "/pw.txt"), "-d", ProgramPath(out_), package});
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(Content(out_ + "/f.txt"), "f");

  // An error is still told; a description that must be asked is still shown.
  std::remove((out_ + "/f.txt").c_str());
  RunResult failed = Run({"--quiet", "-y", "-p", ProgramPath(dir_ + "/wrong.txt"), "-d", ProgramPath(out_), package});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "extractor: Corrupted data file or wrong password.\n");
  RunResult asked = Run({"-q", "-d", ProgramPath(out_), package}, "n\n");
  EXPECT_EQ(asked.exitCode, 0);
  EXPECT_EQ(asked.err, "Described.\nDecrypt? [Y/n] \n");
}

TEST_F(CommandLineTest, OptionsAnswerEveryQuestion) {
  EntryStreamWriter w;
  w.File("kept.txt", Text("new kept"));
  w.File("fresh.txt", Text("fresh"));
  PackageOptions options = PasswordPackage(w.bytes(), "pass word");
  options.description = "Described.";
  std::string package = WritePackage(BuildPackage(options));
  WriteWholeFile(dir_ + "/password.txt", Text("pass word\n"));
  struct Case {
    const char* policy;
    const char* answers;  // standard input
    const char* kept;     // what kept.txt holds afterwards
  };
  const Case cases[] = {
      {"all", "", "new kept"},
      {"none", "", "old"},
      {"ask", "s\n", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    WriteWholeFile(out_ + "/kept.txt", Text("old"));
    std::remove((out_ + "/fresh.txt").c_str());
    RunResult run = Run({"-y", "--password-file", ProgramPath(dir_ + "/password.txt"), "--overwrite=" + std::string(c.policy),
                         "-d", ProgramPath(out_), package},
                        c.answers);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Shown where the question would be (here standard error), never on
    // standard output.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Described.\n", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("Decrypt?"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Enter password"), std::string::npos) << run.err;
    EXPECT_EQ(Content(out_ + "/kept.txt"), c.kept);
    EXPECT_EQ(Content(out_ + "/fresh.txt"), "fresh");
    // Nothing beside the package: the tree went to the output directory.
    EXPECT_FALSE(PathExists(dir_ + "/fresh.txt"));
  }
}

TEST_F(CommandLineTest, PasswordFile) {
  std::string package = OneFilePackage("pass word");
  struct Case {
    const char* name;
    std::string content;  // of the password file; none for a missing file
    const char* answers;  // standard input
    int exitCode;
    const char* message;  // expected on stderr, if any
  };
  const Case cases[] = {
      {"first line", "pass word\nsecond line\n", "", 0, nullptr},
      {"Windows line end", "pass word\r\n", "", 0, nullptr},
      {"no line end, white space", "  pass \t word ", "", 0, nullptr},
      {"blank: refused, then asked", " \t \n", "pass word\n", 0,
       "Password must include at least one non-space character."},
      {"too long: refused, then asked", std::string(513, 'x') + "\n", "", 1, "Too long password (must be 512 chars max)."},
      {"wrong", "word pass\n", "", 1, "Corrupted data file or wrong password."},
      {"missing", "", "", 1, "Can't open the password file \""},
      {"standard input", "-", "pass word\n", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = ProgramPath(dir_ + "/password.txt");
    std::remove((dir_ + "/password.txt").c_str());
    if (c.content == "-") {
      file = "-";
    } else if (!c.content.empty()) {
      WriteWholeFile(dir_ + "/password.txt", Text(c.content));
    }
    std::remove((out_ + "/f.txt").c_str());
    RunResult run = Run({"-p", file, "-d", ProgramPath(out_), package}, c.answers);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.message != nullptr) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(PathExists(out_ + "/f.txt"), c.exitCode == 0);
  }
}

TEST_F(CommandLineTest, KeyFileOption) {
  const uint8_t fileId[16] = {1, 2, 3};
  const uint8_t recordId[16] = {4, 5, 6};
  uint8_t material[21] = {7, 8, 9};
  PackKey key = KeyFileKey(fileId, recordId, material);
  KeyFileRecord record;
  std::memcpy(record.recordId, recordId, 16);
  std::memcpy(record.material, material, 21);
  WriteWholeFile(dir_ + "/keys.kf", BuildKeyFile(fileId, {record}));
  EntryStreamWriter w;
  w.File("f.txt", Text("unlocked"));
  std::string package = WritePackage(BuildPackage(KeyedPackage(w.bytes(), key)));

  RunResult given = Run({"--key-file", ProgramPath(dir_ + "/keys.kf"), "-d", ProgramPath(out_), package});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(Content(out_ + "/f.txt"), "unlocked");
  EXPECT_EQ(given.err.find("Select Key File"), std::string::npos) << given.err;

  // A key file that is not there is told, and the question asked.
  std::remove((out_ + "/f.txt").c_str());
  std::string missing = ProgramPath(dir_ + "/missing.kf");
  RunResult asked = Run({"-k", missing, "-d", ProgramPath(out_), package}, ProgramPath(dir_ + "/keys.kf") + "\n");
  EXPECT_EQ(asked.exitCode, 0) << asked.err;
  EXPECT_NE(asked.err.find("Key file \"" + missing + "\" not found."), std::string::npos) << asked.err;
  EXPECT_NE(asked.err.find("Select Key File [KeyFile.kf]: "), std::string::npos) << asked.err;
  EXPECT_EQ(Content(out_ + "/f.txt"), "unlocked");

  // Another key file: the failure says which one the package needs.
  const uint8_t otherId[16] = {9};
  WriteWholeFile(dir_ + "/other.kf", BuildKeyFile(otherId, {record}));
  std::remove((out_ + "/f.txt").c_str());
  RunResult wrong = Run({"-k", ProgramPath(dir_ + "/other.kf"), "-d", ProgramPath(out_), package});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "extractor: Wrong key file.\nextractor: The package is locked with key file "
                       "01020300000000000000000000000000, record 04050600000000000000000000000000.\n");
  EXPECT_FALSE(PathExists(out_ + "/f.txt"));
}

TEST_F(CommandLineTest, WithoutAPackageTheProgramExtractsItself) {
  EntryStreamWriter w;
  w.Directory("inside");
  w.File("f.txt", Text("from the program's own file"));
  std::string wrapper, program;
  SplitCommand(&wrapper, &program);
  PackageOptions options = PasswordPackage(w.bytes(), "pw");
  options.stub = ReadWholeFile(program);
  ASSERT_FALSE(options.stub.empty()) << program;
  std::string self = out_ + "/self-extracting.exe";
  WriteWholeFile(self, BuildPackage(options));
  chmod(self.c_str(), 0755);

  RunResult run = RunCommand(wrapper + Quote(self), {}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Content(out_ + "/inside/f.txt"), "from the program's own file");
}

TEST_F(CommandLineTest, SummaryWithoutATerminal) {
  EntryStreamWriter w;
  w.Directory("d");
  w.File("f.bin", Bytes(1537, 7), Compression::Stored);
  struct Case {
    uint32_t magic;
    const char* caption;
    bool thanks;
  };
  const Case cases[] = {{MagicTorvane, "Torvane summary\n", true}, {MagicPellmoor, "Pellmoor summary\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    PackageOptions options = PasswordPackage(w.bytes(), "pw");
    options.magic = c.magic;
    options.flags = FlagSummary;
    std::string package = WritePackage(BuildPackage(options));
    std::string output = out_ + "/" + std::to_string(c.magic);
    mkdir(output.c_str(), 0755);
    RunResult run = Run({"-d", ProgramPath(output), package}, "pw\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(std::string(c.caption) +
                           "Cipher used: Triple-DES\nDirectories created: 1\nFiles decrypted: 1\n"
                           "Total data size (kb): 2\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(TorvaneThanksText) != std::string::npos, c.thanks) << run.err;
    EXPECT_EQ(run.err.find(WebSiteAddress) != std::string::npos, c.thanks) << run.err;
    // No progress line without a terminal, and nothing on standard output.
    EXPECT_EQ(run.err.find("Checking file integrity"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}


// A tree for listing, testing and selecting: two files of one name in
// different directories, a read-only file, an empty one, a compressed one.
Bytes MemberTree() {
  EntryStreamWriter w;
  w.File("top.txt", Text("top"));
  w.Directory("docs");
  w.File("notes.txt", Text("docs notes"), Compression::Bzip2);
  w.File("locked.txt", Text("locked"), Compression::Stored, 0x21);
  w.Directory("old");
  w.File("notes.txt", Text("old notes"));
  w.EndDirectory();
  w.EndDirectory();
  w.Directory("empty");
  w.EndDirectory();
  w.File("data.bin", Bytes(3000, 7), Compression::Bzip2);
  return w.bytes();
}

// The listing: a header naming the key and the columns (the size is the
// packed one), a line for each entry, the total; nothing written.
TEST_F(CommandLineTest, ListShowsEveryEntryAndWritesNothing) {
  std::string package = WritePackage(BuildPackage(PasswordPackage(MemberTree(), "pw")));
  RunResult run = Run({"-l", package}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Locked with a password.\n"
                          " Packed size  Modified          A  Path\n"
                          "------------  ----------------  -  ----\n",
                          0),
            0u)
      << run.out;
  for (const char* line : {"d  docs/", "-  docs/notes.txt", "r  docs/locked.txt", "-  docs/old/notes.txt",
                           "d  empty/", "-  top.txt", "-  data.bin"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // "top.txt" stored: its flag byte and 3 bytes.
  EXPECT_NE(run.out.find("\n           4  "), std::string::npos) << run.out;
  size_t footer = run.out.find("------------                       ----\n");
  ASSERT_NE(footer, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(footer + 40), "         115                       8 entries\n") << run.out;
  EXPECT_TRUE(ListDirectory(out_).empty());
  EXPECT_FALSE(PathExists(dir_ + "/docs"));

  // -q: the entries alone, for scripts.
  run = Run({"-lq", package}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("Locked"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("entries"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 8) << run.out;

  // A wrong password: the listing stops at the damage, and nothing is written.
  run = Run({"-l", package}, "wrong\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Corrupted data file or wrong password."), std::string::npos) << run.err;
  EXPECT_FALSE(PathExists(dir_ + "/docs"));
}

// -l -v decodes every file for its size: the size, packed size and the
// share saved (as gzip -l has it) on each line and in the total.
TEST_F(CommandLineTest, ListVerboseShowsEachFilesSizeAndRatio) {
  std::string package = WritePackage(BuildPackage(PasswordPackage(MemberTree(), "pw")));
  RunResult run = Run({"-l", "-v", package}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Locked with a password.\n"
                          "        Size   Packed size   Ratio  Modified          A  Path\n"
                          "------------  ------------  ------  ----------------  -  ----\n",
                          0),
            0u)
      << run.out;
  // top.txt: 3 bytes stored in 4 (its flag); data.bin: 3000 bytes of one
  // value, compressed to far less.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n           3             4  -33\\.3%  [-0-9: ]{16}  -  top\\.txt\n")))
      << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n        3000  +[0-9]{2}   9[0-9]\\.[0-9]%  .*  -  data\\.bin\n")))
      << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n           -             -          +d  docs/\n"))) << run.out;
  // 3 + 10 + 6 + 9 + 3000 bytes in 8 entries.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n        3028  +[0-9]+   [0-9.]+%  +8 entries\n$"))) << run.out;
  EXPECT_FALSE(PathExists(dir_ + "/docs"));
}

// -c: the selected files' contents on standard output, in the package's
// order and byte for byte; what is said goes to standard error; nothing is
// written to disk.
TEST_F(CommandLineTest, StdoutSendsTheContentsAndWritesNothing) {
  const Bytes lines = Text("one\r\ntwo\n");
  const Bytes noise = Noise(70000, 5);
  EntryStreamWriter w;
  w.File("a.txt", lines, Compression::Stored);
  w.Directory("d");
  w.File("noise.bin", noise, Compression::Bzip2);
  w.EndDirectory();
  w.File("z.txt", Text("last"), Compression::Bzip2);
  std::string package = WritePackage(BuildPackage(PasswordPackage(w.bytes(), "pw")));

  RunResult run = Run({"-c", "-v", package}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Bytes all = lines;
  all.insert(all.end(), noise.begin(), noise.end());
  const Bytes last = Text("last");
  all.insert(all.end(), last.begin(), last.end());
  EXPECT_EQ(run.out.size(), all.size());
  EXPECT_TRUE(run.out == std::string(all.begin(), all.end()));
  EXPECT_NE(run.err.find("d/noise.bin"), std::string::npos) << run.err;  // -v, on standard error
  EXPECT_FALSE(PathExists(dir_ + "/a.txt"));
  EXPECT_FALSE(PathExists(dir_ + "/d"));

  // Patterns choose what is sent.
  run = Run({"--stdout", package, "d"}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out == std::string(noise.begin(), noise.end()));
}

// The key file and record a package needs, in the hex pack --show-key-file
// prints: before the key file is asked for, and in the listing's header.
TEST_F(CommandLineTest, TheKeyFileNeededIsNamedAsPackShowsIt) {
  const std::string keyFile = dir_ + "/demo.kf";
  const std::string source = dir_ + "/source";
  mkdir(source.c_str(), 0755);
  WriteWholeFile(source + "/a.txt", Text("alpha"));
  ASSERT_EQ(RunWithAnswers(PACK_PROGRAM, {"--make-key-file", keyFile, "--records", "2"}, "", dir_).exitCode, 0);
  RunResult shown = RunWithAnswers(PACK_PROGRAM, {"--show-key-file", keyFile}, "", dir_);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // "file id   HEX", "record 1 HEX", "record 2 HEX": the package takes record 2.
  auto idOn = [&](const std::string& label) {
    size_t line = shown.out.find(label);
    size_t end = shown.out.find('\n', line);
    return shown.out.substr(end - 32, 32);
  };
  const std::string fileId = idOn("file id"), recordId = idOn("record 2");
  ASSERT_EQ(RunWithAnswers(PACK_PROGRAM, {"-k", keyFile, "--key-id", recordId, source, dir_ + "/package.pkg"}, "", dir_)
                .exitCode,
            0);
  const std::string key = "key file " + fileId + ", record " + recordId;

  RunResult run = Run({"-l", ProgramPath(dir_ + "/package.pkg")}, ProgramPath(keyFile) + "\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.rfind("extractor: The package is locked with " + key + ".\nSelect Key File [KeyFile.kf]: ", 0),
            0u)
      << run.err;
  EXPECT_EQ(run.out.rfind("Locked with " + key + ".\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("-  a.txt\n"), std::string::npos) << run.out;
}

// With -y the description goes where questions go (here standard error),
// never into standard output with a listing, with the system's line ends.
TEST_F(CommandLineTest, AnAcceptedDescriptionStaysOffStandardOutput) {
  PackageOptions options = PasswordPackage(MemberTree(), "pw");
  options.description = "Line one.\r\nLine two.";
  std::string package = WritePackage(BuildPackage(options));
  RunResult run = Run({"-ly", "-p", "-", package}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Locked with a password.\n", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("Line"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, WindowsProgram() ? "Line one.\r\nLine two.\n" : "Line one.\nLine two.\n");
}

// Only an explicit n declines and exits 0; Cancel in every form, end of
// input among them, says so and exits 1.
TEST_F(CommandLineTest, OnlyNDeclinesEveryCancelExitsWithOne) {
  EntryStreamWriter w;
  w.File("f.txt", Text("f"));
  PackageOptions options = PasswordPackage(w.bytes(), "pw");
  options.description = "Described.";
  std::string package = WritePackage(BuildPackage(options));
  WriteWholeFile(dir_ + "/pw.txt", Text("pw\n"));
  const std::string pw = ProgramPath(dir_ + "/pw.txt");
  struct Case {
    std::vector<std::string> options;
    const char* answers;
    int exitCode;
  };
  const Case cases[] = {
      {{}, "n\n", 0},
      {{}, " No \n", 0},
      {{}, "c\n", 1},
      {{}, "cancel\n", 1},
      {{}, "", 1},                        // end of input at the description
      {{"-p", pw}, "", 1},                // as cron runs it: </dev/null
      {{}, "maybe\n", 1},                 // asked again, then end of input
      {{}, "y\n", 1},                     // end of input at the password
      {{"-y", "-o", "ask"}, "pw\n", 1},   // ... and at the overwrite question
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + ::testing::PrintToString(std::string(c.answers)));
    WriteWholeFile(out_ + "/f.txt", Text("old"));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-d", ProgramPath(out_), package});
    RunResult run = Run(arguments, c.answers);
    EXPECT_EQ(run.exitCode, c.exitCode);
    bool cancelled = run.err.size() >= 21 && run.err.substr(run.err.size() - 21) == "extractor: cancelled\n";
    EXPECT_EQ(cancelled, c.exitCode == 1) << run.err;
    EXPECT_EQ(Content(out_ + "/f.txt"), "old");
  }
}

// A pipe or a device cannot be checked before it is read.
TEST_F(CommandLineTest, APackageMustBeARegularFile) {
  if (WindowsProgram()) GTEST_SKIP() << "POSIX pipes and devices";
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
  for (const std::string& path : {dir_ + "/pipe", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    RunResult run = Run({"-p", "-", path}, "pw\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "extractor: '" + path +
                           "' is not a regular file: a package must be one, since its digest is checked before "
                           "it is read\n");
  }
}

// -d through a symbolic link: the user named it, so it is followed.
TEST_F(CommandLineTest, AnOutputDirectoryNamedByALinkIsFollowed) {
  std::string package = OneFilePackage();
  ASSERT_EQ(symlink(out_.c_str(), (dir_ + "/linkout").c_str()), 0);
  RunResult run = Run({"-p", "-", "-d", ProgramPath(dir_ + "/linkout"), package}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Content(out_ + "/f.txt"), "f");
}

// A package in a directory the user may not write to: the create's own
// error, and a hint at -d. (Run as another user when the tests run as root,
// whom no permission stops.)
TEST_F(CommandLineTest, AnUnwritableDirectoryIsNamedWithAHintAtD) {
  if (WindowsProgram()) GTEST_SKIP() << "POSIX permissions";
  std::string command = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " + ProgramCommand()
                                       : ProgramCommand();
  chmod(dir_.c_str(), 0777);
  const std::string locked = dir_ + "/locked";
  mkdir(locked.c_str(), 0755);
  EntryStreamWriter w;
  w.File("f.txt", Text("f"));
  WriteWholeFile(locked + "/package.pkg", BuildPackage(PasswordPackage(w.bytes(), "pw")));
  chmod(locked.c_str(), 0555);
  RunResult run = RunCommand(command, {"-p", "-", locked + "/package.pkg"}, "pw\n");
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "extractor: Can't create \"f.txt\": Permission denied.\n"
                     "extractor: \"" + locked + "\" is not writable: use -d DIR to extract elsewhere\n");
  EXPECT_EQ(ListDirectory(locked), std::vector<std::string>{"package.pkg"});
}

// "~" at the key file question is the home directory.
TEST_F(CommandLineTest, TheKeyFileQuestionExpandsHome) {
  if (WindowsProgram()) GTEST_SKIP() << "a POSIX home";
  const uint8_t fileId[16] = {1};
  const uint8_t recordId[16] = {2};
  uint8_t material[21] = {3};
  KeyFileRecord record;
  std::memcpy(record.recordId, recordId, 16);
  std::memcpy(record.material, material, 21);
  mkdir((dir_ + "/home").c_str(), 0755);
  WriteWholeFile(dir_ + "/home/keys.kf", BuildKeyFile(fileId, {record}));
  EntryStreamWriter w;
  w.File("f.txt", Text("unlocked"));
  std::string package = WritePackage(BuildPackage(KeyedPackage(w.bytes(), KeyFileKey(fileId, recordId, material))));
  RunResult run = RunCommand("env HOME=" + Quote(dir_ + "/home") + " " + ProgramCommand(),
                             {"-d", ProgramPath(out_), package}, "~/missing.kf\n~/keys.kf\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Key file \"" + dir_ + "/home/missing.kf\" not found."), std::string::npos) << run.err;
  EXPECT_EQ(Content(out_ + "/f.txt"), "unlocked");
}

// "--" ends the options: a member named like an option follows it.
TEST_F(CommandLineTest, DoubleDashEndsTheOptions) {
  EntryStreamWriter w;
  w.File("-dash.txt", Text("dash"));
  w.File("other.txt", Text("other"));
  std::string package = WritePackage(BuildPackage(PasswordPackage(w.bytes(), "pw")));
  RunResult run = Run({"-p", "-", package, "-d", ProgramPath(out_), "--", "-dash.txt"}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Content(out_ + "/-dash.txt"), "dash");
  EXPECT_FALSE(PathExists(out_ + "/other.txt"));
}

// -p takes a file: a password given in its place (as other archivers
// take one) is named as the file that could not be opened.
TEST_F(CommandLineTest, APasswordGivenToPIsNamedAsAFile) {
  std::string package = OneFilePackage("secret");
  RunResult run = Run({"-p", "secret", package});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("extractor: Can't open the password file \"secret\": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(". -p takes a file whose first line is the password, not the password itself.\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(PathExists(dir_ + "/f.txt"));
}

// A file-system error names the operation and the path.
TEST_F(CommandLineTest, AMissingPackageIsNamed) {
  RunResult run = Run({"-p", "-", ProgramPath(dir_ + "/missing.pkg")}, "pw\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("extractor: Can't open \""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("missing.pkg\": "), std::string::npos) << run.err;
}

TEST_F(CommandLineTest, TestChecksEveryFileAndNamesTheFirstBadOne) {
  std::string good = WritePackage(BuildPackage(PasswordPackage(MemberTree(), "pw")));
  RunResult run = Run({"-t", "-v", good}, "pw\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("testing: docs/old/notes.txt  OK"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("No errors: 5 files tested."), std::string::npos) << run.out;
  EXPECT_FALSE(PathExists(dir_ + "/docs"));
  EXPECT_FALSE(PathExists(dir_ + "/top.txt"));

  // The second compressed file's stream is damaged.
  Bytes packed = Bzip2Compress(Bytes(20000, 'q'));
  packed[packed.size() / 2] ^= 0x20;
  Bytes data = packed;
  data.insert(data.begin(), FileDataBzip2);
  EntryStreamWriter w;
  w.File("fine.txt", Text("fine"), Compression::Bzip2);
  w.Directory("sub");
  w.RawFile("broken.txt", data);
  w.EndDirectory();
  w.File("after.txt", Text("after"));
  std::string bad = WritePackage(BuildPackage(PasswordPackage(w.bytes(), "pw")));
  run = Run({"-t", bad}, "pw\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("\"sub/broken.txt\": bzDecompress error."), std::string::npos) << run.err;
  EXPECT_FALSE(PathExists(dir_ + "/fine.txt"));
  EXPECT_FALSE(PathExists(dir_ + "/sub"));
}

TEST_F(CommandLineTest, PatternsSelectMembers) {
  std::string package = WritePackage(BuildPackage(PasswordPackage(MemberTree(), "pw")));
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    int exitCode;
  };
  const Case cases[] = {
      {{"docs"}, {"docs/notes.txt", "docs/old/notes.txt", "docs/locked.txt"}, {"top.txt", "data.bin", "empty"}, 0},
      {{"*.txt"}, {"top.txt", "docs/notes.txt", "docs/old/notes.txt"}, {"data.bin", "empty"}, 0},
      {{"docs/old/*"}, {"docs/old/notes.txt"}, {"docs/notes.txt", "top.txt"}, 0},
      {{"d?ta.[a-c]in", "top.txt"}, {"data.bin", "top.txt"}, {"docs"}, 0},
      {{"top.txt", "missing*"}, {"top.txt"}, {"docs"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.patterns));
    std::string out = dir_ + "/sel";
    std::vector<std::string> arguments = {"-p", "-", "-d", ProgramPath(out), package};
    arguments.insert(arguments.end(), c.patterns.begin(), c.patterns.end());
    RunResult run = Run(arguments, "pw\n");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& path : c.present) EXPECT_TRUE(PathExists(out + "/" + path)) << path;
    for (const std::string& path : c.absent) EXPECT_FALSE(PathExists(out + "/" + path)) << path;
    if (c.exitCode != 0) {
      EXPECT_NE(run.err.find("extractor: missing*: no entry matches"), std::string::npos) << run.err;
    }
    std::system(("rm -rf " + Quote(out)).c_str());
  }
}

// The question names the file by its path below the output root and shows
// both files' size and time; -v tells each file written.
TEST_F(CommandLineTest, OverwriteQuestionNamesThePathAndVerboseTellsEachFile) {
  std::string package = WritePackage(BuildPackage(PasswordPackage(MemberTree(), "pw")));
  mkdir((out_ + "/docs").c_str(), 0755);
  mkdir((out_ + "/docs/old").c_str(), 0755);
  WriteWholeFile(out_ + "/docs/old/notes.txt", Text("mine"));
  RunResult run = Run({"-v", "-d", ProgramPath(out_), package}, "pw\ns\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // "old notes" stored: its flag byte and 9 bytes.
  const std::regex question("File \"docs/old/notes\\.txt\" already exists\\.\n"
                            "  on disk:    4 bytes, [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                            "  in package: 10 bytes packed, [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\n"
                            "\\[R\\]eplace, replace \\[A\\]ll, \\[S\\]kip, skip a\\[L\\]l, \\[C\\]ancel\\? \n");
  EXPECT_TRUE(std::regex_search(run.err, question)) << run.err;
  EXPECT_EQ(Content(out_ + "/docs/old/notes.txt"), "mine");
  EXPECT_NE(run.out.find("extracted: docs/notes.txt"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("extracted: docs/old/notes.txt"), std::string::npos) << run.out;
}

}  // namespace
