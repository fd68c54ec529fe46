// End-to-end: packages made with the pack library, extracted by a real
// extractor program in its own process, answers given on standard input.
//
// The program under test: see tests/support/e2e_support.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "format/format.h"
#include "tests/support/e2e_support.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "tools/pack/package_writer.h"

namespace {

// Fixture for every test here: each test gets a scratch directory named after its suite and test,
// with an "out" subdirectory. That subdirectory holds the package and takes what the extractor
// writes, so Output sees only one run's results.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised gtest names carry slashes, as in the suite
    // "EveryModeAndKeyKind/ModeAndKeyTest" and the test "Extracts/CbcEeePassword". Replacing them
    // gives one directory name, "e2e.EveryModeAndKeyKind_ModeAndKeyTest.Extracts_CbcEeePassword".
    std::string name = std::string("e2e.") + info->test_suite_name() + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';  // parameterised names
    }
    dir_ = MakeScratchDirectory(name);
    out_ = dir_ + "/out";
    mkdir(out_.c_str(), 0755);
  }

  // Writes the package into the output directory and runs the extractor on it.
  RunResult Extract(const Bytes& package, const std::string& answers) {
    // The package goes into out_, the directory Output reads, which is why Output has to drop it
    // again; the answers are what the extractor reads on standard input, one a line.
    std::string packagePath = out_ + "/package.pkg";
    WriteWholeFile(packagePath, package);
    return RunWithAnswers(ProgramCommand(), {ProgramPath(packagePath)}, answers, dir_);
  }

  // What the extraction left beside the package.
  Tree Output() {
    Tree tree;
    ReadTree(out_, "", &tree);
    // Only the extracted entries remain to compare; if package.pkg is missing, nothing is erased.
    tree.erase("package.pkg");
    return tree;
  }

  std::string dir_;
  std::string out_;
};

// A tree with every kind of entry the format has.
struct Sample {
  // stream is the entry stream to package. tree is what extracting it must give: paths relative to
  // out_, with directories ending in '/' and mapped to empty bytes.
  Bytes stream;
  Tree tree;
};

// Each writer call is mirrored by an entry in the expected tree. Directory opens a level that
// later entries go into until EndDirectory, so "empty.txt", written after Directory("docs"), is
// expected as "docs/empty.txt".
Sample SampleTree() {
  Sample s;
  EntryStreamWriter w;
  w.File("readme.txt", Text("Read me first.\r\n"));
  s.tree["readme.txt"] = Text("Read me first.\r\n");
  w.Directory("docs");
  s.tree["docs/"] = Bytes();
  w.File("empty.txt", Bytes());
  s.tree["docs/empty.txt"] = Bytes();
  w.Directory("caf\xC3\xA9 na\xC3\xAFve");  // names outside ASCII, in the Windows code page too
  s.tree["docs/caf\xC3\xA9 na\xC3\xAFve/"] = Bytes();
  w.File("r\xC3\xA9sum\xC3\xA9.txt", Text("accents"));
  s.tree["docs/caf\xC3\xA9 na\xC3\xAFve/r\xC3\xA9sum\xC3\xA9.txt"] = Text("accents");
  w.EndDirectory();
  w.Directory("empty dir");
  s.tree["docs/empty dir/"] = Bytes();
  w.EndDirectory();
  w.EndDirectory();
  w.Directory("data");
  s.tree["data/"] = Bytes();
  // Stored and bzip2 are chosen here; the other files take the writer's default compression.
  w.File("chunk.bin", Noise(16384, 1), Compression::Stored);
  s.tree["data/chunk.bin"] = Noise(16384, 1);
  w.File("large.bin", Noise(200000, 2), Compression::Stored);
  s.tree["data/large.bin"] = Noise(200000, 2);
  std::string lines;
  // The numbers 0 to 29999, one a line: 10×2 + 90×3 + 900×4 + 9000×5 + 20000×6 = 168890 bytes of
  // text.
  for (int i = 0; i < 30000; ++i) lines += std::to_string(i) + "\n";
  w.File("lines.txt", Text(lines), Compression::Bzip2);
  s.tree["data/lines.txt"] = Text(lines);
  w.EndDirectory();
  s.stream = w.bytes();
  return s;
}

