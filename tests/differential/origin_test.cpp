// The package's origin (its Mark of the Web) carried to every file extracted
// from it: whole runs on the in-memory file system, whose files keep an
// origin record as Windows files keep their Zone.Identifier stream (a
// read-only file's cannot be written, writing one makes the last-write time
// now), so the order a file is marked in is checked as Windows would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/driver.h"
#include "extract/origin.h"
#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"
#include "ui/ui.h"
#include "ui/scripted/ui_scripted.h"

namespace {

const std::string Download = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://downloads.example/package.exe\r\n";
const std::string OtherZone = "[ZoneTransfer]\r\nZoneId=4\r\n";

// A file's times as the entry gives them; marking after they are set would
// leave MemoryFsNow as the last-write time.
const FileTimes Times = {0x01D0000000000001, 0x01D0000000000002, 0x01D0000000000003};

// docs/ with a compressed and a stored file, an empty file, and a read-only
// file at the top.
Bytes TreeStream() {
  EntryStreamWriter w;
  w.Directory("docs");
  w.File("report.txt", Words(100000, 1), Compression::Bzip2, 0x20, Times);
  w.File("noise.bin", Noise(30000, 2), Compression::Stored, 0x20, Times);
  w.EndDirectory();
  w.File("empty.txt", Bytes(), Compression::Stored, 0x20, Times);
  w.File("locked.txt", Text("read-only"), Compression::Stored, 0x21, Times);
  return w.bytes();
}
const char* const TreeFiles[] = {"docs/report.txt", "docs/noise.bin", "empty.txt", "locked.txt"};

Bytes PackageOf(const Bytes& entryStream) {
  PackKey key;
  EXPECT_TRUE(PasswordKey(FuzzPassword, &key));
  PayloadOptions payload;
  PackageOptions options;
  UseKey(&options, key, payload);
  options.payload = EncryptPayload(entryStream, key, payload);
  return BuildPackage(options);
}

// Puts the package (with the origin record, unless empty) at FuzzPackagePath
// and runs the extractor on it.
WholeRun RunPackage(const Bytes& package, const std::string& origin, const char* outputDirectory,
               SinkMode mode = SinkMode::Extract) {
  MemoryFsAddFile(FuzzPackagePath, package.data(), package.size(), 0);
  if (!origin.empty()) MemoryFsSetOrigin(FuzzPackagePath, origin);
  scripted::Current().passwords.push_back(FuzzPassword);
  RunRequest request;
  request.packagePath = FuzzPackagePath;
  request.outputDirectory = outputDirectory;
  request.sink.mode = mode;
  WholeRun run = RunWhole(request);
  ResetRun(&CurrentRun);
  return run;
}

std::string OriginOf(const std::string& path) {
  std::string record;
  return MemoryFsOrigin(path.c_str(), &record) ? record : "<none>";
}

// The file's line of the dump ("f PATH ATTRS SIZE TIMES HASH [origin ...]").
std::string DumpLine(const std::string& path) {
  std::string dump = MemoryFsDump();
  size_t at = dump.find("f " + path + " ");
  return at == std::string::npos ? "<absent>" : dump.substr(at, dump.find('\n', at) - at);
}

class OriginTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetForInput(); }
  void TearDown() override {
    MemoryFsSetProcessorCount(1);
    ResetForInput();  // stops the workers
  }
};

// Every file gets the package's record whole, on one core and with files in
// flight on two, beside the package or in another directory (-d), its
// times and attributes as the entry gives them; directories get none, and
// the package keeps its own.
TEST_F(OriginTest, EveryFileExtractedCarriesThePackagesOrigin) {
  const struct {
    const char* name;
    uint32_t processors;
    const char* outputDirectory;
  } cases[] = {
      {"one processor", 1, FuzzOutputDirectory},
      {"files in flight", 2, FuzzOutputDirectory},
      {"another directory", 1, "/elsewhere/out"},
  };
  Bytes package = PackageOf(TreeStream());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetForInput();
    MemoryFsSetProcessorCount(c.processors);
    MemoryFsAddDirectory(c.outputDirectory);
    WholeRun run = RunPackage(package, Download, c.outputDirectory);
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(run.exitCode, 0);
    std::string root = std::string(c.outputDirectory) + "/";
    for (const char* file : TreeFiles) {
      EXPECT_EQ(OriginOf(root + file), Download) << file;
      EXPECT_NE(DumpLine(root + file).find(" 01d0000000000001,01d0000000000002,01d0000000000003 "),
                std::string::npos) << DumpLine(root + file);
    }
    EXPECT_EQ(DumpLine(root + "locked.txt").substr(0, root.size() + 15), "f " + root + "locked.txt 1 ");
    EXPECT_EQ(OriginOf(FuzzPackagePath), Download);
    EXPECT_EQ(MemoryFsDump().find(".tmp"), std::string::npos) << MemoryFsDump();
  }
}

