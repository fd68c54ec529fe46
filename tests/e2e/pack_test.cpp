// The pack program: its command line, key files, the package written whole
// or not at all, what it leaves out of a tree and what it warns of, the
// password's sources, and a package streamed in bounded memory with the
// bytes the in-memory builder makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "format/format.h"
#include "tests/support/e2e_support.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "tests/terminal/pty_session.h"

// The environment handed to posix_spawn, so the spawned pack sees the same variables as the test.
extern char** environ;

namespace {

// The whole file as text; used below for /proc status files.
std::string ReadText(const std::string& path) {
  Bytes bytes = ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// A pack started directly, not through a shell, so that it gets the signals'
// default actions, in a session of its own (no terminal); standard output
// and error go to files.
class Spawned {
 public:
  // argv's pointers point into words, which outlives the posix_spawn call. The given descriptor
  // becomes standard input, and the caller closes its own copy. An empty mask and default actions
  // for the four ending signals mean the child inherits no blocked or ignored signals from the
  // test. The new session leaves it without a controlling terminal. If spawning fails, pid_ stays
  // -1, which Running reports.
  Spawned(const std::vector<std::string>& arguments, const std::string& directory, int input) {
    std::vector<std::string> words = {PACK_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (directory + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (directory + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ending;
    sigemptyset(&none);
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A run the test did not wait out, including one Wait gave up on, is killed and reaped here, so
  // no pack outlives its test.
  ~Spawned() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Signal(int signal) { kill(pid_, signal); }
  bool Running() const { return pid_ > 0; }
  // Waits up to the limit; the wait status, or -1 when the program still
  // runs. With peakKiB, the program's peak resident set as it was last seen
  // while it ran (VmHWM: the wait's own figure would count the resident set
  // of the process that started it, the test, which may be larger).
  int Wait(int seconds, long* peakKiB = nullptr) {
    // Polls every 2 ms until the deadline, so the status comes soon after the program exits.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (peakKiB != nullptr) {
        std::string status = ReadText("/proc/" + std::to_string(pid_) + "/status");
        size_t at = status.find("VmHWM:");
        // atol skips the blanks after "VmHWM:", so a line "VmHWM:    5120 kB" gives 5120. The
        // maximum over all reads is kept.
        if (at != std::string::npos) *peakKiB = std::max(*peakKiB, std::atol(status.c_str() + at + 6));
      }
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped, so pid_ is cleared and the destructor leaves it alone.
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

 private:
  // -1 when nothing was started or the child has been reaped.
  pid_t pid_ = -1;
};

// Each test starts with a tree holding only f.txt ("f") and a password file holding "pw\n". out_
// is only a path until a run creates it.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeScratchDirectory(std::string("pack.") + info->name());
    tree_ = dir_ + "/tree";
    out_ = dir_ + "/out.pkg";
    pw_ = dir_ + "/pw.txt";
    mkdir(tree_.c_str(), 0755);
    WriteWholeFile(tree_ + "/f.txt", Text("f"));
    WriteWholeFile(pw_, Text("pw\n"));
  }

  RunResult Pack(const std::vector<std::string>& arguments, const std::string& answers = "") {
    return RunWithAnswers(PACK_PROGRAM, arguments, answers, dir_);
  }

  // The tree the extractor makes of the package, with the password (or key
  // file, -k) in the file given; empty when it fails.
  Tree Extracted(const std::string& package, const std::string& keyOption = "-p",
                 const std::string& keyPath = "") {
    // The earlier extraction is removed first, so the tree is only this package's. No answers are
    // given: everything the extractor needs comes from its options, the key among them.
    std::string out = dir_ + "/extracted";
    RemoveAll(out);
    RunResult run = RunWithAnswers(ProgramCommand(),
                                   {"--batch", "-q", "-y", keyOption, ProgramPath(keyPath.empty() ? pw_ : keyPath),
                                    "-d", ProgramPath(out), ProgramPath(package)},
                                   "", dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Tree tree;
    ReadTree(out, "", &tree);
    return tree;
  }

  static void RemoveAll(const std::string& path) {
    std::string command = "rm -rf " + Quote(path);
    // rm -rf exits 0 for a missing path too, so calls made before anything exists pass.
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // The names in the scratch directory that are not what the test made:
  // temporary files left behind.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const std::string& name : ListDirectory(dir_)) {
      // rfind(prefix, 0) == 0 is a starts-with test, so ".out.pkg.X" counts but "out.pkg" itself
      // does not.
      if (name.rfind(".out.pkg.", 0) == 0 || name.rfind(".keys.kf.", 0) == 0) left.push_back(name);
    }
    return left;
  }

  std::string dir_, tree_, out_, pw_;
};

// What Extracted gives for the tree SetUp makes.
const Tree OneFileTree = {{"f.txt", Text("f")}};

TEST_F(PackTest, VersionAndHelp) {
  RunResult version = Pack({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The output must begin with "pack "; the rest is not checked.
  EXPECT_EQ(version.out.rfind("pack ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
  RunResult help = Pack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: pack ", 0), 0u) << help.out;
  for (const char* option : {"--make-key-file", "--records", "--force", "--show-key-file", "-p, --password-file",
                             "-k, --key-file", "--mode MODE"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST_F(PackTest, UsageErrorsExitWithTwo) {
  std::string tree = tree_, out = out_, pw = pw_, keys = dir_ + "/k.kf";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // after "pack: "
  };
  // Each bad command line must end with status 2, the exact message plus the help hint, and
  // neither the package nor the key file created. "--p" is a prefix of two long options, unlike
  // "--pass" in the next test.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x", "-p", pw, tree, out}, "unknown option '-x'"},
      {{"--p", pw, tree, out}, "ambiguous option '--p': --password-file, --prefix"},
      {{"--summary=yes", "-p", pw, tree, out}, "--summary takes no value"},
      {{"--password-file", pw, tree}, "give SOURCE-DIRECTORY and OUTPUT"},
      {{"-p", pw, "-k", pw, tree, out}, "-p and -k cannot be used together"},
      {{"--password-file", pw, tree, out, "--stub"}, "--stub needs a value"},
      {{tree, out, "-p"}, "-p needs a value"},
      {{"--mode", "xts", "--password-file", pw, tree, out}, "--mode takes ecb, cbc, cfb, ofb or none"},
      {{"--prefix", "34", "--password-file", pw, tree, out}, "--prefix takes a number from 1 to 33"},
      {{"--make-key-file", keys, "--records", "1x"}, "--records takes a number from 1 to 100000"},
      {{"-k", keys, "--key-id", "0123", tree, out}, "--key-id takes 32 hexadecimal digits"},
      {{"--make-key-file", keys, tree}, "--make-key-file takes no other files"},
      // Options that do not apply to the run.
      {{"--records", "3", "-p", pw, tree, out}, "--records applies only to --make-key-file"},
      {{"--force", "-p", pw, tree, out}, "--force applies only to --make-key-file"},
      {{"--key-id", std::string(32, 'a'), "-p", pw, tree, out}, "--key-id applies only with --key-file"},
      {{"--mode", "none", "-p", pw, tree, out}, "-p does not apply to --mode none: the package is not encrypted"},
      {{"--mode=none", "--key-file", pw, tree, out},
       "--key-file does not apply to --mode none: the package is not encrypted"},
      {{"--eee", "--mode", "none", tree, out}, "--eee does not apply to --mode none: the package is not encrypted"},
      {{"--make-key-file", keys, "--stub", pw}, "--stub does not apply to --make-key-file"},
      {{"--make-key-file", keys, "--show-key-file", keys}, "--show-key-file does not apply to --make-key-file"},
      {{"--show-key-file", keys, "--records", "2"}, "--records does not apply to --show-key-file"},
      {{"--show-key-file", keys, tree}, "--show-key-file takes no other files"},
      // No terminal to ask for the password on.
      {{tree, out}, "no terminal to ask for the password on: use --password-file FILE or --key-file FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RunResult run = Pack(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "pack: " + c.message + "\nTry 'pack --help' for more information.\n");
    EXPECT_FALSE(PathExists(out));
    EXPECT_FALSE(PathExists(keys));
  }
  // A command line that is right but cannot be carried out is a failure.
  RunResult failed = Pack({"--password-file", pw, dir_ + "/missing", out});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err, "pack: " + dir_ + "/missing is not a directory\n");
}

TEST_F(PackTest, OptionsAreReadAsGetoptReadsThem) {
  mkdir((dir_ + "/-tree").c_str(), 0755);
  WriteWholeFile(dir_ + "/-tree/f.txt", Text("f"));
  // In order: a long option's value after '=', a short option's value attached, options after the
  // operands, long options cut to a unique prefix, and "--" ending the options.
  const std::vector<std::string> cases[] = {
      {"--password-file=" + pw_, tree_, out_},
      {"-p" + pw_, tree_, out_},
      {tree_, out_, "-p", pw_},
      {"--pass=" + pw_, "--mode=cfb", "--comp", "never", tree_, out_},
      {"-p", pw_, "--", "-tree", "out.pkg"},  // "--": a tree whose name starts with '-'
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // Every case writes the same out_, so it is removed first and a passing check can only come
    // from this run.
    RemoveAll(out_);
    // In the scratch directory, for the relative names.
    RunResult run = RunWithAnswers("sh -c 'cd \"$0\" && exec \"$@\"' " + Quote(dir_) + " " + PACK_PROGRAM,
                                   arguments, "", dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Extracted(out_), OneFileTree);
  }
}

TEST_F(PackTest, KeyFilesAreKeptShownAndUsed) {
  std::string keys = dir_ + "/keys.kf";
  RunResult made = Pack({"--make-key-file", keys, "--records", "3"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Three ids of 32 hexadecimal digits, each followed by a newline, make 3 × 33 = 99 bytes. The
  // ids are taken out below at offsets 0, 33 and 66.
  EXPECT_EQ(made.out.size(), 3 * 33u) << made.out;  // three record ids, one a line
  Bytes first = ReadWholeFile(keys);
  EXPECT_EQ(first.size(), KeyFileHeaderSize + 3 * KeyRecordSize);

  // Listed as made: the file's id (bytes 50..65), then each record's.
  RunResult shown = Pack({"--show-key-file", keys});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  std::string ids[3] = {made.out.substr(0, 32), made.out.substr(33, 32), made.out.substr(66, 32)};
  // The file id is read from the key file's own bytes at KeyFileIdOffset, the record ids from what
  // --make-key-file printed.
  EXPECT_EQ(shown.out, "file id  " + ToHex(&first[KeyFileIdOffset], 16) + "\nrecord 1 " + ids[0] + "\nrecord 2 " +
                           ids[1] + "\nrecord 3 " + ids[2] + "\n");

  // A second time it is refused, and the first stays.
  RunResult again = Pack({"--make-key-file", keys});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err,
            "pack: " + keys + " exists: the packages it locks open with no other key file; use --force to replace it\n");
  EXPECT_EQ(again.out, "");
  // Byte-for-byte equal, so the refused run left the file as it was.
  EXPECT_EQ(ReadWholeFile(keys), first);

  // The second record locks a package that the key file opens.
  RunResult packed = Pack({"-k", keys, "--key-id", ids[1], tree_, out_});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(Extracted(out_, "-k", keys), OneFileTree);

  RunResult notKeys = Pack({"--show-key-file", pw_});
  EXPECT_EQ(notKeys.exitCode, 1);
  EXPECT_EQ(notKeys.err, "pack: " + pw_ + " is not a key file\n");
  // Making, refusing and showing leave no temporary ".keys.kf." file behind.
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(PackTest, KeyFilesAreReadableByTheirOwnerOnly) {
  // With --force, even with nothing masked, and over a file anyone could read.
  mode_t saved = umask(0);
  std::string keys = dir_ + "/keys.kf";
  WriteWholeFile(keys, Text("old"));
  chmod(keys.c_str(), 0644);
  RunResult run = Pack({"--make-key-file", keys, "--records", "3", "--force"});
  umask(saved);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  struct stat info;
  ASSERT_EQ(stat(keys.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The size shows the three-byte "old" file was replaced.
  EXPECT_EQ(info.st_size, KeyFileHeaderSize + 3 * KeyRecordSize);
  EXPECT_EQ(run.out.size(), 3 * 33u) << run.out;
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(PackTest, AFailedRunLeavesTheEarlierPackage) {
  // 3 << 20 is 3 MiB of noise, stored uncompressed below, so the package outgrows the size limit.
  WriteWholeFile(tree_ + "/noise.bin", Noise(3 << 20, 1));
  WriteWholeFile(out_, Text("the earlier package"));
  // A disk that fills up: writes past a limit fail (the data stored, so
  // that only the package is written).
  RunResult full = RunWithAnswers(R"(sh -c 'ulimit -f 1024; trap "" XFSZ; exec "$@"' sh )" + std::string(PACK_PROGRAM),
                                  {"-p", pw_, "--compress", "never", tree_, out_}, "", dir_);
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "pack: cannot write " + out_ + ": File too large\n");
  EXPECT_EQ(ReadWholeFile(out_), Text("the earlier package"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>());

  // Stopped by a signal while it works.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int input = open("/dev/null", O_RDONLY);
    Spawned pack({"-p", pw_, "--compress", "always", tree_, out_}, dir_, input);
    close(input);
    ASSERT_TRUE(pack.Running());
    // Polls every millisecond, at most 10000 times, until pack has made its temporary file, so the
    // signal comes while it writes.
    for (int wait = 0; wait < 10000 && Leftovers().empty(); ++wait) usleep(1000);
    ASSERT_EQ(Leftovers().size(), 1u) << "no temporary file seen";
    pack.Signal(signal);
    int status = pack.Wait(20);
    // Spawned gives these signals their default actions, so pack must end killed by the very
    // signal sent. out_ must be left as it was and the temporary file gone.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(ReadWholeFile(out_), Text("the earlier package"));
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
  }
}

TEST_F(PackTest, ThePackageIsLeftOutOfItsOwnTree) {
  mkdir((tree_ + "/sub").c_str(), 0755);
  std::string inside = tree_ + "/sub/out.pkg";
  off_t sizes[2];
  // Two runs: the second finds the first run's package inside the tree. Equal sizes show it was
  // left out both times, and each run warns.
  for (off_t& size : sizes) {
    RunResult run = Pack({"-p", pw_, tree_, inside});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "pack: left out " + inside + ": it is the package being written\n");
    struct stat info;
    ASSERT_EQ(stat(inside.c_str(), &info), 0);
    size = info.st_size;
  }
  EXPECT_EQ(sizes[0], sizes[1]);
  Tree expected = OneFileTree;
  // sub/ comes back empty, since the package was its only content.
  expected["sub/"] = Bytes();
  EXPECT_EQ(Extracted(inside), expected);
}

TEST_F(PackTest, NamesWindowsCannotCreateArePackedWithAWarning) {
  struct Case {
    std::string name;
    const char* reason;  // null: no warning
  };
  const char* const character = "the name contains a character Windows does not allow";
  const char* const device = "the name is a reserved device name";
  const char* const end = "the name ends with a dot or a space";
  // Device names are warned of whatever their letter case and extension, as "Lpt9.txt" and
  // "nul.tar.gz" show. "console.txt" only begins like one and draws no warning.
  const Case cases[] = {
      {"backup-2026-12-13T04:38:00.log", "the name contains a colon"},
      {"back\\slash", "the name contains a path separator"},
      {"what?", character},
      {"a<b>c", character},
      {"say \"hi\"", character},
      {"pipe|", character},
      {"star*", character},
      {"tab\there", character},
      {"CON", device},
      {"nul.tar.gz", device},
      {"Lpt9.txt", device},
      {"com1", device},
      {"trailing.", end},
      {"trailing ", end},
      {"fine name.txt", nullptr},
      {"console.txt", nullptr},
  };
  // std::map keeps the warnings sorted by name, so the expected text follows that order.
  std::map<std::string, std::string> warnings;  // in name order, as packed
  for (const Case& c : cases) {
    WriteWholeFile(tree_ + "/" + c.name, Text(c.name));
    if (c.reason == nullptr) continue;
    // A tab appears as the octal escape \011 in the warning; the other names appear as they are.
    std::string shown = tree_ + "/" + (c.name == "tab\there" ? "tab\\011here" : c.name);
    warnings[c.name] = "pack: warning: Windows cannot create " + shown + ": " + c.reason + "\n";
  }
  // A directory too, warned once, and nothing said of what is in it.
  mkdir((tree_ + "/aux").c_str(), 0755);
  WriteWholeFile(tree_ + "/aux/in.txt", Text("in"));
  warnings["aux"] = "pack: warning: Windows cannot create " + tree_ + "/aux: " + device + "\n";
  std::string expected;
  for (const auto& warning : warnings) expected += warning.second;

  // Warnings only: the run ends with status 0 and writes the package.
  RunResult run = Pack({"-p", pw_, tree_, out_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, expected);
  EXPECT_TRUE(PathExists(out_));
}

TEST_F(PackTest, WhatCannotBePackedIsNamedAndTheRunEndsWithOne) {
  // Unreadable files are unreadable only to a user other than root.
  bool asOther = geteuid() == 0;
  std::string command = asOther ? "setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(PACK_PROGRAM)
                                : std::string(PACK_PROGRAM);
  // The other user must be able to create the package in dir_.
  chmod(dir_.c_str(), 0777);
  ASSERT_EQ(symlink("f.txt", (tree_ + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((tree_ + "/pipe").c_str(), 0644), 0);
  // The \xff and \xfe bytes make names that are not UTF-8; the messages show them in octal, as
  // \377 and \376.
  WriteWholeFile(tree_ + "/bad\xff.txt", Text("latin-1"));
  mkdir((tree_ + "/dir\xfe").c_str(), 0755);
  WriteWholeFile(tree_ + "/dir\xfe/in.txt", Text("in"));
  mkdir((tree_ + "/sub").c_str(), 0755);
  WriteWholeFile(tree_ + "/sub/locked.txt", Text("locked"));
  chmod((tree_ + "/sub/locked.txt").c_str(), 0);
  mkdir((tree_ + "/shut").c_str(), 0);
  WriteWholeFile(tree_ + "/zz.txt", Text("zz"));

  RunResult run = RunWithAnswers(command, {"-p", pw_, tree_, out_}, "", dir_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "pack: skipped " + tree_ + "/bad\\377.txt: its name is not UTF-8\n"
                     "pack: skipped " + tree_ + "/dir\\376: its name is not UTF-8\n"
                     "pack: skipped " + tree_ + "/link: it is a symbolic link\n"
                     "pack: skipped " + tree_ + "/pipe: it is not a file or directory\n"
                     "pack: skipped " + tree_ + "/shut: cannot read it: Permission denied\n"
                     "pack: skipped " + tree_ + "/sub/locked.txt: cannot read it: Permission denied\n"
                     "pack: 6 entries were left out (named above); the package holds the rest\n");
  Tree expected = OneFileTree;
  expected["sub/"] = Bytes();
  expected["zz.txt"] = Text("zz");
  // The rest is packed: f.txt, sub/ without its unreadable file, and zz.txt, which comes after
  // every skipped name.
  EXPECT_EQ(Extracted(out_), expected);
}

TEST_F(PackTest, ModeNoneSaysSoAndNeedsNoPassword) {
  // No -p or -k: with --mode none pack asks for no password, though there is no terminal.
  RunResult run = Pack({"--mode", "none", tree_, out_});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "pack: --mode none: the package will not be encrypted; anyone who has it can read its files "
            "(the extractor still asks for a password, and takes any)\n");
  WriteWholeFile(dir_ + "/any.txt", Text("any words\n"));
  // A password file with other words opens the package too.
  EXPECT_EQ(Extracted(out_, "-p", dir_ + "/any.txt"), OneFileTree);
}

// A description longer than an extractor shows is packed whole, with a warning.
TEST_F(PackTest, ADescriptionPastTheCapIsPackedWithAWarning) {
  // One byte over MaxDescriptionSize brings the warning; the exit status stays 0.
  WriteWholeFile(dir_ + "/long.txt", Bytes(MaxDescriptionSize + 1, 'd'));
  RunResult run = Pack({"--password-file", pw_, "--description-file", dir_ + "/long.txt", tree_, out_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "pack: warning: the description is " + std::to_string(MaxDescriptionSize + 1) +
                         " bytes long: the extractor shows only its first 1 MiB\n");
}

TEST_F(PackTest, PasswordFromStandardInputIsOneLine) {
  // What follows the first line is not part of it.
  RunResult run = Pack({"--password-file", "-", tree_, out_}, "pw\nmore lines\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Extracted uses pw.txt, which holds "pw", so a match shows the second line was not taken into
  // the password.
  EXPECT_EQ(Extracted(out_), OneFileTree);

  // The line is enough: no end of input is waited for.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The write end stays open until after Wait, so pack never sees end of input and must finish on
  // the line alone.
  Spawned pack({"-p", "-", tree_, out_}, dir_, ends[0]);
  close(ends[0]);
  ASSERT_EQ(write(ends[1], "pw\n", 3), 3);
  int status = pack.Wait(20);
  close(ends[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Runs pack under a pseudo-terminal through PtySession, in dir_, so the relative "out.pkg" the
// tests pass is out_.
class PackTerminalTest : public PackTest {
 protected:
  void Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {PACK_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    session_.Start(argv, dir_);
  }
  PtySession session_;
};

TEST_F(PackTerminalTest, PasswordIsAskedTwiceWithEchoOff) {
  Start({tree_, "out.pkg"});
  ASSERT_TRUE(session_.WaitFor("Password: ")) << session_.output();
  // The prompt is up, so echo must already be off.
  EXPECT_FALSE(session_.EchoOn());
  session_.Type("first\r");
  ASSERT_TRUE(session_.WaitFor("Password again: ")) << session_.output();
  session_.Type("second\r");
  // After a mismatch, both questions start over from "Password: ".
  ASSERT_TRUE(session_.WaitFor("The passwords do not match.")) << session_.output();
  ASSERT_TRUE(session_.WaitFor("Password: ")) << session_.output();
  // A password of white space only is refused and asked for again.
  session_.Type(" \r");
  ASSERT_TRUE(session_.WaitFor("The password must have 1 to 512 characters, not all white space."))
      << session_.output();
  ASSERT_TRUE(session_.WaitFor("Password: ")) << session_.output();
  session_.Type("pw\r");
  ASSERT_TRUE(session_.WaitFor("Password again: ")) << session_.output();
  session_.Type("pw\r");
  EXPECT_EQ(session_.Finish(), 0) << session_.output();
  // Echo is back on after pack exits.
  EXPECT_TRUE(session_.EchoOn());
  // None of the typed passwords may appear in the session's output.
  for (const char* typed : {"first", "second", "pw\r"}) {
    EXPECT_EQ(session_.output().find(typed), std::string::npos) << "echoed: " << session_.output();
  }
  EXPECT_EQ(Extracted(out_), OneFileTree);
}

TEST_F(PackTerminalTest, CtrlCAtThePasswordCancels) {
  Start({tree_, "out.pkg"});
  ASSERT_TRUE(session_.WaitFor("Password: ")) << session_.output();
  // \x03 is the byte Ctrl-C types. pack must end with status 1, say it cancelled, restore echo and
  // leave neither package nor temporary file.
  session_.Type("\x03");
  EXPECT_EQ(session_.Finish(), 1) << session_.output();
  EXPECT_NE(session_.output().find("pack: cancelled"), std::string::npos) << session_.output();
  EXPECT_TRUE(session_.EchoOn());
  EXPECT_FALSE(PathExists(out_));
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(PackTerminalTest, PasswordFromStandardInputNeedsNoCtrlD) {
  Start({"-p", "-", tree_, "out.pkg"});
  // With -p -, one line typed on the terminal is the password; no Ctrl-D is sent.
  session_.Type("pw\r");
  EXPECT_EQ(session_.Finish(), 0) << session_.output();
  EXPECT_EQ(Extracted(out_), OneFileTree);
}

// Peak memory does not grow with the package: 192 MiB of files, stored and
// compressed, go through well under 64 MiB.
TEST_F(PackTest, PeakMemoryIsFlatInPackageSize) {
  for (const char* name : {"stored.bin", "zeros.bin"}) {
    int fd = open((tree_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Two files of 96 << 20 = 100663296 bytes each, 192 MiB together.
    ASSERT_EQ(ftruncate(fd, 96 << 20), 0);  // sparse: quick to make and to read
    close(fd);
  }
  // Stored, then compressed: no encryption, so the run is quick.
  for (const char* compress : {"never", "auto"}) {
    SCOPED_TRACE(compress);
    int input = open("/dev/null", O_RDONLY);
    // --mode none needs no password, so standard input is /dev/null.
    Spawned pack({"--mode", "none", "--compress", compress, tree_, out_}, dir_, input);
    close(input);
    long peakKiB = 0;
    // Up to 120 s; peakKiB ends as the highest VmHWM read while pack ran.
    int status = pack.Wait(120, &peakKiB);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A value above zero shows at least one reading was taken; 64 × 1024 KiB is 64 MiB.
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 64 * 1024) << "peak resident set in KiB";
  }
}

// The streamed package has the bytes the in-memory builder makes of the same
// files: small and large ones, kept in memory, in a temporary file, or read
// again from the source.
TEST_F(PackTest, StreamedBytesAreTheInMemoryBuildersBytes) {
  mkdir((tree_ + "/sub").c_str(), 0755);
  struct File {
    const char* path;
    Bytes content;
  };
  // noise.bin is 1536 << 10 = 1572864 bytes and words.txt 2 << 20 = 2097152.
  const File files[] = {
      {"f.txt", Text("f")},
      {"sub/empty", Bytes()},
      {"sub/noise.bin", Noise(1536 << 10, 2)},  // larger than what is held
      {"sub/words.txt", Words(2 << 20, 3)},
  };
  // An access time after every other time, so reading a file leaves its
  // times as they are; the times pack records are then the ones stat gives.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The access time is one day (86400 s) after now; the write time is 981173106 s plus 500 ns.
  const timespec times[2] = {{now.tv_sec + 86400, 0}, {981173106, 500}};
  for (const File& file : files) {
    WriteWholeFile(tree_ + "/" + file.path, file.content);
    ASSERT_EQ(utimensat(AT_FDCWD, (tree_ + "/" + file.path).c_str(), times, 0), 0);
  }
  auto fileTimes = [&](const std::string& path) {
    struct statx info;
    // The birth time is used only when statx reports it in stx_mask; otherwise creation is taken
    // to equal the write time.
    EXPECT_EQ(statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info), 0);
    // Seconds are shifted by 11644473600 and turned into 100-ns units, and nanoseconds below 100
    // are dropped. For 981173106 s and 500 ns: (981173106 + 11644473600) × 10^7 + 5 =
    // 126256467060000005.
    auto filetime = [](int64_t seconds, uint32_t nanoseconds) {
      return uint64_t(seconds + 11644473600) * 10000000u + nanoseconds / 100;
    };
    FileTimes t;
    t.lastAccess = filetime(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
    t.lastWrite = filetime(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    t.creation = (info.stx_mask & STATX_BTIME) != 0 ? filetime(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                                                     : t.lastWrite;
    return t;
  };

  struct Case {
    const char* compress;
    Compression compression;
    const char* mode;
    uint32_t cipherMode;
  };
  // Each case pairs a --compress word with the Compression the writer uses, and a --mode word with
  // its cipher mode constant.
  const Case cases[] = {{"auto", Compression::Auto, "cbc", CipherModeCbc},
                        {"always", Compression::Bzip2, "ofb", CipherModeOfb},
                        {"never", Compression::Stored, "ecb", CipherModeEcb}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compress);
    RunResult run = Pack({"-p", pw_, "--compress", c.compress, "--mode", c.mode, tree_, out_});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Built in the order pack is expected to write: f.txt, then the directory sub holding empty,
    // noise.bin and words.txt; substr(4) drops "sub/".
    EntryStreamWriter writer;
    writer.File("f.txt", files[0].content, c.compression, 0x20, fileTimes(tree_ + "/f.txt"));
    writer.Directory("sub");
    for (size_t i = 1; i < 4; ++i) {
      std::string name = std::string(files[i].path).substr(4);
      writer.File(name, files[i].content, c.compression, 0x20, fileTimes(tree_ + "/" + files[i].path));
    }
    writer.EndDirectory();
    PayloadOptions payload;
    payload.cipherMode = c.cipherMode;
    PackKey key;
    // pw.txt holds "pw\n"; the key is made from "pw" without the newline.
    ASSERT_TRUE(PasswordKey("pw", &key));
    PackageOptions package;
    UseKey(&package, key, payload);
    package.payload = EncryptPayload(writer.bytes(), key, payload);
    // The whole streamed package must equal the in-memory one, byte for byte.
    EXPECT_TRUE(ReadWholeFile(out_) == BuildPackage(package));
  }
}

}  // namespace
