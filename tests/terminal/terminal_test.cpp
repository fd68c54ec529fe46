// The terminal extractor as a person uses it: in a pseudo-terminal, answers
// typed after their prompt has appeared, Ctrl-C and signals sent for real.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "tests/terminal/pty_session.h"
#include "tools/pack/package_writer.h"

namespace {

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeScratchDirectory(std::string("terminal.") + info->name());
  }

  // Writes the package into the scratch directory and starts the extractor
  // on it there; stdinPath redirects standard input away from the terminal.
  void Start(const Bytes& package, std::vector<std::string> options = {}, const std::string& stdinPath = "",
             const std::string& stderrPath = "") {
    WriteWholeFile(Path("package.pkg"), package);
    std::vector<std::string> argv = {EXTRACTOR_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("package.pkg");
    session_.Start(argv, dir_, stdinPath, stderrPath);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Content(const std::string& name) const {
    Bytes bytes = ReadWholeFile(Path(name));
    return std::string(bytes.begin(), bytes.end());
  }

  std::string dir_;
  PtySession session_;
};


// True when the line drawn last before `text` was blanked out, so that `text`
// starts on a clean line: "\r", spaces, "\r", then the text.
bool ShownAfterClearedLine(const std::string& output, const std::string& text) {
  size_t at = output.find("\r" + text);
  if (at == std::string::npos) return false;
  size_t spaces = at;
  while (spaces > 0 && output[spaces - 1] == ' ') --spaces;
  return spaces < at && spaces > 0 && output[spaces - 1] == '\r';
}

// True when the output ends with the progress line blanked out, so nothing
// of it stays on the screen after the program.
bool EndsWithClearedLine(const std::string& output) {
  size_t end = output.size();
  if (end < 3 || output[end - 1] != '\r' || output[end - 2] != ' ') return false;
  size_t spaces = output.find_last_not_of(' ', end - 2);
  return spaces != std::string::npos && output[spaces] == '\r';
}

// The percentages drawn on the progress lines whose status is `status`.
std::vector<int> PercentsDrawn(const std::string& output, const std::string& status) {
  std::vector<int> percents;
  for (size_t at = output.find("\r["); at != std::string::npos; at = output.find("\r[", at + 1)) {
    size_t end = output.find_first_of("\r\n", at + 1);
    std::string line = output.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    size_t close = line.find("] ");
    if (close == std::string::npos || line.find(status) == std::string::npos) continue;
    percents.push_back(std::atoi(line.c_str() + close + 2));
  }
  return percents;
}

TEST_F(TerminalTest, PasswordRunShowsProgressAndSummary) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  w.Directory("d");
  w.File("b.txt", Text(std::string(1537, 'b')), Compression::Stored);
  PackageOptions package = PasswordPackage(w.bytes(), "secret word");
  package.magic = MagicTorvane;
  package.flags = FlagSummary;
  package.description = "What this package holds.";
  // Answers on standard input that would fail: the terminal must be asked.
  WriteWholeFile(Path("wrong-answers"), Text("n\nwrong\n"));
  Start(BuildPackage(package), {}, Path("wrong-answers"));

  ASSERT_TRUE(session_.WaitFor("What this package holds.")) << session_.output();
  ASSERT_TRUE(session_.WaitFor("Decrypt? [Y/n] ")) << session_.output();
  session_.Type("\r");
  ASSERT_TRUE(session_.WaitFor("Enter password: ")) << session_.output();
  EXPECT_FALSE(session_.EchoOn());
  session_.Type(" \t \r");
  ASSERT_TRUE(session_.WaitFor("Password must include at least one non-space character.")) << session_.output();
  ASSERT_TRUE(session_.WaitFor("Enter password: ")) << session_.output();
  EXPECT_FALSE(session_.EchoOn());
  session_.Type("  secret   word \r");
  EXPECT_EQ(session_.Finish(), 0) << session_.output();
  EXPECT_TRUE(session_.EchoOn());

  const std::string& out = session_.output();
  EXPECT_EQ(out.find("secret"), std::string::npos) << "the password was echoed:\n" << out;
  EXPECT_EQ(Content("a.txt"), "alpha");
  EXPECT_EQ(Content("d/b.txt"), std::string(1537, 'b'));
  // Both passes drew their line; it was cleared before the summary.
  EXPECT_FALSE(PercentsDrawn(out, "Checking file integrity...").empty()) << out;
  // The last line of the payload pass: amounts, speed and time left, then the file.
  size_t last = out.find("] 100% ", out.find("Decrypting file"));
  ASSERT_NE(last, std::string::npos) << out;
  std::string line = out.substr(last, out.find('\r', last) - last);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\] 100% 1\.[0-9] KiB/1\.[0-9] KiB [0-9.]+ [KMG]?i?B/s )"
                                                R"(0:00 left  Decrypting file "b\.txt" *)")))
      << line;
  EXPECT_TRUE(ShownAfterClearedLine(out, "Torvane summary")) << out;
  EXPECT_NE(out.find("Directories created: 1\r\nFiles decrypted: 2\r\nTotal data size (kb): 2\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Thank you for using Torvane."), std::string::npos) << out;
  EXPECT_NE(out.find("https://www.torvane.example/"), std::string::npos) << out;
}

