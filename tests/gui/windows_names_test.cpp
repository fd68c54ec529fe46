// Names from the entry stream in the Windows build: a name that Windows
// cannot hold, would rewrite, or would read as a wildcard is refused before
// the file system sees it. The names arrive as UTF-16 and are checked after
// their conversion to the ANSI code page, so a character that the conversion
// turns into a separator, a wildcard or a dot (its "best fit", or '?' for a
// character the code page lacks) is caught as well.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/driver.h"
#include "extract/entry_parser.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "ui/overwrite_prompt.h"
#include "ui/scripted/ui_scripted.h"

namespace {

class WindowsNamesTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ResetEntryParser(&parser_, directory_.c_str());
  }

  void Feed(const Bytes& stream) {
    ParseEntrySpan(&parser_, stream.data(), uint32_t(stream.size()));
    FinishEntryStream(&parser_);
  }

  // The run's parser: the fixture's reset of the run closes what it left open.
  EntryParser& parser_ = CurrentRun.parser;
};

// The conversion itself, as the system does it in code page 1252: these
// characters come out as the ASCII characters they look like.
TEST_F(WindowsNamesTest, ConversionMakesLookAlikesIntoTheirAsciiCharacters) {
  ASSERT_EQ(GetACP(), 1252u) << "the tests run in code page 1252";
  struct Case {
    uint16_t wide;
    char converted;
  };
  const Case cases[] = {
      {0xFF0A, '*'},  {0xFF1F, '?'},  {0xFF0F, '/'}, {0xFF3C, '\\'}, {0xFF1A, ':'},
      {0xFF0E, '.'},  {0xFF1C, '<'},  {0xFF1E, '>'}, {0xFF5C, '|'},  {0xFF02, '"'},
      {0x2215, '/'},  // division slash
      {0x65E5, '?'},  // a character code page 1252 lacks: the default character
  };
  for (const Case& c : cases) {
    char text[4] = {};
    ASSERT_EQ(PlatformWideToSystem(&c.wide, 1, text, sizeof text), 1) << std::hex << c.wide;
    EXPECT_EQ(text[0], c.converted) << std::hex << c.wide;
  }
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
  const Bytes& bytes() const { return bytes_; }

 private:
  void Name(const std::u16string& name) {
    AppendLe16(&bytes_, uint16_t(name.size()));
    for (char16_t unit : name) AppendLe16(&bytes_, uint16_t(unit));
  }
  Bytes bytes_;
};

// Each name is refused with its reason before any file call: a wildcard name
// that reached the existence test would match "ab.txt", bring up the
// overwrite question and, answered Replace, end with the system's text for
// the failed create instead.
struct UnsafeNameCase {
  const char* what;
  std::u16string name;
  bool directory;
  const char* reason;  // a simple regular expression
};

const char* const NotAllowed = "contains a character Windows does not allow";
const char* const TrailingDot = "ends with a dot or a space";
const char* const Device = "is a reserved device name";

class UnsafeNameTest : public WindowsNamesTest, public testing::WithParamInterface<UnsafeNameCase> {};

TEST_P(UnsafeNameTest, RefusedBeforeTheFileSystemSeesIt) {
  const UnsafeNameCase& c = GetParam();
  WriteWholeFile(Path("ab.txt"), Text("kept"));
  scripted::Current().overwriteAnswers = {OverwriteReplace};
  Utf16EntryStream stream;
  if (c.directory) {
    stream.Directory(c.name);
  } else {
    stream.File(c.name, Text("x"));
  }
  EXPECT_FATAL(Feed(stream.bytes()), std::string("Can't extract \".*\": the name ") + c.reason + "\\.");
  EXPECT_EQ(ReadWholeFile(Path("ab.txt")), Text("kept"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeNameTest,
    testing::Values(UnsafeNameCase{"Asterisk", u"a*.txt", false, NotAllowed},
                    UnsafeNameCase{"QuestionMark", u"a?.txt", false, NotAllowed},
                    UnsafeNameCase{"QuestionMarkDirectory", u"a?", true, NotAllowed},
                    UnsafeNameCase{"LessGreaterQuoteBar", u"a<b>c\"d|e", false, NotAllowed},
                    UnsafeNameCase{"ControlCharacter", u"a\tb", false, NotAllowed},
                    UnsafeNameCase{"FullwidthAsterisk", u"a\uFF0A.txt", false, NotAllowed},
                    UnsafeNameCase{"FullwidthQuestionMark", u"a\uFF1F.txt", false, NotAllowed},
                    UnsafeNameCase{"UnmappableCharacters", u"\u65E5\u672C.txt", false, NotAllowed},
                    UnsafeNameCase{"FullwidthSolidus", u"..\uFF0Fevil", false, "contains a path separator"},
                    UnsafeNameCase{"FullwidthReverseSolidus", u"..\uFF3Cevil", false, "contains a path separator"},
                    UnsafeNameCase{"DivisionSlash", u"..\u2215evil", false, "contains a path separator"},
                    UnsafeNameCase{"FullwidthColon", u"C\uFF1Aevil", false, "contains a colon"},
                    UnsafeNameCase{"FullwidthDots", u"\uFF0E\uFF0E", true, "is \"\\.\" or \"\\.\\.\""},
                    UnsafeNameCase{"TrailingDot", u"name.", false, TrailingDot},
                    UnsafeNameCase{"TrailingFullwidthDot", u"name\uFF0E", false, TrailingDot},
                    UnsafeNameCase{"TrailingSpace", u"name ", true, TrailingDot},
                    UnsafeNameCase{"Device", u"CON", false, Device},
                    UnsafeNameCase{"DeviceWithExtension", u"con.txt", false, Device},
                    UnsafeNameCase{"DeviceInADirectoryName", u"LPT9.dir", true, Device},
                    UnsafeNameCase{"DeviceWithSpaces", u"aux .log", false, Device}),
    [](const testing::TestParamInfo<UnsafeNameCase>& info) { return std::string(info.param.what); });

// Names the code page holds are written as they are.
TEST_F(WindowsNamesTest, NamesOfTheCodePageAreWritten) {
  Utf16EntryStream stream;
  stream.File(u"caf\u00E9 \u00BD.txt", Text("x"));  // e-acute and one half, both in code page 1252
  stream.File(u"dots.in.the.middle", Text("y"));
  Feed(stream.bytes());
  EXPECT_EQ(ReadWholeFile(Path("caf\xE9 \xBD.txt")), Text("x"));
  EXPECT_EQ(ReadWholeFile(Path("dots.in.the.middle")), Text("y"));
  EXPECT_EQ(parser_.filesDecrypted, 2u);
}

}  // namespace