// An existing file replaced takes the package's record in place of its
// own, or none when the package has none; a skipped file keeps its own.
TEST_F(OriginTest, AReplacedFileTakesThePackagesOriginOrNone) {
  const struct {
    const char* name;
    std::string packageOrigin;
    std::string replacedOrigin;
  } cases[] = {
      {"a marked package", Download, Download},
      {"a package without a record", "", "<none>"},
  };
  Bytes package = PackageOf(TreeStream());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetForInput();
    MemoryFsAddFile("/out/empty.txt", Text("old").data(), 3, AttributeReadOnly);
    MemoryFsSetOrigin("/out/empty.txt", OtherZone);
    MemoryFsAddFile("/out/locked.txt", Text("old").data(), 3, 0);
    MemoryFsSetOrigin("/out/locked.txt", OtherZone);
    scripted::Current().overwriteAnswers = {OverwriteAnswer::Replace, OverwriteAnswer::Skip};
    WholeRun run = RunPackage(package, c.packageOrigin, FuzzOutputDirectory);
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(OriginOf("/out/empty.txt"), c.replacedOrigin);
    EXPECT_EQ(OriginOf("/out/docs/report.txt"), c.replacedOrigin);
    EXPECT_EQ(OriginOf("/out/locked.txt"), OtherZone);
  }
}

// Listing and testing write nothing, so they mark nothing either.
TEST_F(OriginTest, ListingAndTestingMarkNothing) {
  Bytes package = PackageOf(TreeStream());
  for (SinkMode mode : {SinkMode::List, SinkMode::Test}) {
    ResetForInput();
    WholeRun run = RunPackage(package, Download, FuzzOutputDirectory, mode);
    EXPECT_EQ(run.message, "");
    std::string dump = MemoryFsDump();
    EXPECT_EQ(dump.find("/out/"), std::string::npos) << dump;
  }
}

// A mark that cannot be written ends the run naming the file, before the
// file is moved into place: no temporary file is left, and the file before
// it stays whole and marked.
TEST_F(OriginTest, AMarkThatCannotBeWrittenEndsTheRun) {
  EntryStreamWriter w;
  w.File("first.txt", Text("first"), Compression::Stored);
  w.File("second.txt", Text("second"), Compression::Stored);
  Bytes package = PackageOf(w.bytes());
  MemoryFsSetWriteLimit(5 + Download.size() + 6 + Download.size() - 1);  // one byte short
  WholeRun run = RunPackage(package, Download, FuzzOutputDirectory);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.message, "Can't mark the origin of \"second.txt\": No space left on device.");
  EXPECT_EQ(OriginOf("/out/first.txt"), Download);
  EXPECT_FALSE(MemoryFsRead("/out/second.txt", nullptr, nullptr));
  EXPECT_EQ(MemoryFsDump().find(".tmp"), std::string::npos) << MemoryFsDump();
}

// A record longer than is carried is cut at its last line end within the
// limit, so every file gets whole lines, the zone among them.
TEST_F(OriginTest, ALongRecordIsCutAtALineEnd) {
  std::string record = "[ZoneTransfer]\r\nZoneId=3\r\n";
  while (record.size() < OriginRecordCapacity + 100) record += "ReferrerUrl=https://example.invalid/a/long/path\r\n";
  std::string carried = record.substr(0, OriginRecordCapacity);
  carried.erase(carried.rfind('\n') + 1);
  ASSERT_LT(carried.size(), size_t(OriginRecordCapacity));
  EntryStreamWriter w;
  w.File("a.txt", Text("a"));
  WholeRun run = RunPackage(PackageOf(w.bytes()), record, FuzzOutputDirectory);
  EXPECT_EQ(run.message, "");
  EXPECT_EQ(OriginOf("/out/a.txt"), carried);
}

}  // namespace