TEST_F(TerminalTest, QuestionsStayOnTheTerminalWhateverIsRedirected) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  PackageOptions package = PasswordPackage(w.bytes(), "hidden word");
  package.description = "What this package holds.";
  Bytes built = BuildPackage(package);
  // Answers on standard input that would fail: the terminal must be asked.
  WriteWholeFile(Path("wrong-answers"), Text("n\nwrong\n"));
  struct Case {
    const char* name;
    bool stdinRedirected;
    bool stderrRedirected;
  };
  const Case cases[] = {
      {"standard input from a file", true, false},
      {"standard error to a file", false, true},
      {"both", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path("a.txt").c_str());
    std::remove(Path("errors").c_str());
    WriteWholeFile(Path("package.pkg"), built);
    PtySession session;
    session.Start({EXTRACTOR_PROGRAM, "package.pkg"}, dir_, c.stdinRedirected ? Path("wrong-answers") : "",
                  c.stderrRedirected ? Path("errors") : "");
    // The description is shown with its question, on the terminal.
    ASSERT_TRUE(session.WaitFor("What this package holds.\r\nDecrypt? [Y/n] ")) << session.output();
    session.Type("y\r");
    ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.output();
    EXPECT_FALSE(session.EchoOn());
    session.Type("hidden word\r");
    EXPECT_EQ(session.Finish(), 0) << session.output();
    EXPECT_TRUE(session.EchoOn());
    EXPECT_EQ(session.output().find("hidden"), std::string::npos) << session.output();
    if (c.stderrRedirected) {
      Bytes errors = ReadWholeFile(Path("errors"));
      EXPECT_EQ(std::string(errors.begin(), errors.end()), "");
    }
    EXPECT_EQ(Content("a.txt"), "alpha");
  }
}

TEST_F(TerminalTest, BatchNeverAsksAtATerminal) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  Start(BuildPackage(PasswordPackage(w.bytes(), "pw")), {"--batch"});
  EXPECT_EQ(session_.Finish(), 1) << session_.output();
  const std::string& out = session_.output();
  EXPECT_TRUE(ShownAfterClearedLine(out, "extractor: a password is needed: use -p FILE\r\n")) << out;
  EXPECT_EQ(out.find("Enter password"), std::string::npos) << out;
  EXPECT_FALSE(PathExists(Path("a.txt")));
}

TEST_F(TerminalTest, QuietDrawsNoProgressAndNoSummary) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  PackageOptions package = PasswordPackage(w.bytes(), "pw");
  package.flags = FlagSummary;
  WriteWholeFile(Path("password.txt"), Text("pw"));
  Start(BuildPackage(package), {"-q", "-p", "password.txt"});
  EXPECT_EQ(session_.Finish(), 0) << session_.output();
  EXPECT_EQ(session_.output(), "");
  EXPECT_EQ(Content("a.txt"), "alpha");
}

