// The same bytes are judged the same wherever the buffers cut them: entry
// streams parsed whole, a byte at a time and cut at random must give the same
// message, counters, warnings and tree. Runs in process on the in-memory file
// system, with runs ended by unwinding, as the fuzz harnesses do; the inputs
// the fuzzers found are kept here as regression cases.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/driver.h"
#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"
#include "ui/ui.h"
#include "ui/scripted/ui_scripted.h"

namespace {

const std::string Corrupted = "Corrupted data file or wrong password.";

// Parses the stream every way, cut and on two processors, and checks that all
// outcomes equal the whole one, which is returned.
RunOutcome ParseEveryWay(const Bytes& stream, OverwriteAnswer answer = OverwriteAnswer::Replace,
                         const std::vector<std::string>& existing = {}) {
  auto parse = [&](const std::vector<uint32_t>& cuts) {
    ResetForInput();
    for (const std::string& path : existing) MemoryFsAddFile(path.c_str(), Text("old content").data(), 11, 0);
    RunOutcome outcome = ParseEntryStream(stream.data(), stream.size(), cuts, answer);
    EXPECT_FALSE(MemoryFsEscaped(FuzzOutputDirectory));
    return outcome;
  };
  RunOutcome whole = parse({});
  std::vector<std::vector<uint32_t>> cutsList = {std::vector<uint32_t>(stream.size(), 1)};
  for (uint64_t seed = 1; seed <= 4; ++seed) cutsList.push_back(CutsFromSeed(seed, stream.size()));
  for (const std::vector<uint32_t>& cuts : cutsList) {
    RunOutcome cut = parse(cuts);
    EXPECT_TRUE(cut == whole) << "whole:\n" << Describe(whole) << "cut:\n" << Describe(cut);
  }
  // And on two processors, where blocks and files go to the workers.
  MemoryFsSetProcessorCount(2);
  RunOutcome parallel = parse(CutsFromSeed(5, stream.size()));
  MemoryFsSetProcessorCount(1);
  ResetForInput();  // stops the workers
  EXPECT_TRUE(parallel == whole) << "one processor:\n" << Describe(whole) << "two:\n" << Describe(parallel);
  return whole;
}

// Bytes that bzip2 compresses to a stream whose output fills the 16384-byte
// decompression buffer exactly `buffers` times.
Bytes ExactBuffers(size_t buffers) { return Bytes(16384 * buffers, 'x'); }

Bytes Bzip2File(const Bytes& content, const Bytes& trailing = {}) {
  Bytes data = {FileDataBzip2};
  Bytes packed = Bzip2Compress(content);
  data.insert(data.end(), packed.begin(), packed.end());
  data.insert(data.end(), trailing.begin(), trailing.end());
  return data;
}

// The whole run of the package at FuzzPackagePath: "exit code: message".
std::string RunToItsEnd() {
  RunRequest request;
  request.packagePath = FuzzPackagePath;
  request.outputDirectory = FuzzOutputDirectory;
  WholeRun run = RunWhole(request);
  ResetRun(&CurrentRun);
  return std::to_string(run.exitCode) + ": " + run.message;
}

bool HasFile(const RunOutcome& outcome, const std::string& path) {
  return outcome.tree.find("f " + path + " ") != std::string::npos;
}

TEST(CutsTest, TreesComeOutTheSameWhereverTheyAreCut) {
  Prng random(7);
  EntryStreamWriter w;
  w.File("stored.bin", random.Take(40000), Compression::Stored);
  w.Directory("docs");
  w.File("text.txt", ExactBuffers(2), Compression::Bzip2);
  w.File("empty", Bytes());
  w.Directory("deeper");
  w.File("one.txt", ExactBuffers(1), Compression::Bzip2);
  w.EndDirectory();
  w.EndDirectory();
  RunOutcome outcome = ParseEveryWay(w.bytes());
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(outcome.directories, 2u);
  EXPECT_EQ(outcome.files, 4u);
  EXPECT_EQ(outcome.bytes, 40000u + 3 * 16384u);
  EXPECT_TRUE(HasFile(outcome, "/out/docs/deeper/one.txt"));
}

// bzip2 itself ignores what follows the end of a stream; so do we, wherever
// the runs are cut, with one warning per file.
TEST(CutsTest, BytesAfterTheEndOfACompressedStreamAreIgnoredWithAWarning) {
  const struct {
    const char* name;
    Bytes content;
    Bytes trailing;
  } cases[] = {
      {"a few bytes", Text("hello, world"), Text("garbage")},
      {"output exactly one buffer", ExactBuffers(1), Text("g")},
      {"output exactly two buffers", ExactBuffers(2), Bytes(20000, 0x55)},
      {"a second stream", Text("first"), Bzip2Compress(Text("second"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryStreamWriter w;
    w.RawFile("data.txt", Bzip2File(c.content, c.trailing));
    w.File("after.txt", Text("still extracted"));
    RunOutcome outcome = ParseEveryWay(w.bytes());
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.bytes, c.content.size() + 15);
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_NE(outcome.warnings[0].find("data.txt"), std::string::npos);
    EXPECT_TRUE(HasFile(outcome, "/out/after.txt"));
  }
}

// A file that fails leaves nothing under its name, and no temporary file;
// files finished before it stay; an existing file being replaced keeps its
// old content.
TEST(CutsTest, AFailingFileLeavesTheOldFileOrNothing) {
  Bytes damaged = Bzip2File(ExactBuffers(3));
  damaged[damaged.size() / 2] ^= 0x10;
  Bytes truncated = Bzip2File(Text("cut short"));
  truncated.resize(truncated.size() - 6);
  const struct {
    const char* name;
    Bytes data;
    const char* message;
  } cases[] = {
      {"damaged stream", damaged, "bzDecompress error."},
      {"data ends before the stream", truncated, Corrupted.c_str()},
  };
  for (const auto& c : cases) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existed ? ", replacing" : ", new"));
      EntryStreamWriter w;
      w.File("before.txt", Text("done first"));
      w.RawFile("victim.txt", c.data);
      w.File("after.txt", Text("never reached"));
      std::vector<std::string> existing;
      if (existed) existing.push_back("/out/victim.txt");
      RunOutcome outcome = ParseEveryWay(w.bytes(), OverwriteAnswer::Replace, existing);
      EXPECT_EQ(outcome.message, c.message);
      EXPECT_TRUE(HasFile(outcome, "/out/before.txt"));
      EXPECT_EQ(HasFile(outcome, "/out/victim.txt"), existed);
      EXPECT_FALSE(HasFile(outcome, "/out/after.txt"));
      EXPECT_EQ(outcome.tree.find(".tmp"), std::string::npos) << outcome.tree;
      if (existed) {
        EXPECT_NE(outcome.tree.find("f /out/victim.txt 80 11 "), std::string::npos) << outcome.tree;
      }
    }
  }
}

