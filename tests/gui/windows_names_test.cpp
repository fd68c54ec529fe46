// Names from the entry stream in the Windows build: a name that Windows
// cannot hold, would rewrite, or would read as a wildcard is refused before
// the file system sees it. The names arrive as UTF-16 and are checked there;
// the conversion to the ANSI code page is exact, so a character the code
// page lacks, or holds only as a look-alike ("best fit": a fullwidth
// solidus as '/'), refuses the name instead of turning it into a separator,
// a wildcard, a dot or '?'.
//
// Most tests run in code page 1252 (the C.UTF-8 locale of the wine runner).
// The CodePageNames tests need a double-byte code page, where the second
// byte of a character may be that of '\' or '|': ctest runs them again with
// wine in the Japanese (932) and Chinese (936) locales, and they skip in
// any other code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/driver.h"
#include "extract/extraction_sink.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "ui/ui.h"
#include "ui/scripted/ui_scripted.h"

namespace {

class WindowsNamesTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    StartStream(directory_);
  }

  void Feed(const Bytes& stream) { FeedStream(stream); }

  // The run's counters.
  const SinkCounters& counters_ = CurrentRun.sink.counters;
};

// The conversion itself in code page 1252: a character of the code page
// converts, a look-alike of an ASCII character or a character the code page
// lacks fails the conversion.
TEST_F(WindowsNamesTest, ConversionIsExact) {
  ASSERT_EQ(GetACP(), 1252u) << "the tests run in code page 1252";
  const uint16_t lookAlikes[] = {0xFF0A, 0xFF1F, 0xFF0F, 0xFF3C, 0xFF1A, 0xFF0E, 0xFF1C,
                                 0xFF1E, 0xFF5C, 0xFF02, 0x2215, 0x65E5, 0xD800};
  for (uint16_t wide : lookAlikes) {
    char text[4] = {};
    EXPECT_EQ(PlatformWideToSystem(&wide, 1, text, sizeof text), -1) << std::hex << wide;
  }
  const uint16_t eAcute = 0x00E9;
  char text[4] = {};
  ASSERT_EQ(PlatformWideToSystem(&eAcute, 1, text, sizeof text), 1);
  EXPECT_EQ(text[0], '\xE9');
}

// An entry stream naming its entries in UTF-16, as packages hold them.
class Utf16EntryStream {
 public:
  void File(const std::u16string& name, const Bytes& content) {
    AppendLe32(&bytes_, EntryTagFile);
    AppendLe32(&bytes_, 0x20);  // attributes: archive
    for (int time = 0; time < 3; ++time) AppendLe64(&bytes_, 0);
    Name(name);
    AppendLe64(&bytes_, content.size() + 1);
    bytes_.push_back(0);  // stored, not compressed
    bytes_.insert(bytes_.end(), content.begin(), content.end());
  }
  void Directory(const std::u16string& name) {
    AppendLe32(&bytes_, EntryTagDir);
    AppendLe32(&bytes_, 0x10);
    Name(name);
  }
  void EndDirectory() { AppendLe32(&bytes_, EntryTagEndDir); }
  const Bytes& bytes() const { return bytes_; }

 private:
  void Name(const std::u16string& name) {
    AppendLe16(&bytes_, uint16_t(name.size()));
    for (char16_t unit : name) AppendLe16(&bytes_, uint16_t(unit));
  }
  Bytes bytes_;
};

// Each name is refused with its reason before any file call, and skipped: a
// wildcard name that reached the existence test would match "ab.txt", bring
// up the overwrite question and, answered Replace, end with the system's
// text for the failed create instead.
struct UnsafeNameCase {
  const char* what;
  std::u16string name;
  bool directory;
  const char* reason;
};

const char* const NotAllowed = "contains a character Windows does not allow";
const char* const TrailingDot = "ends with a dot or a space";
const char* const Device = "is a reserved device name";
const char* const Unwritable = "cannot be written in the system's character set";

class UnsafeNameTest : public WindowsNamesTest, public testing::WithParamInterface<UnsafeNameCase> {};