TEST_F(TerminalTest, PasswordQuestionEndsWithEchoRestored) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  Bytes built = BuildPackage(PasswordPackage(w.bytes(), "pw"));
  struct Case {
    const char* name;
    const char* keys;  // typed at the prompt, or
    int signal;        // sent to the program
    int exitCode;
  };
  const Case cases[] = {
      {"Ctrl-C", "\x03", 0, 1},
      {"Ctrl-D", "\x04", 0, 1},
      // They count as Cancel, so a run never leaves a temporary file.
      {"SIGTERM", "", SIGTERM, 1},
      {"SIGHUP", "", SIGHUP, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session;
    WriteWholeFile(Path("package.pkg"), built);
    session.Start({EXTRACTOR_PROGRAM, "package.pkg"}, dir_);
    ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.output();
    EXPECT_FALSE(session.EchoOn());
    if (c.signal != 0) {
      session.Signal(c.signal);
    } else {
      session.Type(c.keys);
    }
    EXPECT_EQ(session.Finish(), c.exitCode) << session.output();
    EXPECT_TRUE(session.EchoOn());
    EXPECT_NE(session.output().find("extractor: cancelled\r\n"), std::string::npos) << session.output();
    EXPECT_FALSE(PathExists(Path("a.txt")));
  }
}

// A password that does not open the package is told and asked again, three
// tries in all; the last wrong one ends the run with the format's message.
TEST_F(TerminalTest, AWrongPasswordIsAskedAgain) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  Bytes built = BuildPackage(PasswordPackage(w.bytes(), "right"));
  WriteWholeFile(Path("wrong.txt"), Text("wrong\n"));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> typed;  // at each "Enter password: " in turn
    int exitCode;
  };
  const Case cases[] = {
      {{}, {"wrong", "right"}, 0},
      {{}, {"wrong", "wrong", "right"}, 0},
      {{"-p", "wrong.txt"}, {"wrong", "right"}, 0},  // -p's is the first try
      {{}, {"wrong", "wrong", "wrong"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + ::testing::PrintToString(c.typed));
    std::remove(Path("a.txt").c_str());
    WriteWholeFile(Path("package.pkg"), built);
    PtySession session;
    std::vector<std::string> argv = {EXTRACTOR_PROGRAM};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("package.pkg");
    session.Start(argv, dir_);
    if (!c.options.empty()) {
      ASSERT_TRUE(session.WaitFor("extractor: Wrong password?\r\n")) << session.output();
    }
    for (size_t i = 0; i < c.typed.size(); ++i) {
      ASSERT_TRUE(session.WaitFor("Enter password: ")) << session.output();
      session.Type(c.typed[i] + "\r");
      if (c.typed[i] == "wrong" && i + 1 < c.typed.size()) {
        ASSERT_TRUE(session.WaitFor("extractor: Wrong password?\r\n")) << session.output();
      }
    }
    EXPECT_EQ(session.Finish(), c.exitCode) << session.output();
    if (c.exitCode == 0) {
      EXPECT_EQ(Content("a.txt"), "alpha");
    } else {
      EXPECT_NE(session.output().find("extractor: Corrupted data file or wrong password.\r\n"), std::string::npos)
          << session.output();
      EXPECT_EQ(session.output().find("Enter password: ", session.output().rfind("Wrong password?")),
                session.output().rfind("Enter password: "));
      EXPECT_FALSE(PathExists(Path("a.txt")));
    }
  }
}

TEST_F(TerminalTest, StoppedAtThePasswordTheTerminalEchoesUntilContinued) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  Start(BuildPackage(PasswordPackage(w.bytes(), "pw")));
  ASSERT_TRUE(session_.WaitFor("Enter password: ")) << session_.output();
  session_.Signal(SIGTSTP);
  ASSERT_TRUE(session_.WaitStopped());
  EXPECT_TRUE(session_.EchoOn());
  session_.Continue();
  // Continued, the program hides the entry again and asks anew.
  ASSERT_TRUE(session_.WaitFor("Enter password: ")) << session_.output();
  EXPECT_FALSE(session_.EchoOn());
  session_.Type("pw\r");
  EXPECT_EQ(session_.Finish(), 0) << session_.output();
  EXPECT_EQ(session_.output().find("pw"), std::string::npos) << session_.output();
  EXPECT_EQ(Content("a.txt"), "alpha");
}