// Inputs the fuzzers found (entry streams, and one file's data); each must
// give the same outcome however cut and on two processors.
TEST(CutsTest, FuzzerFindings) {
  const std::string directory = std::string(FUZZ_REGRESSIONS) + "/";
  DIR* listing = opendir(directory.c_str());
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name.rfind("entry_stream-", 0) == 0 || name.rfind("bzip2_data-", 0) == 0) names.push_back(name);
  }
  closedir(listing);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::ifstream in(directory + name, std::ios::binary);
    Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(input.empty());
    if (name.rfind("bzip2_data-", 0) == 0) {  // one file's data
      EntryStreamWriter w;
      w.RawFile("data.bin", input);
      ParseEveryWay(w.bytes(), OverwriteAnswer::Cancel);
      continue;
    }
    const OverwriteAnswer answers[] = {OverwriteAnswer::Replace, OverwriteAnswer::ReplaceAll, OverwriteAnswer::Skip, OverwriteAnswer::SkipAll,
                           OverwriteAnswer::Cancel};
    ParseEveryWay(Bytes(input.begin() + 1, input.end()), answers[input[0] % 5]);
  }
}

// A whole run: Cancel in the middle of a file being replaced keeps the old
// file and leaves no temporary file.
TEST(CutsTest, CancelWhileReplacingKeepsTheOldFile) {
  EntryStreamWriter w;
  w.File("first.txt", Text("first"));
  w.File("big.bin", Prng(3).Take(200000), Compression::Stored);
  Bytes plaintext = {8, 1, 2, 3, 4, 5, 6, 7};  // an 8-byte prefix
  plaintext.insert(plaintext.end(), w.bytes().begin(), w.bytes().end());
  size_t padding = 8 - plaintext.size() % 8;
  plaintext.insert(plaintext.end(), padding, uint8_t(padding));
  Bytes package = BuildFuzzPackage(plaintext, MagicPellmoor, 0, CipherModeCbc, 0, 8);

  ResetForInput();
  MemoryFsAddFile(FuzzPackagePath, package.data(), package.size(), 0);
  MemoryFsAddFile("/out/big.bin", Text("old content").data(), 11, AttributeReadOnly);
  scripted::Current().passwords.push_back(FuzzPassword);
  scripted::Current().overwriteAnswers.push_back(OverwriteAnswer::Replace);
  scripted::Current().cancelInWindow = 2;  // the payload pass
  scripted::Current().cancelAfterSteps = 5;  // five chunks of about 200 KB: inside big.bin
  EXPECT_EQ(RunToItsEnd(), "1: Operation aborted");
  Bytes content;
  uint32_t attributes = 0;
  ASSERT_TRUE(MemoryFsRead("/out/big.bin", &content, &attributes));
  EXPECT_EQ(content, Text("old content"));
  EXPECT_TRUE(MemoryFsRead("/out/first.txt", nullptr, nullptr));
  EXPECT_EQ(MemoryFsDump().find(".tmp"), std::string::npos) << MemoryFsDump();
}

