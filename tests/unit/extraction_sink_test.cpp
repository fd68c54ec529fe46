// The entry stream through the parser into the extraction sink: the tree it
// makes from a stream cut anywhere, the overwrite decisions, every
// corruption, and the names it refuses before anything touches the disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "run/checked_file.h"
#include "core/driver.h"
#include "extract/entry_parser.h"
#include "extract/extraction_sink.h"
#include "extract/output_names.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "ui/ui.h"
#include "ui/progress_window.h"
#include "ui/scripted/ui_scripted.h"

namespace {

const char* const Corrupted = "Corrupted data file or wrong password\\.";

// File data with the bzip2 flag in front.
Bytes Compressed(const Bytes& content) {
  Bytes data = content;
  data.insert(data.begin(), 1);
  return data;
}

class ExtractionSinkTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    Reset(directory_);
  }

  // A new run into the directory, decoding on one thread.
  void Reset(const std::string& directory) { StartStream(directory); }

  // Feeds the stream in spans of the given sizes (repeated), then finishes.
  void Feed(const Bytes& stream, std::vector<uint32_t> cuts = {16384}) { FeedStream(stream, cuts); }

  Bytes Read(const std::string& relative) { return ReadWholeFile(Path(relative)); }

  // The run's parser and sink, so that the fixture's reset of the run closes
  // what a broken-off file left open.
  EntryParser& parser_ = CurrentRun.parser;
  ExtractionSink& sink_ = CurrentRun.sink;
};

// A tree with every kind of entry, and the bytes it must leave on disk.
Bytes SampleTree() {
  EntryStreamWriter w;
  w.File("top.txt", Text("top level"));
  w.Directory("docs");
  w.File("empty.txt", Bytes());
  w.File("text.txt", Bytes(50000, 'a'), Compression::Bzip2);
  w.Directory("deeper");
  w.File("noise.bin", Noise(40000, 1), Compression::Stored);
  w.File("exact.bin", Bytes(16384, 'z'), Compression::Bzip2);
  w.EndDirectory();
  w.Directory("empty dir");
  w.EndDirectory();
  w.EndDirectory();
  w.File("last.txt", Text("last"), Compression::Bzip2);
  return w.bytes();
}

std::vector<uint32_t> RandomCuts() {
  Prng random(7);
  std::vector<uint32_t> cuts;
  for (int i = 0; i < 100; ++i) cuts.push_back(random.Below(300) + 1);
  return cuts;
}

struct CutPattern {
  const char* name;
  std::vector<uint32_t> cuts;  // span sizes, repeated
};

class SpanCutsTest : public ExtractionSinkTest, public testing::WithParamInterface<CutPattern> {};

TEST_P(SpanCutsTest, SameTreeWhereverTheSpansAreCut) {
  Feed(SampleTree(), GetParam().cuts);
  EXPECT_EQ(Read("top.txt"), Text("top level"));
  EXPECT_TRUE(PathExists(Path("docs/empty.txt")));
  EXPECT_TRUE(Read("docs/empty.txt").empty());
  EXPECT_EQ(Read("docs/text.txt"), Bytes(50000, 'a'));
  EXPECT_EQ(Read("docs/deeper/noise.bin"), Noise(40000, 1));
  EXPECT_EQ(Read("docs/deeper/exact.bin"), Bytes(16384, 'z'));
  EXPECT_TRUE(PathExists(Path("docs/empty dir")));
  EXPECT_EQ(Read("last.txt"), Text("last"));
  EXPECT_EQ(sink_.counters.directoriesCreated, 3u);
  EXPECT_EQ(sink_.counters.filesDecrypted, 6u);
  EXPECT_EQ(sink_.counters.bytesWritten, 9u + 50000 + 40000 + 16384 + 4);
}