TEST_F(TerminalTest, CtrlCDuringALargePackageAbortsAfterTheCurrentChunk) {
  // first.txt, then big.bin declared far larger than the package. Only the
  // head of the payload is encrypted; the rest is random bytes, which decrypt
  // to noise for big.bin. The package is quick to make, while the extractor
  // has seconds of decryption ahead when Ctrl-C comes.
  EntryStreamWriter w;
  w.File("first.txt", Text("complete before Ctrl-C"), Compression::Stored);
  w.RawFile("big.bin", Bytes{0});
  Bytes stream = w.bytes();
  const uint64_t declared = uint64_t(1) << 40;
  for (int i = 0; i < 8; ++i) stream[stream.size() - 9 + i] = uint8_t(declared >> (8 * i));
  PackageOptions package = PasswordPackage(stream, "pw");
  const size_t tail = size_t(64) << 20;
  size_t head = package.payload.size();
  package.payload.resize(head + tail);
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (size_t at = head; at < head + tail; ++at) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    package.payload[at] = uint8_t(state);
  }
  Start(BuildPackage(package));

  ASSERT_TRUE(session_.WaitFor("Enter password: ")) << session_.output();
  session_.Type("pw\r");
  ASSERT_TRUE(session_.WaitFor("Decrypting file \"big.bin\"")) << session_.output();
  session_.Type("\x03");
  EXPECT_EQ(session_.Finish(), 1) << session_.output();

  const std::string& out = session_.output();
  EXPECT_TRUE(ShownAfterClearedLine(out, "extractor: Operation aborted\r\n")) << out;
  EXPECT_TRUE(session_.EchoOn());
  EXPECT_EQ(Content("first.txt"), "complete before Ctrl-C");
  EXPECT_LT(ReadWholeFile(Path("big.bin")).size(), tail);
  // The integrity pass moved through every whole percent, once each.
  std::vector<int> percents = PercentsDrawn(out, "Checking file integrity...");
  std::vector<int> expected;
  for (int percent = 0; percent <= 100; ++percent) expected.push_back(percent);
  EXPECT_EQ(percents, expected);
}

TEST_F(TerminalTest, OverwriteAnswers) {
  EntryStreamWriter w;
  for (const char* name : {"1", "2", "3", "4"}) w.File(name, Text(std::string("new") + name));
  Bytes built = BuildPackage(PasswordPackage(w.bytes(), "pw"));
  struct Case {
    std::vector<std::string> answers;  // typed at each question in turn
    const char* expected;              // what the four files hold afterwards: n new, o old
    int exitCode;
  };
  const Case cases[] = {
      {{"r", "s", "R", "S"}, "nono", 0},
      {{"", "r", "", "", "s", "r", "r"}, "nonn", 0},  // Enter asks again: no default
      {{"s", "a"}, "onnn", 0},
      {{"replace", "skip all"}, "nooo", 0},
      {{"l"}, "oooo", 0},
      {{"r", "c"}, "nooo", 1},
      {{"r", "\x03"}, "nooo", 1},  // Ctrl-C cancels the question
      {{"x", "r", "\x04"}, "nooo", 1},  // an unknown answer asks again; Ctrl-D cancels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answers));
    for (const char* name : {"1", "2", "3", "4"}) WriteWholeFile(Path(name), Text("old"));
    WriteWholeFile(Path("password.txt"), Text("pw\n"));
    WriteWholeFile(Path("package.pkg"), built);
    PtySession session;
    session.Start({EXTRACTOR_PROGRAM, "-p", "password.txt", "package.pkg"}, dir_);
    int question = 0;
    for (size_t i = 0; i < c.answers.size(); ++i) {
      const std::string& answer = c.answers[i];
      bool again = i > 0 && (c.answers[i - 1] == "x" || c.answers[i - 1].empty());
      if (!again) {
        // The question names the next existing file and shows both files.
        std::string name(1, char('1' + question++));
        ASSERT_TRUE(session.WaitFor("File \"" + name + "\" already exists.\r\n  on disk:    3 bytes, "))
            << session.output();
        ASSERT_TRUE(session.WaitFor("\r\n  in package: 5 bytes packed, 1601-01-01")) << session.output();
      }
      ASSERT_TRUE(session.WaitFor("[C]ancel? ")) << session.output();
      session.Type(answer == "\x03" || answer == "\x04" ? answer : answer + "\r");
      // A word it does not know, or none: told, and the prompt comes again.
      if (answer == "x" || answer.empty()) {
        ASSERT_TRUE(session.WaitFor("extractor: answer r (replace), a (replace all), s (skip), l (skip all) or c (cancel)"))
            << session.output();
      }
    }
    EXPECT_EQ(session.Finish(), c.exitCode) << session.output();
    for (int i = 0; i < 4; ++i) {
      std::string name(1, char('1' + i));
      EXPECT_EQ(Content(name), c.expected[i] == 'n' ? "new" + name : std::string("old")) << name;
    }
  }
}