TEST_F(EndToEndTest, ExtractsTheWholeTree) {
  Sample sample = SampleTree();
  PackageOptions package = PasswordPackage(sample.stream, "correct horse");
  package.flags = FlagSummary;
  // The password is answered once; with FlagSummary the extractor's counts are expected on
  // standard error.
  RunResult run = Extract(BuildPackage(package), "correct horse\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Output(), sample.tree);
  // Counts from SampleTree. The directories docs, the accented one, "empty dir" and data make 4.
  // readme.txt, empty.txt, the accented file, chunk.bin, large.bin and lines.txt make 6.
  EXPECT_NE(run.err.find("Directories created: 4\nFiles decrypted: 6"), std::string::npos) << run.err;
}

// One row of the mode and key table: eee is copied into PayloadOptions::eeeFlag, and keyFile
// chooses a key file over a password.
struct ModeCase {
  const char* name;
  uint32_t mode;
  uint32_t eee;
  bool keyFile;
};

class ModeAndKeyTest : public EndToEndTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ModeAndKeyTest, Extracts) {
  const ModeCase& c = GetParam();
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  w.File("b.bin", Noise(50000, 3));
  // Only the first two bytes are set; the rest of each 16-byte id is zero.
  const uint8_t fileId[16] = {0x11, 0x22};
  const uint8_t recordId[16] = {0x33, 0x44};
  uint8_t material[21];
  // 5, 16, 27 and so on up to 20 × 11 + 5 = 225, all within a byte.
  for (int i = 0; i < 21; ++i) material[i] = uint8_t(i * 11 + 5);
  PayloadOptions payload;
  payload.cipherMode = c.mode;
  payload.eeeFlag = c.eee;
  std::string answers = "the password\n";
  PackageOptions package;
  if (c.keyFile) {
    PackKey key = KeyFileKey(fileId, recordId, material);
    // Two records with the key in records[1], so the key is not in the first record; records[0] is
    // left as constructed.
    std::vector<KeyFileRecord> records(2);
    std::memcpy(records[1].recordId, recordId, 16);
    std::memcpy(records[1].material, material, 21);
    WriteWholeFile(dir_ + "/keys.kf", BuildKeyFile(fileId, records));
    package = KeyedPackage(w.bytes(), key, payload);
    // With a key file, the only answer is the key file's path; no password is given.
    answers = ProgramPath(dir_ + "/keys.kf") + "\n";
  } else {
    package = PasswordPackage(w.bytes(), "the password", payload);
  }
  RunResult run = Extract(BuildPackage(package), answers);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Output(), (Tree{{"a.txt", Text("alpha")}, {"b.bin", Noise(50000, 3)}}));
}