TEST_P(UnsafeNameTest, RefusedBeforeTheFileSystemSeesIt) {
  const UnsafeNameCase& c = GetParam();
  WriteWholeFile(Path("ab.txt"), Text("kept"));
  scripted::Current().overwriteAnswers = {OverwriteAnswer::Replace};
  Utf16EntryStream stream;
  if (c.directory) {
    stream.Directory(c.name);
  } else {
    stream.File(c.name, Text("x"));
  }
  Feed(stream.bytes());
  const std::vector<std::string>& warnings = scripted::Current().warnings;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Can't extract \"", 0), 0u) << warnings[0];
  std::string ending = std::string("\": the name ") + c.reason + ".";
  EXPECT_EQ(warnings[0].substr(warnings[0].size() - std::min(warnings[0].size(), ending.size())), ending)
      << warnings[0];
  EXPECT_EQ(counters_.entriesRefused, 1u);
  EXPECT_EQ(ReadWholeFile(Path("ab.txt")), Text("kept"));
  EXPECT_EQ(ListDirectory(directory_), std::vector<std::string>{"ab.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeNameTest,
    testing::Values(UnsafeNameCase{"Asterisk", u"a*.txt", false, NotAllowed},
                    UnsafeNameCase{"QuestionMark", u"a?.txt", false, NotAllowed},
                    UnsafeNameCase{"QuestionMarkDirectory", u"a?", true, NotAllowed},
                    UnsafeNameCase{"LessGreaterQuoteBar", u"a<b>c\"d|e", false, NotAllowed},
                    UnsafeNameCase{"ControlCharacter", u"a\tb", false, NotAllowed},
                    UnsafeNameCase{"FullwidthAsterisk", u"a\uFF0A.txt", false, Unwritable},
                    UnsafeNameCase{"FullwidthQuestionMark", u"a\uFF1F.txt", false, Unwritable},
                    UnsafeNameCase{"UnmappableCharacters", u"\u65E5\u672C.txt", false, Unwritable},
                    UnsafeNameCase{"FullwidthSolidus", u"..\uFF0Fevil", false, Unwritable},
                    UnsafeNameCase{"FullwidthReverseSolidus", u"..\uFF3Cevil", false, Unwritable},
                    UnsafeNameCase{"DivisionSlash", u"..\u2215evil", false, Unwritable},
                    UnsafeNameCase{"FullwidthColon", u"C\uFF1Aevil", true, Unwritable},
                    UnsafeNameCase{"FullwidthDots", u"\uFF0E\uFF0E", true, Unwritable},
                    UnsafeNameCase{"TrailingDot", u"name.", false, TrailingDot},
                    UnsafeNameCase{"TrailingFullwidthDot", u"name\uFF0E", false, Unwritable},
                    UnsafeNameCase{"TrailingSpace", u"name ", true, TrailingDot},
                    UnsafeNameCase{"Device", u"CON", false, Device},
                    UnsafeNameCase{"DeviceWithExtension", u"con.txt", false, Device},
                    UnsafeNameCase{"DeviceInADirectoryName", u"LPT9.dir", true, Device},
                    UnsafeNameCase{"DeviceWithSpaces", u"aux .log", false, Device},
                    UnsafeNameCase{"SuperscriptDevice", u"COM\u00B9", false, Device},
                    UnsafeNameCase{"SuperscriptDeviceDirectory", u"lpt\u00B3.d", true, Device},
                    UnsafeNameCase{"LoneSurrogate", u"a\xD800.txt", false, Unwritable}),
    [](const testing::TestParamInfo<UnsafeNameCase>& info) { return std::string(info.param.what); });

// Names the code page holds are written as they are.
TEST_F(WindowsNamesTest, NamesOfTheCodePageAreWritten) {
  Utf16EntryStream stream;
  stream.File(u"caf\u00E9 \u00BD.txt", Text("x"));  // e-acute and one half, both in code page 1252
  stream.File(u"dots.in.the.middle", Text("y"));
  Feed(stream.bytes());
  EXPECT_EQ(ReadWholeFile(Path("caf\xE9 \xBD.txt")), Text("x"));
  EXPECT_EQ(ReadWholeFile(Path("dots.in.the.middle")), Text("y"));
  EXPECT_EQ(counters_.filesDecrypted, 2u);
}

// Characters whose second byte in a double-byte code page is that of '\' or
// '|', all of them in both code pages:
//   U+8868, U+30BD: 932 95 5C, 83 5C    U+30DD: 932 83 7C
//   U+4E57:         936 81 5C           U+5104: 936 83 7C
class CodePageNamesTest : public WindowsNamesTest {
 protected:
  void SetUp() override {
    WindowsNamesTest::SetUp();
    const char* expected = std::getenv("EXTRACTOR_EXPECT_ACP");
    if (expected != nullptr) {
      ASSERT_EQ(GetACP(), UINT(std::atoi(expected))) << "wine did not take the code page from the locale";
    }
    if (GetACP() != 932 && GetACP() != 936) GTEST_SKIP() << "needs code page 932 or 936";
  }

  // Text in the code page, as the file calls take it.
  static std::string Ansi(const std::u16string& text) {
    char bytes[PathBufferSize];
    int length = PlatformWideToSystem(reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), bytes,
                                      int(sizeof bytes));
    EXPECT_GT(length, 0);
    return std::string(bytes, length > 0 ? size_t(length) : 0);
  }

  // A character whose last byte is that of '\' in this code page.
  static std::u16string EndsInBackslashByte() { return GetACP() == 932 ? u"\u8868" : u"\u4E57"; }
};

// Names and directories with such characters go where their names say, in an
// output directory whose own name ends in such a character (given without a
// separator after it): no name is refused as holding a separator, and
// leaving a directory and placing the temporary file find the real
// separators.
TEST_F(CodePageNamesTest, TreeGoesWhereItsNamesSay) {
  std::string root = Path(Ansi(u"out" + EndsInBackslashByte()));
  ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
  StartStream(root);
  const std::u16string directory = u"\u8868\u30DD\u4E57\u5104";
  Utf16EntryStream stream;
  stream.Directory(directory);
  stream.File(u"\u8868", Text("one"));
  stream.File(u"\u30BD\u30DD.txt", Text("two"));
  stream.Directory(u"\u4E57");
  stream.File(u"\u5104.txt", Text("three"));
  stream.EndDirectory();
  stream.File(u"after\u8868\u4E57.xls", Text("four"));
  stream.EndDirectory();
  stream.File(u"\u8868\u4E57.xls", Text("five"));
  Feed(stream.bytes());

  EXPECT_TRUE(scripted::Current().warnings.empty()) << scripted::Current().warnings[0];
  EXPECT_EQ(counters_.entriesRefused, 0u);
  EXPECT_EQ(counters_.directoriesCreated, 2u);
  const std::string d = root + "\\" + Ansi(directory);
  EXPECT_EQ(ReadWholeFile(d + "\\" + Ansi(u"\u8868")), Text("one"));
  EXPECT_EQ(ReadWholeFile(d + "\\" + Ansi(u"\u30BD\u30DD.txt")), Text("two"));
  EXPECT_EQ(ReadWholeFile(d + "\\" + Ansi(u"\u4E57\\\u5104.txt")), Text("three"));
  EXPECT_EQ(ReadWholeFile(d + "\\" + Ansi(u"after\u8868\u4E57.xls")), Text("four"));
  EXPECT_EQ(ReadWholeFile(root + "\\" + Ansi(u"\u8868\u4E57.xls")), Text("five"));
  // Nothing beside the output directory, nothing more in it.
  EXPECT_EQ(ListDirectory(directory_).size(), 1u);
  EXPECT_EQ(ListDirectory(root + "\\").size(), 2u);  // a separator: the C library tests the last byte
  EXPECT_EQ(ListDirectory(d + "\\").size(), 4u);
}

// A name the code page cannot hold (Hangul and Thai are in neither) is
// refused and named, never written with '?' for what is missing; the
// entries after it are extracted.
TEST_F(CodePageNamesTest, NamesTheCodePageLacksAreRefused) {
  Utf16EntryStream stream;
  stream.File(u"\uAC00\uAC01.txt", Text("hangul"));
  stream.Directory(u"\u0E01\u0E02");
  stream.File(u"inside.txt", Text("thai"));
  stream.EndDirectory();
  stream.File(u"\u8868 kept.txt", Text("kept"));
  Feed(stream.bytes());

  const std::vector<std::string>& warnings = scripted::Current().warnings;
  ASSERT_EQ(warnings.size(), 2u);
  for (const std::string& warning : warnings) {
    EXPECT_NE(warning.find("\": the name cannot be written in the system's character set."), std::string::npos)
        << warning;
  }
  EXPECT_EQ(warnings[0], "Can't extract \"??.txt\": the name cannot be written in the system's character set.");
  EXPECT_EQ(counters_.entriesRefused, 2u);
  EXPECT_EQ(counters_.entriesSkipped, 3u);
  EXPECT_EQ(ListDirectory(directory_), std::vector<std::string>{Ansi(u"\u8868 kept.txt")});
}

}  // namespace