TEST_F(TerminalTest, DescriptionDeclined) {
  EntryStreamWriter w;
  w.File("f.txt", Text("f"));
  PackageOptions package = PasswordPackage(w.bytes(), "pw");
  package.description = "Line one.\r\nLine two.";
  Bytes built = BuildPackage(package);
  // Only n declines (status 0); every Cancel says so and ends with 1.
  for (const char* keys : {"n\r", "c\r", "cancel\r", "\x04", "\x03"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(keys)));
    PtySession session;
    WriteWholeFile(Path("package.pkg"), built);
    session.Start({EXTRACTOR_PROGRAM, "package.pkg"}, dir_);
    // The package's CR LF shown as the terminal's line end.
    ASSERT_TRUE(session.WaitFor("Line one.\r\nLine two.\r\n")) << session.output();
    ASSERT_TRUE(session.WaitFor("Decrypt? [Y/n] ")) << session.output();
    session.Type(keys);
    bool declined = std::string(keys) == "n\r";
    EXPECT_EQ(session.Finish(), declined ? 0 : 1) << session.output();
    EXPECT_EQ(session.output().find("extractor: cancelled") != std::string::npos, !declined) << session.output();
    EXPECT_EQ(session.output().find("Enter password"), std::string::npos);
    EXPECT_FALSE(PathExists(Path("f.txt")));
  }
}

TEST_F(TerminalTest, KeyFileQuestionOffersTheDefaultName) {
  const uint8_t fileId[16] = {7};
  const uint8_t recordId[16] = {9};
  uint8_t material[21] = {1, 2, 3};
  PackKey key = KeyFileKey(fileId, recordId, material);
  KeyFileRecord record;
  std::memcpy(record.recordId, recordId, 16);
  std::memcpy(record.material, material, 21);
  WriteWholeFile(Path("KeyFile.kf"), BuildKeyFile(fileId, {record}));
  EntryStreamWriter w;
  w.File("f.txt", Text("unlocked"));
  Start(BuildPackage(KeyedPackage(w.bytes(), key)));

  // Which key file, before it is asked for.
  ASSERT_TRUE(session_.WaitFor("extractor: The package is locked with key file 07000000000000000000000000000000, "
                               "record 09000000000000000000000000000000.\r\nSelect Key File [KeyFile.kf]: "))
      << session_.output();
  session_.Type("missing.kf\r");
  ASSERT_TRUE(session_.WaitFor("Key file \"missing.kf\" not found.")) << session_.output();
  ASSERT_TRUE(session_.WaitFor("Select Key File [KeyFile.kf]: ")) << session_.output();
  session_.Type("\r");
  EXPECT_EQ(session_.Finish(), 0) << session_.output();
  EXPECT_EQ(Content("f.txt"), "unlocked");
  EXPECT_TRUE(EndsWithClearedLine(session_.output())) << session_.output();
}

TEST_F(TerminalTest, NamesCannotControlTheTerminal) {
  EntryStreamWriter w;
  w.File("a\x1b]0;title\x07z.txt", Text("x"));
  w.File("a\x1b]0;title\x07z.txt", Text("y"));  // again: the overwrite question names it
  WriteWholeFile(Path("password.txt"), Text("pw"));
  Start(BuildPackage(PasswordPackage(w.bytes(), "pw")), {"-p", "password.txt"});
  ASSERT_TRUE(session_.WaitFor("File \"a?]0;title?z.txt\" already exists.")) << session_.output();
  ASSERT_TRUE(session_.WaitFor("[C]ancel? ")) << session_.output();
  session_.Type("r\r");
  EXPECT_EQ(session_.Finish(), 0) << session_.output();
  EXPECT_EQ(session_.output().find('\x1b'), std::string::npos);
  EXPECT_EQ(Content("a\x1b]0;title\x07z.txt"), "y");
}

}  // namespace