INSTANTIATE_TEST_SUITE_P(Patterns, SpanCutsTest,
                         testing::Values(CutPattern{"chunks", {16384}}, CutPattern{"bytes", {1}},
                                         CutPattern{"mixed", {7, 1, 3000}}, CutPattern{"random", RandomCuts()}),
                         [](const testing::TestParamInfo<CutPattern>& info) { return std::string(info.param.name); });

// Two spans, cut at every byte of a stream whose first file is bzip2: every
// boundary of tag, record, size, flag and compressed data. Each cut extracts
// into a directory of its own with a parser started afresh.
TEST_F(ExtractionSinkTest, CompressedDataCutAtEveryByte) {
  EntryStreamWriter w;
  w.File("a.txt", Noise(3000, 2), Compression::Bzip2);
  w.File("b.txt", Text("after"), Compression::Stored);
  Bytes stream = w.bytes();
  for (uint32_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string output = Path("cut" + std::to_string(cut));
    ASSERT_TRUE(PlatformCreateDirectory(output.c_str()));
    Reset(output);
    SinkParse(&sink_, &parser_, stream.data(), cut);
    SinkParse(&sink_, &parser_, stream.data() + cut, uint32_t(stream.size() - cut));
    SinkFinish(&sink_, &parser_);
    ASSERT_EQ(ReadWholeFile(JoinPath(output, "a.txt")), Noise(3000, 2));
    ASSERT_EQ(ReadWholeFile(JoinPath(output, "b.txt")), Text("after"));
  }
}

TEST_F(ExtractionSinkTest, FlagAloneMakesAnEmptyStoredFile) {
  EntryStreamWriter w;
  w.RawFile("flag-only.txt", Bytes{0});
  w.File("next.txt", Text("n"), Compression::Stored);
  w.RawFile("flag-last.txt", Bytes{0});
  Feed(w.bytes());
  EXPECT_TRUE(PathExists(Path("flag-only.txt")));
  EXPECT_TRUE(Read("flag-only.txt").empty());
  EXPECT_EQ(Read("next.txt"), Text("n"));
  EXPECT_TRUE(PathExists(Path("flag-last.txt")));
  EXPECT_EQ(sink_.counters.bytesWritten, 1u);
}

TEST_F(ExtractionSinkTest, DirectoriesNestAndUnwind) {
  EntryStreamWriter w;
  w.Directory("a");
  w.Directory("b");
  w.EndDirectory();  // a\b\ -> a\ .
  w.File("in-a.txt", Text("1"));
  w.EndDirectory();  // a\ -> top
  w.File("top.txt", Text("2"));
  Feed(w.bytes());
  EXPECT_EQ(Read("a/in-a.txt"), Text("1"));
  EXPECT_EQ(Read("top.txt"), Text("2"));

  w.EndDirectory();  // one too many
  ScratchTest::TearDown();
  SetUp();
  EXPECT_FATAL(Feed(w.bytes()), Corrupted);
}

TEST_F(ExtractionSinkTest, StreamMayEndBetweenEntriesOnly) {
  EntryStreamWriter open;
  open.Directory("left open");
  Bytes withPartialTag = open.bytes();
  withPartialTag.insert(withPartialTag.end(), {0xAB, 0x4F, 0x25});  // three bytes of a tag pass
  Feed(Bytes());
  Feed(withPartialTag);
  EXPECT_TRUE(PathExists(Path("left open")));
  EXPECT_FATAL(Feed(Bytes{0x01, 0x02, 0x03, 0x04}), Corrupted);  // not a tag
}

// A stream of one stored file "f.txt" of 10 bytes, cut short: its tag and
// record end here, then come the size (8 bytes) and the data (flag and 10).
constexpr size_t RecordEnd = 4 + 30 + 2 * 5;

struct CutShortCase {
  const char* name;
  size_t lengthLeft;  // bytes of the whole stream that remain
};