// The lambda makes each case's name the test name's suffix, as in Extracts/OfbEeeKeyFile.
INSTANTIATE_TEST_SUITE_P(EveryModeAndKeyKind, ModeAndKeyTest,
                         testing::Values(ModeCase{"EcbEdePassword", CipherModeEcb, 0, false},
                                         ModeCase{"CbcEeePassword", CipherModeCbc, 1, false},
                                         ModeCase{"CfbEdeKeyFile", CipherModeCfb, 0, true},
                                         ModeCase{"OfbEeeKeyFile", CipherModeOfb, 1, true},
                                         ModeCase{"StoredPassword", 7, 0, false}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, DescriptionDeclinedOrAccepted) {
  EntryStreamWriter w;
  w.File("f.txt", Text("f"));
  PackageOptions package = PasswordPackage(w.bytes(), "pw");
  package.description = "What this package holds.";
  Bytes built = BuildPackage(package);

  // "n" declines at the description's question. The run still exits 0, prints nothing on standard
  // output and writes nothing.
  RunResult declined = Extract(built, "n\n");
  EXPECT_EQ(declined.exitCode, 0);
  // Shown where its question is asked.
  EXPECT_NE(declined.err.find("What this package holds.\nDecrypt? [Y/n] "), std::string::npos) << declined.err;
  EXPECT_EQ(declined.out, "");
  EXPECT_TRUE(Output().empty());

  // An empty line takes the "[Y/n]" default, yes, and the next line is the password.
  RunResult accepted = Extract(built, "\npw\n");
  EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
  EXPECT_EQ(Output(), (Tree{{"f.txt", Text("f")}}));
}

TEST_F(EndToEndTest, WrongOrCancelledPassword) {
  Sample sample = SampleTree();
  Bytes built = BuildPackage(PasswordPackage(sample.stream, "right"));

  // A wrong password ends with status 1 before any entry is written.
  RunResult wrong = Extract(built, "wrong\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("Corrupted data file or wrong password."), std::string::npos) << wrong.err;
  EXPECT_TRUE(Output().empty());

  // No input at all: end of input at the password question counts as a cancel, with exactly this
  // standard error.
  RunResult cancelled = Extract(built, "");
  EXPECT_EQ(cancelled.exitCode, 1);
  EXPECT_EQ(cancelled.err, "Enter password: \nextractor: cancelled\n");
  EXPECT_TRUE(Output().empty());
}

struct OverwriteCase {
  const char* name;
  const char* answers;
  const char* expected;  // what each of the four files holds afterwards: n new, o old
  int exitCode;
};

class OverwriteTest : public EndToEndTest, public testing::WithParamInterface<OverwriteCase> {};

// Files "1" to "4" already hold "old". After the password, one answer is read per conflicting
// file, and c.expected says for each file whether the package's "newN" or the earlier "old"
// remains.
TEST_P(OverwriteTest, AnswersAreFollowed) {
  const OverwriteCase& c = GetParam();
  EntryStreamWriter w;
  for (const char* name : {"1", "2", "3", "4"}) w.File(name, Text(std::string("new") + name));
  Bytes built = BuildPackage(PasswordPackage(w.bytes(), "pw"));
  for (const char* name : {"1", "2", "3", "4"}) WriteWholeFile(out_ + "/" + name, Text("old"));
  RunResult run = Extract(built, std::string("pw\n") + c.answers);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  Tree tree = Output();
  for (int i = 0; i < 4; ++i) {
    std::string name(1, char('1' + i));
    Bytes expected = c.expected[i] == 'n' ? Text("new" + name) : Text("old");
    EXPECT_EQ(tree[name], expected) << name;
  }
}

// Tracing EmptyAsksAgain: file 1 gets an empty line, is asked again and "r" replaces it. File 2
// gets empty then "s", file 3 two empty lines then "r", and file 4 "s", giving "nono". "a" and "l"
// answer for all the rest, so SkipThenAll gives "onnn". End of input or "c" cancels with status 1
// and leaves the later files old.
INSTANTIATE_TEST_SUITE_P(
    OverwriteAnswers, OverwriteTest,
    testing::Values(OverwriteCase{"ReplaceSkipAlternating", "r\ns\nr\ns\n", "nono", 0},
                    OverwriteCase{"EmptyAsksAgain", "\nr\n\ns\n\n\nr\ns\n", "nono", 0},  // no default
                    OverwriteCase{"EndOfInputCancels", "r\n\n", "nooo", 1},
                    OverwriteCase{"SkipThenAll", "s\na\n", "onnn", 0},
                    OverwriteCase{"ReplaceThenSkipAll", "r\nl\n", "nooo", 0},
                    OverwriteCase{"ReplaceThenCancel", "r\nc\n", "nooo", 1}),
    [](const testing::TestParamInfo<OverwriteCase>& info) { return std::string(info.param.name); });

// The entry placed before each damaged tail; finding it on disk afterwards shows entries before
// the damage are kept.
Bytes GoodFirstFile() {
  EntryStreamWriter good;
  good.File("first.txt", Text("written before the damage"));
  return good.bytes();
}

struct DamageCase {
  const char* name;
  Bytes tail;  // entries after the good file
  const char* message;
};

// Each tail follows GoodFirstFile in one stream. cut is a raw file entry of 100 zero bytes with
// its last 10 bytes removed, so the stream ends inside that file's data.
std::vector<DamageCase> DamageCases() {
  Bytes brokenBzip2 = {1, 'B', 'Z', 'h', '9', 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EntryStreamWriter endDirAtTop;
  endDirAtTop.EndDirectory();
  EntryStreamWriter cutData;
  cutData.RawFile("cut.bin", Bytes(100, 0));
  Bytes cut = cutData.bytes();
  cut.resize(cut.size() - 10);
  EntryStreamWriter badBzip2;
  badBzip2.RawFile("bad.bz2", brokenBzip2);
  return {
      {"UnknownTag", Bytes{1, 2, 3, 4}, "Corrupted data file or wrong password."},
      {"EndOfDirectoryAtTheTop", endDirAtTop.bytes(), "Corrupted data file or wrong password."},
      {"StreamEndsInsideFileData", cut, "Corrupted data file or wrong password."},
      {"BrokenBzip2Data", badBzip2.bytes(), "bzDecompress error."},
  };
}

class DamagedStreamTest : public EndToEndTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStreamTest, EndsAfterTheFilesBefore) {
  const DamageCase& c = GetParam();
  Bytes stream = GoodFirstFile();
  // The damage comes after a complete first entry, so first.txt must be written before the
  // extractor meets it.
  stream.insert(stream.end(), c.tail.begin(), c.tail.end());
  RunResult run = Extract(BuildPackage(PasswordPackage(stream, "pw")), "pw\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(Output()["first.txt"], Text("written before the damage"));
}

INSTANTIATE_TEST_SUITE_P(DamagedPackagesAndStreams, DamagedStreamTest, testing::ValuesIn(DamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A changed byte anywhere before the trailer fails the integrity check.
TEST_F(EndToEndTest, ChangedPackageByteFailsTheIntegrityCheck) {
  Bytes built = BuildPackage(PasswordPackage(GoodFirstFile(), "pw"));
  // Flips the lowest bit of the 30th byte from the end. The run must stop with the integrity
  // message, not the wrong-password one.
  built[built.size() - 30] ^= 1;
  RunResult run = Extract(built, "pw\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Invalid or corrupted data file."), std::string::npos) << run.err;
}

// A file where a directory goes is a refusal like the others: named, the
// directory skipped with what is in it, the rest extracted, exit status 1.
TEST_F(EndToEndTest, FileWhereADirectoryGoes) {
  WriteWholeFile(out_ + "/taken", Text("a file"));
  EntryStreamWriter w;
  w.Directory("taken");
  w.File("inside.txt", Text("never written"));
  w.EndDirectory();
  w.File("after.txt", Text("after"));
  RunResult run = Extract(BuildPackage(PasswordPackage(w.bytes(), "pw")), "pw\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Can't extract \"taken\": a file stands in the way."), std::string::npos) << run.err;
  // The two refused entries are the directory "taken" and inside.txt within it. after.txt, which
  // follows the directory's end, is still extracted.
  EXPECT_NE(run.err.find("2 entries were not extracted."), std::string::npos) << run.err;
  EXPECT_EQ(ReadWholeFile(out_ + "/taken"), Text("a file"));
  EXPECT_EQ(ReadWholeFile(out_ + "/after.txt"), Text("after"));
}

class UnsafeNameTest : public EndToEndTest, public testing::WithParamInterface<const char*> {};

// Each name is a top-level file placed after kept.txt. The extractor must refuse it, keep the
// earlier file and end with status 1.
TEST_P(UnsafeNameTest, IsRefused) {
  const char* name = GetParam();
  EntryStreamWriter w;
  w.File("kept.txt", Text("before"));
  w.File(name, Text("escaped"));
  RunResult run = Extract(BuildPackage(PasswordPackage(w.bytes(), "pw")), "pw\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Can't extract"), std::string::npos) << run.err;
  EXPECT_EQ(Output(), (Tree{{"kept.txt", Text("before")}}));
  // dir_ is out_'s parent, where "../escape.txt" would land if it were followed.
  EXPECT_FALSE(PathExists(dir_ + "/escape.txt"));
}

INSTANTIATE_TEST_SUITE_P(UnsafeNamesAreRefused, UnsafeNameTest,
                         testing::Values("..", "../escape.txt", "sub/file.txt", "/escape.txt"));

// Names Windows cannot hold are refused by the Windows programs and
// extracted as they are on POSIX, which takes every name but ".", "..",
// '/' and NUL.
TEST_F(EndToEndTest, NamesOnlyWindowsRefuses) {
  // Only the exact value "1" selects the Windows expectations; an unset or different value means
  // POSIX rules.
  const char* windows = std::getenv("E2E_WINDOWS_PATHS");
  const bool windowsRules = windows != nullptr && std::strcmp(windows, "1") == 0;
  const std::vector<std::string> names = {"backup-2026-12-13T04:38:00.log", "..\\escape.txt", "C:x.txt",
                                          "a<b>c|d?e*f\"g", "CON", "aux.txt", "trailing."};
  EntryStreamWriter w;
  for (const std::string& name : names) w.File(name, Text(name));
  w.File("kept.txt", Text("kept"));
  RunResult run = Extract(BuildPackage(PasswordPackage(w.bytes(), "pw")), "pw\n");
  Tree expected{{"kept.txt", Text("kept")}};
  // On POSIX, each of the seven names is expected as a file holding its own name. Under Windows
  // rules only kept.txt is expected, with status 1.
  if (!windowsRules) {
    for (const std::string& name : names) expected[name] = Text(name);
  }
  EXPECT_EQ(run.exitCode, windowsRules ? 1 : 0) << run.err;
  EXPECT_EQ(Output(), expected);
  EXPECT_FALSE(PathExists(dir_ + "/escape.txt"));
}

TEST_F(EndToEndTest, UnsupportedKeys) {
  EntryStreamWriter w;
  w.File("f.txt", Text("f"));
  PackageOptions package = PasswordPackage(w.bytes(), "pw");
  // Overwriting the key id with KeyIdRawKey brings the raw-key refusal. No answers are given, so
  // the run must fail without needing one.
  std::memcpy(package.keyId, KeyIdRawKey, 16);
  RunResult run = Extract(BuildPackage(package), "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("This stub version does not support raw keys"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// pack on a real directory tree, the extractor back: the same tree, with
// names, contents, directories, modification times and read-only files.
TEST_F(EndToEndTest, PackedTreeComesBackTheSame) {
  // The source lies in dir_, outside out_, so Output holds only the extracted tree.
  std::string source = dir_ + "/source";
  Tree expected;
  auto add = [&](const std::string& relative, const Bytes& content) {
    WriteWholeFile(source + "/" + relative, content);
    expected[relative] = content;
  };
  // The empty string makes the source root itself, which is no entry. The others are expected
  // without their leading '/', so "/docs/caf\xC3\xA9" becomes "docs/caf\xC3\xA9/".
  for (const char* directory : {"", "/docs", "/docs/caf\xC3\xA9", "/empty"}) {
    mkdir((source + directory).c_str(), 0755);
    if (*directory != '\0') expected[std::string(directory + 1) + "/"] = Bytes();
  }
  add("readme.txt", Text("hello"));
  add("docs/caf\xC3\xA9/menu.txt", Text(std::string(100000, 'm')));  // compresses
  add("docs/noise.bin", Noise(70000, 9));                              // does not
  add("docs/empty.txt", Bytes());
  add("locked.txt", Text("read only"));
  // Read-only in the source; the extracted copy must have no write bit at all.
  chmod((source + "/locked.txt").c_str(), 0444);
  // 2001-02-03 04:05:06 UTC, to the second.
  const timespec times[2] = {{981173106, 0}, {981173106, 0}};
  utimensat(AT_FDCWD, (source + "/docs/noise.bin").c_str(), times, 0);
  WriteWholeFile(dir_ + "/password", Text("pack password\n"));

  // pack is run through the shell, so each path is quoted; it takes the password from the file.
  std::string pack = std::string(PACK_PROGRAM) + " --password-file " + Quote(dir_ + "/password") + " " +
                     Quote(source) + " " + Quote(out_ + "/package.pkg");
  ASSERT_EQ(std::system(pack.c_str()), 0);
  // The extractor gets the same password as its one answer; the package is in out_, so the tree
  // lands beside it.
  RunResult run = RunWithAnswers(ProgramCommand(), {ProgramPath(out_ + "/package.pkg")}, "pack password\n", dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  EXPECT_EQ(Output(), expected);
  struct stat info;
  ASSERT_EQ(stat((out_ + "/docs/noise.bin").c_str(), &info), 0);
  // The time set on the source survives to the second.
  EXPECT_EQ(info.st_mtime, 981173106);
  ASSERT_EQ(stat((out_ + "/locked.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  ASSERT_EQ(stat((out_ + "/readme.txt").c_str(), &info), 0);
  // A writable file keeps its owner write bit, so read-only status is carried for each file, not
  // for all.
  EXPECT_NE(info.st_mode & 0200, 0u);
}

}  // namespace
