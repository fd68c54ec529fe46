// CheckedFile: every failure ends the run with its fixed message or the
// system's text; successes need no checking by the caller.
#include <gtest/gtest.h>

#include "run/checked_file.h"
#include "run/fatal_error.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_files.h"

namespace {

class CheckedFileTest : public ScratchTest {
 protected:
  std::string TenBytes() {
    std::string path = Path("ten.bin");
    WriteWholeFile(path, Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    return path;
  }
};

TEST_F(CheckedFileTest, ReadsWithAndWithoutCountPlace) {
  CheckedFile file;
  file.Open(TenBytes().c_str(), OpenMode::ReadSequential);
  EXPECT_EQ(file.Size(), 10);
  uint8_t buffer[16];
  file.Read(buffer, 4);
  EXPECT_EQ(buffer[3], 3);
  EXPECT_FALSE(file.AtEnd());
  uint32_t got = 99;
  file.Read(buffer, 16, &got);  // a short read is accepted with a count place
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_TRUE(file.AtEnd());
  file.Read(buffer, 16, &got);
  EXPECT_EQ(got, 0u);
  got = 99;
  file.Read(buffer, 0, &got);  // nothing asked, nothing read, even at the end
  EXPECT_EQ(got, 0u);
  file.Read(buffer, 0);
}

TEST_F(CheckedFileTest, SeeksAndReopens) {
  CheckedFile file;
  file.Open(TenBytes().c_str(), OpenMode::ReadSequential);
  EXPECT_EQ(file.Seek(-3, SeekFrom::End), 7);
  EXPECT_EQ(file.Seek(2, SeekFrom::Current), 9);
  EXPECT_EQ(file.Seek(12, SeekFrom::Start), 12);
  EXPECT_TRUE(file.AtEnd());
  file.Close();
  file.Close();  // closing a closed file does nothing
  file.Open(TenBytes().c_str(), OpenMode::ReadSequential);
  EXPECT_EQ(file.Seek(0, SeekFrom::Current), 0);
}

TEST_F(CheckedFileTest, WritesNewAndTruncatedFiles) {
  std::string path = Path("out.bin");
  CheckedFile file;
  file.Open(path.c_str(), OpenMode::WriteCreateNew);
  uint32_t written = 0;
  file.Write("abcdef", 6, &written);
  EXPECT_EQ(written, 6u);
  file.Write("", 0);
  file.Close();
  file.Open(path.c_str(), OpenMode::WriteTruncateExisting);
  file.Write("xy", 2);
  file.Close();
  EXPECT_EQ(ReadWholeFile(path), (Bytes{'x', 'y'}));
}

TEST_F(CheckedFileTest, MisuseEndsTheRunWithItsMessage) {
  std::string path = TenBytes();
  uint8_t buffer[4];
  CheckedFile closed;
  EXPECT_FATAL(closed.Read(buffer, 4), "Invalid handle");
  EXPECT_FATAL(closed.Write(buffer, 4), "Invalid handle");
  EXPECT_FATAL(closed.Seek(0, SeekFrom::Start), "Invalid handle");
  EXPECT_FATAL(closed.Size(), "Invalid handle");
  EXPECT_FATAL(closed.SetTimes(nullptr, nullptr, nullptr), "Invalid handle");
  EXPECT_FATAL(closed.AtEnd(), "Invalid handle");
  EXPECT_FATAL(closed.Open(nullptr, OpenMode::ReadSequential), "Invalid argument");

  // Files are opened inside each statement: a death test may run the whole
  // test again in a child, which must be able to rewrite the file.
  EXPECT_FATAL(CheckedFile file; file.Open(path.c_str(), OpenMode::ReadSequential);
               file.Open(path.c_str(), OpenMode::ReadSequential), "File already open");
  EXPECT_FATAL(CheckedFile file; file.Open(path.c_str(), OpenMode::ReadSequential); file.Read(nullptr, 4),
               "Invalid argument");
  EXPECT_FATAL(CheckedFile file; file.Open(path.c_str(), OpenMode::ReadSequential); file.Read(buffer, 4);
               file.Read(buffer, 4); file.Read(buffer, 4), "Attempt to read after end of file");
}

TEST_F(CheckedFileTest, SystemFailuresShowTheSystemTextAlone) {
  std::string path = TenBytes();
  CheckedFile file;
  EXPECT_FATAL(file.Open(Path("missing").c_str(), OpenMode::ReadSequential), "^Data Extractor: .+\n$");
  EXPECT_FATAL(file.Open(path.c_str(), OpenMode::WriteCreateNew), "^Data Extractor: .+\n$");
  EXPECT_FATAL(file.Open(path.c_str(), OpenMode::ReadSequential); file.Seek(-1, SeekFrom::Start),
               "^Data Extractor: .+\n$");
}

TEST_F(CheckedFileTest, FileExistsSeesFilesAndDirectories) {
  EXPECT_TRUE(FileExists(TenBytes().c_str()));
  EXPECT_TRUE(FileExists(directory_.c_str()));
  EXPECT_FALSE(FileExists(Path("missing").c_str()));
}

TEST_F(CheckedFileTest, FatalErrorComposesMessageAndSystemText) {
  std::string missing = Path("missing");
  // The failed open leaves its error code for the message.
  EXPECT_FATAL(
      {
        PlatformOpen(missing.c_str(), OpenMode::ReadSequential);
        FatalError("Can't access data file", true);
      },
      "^Data Extractor: Can't access data file\n.+\n$");
  EXPECT_FATAL(FatalError("Just this", false), "^Data Extractor: Just this\n$");
  EXPECT_FATAL(FatalError(nullptr, false), "^$");
}

}  // namespace