class CutShortTest : public ExtractionSinkTest, public testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortTest, StreamEndingInsideAnEntryIsCorrupted) {
  EntryStreamWriter w;
  w.File("f.txt", Text("0123456789"), Compression::Stored);
  const Bytes whole = w.bytes();
  ASSERT_EQ(whole.size(), RecordEnd + 8 + 11);
  EXPECT_FATAL(Feed(Bytes(whole.begin(), whole.begin() + long(GetParam().lengthLeft))), Corrupted);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShortTest,
                         testing::Values(CutShortCase{"InsideTheRecord", 10},
                                         CutShortCase{"InsideTheSize", RecordEnd + 3},
                                         CutShortCase{"InsideTheData", RecordEnd + 8 + 11 - 1}),
                         [](const testing::TestParamInfo<CutShortCase>& info) { return std::string(info.param.name); });

TEST_F(ExtractionSinkTest, ExistingDirectoryIsEnteredAndNotCounted) {
  ASSERT_TRUE(PlatformCreateDirectory(Path("kept").c_str()));
  EntryStreamWriter w;
  w.Directory("kept", 0x11);
  w.File("inside.txt", Text("x"));
  Feed(w.bytes());
  EXPECT_EQ(sink_.counters.directoriesCreated, 0u);
  EXPECT_EQ(Read("kept/inside.txt"), Text("x"));
}


// A failed file-system call names the operation and the path below the
// output root, with the system's reason (here: the root does not exist).
TEST_F(ExtractionSinkTest, FileSystemFailuresNameTheOperationAndThePath) {
  Reset(Path("missing"));
  EntryStreamWriter directory;
  directory.Directory("docs");
  EXPECT_FATAL(Feed(directory.bytes()), "^Data Extractor: Can't create \"docs\": .+\\.\n$");
  Reset(Path("missing"));
  EntryStreamWriter file;
  file.File("report.txt", Text("x"));
  EXPECT_FATAL(Feed(file.bytes()), "^Data Extractor: Can't create \"report\\.txt\": .+\\.\n$");
#ifndef _WIN32  // the Windows build's failures are death tests: the script stays in the child
  // Both were made in the output root itself: the interface was told, for
  // its hint (the root with its separator, as the sink keeps it).
  std::string root = Path("missing") + PlatformPathSeparator;
  EXPECT_EQ(scripted::Current().unwritableRoots, (std::vector<std::string>{root, root}));
#endif
}

// The overwrite question shows what is on disk (size and last-write time,
// or a directory) and what the package holds (packed size, recorded time).
TEST_F(ExtractionSinkTest, TheOverwriteQuestionShowsBothFiles) {
  const uint64_t existingTime = 132000000000000000;  // 2019
  const uint64_t recordTime = 133000000000000000;    // 2022
  WriteWholeFile(Path("file.txt"), Text("x"));
  FileHandle handle = PlatformOpen(Path("file.txt").c_str(), OpenMode::WriteTruncateExisting);
  ASSERT_NE(handle, PlatformNoFile);
  uint32_t moved = 0;
  ASSERT_TRUE(PlatformWrite(handle, "on disk", 7, &moved));
  const FileTime written = {uint32_t(existingTime), uint32_t(existingTime >> 32)};
  ASSERT_TRUE(PlatformSetTimes(handle, nullptr, nullptr, &written));
  PlatformClose(handle);
  ASSERT_TRUE(PlatformCreateDirectory(Path("dir").c_str()));
  FileTimes times;
  times.lastWrite = recordTime;
  EntryStreamWriter w;
  w.File("file.txt", Text("from the package"), Compression::Stored, 0x20, times);
  w.File("dir", Text("x"), Compression::Stored, 0x20, times);
  scripted::Current().overwriteAnswers = {OverwriteAnswer::Skip, OverwriteAnswer::Skip};
  Feed(w.bytes());
  const std::vector<OverwriteQuestion>& asked = scripted::Current().overwriteQuestions;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].existingKnown);
  EXPECT_FALSE(asked[0].existingIsDirectory);
  EXPECT_EQ(asked[0].existingSize, 7u);
  EXPECT_EQ(asked[0].existingLastWrite / 10000000, existingTime / 10000000);
  EXPECT_EQ(asked[0].packedSize, 1u + 16u);  // the flag byte and the content
  EXPECT_EQ(asked[0].lastWrite, recordTime);
  EXPECT_TRUE(asked[1].existingIsDirectory);
  EXPECT_EQ(asked[1].packedSize, 2u);
  EXPECT_EQ(scripted::Current().overwritePaths, (std::vector<std::string>{"file.txt", "dir"}));
}

