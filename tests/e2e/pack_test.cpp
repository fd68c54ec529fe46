// The pack program's command line: version, usage errors and their exit
// code, and key files that only their owner can read.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "format/format.h"
#include "tests/support/e2e_support.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"

namespace {

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeScratchDirectory(std::string("pack.") + info->name());
    mkdir((dir_ + "/tree").c_str(), 0755);
    WriteWholeFile(dir_ + "/tree/f.txt", Text("f"));
    WriteWholeFile(dir_ + "/pw.txt", Text("pw\n"));
  }

  RunResult Pack(const std::vector<std::string>& arguments) {
    return RunWithAnswers(PACK_PROGRAM, arguments, "", dir_);
  }

  std::string dir_;
};

TEST_F(PackTest, VersionAndHelp) {
  RunResult version = Pack({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("pack ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
  RunResult help = Pack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: pack ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--make-key-file"), std::string::npos);
  EXPECT_NE(help.out.find("records"), std::string::npos);
}

TEST_F(PackTest, UsageErrorsExitWithTwo) {
  std::string tree = dir_ + "/tree", out = dir_ + "/out.pkg", pw = dir_ + "/pw.txt";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // after "pack: "
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--password-file", pw, tree}, "give SOURCE-DIRECTORY and OUTPUT"},
      {{tree, out}, "give either --password-file or --key-file"},
      {{"--password-file", pw, "--key-file", pw, tree, out}, "give either --password-file or --key-file"},
      {{"--password-file", pw, tree, out, "--stub"}, "--stub needs a value"},
      {{"--mode", "xts", "--password-file", pw, tree, out}, "--mode takes ecb, cbc, cfb, ofb or none"},
      {{"--prefix", "34", "--password-file", pw, tree, out}, "--prefix takes a number from 1 to 33"},
      {{"--make-key-file", dir_ + "/k.kf", "--records", "1x"}, "--records takes a number from 1 to 100000"},
      {{"--make-key-file", dir_ + "/k.kf", tree}, "--make-key-file takes no other files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RunResult run = Pack(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "pack: " + c.message + "\nTry 'pack --help' for more information.\n");
    EXPECT_FALSE(PathExists(out));
    EXPECT_FALSE(PathExists(dir_ + "/k.kf"));
  }
  // A command line that is right but cannot be carried out is a failure.
  RunResult failed = Pack({"--password-file", pw, dir_ + "/missing", out});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err, "pack: " + dir_ + "/missing is not a directory\n");
}

TEST_F(PackTest, KeyFilesAreReadableByTheirOwnerOnly) {
  // Even with nothing masked, and over a file anyone could read.
  mode_t saved = umask(0);
  std::string keys = dir_ + "/keys.kf";
  WriteWholeFile(keys, Text("old"));
  chmod(keys.c_str(), 0644);
  RunResult run = Pack({"--make-key-file", keys, "--records", "3"});
  umask(saved);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  struct stat info;
  ASSERT_EQ(stat(keys.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, KeyFileHeaderSize + 3 * KeyRecordSize);
  // Three record ids, one a line; no temporary file left beside it.
  EXPECT_EQ(run.out.size(), 3 * 33u) << run.out;
  DIR* directory = opendir(dir_.c_str());
  ASSERT_NE(directory, nullptr);
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory)) names.push_back(entry->d_name);
  closedir(directory);
  for (const std::string& name : names) EXPECT_EQ(name.find("keys.kf."), std::string::npos) << name;
}

}  // namespace
