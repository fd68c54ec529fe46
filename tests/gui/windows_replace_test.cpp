// Extracting over an earlier extraction on Windows: a file left read-only,
// hidden or system by an earlier run is replaced when the user says so, and
// then carries the package's attributes, not the old ones.
//
// wine run by root writes read-only files all the same, so these tests mean
// something only for another user: scripts/test.sh runs them as one. (wine's
// move replaces a read-only target by itself, where Windows refuses: what
// is shown here is the outcome, content and attributes, not that the
// read-only bit is cleared before the move.)
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "core/driver.h"
#include "extract/extraction_sink.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "ui/ui.h"
#include "ui/scripted/ui_scripted.h"

namespace {

class WindowsReplaceTest : public ScratchTest {};

// The attributes an earlier run may leave that stand in the way of a
// replacement (wine adds the archive bit to every file, and keeps hidden
// and system only on a file that is not read-only).
constexpr DWORD Kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

TEST_F(WindowsReplaceTest, ReplacesReadOnlyHiddenAndSystemFiles) {
  if (std::getenv("EXTRACTOR_WINE_AS_ROOT") != nullptr) GTEST_SKIP() << "wine run as root ignores read-only";
  struct Case {
    const char* name;
    DWORD before;    // the attributes an earlier run left
    uint32_t after;  // the package's
  };
  const Case cases[] = {
      {"read-only.txt", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_ARCHIVE},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_ARCHIVE},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_ARCHIVE},
      {"hidden system.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {"read-only again.txt", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
  };
  EntryStreamWriter stream;
  for (const Case& c : cases) {
    std::string path = Path(c.name);
    WriteWholeFile(path, Text("old"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.before));
    ASSERT_EQ(GetFileAttributesA(path.c_str()) & Kept, c.before) << "the file system keeps the attributes";
    stream.File(c.name, Text(std::string("new ") + c.name), Compression::Stored, c.after);
  }
  // The read-only bit holds: the file cannot be opened for writing.
  HANDLE refused = CreateFileA(Path(cases[0].name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(refused, INVALID_HANDLE_VALUE);
  if (refused != INVALID_HANDLE_VALUE) CloseHandle(refused);

  StartStream(directory_);
  scripted::Current().overwriteAnswers = {OverwriteAnswer::ReplaceAll};
  FeedStream(stream.bytes());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path(c.name);
    EXPECT_EQ(ReadWholeFile(path), Text(std::string("new ") + c.name));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & (Kept | FILE_ATTRIBUTE_ARCHIVE), c.after);
  }
  // No temporary file is left beside them.
  EXPECT_EQ(ListDirectory(directory_).size(), sizeof cases / sizeof cases[0]);
}

}  // namespace