TEST_F(ExtractionSinkTest, OverwriteAnswers) {
  EntryStreamWriter w;
  w.Directory("sub");
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) w.File(name, Text(std::string("new ") + name));
  Bytes stream = w.bytes();
  auto prepare = [&] {
    ScratchTest::TearDown();
    SetUp();
    PlatformCreateDirectory(Path("sub").c_str());
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) WriteWholeFile(Path(std::string("sub/") + name), Text("old"));
  };

  prepare();
  scripted::Current().overwriteAnswers = {OverwriteAnswer::Replace, OverwriteAnswer::Skip, OverwriteAnswer::ReplaceAll};
  Feed(stream);
  EXPECT_EQ(scripted::Current().overwriteNames, (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
  EXPECT_EQ(Read("sub/1.txt"), Text("new 1.txt"));
  EXPECT_EQ(Read("sub/2.txt"), Text("old"));
  EXPECT_EQ(Read("sub/3.txt"), Text("new 3.txt"));
  EXPECT_EQ(Read("sub/4.txt"), Text("new 4.txt"));  // replaced without a question
  EXPECT_EQ(sink_.counters.filesDecrypted, 3u);

  prepare();
  scripted::Current().overwriteAnswers = {OverwriteAnswer::Replace, OverwriteAnswer::SkipAll};
  Feed(stream);
  EXPECT_EQ(scripted::Current().overwriteNames.size(), 2u);
  EXPECT_EQ(Read("sub/1.txt"), Text("new 1.txt"));
  EXPECT_EQ(Read("sub/4.txt"), Text("old"));
  EXPECT_EQ(sink_.counters.filesDecrypted, 1u);
  EXPECT_EQ(sink_.counters.bytesWritten, 9u);

  prepare();
  scripted::Current().overwriteAnswers = {OverwriteAnswer::Replace, OverwriteAnswer::Cancel};
  EXPECT_RUN_ENDS(Feed(stream), 1, "^$");
}

TEST_F(ExtractionSinkTest, SkippedFileDataIsConsumedUnchecked) {
  WriteWholeFile(Path("old.txt"), Text("keep me"));
  EntryStreamWriter w;
  w.RawFile("old.txt", Bytes{1, 'n', 'o', 't', ' ', 'b', 'z', 'i', 'p'});  // invalid, never looked at
  w.File("new.txt", Text("fresh"));
  scripted::Current().overwriteAnswers = {OverwriteAnswer::Skip};
  Feed(w.bytes(), {3});
  EXPECT_EQ(Read("old.txt"), Text("keep me"));
  EXPECT_EQ(Read("new.txt"), Text("fresh"));
  EXPECT_EQ(sink_.counters.bytesWritten, 5u);
}

// The entries not extracted are reported once, at the end of the run
// whether it succeeded or not: before a failure's message, too.
TEST_F(ExtractionSinkTest, RefusalsAreReportedBeforeAFailure) {
  EntryStreamWriter w;
  w.File("a/b", Text("refused"));
  w.Directory("..");
  w.File("inside.txt", Text("skipped with it"));
  w.EndDirectory();
  w.RawFile("broken.bin", Compressed(Text("not bzip2 at all")));
  EXPECT_FATAL(Feed(w.bytes()), "bzDecompress error");
#ifndef _WIN32  // the Windows build's failures are death tests: the script stays in the child
  const std::vector<std::string>& events = scripted::Current().events;
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[events.size() - 2], "not extracted: 3");
  EXPECT_EQ(events.back().rfind("error: ", 0), 0u) << events.back();
#endif
}

