// Names from the entry stream in the Windows build: a name that Windows
// cannot hold, would rewrite, or would read as a wildcard is refused before
// the file system sees it. The names arrive as UTF-16 and are checked after
// their conversion to the ANSI code page, so a character that the conversion
// turns into a separator, a wildcard or a dot (its "best fit", or '?' for a
// character the code page lacks) is caught as well.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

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
    Counters = ExtractionCounters();
    ResetEntryParser(Path("package.exe").c_str());
  }

  void Feed(const Bytes& stream) {
    ParseEntrySpan(stream.data(), uint32_t(stream.size()));
    FinishEntryStream();
  }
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
      {0x65E5, '?'},  // a character code page 1252 lacks: the default character
  };
  for (const Case& c : cases) {
    char text[4] = {};
    ASSERT_EQ(PlatformWideToSystem(&c.wide, 1, text, sizeof text), 1) << std::hex << c.wide;
    EXPECT_EQ(text[0], c.converted) << std::hex << c.wide;
  }
}

// Each name is refused with its reason before any file call: a wildcard name
// that reached the existence test would match "ab.txt", bring up the
// overwrite question and, answered Replace, end with the system's text for
// the failed create instead.
TEST_F(WindowsNamesTest, UnsafeNamesAreRefusedBeforeTheFileSystemSeesThem) {
  struct Case {
    const char* what;
    std::string name;  // UTF-8, stored as UTF-16
    bool directory;
    const char* reason;
  };
  const char* const NotAllowed = "a character Windows does not allow";
  const Case cases[] = {
      {"asterisk", "a*.txt", false, NotAllowed},
      {"question mark", "a?.txt", false, NotAllowed},
      {"question mark directory", "a?", true, NotAllowed},
      {"less, greater, quote, bar", "a<b>c\"d|e", false, NotAllowed},
      {"control character", "a\tb", false, NotAllowed},
      {"fullwidth asterisk", "a\xEF\xBC\x8A.txt", false, NotAllowed},
      {"fullwidth question mark", "a\xEF\xBC\x9F.txt", false, NotAllowed},
      {"unmappable characters", "\xE6\x97\xA5\xE6\x9C\xAC.txt", false, NotAllowed},
      {"fullwidth solidus", "..\xEF\xBC\x8F" "evil", false, "path separator"},
      {"fullwidth reverse solidus", "..\xEF\xBC\xBC" "evil", false, "path separator"},
      {"division slash", "..\xE2\x88\x95" "evil", false, "path separator|Windows does not allow"},
      {"fullwidth colon", "C\xEF\xBC\x9A" "evil", false, "colon"},
      {"fullwidth dots", "\xEF\xBC\x8E\xEF\xBC\x8E", true, "\"\\.\" or \"\\.\\.\""},
      {"trailing dot", "name.", false, "ends with a dot or a space"},
      {"trailing fullwidth dot", "name\xEF\xBC\x8E", false, "ends with a dot or a space"},
      {"trailing space", "name ", true, "ends with a dot or a space"},
      {"device", "CON", false, "reserved device name"},
      {"device with extension", "con.txt", false, "reserved device name"},
      {"device in a directory name", "LPT9.dir", true, "reserved device name"},
      {"device with spaces", "aux .log", false, "reserved device name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchTest::TearDown();
    SetUp();
    WriteWholeFile(Path("ab.txt"), Text("kept"));
    scripted::Current().overwriteAnswers = {OverwriteReplace};
    EntryStreamWriter w;
    if (c.directory) {
      w.Directory(c.name);
    } else {
      w.File(c.name, Text("x"));
    }
    EXPECT_FATAL(Feed(w.bytes()), std::string("Can't extract \".*\": the name .*(") + c.reason + ")");
    EXPECT_EQ(ReadWholeFile(Path("ab.txt")), Text("kept"));
  }
}

// Names the code page holds are written as they are.
TEST_F(WindowsNamesTest, NamesOfTheCodePageAreWritten) {
  EntryStreamWriter w;
  w.File("caf\xC3\xA9 \xC2\xBD.txt", Text("x"));  // e-acute and one half, both in code page 1252
  w.File("dots.in.the.middle", Text("y"));
  Feed(w.bytes());
  EXPECT_EQ(ReadWholeFile(Path("caf\xE9 \xBD.txt")), Text("x"));
  EXPECT_EQ(ReadWholeFile(Path("dots.in.the.middle")), Text("y"));
  EXPECT_EQ(Counters.filesDecrypted, 2u);
}

}  // namespace