// A whole run: Cancel pressed while the first overwrite question is open,
// then Skip All. The payload was read ahead of the parse, but the chunk in
// hand is finished without more questions and the run ends with "Operation
// aborted" before the next chunk: the file that begins in it is not kept.
TEST(CutsTest, CancelDuringAQuestionEndsTheRunAfterTheChunkInHand) {
  EntryStreamWriter w;
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt"}) w.File(name, Text("new"));
  w.File("zz.bin", Prng(4).Take(100000), Compression::Stored);
  w.File("after.txt", Text("after"));
  Bytes plaintext = {1};  // a prefix of one byte, itself
  plaintext.insert(plaintext.end(), w.bytes().begin(), w.bytes().end());
  size_t padding = 8 - plaintext.size() % 8;
  plaintext.insert(plaintext.end(), padding, uint8_t(padding));
  Bytes package = BuildFuzzPackage(plaintext, MagicPellmoor, 0, CipherModeCbc, 0, 8);
  for (uint32_t processors : {1u, 2u}) {
    SCOPED_TRACE(processors);
    ResetForInput();
    MemoryFsSetProcessorCount(processors);
    MemoryFsAddFile(FuzzPackagePath, package.data(), package.size(), 0);
    for (const char* path : {"/out/f1.txt", "/out/f2.txt", "/out/f3.txt"}) MemoryFsAddFile(path, Text("old").data(), 3, 0);
    scripted::Current().passwords.push_back(FuzzPassword);
    scripted::Current().overwriteAnswers.push_back(OverwriteAnswer::SkipAll);
    scripted::Current().cancelAtQuestion = true;
    EXPECT_EQ(RunToItsEnd(), "1: Operation aborted");
    EXPECT_EQ(scripted::Current().overwriteNames.size(), 1u);  // no more questions
    Bytes content;
    ASSERT_TRUE(MemoryFsRead("/out/f2.txt", &content, nullptr));
    EXPECT_EQ(content, Text("old"));
    EXPECT_FALSE(MemoryFsRead("/out/zz.bin", nullptr, nullptr));
    EXPECT_FALSE(MemoryFsRead("/out/after.txt", nullptr, nullptr));
    EXPECT_EQ(MemoryFsDump().find(".tmp"), std::string::npos) << MemoryFsDump();
  }
  MemoryFsSetProcessorCount(1);
  ResetForInput();
}

}  // namespace