// Something else in an entry's way. A file where a directory goes is
// refused: the directory is skipped with what is in it. A directory where a
// file goes counts as an existing file: the question is asked; skipping it
// passes over the file silently, replacing it cannot be done and refuses the
// file. Either way the rest is extracted.
TEST_F(ExtractionSinkTest, SomethingInTheWay) {
  const struct {
    const char* name;
    bool fileInTheWay;  // else a directory
    OverwriteAnswer answer;
    size_t questions;
    const char* refusal;  // "" for none
    uint32_t notExtracted;
  } cases[] = {
      {"a file where a directory goes", true, OverwriteAnswer::Replace, 0, "\"clash\": a file stands in the way", 2},
      {"a directory where a file goes, skipped", false, OverwriteAnswer::Skip, 1, "", 0},
      {"a directory where a file goes, all skipped", false, OverwriteAnswer::SkipAll, 1, "", 0},
      {"a directory where a file goes, replaced", false, OverwriteAnswer::Replace, 1,
       "\"clash\": a directory stands in the way", 1},
      {"a directory where a file goes, all replaced", false, OverwriteAnswer::ReplaceAll, 1,
       "\"clash\": a directory stands in the way", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchTest::TearDown();
    SetUp();
    if (c.fileInTheWay) {
      WriteWholeFile(Path("clash"), Text("a file"));
    } else {
      ASSERT_TRUE(PlatformCreateDirectory(Path("clash").c_str()));
    }
    EntryStreamWriter w;
    if (c.fileInTheWay) {
      w.Directory("clash");
      w.File("inside.txt", Text("never written"));
      w.EndDirectory();
    } else {
      w.File("clash", Text("content"));
    }
    w.File("after.txt", Text("after"));
    scripted::Current().overwriteAnswers = {c.answer};
    Feed(w.bytes());
    EXPECT_EQ(scripted::Current().overwriteNames.size(), c.questions);
    const std::vector<std::string>& warnings = scripted::Current().warnings;
    ASSERT_EQ(warnings.size(), c.refusal[0] != '\0' ? 1u : 0u);
    if (!warnings.empty()) {
      EXPECT_NE(warnings[0].find(c.refusal), std::string::npos) << warnings[0];
    }
    EXPECT_EQ(sink_.counters.entriesSkipped, c.notExtracted);
    EXPECT_EQ(Read("after.txt"), Text("after"));
    EXPECT_EQ(ListDirectory(directory_), (std::vector<std::string>{"after.txt", "clash"}));
  }
}

Bytes PackedNoise() { return Bzip2Compress(Noise(5000, 3)); }

struct BrokenDataCase {
  const char* name;
  Bytes content;  // after the flag
  const char* message;
};

std::vector<BrokenDataCase> BrokenDataCases() {
  const Bytes packed = PackedNoise();
  Bytes truncated(packed.begin(), packed.end() - 20);
  Bytes damaged = packed;
  damaged[packed.size() / 2] ^= 0x55;
  return {
      {"FlagOnly", Bytes(), Corrupted},
      {"StreamCutShort", truncated, Corrupted},
      {"DamagedStream", damaged, "bzDecompress error\\."},
      {"NotBzip2AtAll", Text("plain text"), "bzDecompress error\\."},
  };
}

class BrokenDataTest : public ExtractionSinkTest, public testing::WithParamInterface<BrokenDataCase> {};

TEST_P(BrokenDataTest, BrokenCompressedDataEndsTheRun) {
  EntryStreamWriter w;
  w.RawFile("bad.bin", Compressed(GetParam().content));
  EXPECT_FATAL(Feed(w.bytes()), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenDataTest, testing::ValuesIn(BrokenDataCases()),
                         [](const testing::TestParamInfo<BrokenDataCase>& info) { return std::string(info.param.name); });

// Bytes after the end of the stream in the file's last run are ignored...
TEST_F(ExtractionSinkTest, BytesAfterTheCompressedStreamInTheLastRunAreIgnored) {
  Bytes trailing = PackedNoise();
  trailing.insert(trailing.end(), {'x', 'y'});
  EntryStreamWriter w;
  w.RawFile("trailing.bin", Compressed(trailing));
  Feed(w.bytes());
  EXPECT_EQ(Read("trailing.bin"), Noise(5000, 3));
}

// ... and so are they when the stream ends in an earlier run, with one warning.
TEST_F(ExtractionSinkTest, BytesAfterACompressedStreamEndingInAnEarlierRunAreIgnoredToo) {
  Bytes trailing = PackedNoise();
  trailing.insert(trailing.end(), {'x', 'y'});
  const Bytes data = Compressed(trailing);
  EntryStreamWriter w;
  w.RawFile("trailing.bin", data);
  size_t header = w.bytes().size() - data.size();
  Feed(w.bytes(), {uint32_t(header + data.size() - 2), 16384});
  EXPECT_EQ(Read("trailing.bin"), Noise(5000, 3));
  ASSERT_EQ(scripted::Current().warnings.size(), 1u);
  EXPECT_NE(scripted::Current().warnings[0].find("trailing.bin\": 2 bytes after"), std::string::npos);
}

struct UnsafeNameCase {
  const char* name;
  std::string entryName;
  bool directory;
};

class UnsafeNameTest : public ExtractionSinkTest, public testing::WithParamInterface<UnsafeNameCase> {};

// Refused in the middle of a tree: named once, skipped (a directory with
// what is inside it), and the rest is extracted.
TEST_P(UnsafeNameTest, RefusedAndSkippedWhileTheRestIsExtracted) {
  const UnsafeNameCase& c = GetParam();
  EntryStreamWriter w;
  w.File("before.txt", Text("b"));
  if (c.directory) {
    w.Directory(c.entryName);
    w.File("inside.txt", Text("x"), Compression::Bzip2);
    w.Directory("nested");
    w.EndDirectory();
    w.EndDirectory();
  } else {
    w.File(c.entryName, Text("x"), Compression::Bzip2);
  }
  w.File("after.txt", Text("a"));
  Feed(w.bytes());
  const std::vector<std::string>& warnings = scripted::Current().warnings;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Can't extract \"", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find("\": the name "), std::string::npos) << warnings[0];
  EXPECT_EQ(sink_.counters.entriesRefused, 1u);
  EXPECT_EQ(sink_.counters.entriesSkipped, c.directory ? 3u : 1u);
  EXPECT_EQ(Read("before.txt"), Text("b"));
  EXPECT_EQ(Read("after.txt"), Text("a"));
  EXPECT_EQ(ListDirectory(directory_), (std::vector<std::string>{"after.txt", "before.txt"}));
}

// Refused everywhere, and on Windows also what leads elsewhere there: a
// backslash, a drive, a stream.
std::vector<UnsafeNameCase> UnsafeNameCases() {
  std::vector<UnsafeNameCase> cases = {
      {"Empty", "", false},       {"Dot", ".", true},          {"DotDot", "..", true},
      {"DotDotFile", "..", false}, {"Slash", "a/b", false},     {"SlashUp", "../evil", false},
      {"Absolute", "/evil", true}, {"Nul", std::string("a\0b", 3), false},
  };
  if (WindowsNameRules) {
    cases.push_back({"Backslash", "..\\evil", false});
    cases.push_back({"DriveColon", "C:evil", false});
    cases.push_back({"StreamColon", "file.txt:stream", false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeNameTest, testing::ValuesIn(UnsafeNameCases()),
                         [](const testing::TestParamInfo<UnsafeNameCase>& info) { return std::string(info.param.name); });

// On POSIX every name the system takes is extracted as it is: a colon, a
// backslash, the characters and names Windows reserves.
TEST_F(ExtractionSinkTest, PosixTakesWhatOnlyWindowsRefuses) {
  if (WindowsNameRules) GTEST_SKIP() << "the Windows rules refuse these";
  const std::vector<std::string> names = {"backup-2026-12-13T04:38:00.log", "C:x", "a\\b.txt", "a<b>c\"d|e?f*",
                                          "CON", "nul.txt", "trailing.", "trailing ", "tab\tname"};
  EntryStreamWriter w;
  w.Directory("dir:with\\both");
  for (const std::string& name : names) w.File(name, Text(name));
  w.EndDirectory();
  Feed(w.bytes());
  EXPECT_TRUE(scripted::Current().warnings.empty()) << scripted::Current().warnings[0];
  EXPECT_EQ(sink_.counters.entriesSkipped, 0u);
  for (const std::string& name : names) EXPECT_EQ(Read("dir:with\\both/" + name), Text(name)) << name;
}

TEST_F(ExtractionSinkTest, OverLongNamesAreRefusedAndTheRestExtracted) {
  // On Windows a name of the longest length leaves no room for a directory
  // in the path; a shorter one shows the rest going on.
  const size_t fits = WindowsNameRules ? 100 : MaxNameLength;
  EntryStreamWriter w;
  w.File(std::string(MaxNameLength + 1, 'n'), Text("x"));
  w.File(std::string(fits, 'm'), Text("fits"));
  Feed(w.bytes());
  ASSERT_EQ(scripted::Current().warnings.size(), 1u);
  EXPECT_NE(scripted::Current().warnings[0].find("the name is longer than " + std::to_string(MaxNameLength)),
            std::string::npos);
  EXPECT_EQ(Read(std::string(fits, 'm')), Text("fits"));
}

// A tree 300 bytes deep: past Windows' MAX_PATH, well within POSIX's PATH_MAX.
TEST_F(ExtractionSinkTest, DeepPathsFollowTheSystemsLimit) {
  EntryStreamWriter deep;
  for (int i = 0; i < 4; ++i) deep.Directory(std::string(60, char('a' + i)));
  deep.File(std::string(60, 'f'), Text("x"));
  Feed(deep.bytes());
#ifdef _WIN32
  ASSERT_FALSE(scripted::Current().warnings.empty());
  EXPECT_NE(scripted::Current().warnings[0].find("the path is longer than"), std::string::npos);
#else
  EXPECT_TRUE(scripted::Current().warnings.empty());
  std::string path;
  for (int i = 0; i < 4; ++i) path += std::string(60, char('a' + i)) + "/";
  EXPECT_EQ(Read(path + std::string(60, 'f')), Text("x"));
#endif
}

// A temporary name never makes a path too long that is not: a file whose
// full path is as long as the system takes extracts, its temporary file
// under the long name, a short one, or in the directory above, and leaves
// none behind.
TEST_F(ExtractionSinkTest, PathsAtTheLimitExtractWhateverTheTemporaryName) {
  const uint32_t longest = PathBufferSize - 1;
  for (size_t nameLength : {30u, 10u, 2u}) {
    SCOPED_TRACE(nameLength);
    ScratchTest::TearDown();
    SetUp();
    // Directories of up to 100 bytes (a Windows path has room for two) down
    // to the length that leaves exactly the name's room.
    std::string root = directory_ + std::string(1, PlatformPathSeparator);
    size_t left = longest - root.size() - nameLength;
    EntryStreamWriter w;
    std::string relative;
    int depth = 0;
    while (left > 0) {
      size_t component = left > 101 ? 100 : left - 1;
      if (left - (component + 1) == 1) --component;  // no empty component left over
      std::string name(component, char('a' + depth++ % 26));
      w.Directory(name);
      relative += name + "/";
      left -= component + 1;
    }
    const std::string name(nameLength, 'n');
    w.File(name, Text("at the limit"));
    for (int i = 0; i < depth; ++i) w.EndDirectory();
    ASSERT_EQ(root.size() + relative.size() + name.size(), longest);
    Feed(w.bytes());
    EXPECT_TRUE(scripted::Current().warnings.empty()) << scripted::Current().warnings[0];
    EXPECT_EQ(Read(relative + name), Text("at the limit"));
    // Nothing else beside it or above it.
    std::string directory = relative;
    for (int i = depth; i-- > 0;) {
      std::vector<std::string> names = ListDirectory(Path(directory));
      EXPECT_EQ(names.size(), 1u) << directory;
      directory = directory.substr(0, directory.rfind('/', directory.size() - 2) + 1);
    }
  }
}

#ifndef _WIN32
TEST_F(ExtractionSinkTest, SymbolicLinksAreNeverFollowed) {
  std::string outside = MakeScratchDirectory("ExtractionSinkTest.outside");
  ASSERT_EQ(symlink(outside.c_str(), Path("linked dir").c_str()), 0);
  ASSERT_EQ(symlink(JoinPath(outside, "target.txt").c_str(), Path("linked.txt").c_str()), 0);

  EntryStreamWriter w;
  w.Directory("linked dir");
  w.File("escaped.txt", Text("x"));
  w.EndDirectory();
  w.File("linked.txt", Text("x"));
  w.File("after.txt", Text("a"));
  scripted::Current().overwriteAnswers = {OverwriteAnswer::Replace};
  Feed(w.bytes());
  const std::vector<std::string>& warnings = scripted::Current().warnings;
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("linked dir\": a symbolic link stands in the way"), std::string::npos);
  EXPECT_NE(warnings[1].find("linked.txt\": a symbolic link stands in the way"), std::string::npos);
  EXPECT_FALSE(PathExists(JoinPath(outside, "escaped.txt")));
  EXPECT_FALSE(PathExists(JoinPath(outside, "target.txt")));
  EXPECT_EQ(Read("after.txt"), Text("a"));
}

TEST_F(ExtractionSinkTest, AttributesAndTimesAreApplied) {
  // 2001-02-03 04:05:06 UTC and 2002-03-04 05:06:07 UTC as FILETIMEs.
  FileTimes times;
  times.creation = (uint64_t(981173106) + 11644473600u) * 10000000u;
  times.lastAccess = (uint64_t(981173106) + 11644473600u) * 10000000u + 5000000;
  times.lastWrite = (uint64_t(1015218367) + 11644473600u) * 10000000u;
  EntryStreamWriter w;
  w.File("read-only.txt", Text("r"), Compression::Stored, 0x21, times);
  w.File("empty-times.txt", Bytes(), Compression::Stored, 0x20, times);
  w.Directory("ro-dir", 0x11);  // a directory's read-only bit is not mapped
  w.File("inside.txt", Text("i"));
  Feed(w.bytes());
  for (const char* name : {"read-only.txt", "empty-times.txt"}) {
    struct stat info;
    ASSERT_EQ(stat(Path(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1015218367) << name;
    EXPECT_EQ(info.st_atim.tv_sec, 981173106) << name;
    EXPECT_EQ(info.st_atim.tv_nsec, 500000000) << name;
  }
  struct stat info;
  ASSERT_EQ(stat(Path("read-only.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  ASSERT_EQ(stat(Path("empty-times.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & 0200, 0u);
  EXPECT_EQ(Read("ro-dir/inside.txt"), Text("i"));
}
#endif

TEST_F(ExtractionSinkTest, ProgressNamesEachFileBare) {
  OpenProgressWindow(&CurrentRun.abortFlag);
  EntryStreamWriter w;
  w.Directory("sub");
  w.File("inner.txt", Text("x"));
  Feed(w.bytes());
  EXPECT_EQ(scripted::Current().statusTexts, std::vector<std::string>{"Decrypting file \"inner.txt\""});
}

}  // namespace
