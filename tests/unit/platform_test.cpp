// The platform contract, run against whichever backend the build links.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"

namespace {

class PlatformTest : public ScratchTest {};

TEST_F(PlatformTest, OpenModesKeepTheirPromises) {
  std::string path = Path("file.bin");
  EXPECT_EQ(PlatformOpen(path.c_str(), OpenMode::ReadSequential), PlatformNoFile);
  EXPECT_NE(PlatformLastError(), 0u);
  EXPECT_EQ(PlatformOpen(path.c_str(), OpenMode::WriteTruncateExisting), PlatformNoFile);

  FileHandle file = PlatformOpen(path.c_str(), OpenMode::WriteCreateNew);
  ASSERT_NE(file, PlatformNoFile);
  uint32_t moved = 0;
  ASSERT_TRUE(PlatformWrite(file, "0123456789", 10, &moved));
  EXPECT_EQ(moved, 10u);
  ASSERT_TRUE(PlatformClose(file));
  EXPECT_EQ(PlatformOpen(path.c_str(), OpenMode::WriteCreateNew), PlatformNoFile);

  file = PlatformOpen(path.c_str(), OpenMode::WriteTruncateExisting);
  ASSERT_NE(file, PlatformNoFile);
  int64_t size = -1;
  ASSERT_TRUE(PlatformSize(file, &size));
  EXPECT_EQ(size, 0);
  ASSERT_TRUE(PlatformClose(file));
}

TEST_F(PlatformTest, ReadsSeeksAndSizes) {
  std::string path = Path("file.bin");
  WriteWholeFile(path, Bytes{'a', 'b', 'c', 'd', 'e'});
  FileHandle file = PlatformOpen(path.c_str(), OpenMode::ReadSequential);
  ASSERT_NE(file, PlatformNoFile);
  int64_t position = -1;
  ASSERT_TRUE(PlatformSeek(file, -2, SeekFrom::End, &position));
  EXPECT_EQ(position, 3);
  char buffer[8] = {};
  uint32_t moved = 0;
  ASSERT_TRUE(PlatformRead(file, buffer, 8, &moved));
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(std::string(buffer, 2), "de");
  ASSERT_TRUE(PlatformRead(file, buffer, 8, &moved));
  EXPECT_EQ(moved, 0u);
  EXPECT_FALSE(PlatformSeek(file, -1, SeekFrom::Start, &position));
  EXPECT_NE(PlatformLastError(), 0u);
  ASSERT_TRUE(PlatformSeek(file, int64_t(1) << 33, SeekFrom::Start, &position));  // beyond 32 bits
  EXPECT_EQ(position, int64_t(1) << 33);
  ASSERT_TRUE(PlatformSize(file, &position));
  EXPECT_EQ(position, 5);
  EXPECT_TRUE(PlatformClose(file));
}

TEST_F(PlatformTest, FindsFilesAndDirectories) {
  std::string file = Path("file.bin");
  std::string directory = Path("sub");
  WriteWholeFile(file, Bytes{1});
  EXPECT_EQ(PlatformFind(file.c_str()), FindResult::Found);
  EXPECT_EQ(PlatformFind(directory.c_str()), FindResult::NotFound);
  ASSERT_TRUE(PlatformCreateDirectory(directory.c_str()));
  EXPECT_FALSE(PlatformCreateDirectory(directory.c_str()));
  EXPECT_EQ(PlatformFind(directory.c_str()), FindResult::Found);
  uint32_t attributes = 0;
  ASSERT_TRUE(PlatformGetAttributes(directory.c_str(), &attributes));
  EXPECT_NE(attributes & AttributeDirectory, 0u);
  ASSERT_TRUE(PlatformGetAttributes(file.c_str(), &attributes));
  EXPECT_EQ(attributes & AttributeDirectory, 0u);
  EXPECT_FALSE(PlatformGetAttributes(Path("missing").c_str(), &attributes));
}

TEST_F(PlatformTest, ReadOnlyFilesRefuseWriting) {
  std::string path = Path("locked.txt");
  WriteWholeFile(path, Bytes{'x'});
  ASSERT_TRUE(PlatformSetAttributes(path.c_str(), AttributeReadOnly));
  uint32_t attributes = 0;
  ASSERT_TRUE(PlatformGetAttributes(path.c_str(), &attributes));
  EXPECT_NE(attributes & AttributeReadOnly, 0u);
  // wine run by root opens read-only files for writing all the same; the
  // wine wrapper says so in this variable.
  if (std::getenv("EXTRACTOR_WINE_AS_ROOT") == nullptr) {
    FileHandle refused = PlatformOpen(path.c_str(), OpenMode::WriteTruncateExisting);
    EXPECT_EQ(refused, PlatformNoFile);
    if (refused != PlatformNoFile) PlatformClose(refused);
    EXPECT_EQ(ReadWholeFile(path), Bytes{'x'});
  }
  ASSERT_TRUE(PlatformSetAttributes(path.c_str(), 0x20));
  FileHandle file = PlatformOpen(path.c_str(), OpenMode::WriteTruncateExisting);
  EXPECT_NE(file, PlatformNoFile);
  PlatformClose(file);
}

TEST_F(PlatformTest, ReplacesAndRemovesFiles) {
  std::string written = Path("written.tmp");
  std::string target = Path("target.txt");
  WriteWholeFile(written, Bytes{'n', 'e', 'w'});
  WriteWholeFile(target, Bytes{'o', 'l', 'd'});
  ASSERT_TRUE(PlatformSetAttributes(target.c_str(), AttributeReadOnly));
  // A read-only file in the way is replaced all the same.
  ASSERT_TRUE(PlatformReplaceFile(written.c_str(), target.c_str()));
  EXPECT_EQ(ReadWholeFile(target), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(PlatformFind(written.c_str()), FindResult::NotFound);
  // Onto a name that is free.
  std::string moved = Path("moved.txt");
  ASSERT_TRUE(PlatformReplaceFile(target.c_str(), moved.c_str()));
  EXPECT_EQ(ReadWholeFile(moved), (Bytes{'n', 'e', 'w'}));

  EXPECT_FALSE(PlatformReplaceFile(written.c_str(), moved.c_str()));
  EXPECT_NE(PlatformLastError(), 0u);
  EXPECT_EQ(ReadWholeFile(moved), (Bytes{'n', 'e', 'w'}));

  ASSERT_TRUE(PlatformRemoveFile(moved.c_str()));
  EXPECT_EQ(PlatformFind(moved.c_str()), FindResult::NotFound);
  EXPECT_FALSE(PlatformRemoveFile(moved.c_str()));
  EXPECT_NE(PlatformLastError(), 0u);
}

// The times read back are those set; a null time is left as it was.
TEST_F(PlatformTest, SetsTimes) {
  std::string path = Path("timed.txt");
  FileHandle file = PlatformOpen(path.c_str(), OpenMode::WriteCreateNew);
  ASSERT_NE(file, PlatformNoFile);
  // Creation 2001-02-03 04:05:06 UTC, last write 2002-03-04 05:06:07.5 UTC,
  // last access left unchanged.
  const uint64_t UnixEpoch = 11644473600u;  // seconds from 1601 to 1970
  const uint64_t creationTicks = (uint64_t(981173106) + UnixEpoch) * 10000000u;
  const uint64_t writeTicks = (uint64_t(1015218367) + UnixEpoch) * 10000000u + 5000000u;
  FileTime creation = {uint32_t(creationTicks), uint32_t(creationTicks >> 32)};
  FileTime lastWrite = {uint32_t(writeTicks), uint32_t(writeTicks >> 32)};
  EXPECT_TRUE(PlatformSetTimes(file, &creation, nullptr, &lastWrite));
  EXPECT_TRUE(PlatformClose(file));

#ifdef _WIN32
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILETIME created = {}, accessed = {}, written = {};
  ASSERT_TRUE(GetFileTime(handle, &created, &accessed, &written));
  CloseHandle(handle);
  auto ticks = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
  // Windows keeps the creation time; wine on a POSIX file system has nowhere
  // to keep it.
  const bool underWine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  if (!underWine) {
    EXPECT_EQ(ticks(created), creationTicks);
  }
  EXPECT_EQ(ticks(written), writeTicks);
  EXPECT_NE(ticks(accessed), creationTicks);
  EXPECT_NE(ticks(accessed), writeTicks);
#else
  // No creation time here: it is dropped.
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1015218367);
  EXPECT_EQ(info.st_mtim.tv_nsec, 500000000);
  EXPECT_NE(info.st_atim.tv_sec, 981173106);
  EXPECT_NE(info.st_atim.tv_sec, 1015218367);
#endif
}

TEST_F(PlatformTest, ErrorTextsAreTextAndFit) {
  EXPECT_EQ(PlatformOpen(Path("missing").c_str(), OpenMode::ReadSequential), PlatformNoFile);
  uint32_t code = PlatformLastError();
  char text[200];
  PlatformErrorText(code, text, sizeof text);
  EXPECT_GT(std::strlen(text), 0u);
  char small[8];
  PlatformErrorText(code, small, sizeof small);
  EXPECT_LT(std::strlen(small), sizeof small);
}

TEST_F(PlatformTest, ModulePathNamesAnExistingFile) {
  char path[260];
  ASSERT_TRUE(PlatformModulePath(path, sizeof path));
  EXPECT_EQ(PlatformFind(path), FindResult::Found);
  char tiny[4];
  EXPECT_FALSE(PlatformModulePath(tiny, sizeof tiny));
}

TEST_F(PlatformTest, ConvertsAsciiBothWays) {
  const uint16_t wide[] = {'N', 'a', 'm', 'e', '.', 't', 'x', 't'};
  char text[16];
  ASSERT_EQ(PlatformWideToSystem(wide, 8, text, sizeof text), 8);
  EXPECT_EQ(std::string(text, 8), "Name.txt");
  uint16_t back[16];
  ASSERT_EQ(PlatformSystemToWide(text, 8, back, 16), 8);
  EXPECT_EQ(std::memcmp(back, wide, sizeof wide), 0);
  EXPECT_EQ(PlatformWideToSystem(wide, 8, text, 4), -1);  // does not fit
  EXPECT_EQ(PlatformWideToSystem(wide, 0, text, 4), 0);
}

// A file's origin: on Windows its Zone.Identifier stream, which the backend
// opens as "<path>:Zone.Identifier" (wine keeps no streams and makes a file
// of that name beside it: the test reads and writes it by that name, as it
// would the stream on Windows); POSIX keeps none.
// Formatting cuts to fit, always ends the text and says how long it would
// have been, as C99's snprintf, whatever library formats.
TEST(PlatformFormatTest, CutsEndsAndCounts) {
  const struct {
    size_t size;
    const char* expected;
  } cases[] = {{64, "name 18446744073709551615 0000BEEF x abc"}, {41, "name 18446744073709551615 0000BEEF x abc"},
               {40, "name 18446744073709551615 0000BEEF x ab"}, {5, "name"}, {1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char out[65];
    std::memset(out, '#', sizeof out);
    int length = PlatformFormat(out, c.size, "%s %llu %08X %c %.*s", "name", 18446744073709551615ull, 0xBEEFu, 'x',
                                3, "abcdef");
    EXPECT_EQ(length, 40);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(out[c.size], '#');  // nothing written past the size
  }
  char untouched = '#';
  EXPECT_EQ(PlatformFormat(&untouched, 0, "%lu more", 12ul), 7);
  EXPECT_EQ(untouched, '#');
}

TEST_F(PlatformTest, OriginsAreTheZoneIdentifierStream) {
  std::string path = Path("download.exe");
  const Bytes content = {'M', 'Z'};
  WriteWholeFile(path, content);
  const std::string record = "[ZoneTransfer]\r\nZoneId=3\r\n";
  char read[64];
  uint32_t size = 99;
  EXPECT_EQ(PlatformReadOrigin(path.c_str(), read, sizeof read, &size), OriginRead::None);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(PlatformReadOrigin(Path("missing.exe").c_str(), read, sizeof read, &size), OriginRead::None);
  EXPECT_EQ(PlatformReadOrigin(Path("missing/file.exe").c_str(), read, sizeof read, &size), OriginRead::None);
  ASSERT_TRUE(PlatformWriteOrigin(path.c_str(), record.data(), uint32_t(record.size())));
  EXPECT_EQ(ReadWholeFile(path), content);
#ifdef _WIN32
  const std::string stream = path + ":Zone.Identifier";
  EXPECT_EQ(ReadWholeFile(stream), Text(record));
  ASSERT_EQ(PlatformReadOrigin(path.c_str(), read, sizeof read, &size), OriginRead::Found);
  EXPECT_EQ(std::string(read, size), record);
  ASSERT_EQ(PlatformReadOrigin(path.c_str(), read, 5, &size), OriginRead::Found);  // cut at the capacity
  EXPECT_EQ(std::string(read, size), "[Zone");
  // A record replaces the one there whole; a record written by others is read.
  ASSERT_TRUE(PlatformWriteOrigin(path.c_str(), "[ZoneTransfer]", 14));
  EXPECT_EQ(ReadWholeFile(stream), Text("[ZoneTransfer]"));
  WriteWholeFile(stream, Text("[ZoneTransfer]\r\nZoneId=4\r\n"));
  ASSERT_EQ(PlatformReadOrigin(path.c_str(), read, sizeof read, &size), OriginRead::Found);
  EXPECT_EQ(std::string(read, size), "[ZoneTransfer]\r\nZoneId=4\r\n");

  // A file whose path fits MAX_PATH while its stream's does not: where the
  // volume keeps streams that is a failure, never taken for "no origin";
  // where it keeps none (FAT, wine's drives) there is none to read or write.
  std::string directory = Path("");
  if (directory.size() < 200) {
    std::string deep = directory + std::string(250 - directory.size(), 'd');
    WriteWholeFile(deep, content);
    ASSERT_EQ(ReadWholeFile(deep), content);
    char root[MAX_PATH];
    DWORD flags = 0;
    ASSERT_TRUE(GetVolumePathNameA(deep.c_str(), root, MAX_PATH));
    ASSERT_TRUE(GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
    if (flags & FILE_NAMED_STREAMS) {
      EXPECT_FALSE(PlatformWriteOrigin(deep.c_str(), record.data(), uint32_t(record.size())));
      EXPECT_EQ(PlatformLastError(), uint32_t(ERROR_FILENAME_EXCED_RANGE));
      EXPECT_EQ(PlatformReadOrigin(deep.c_str(), read, sizeof read, &size), OriginRead::Failed);
    } else {
      EXPECT_TRUE(PlatformWriteOrigin(deep.c_str(), record.data(), uint32_t(record.size())));
      EXPECT_EQ(PlatformReadOrigin(deep.c_str(), read, sizeof read, &size), OriginRead::None);
    }
  }
#else
  // Nothing was written, beside the file or anywhere.
  EXPECT_EQ(ListDirectory(Path("")), std::vector<std::string>{"download.exe"});
  EXPECT_EQ(PlatformReadOrigin(path.c_str(), read, sizeof read, &size), OriginRead::None);
#endif
}

#ifndef _WIN32
TEST(PosixPlatformTest, Utf8IsTheSystemCodePage) {
  // e-acute, a CJK character and a character outside the BMP (a surrogate pair).
  const uint16_t wide[] = {0x00E9, 0x6F22, 0xD83D, 0xDE00};
  char text[16];
  ASSERT_EQ(PlatformWideToSystem(wide, 4, text, sizeof text), 2 + 3 + 4);
  EXPECT_EQ(std::string(text, 9), "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80");
  uint16_t back[8];
  ASSERT_EQ(PlatformSystemToWide(text, 9, back, 8), 4);
  EXPECT_EQ(std::memcmp(back, wide, sizeof wide), 0);

  const uint16_t loneSurrogate[] = {'a', 0xDC00};
  EXPECT_EQ(PlatformWideToSystem(loneSurrogate, 2, text, sizeof text), -1);
  const char* invalid[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF", "a\xE6\xBC"};
  for (const char* bytes : invalid) {
    EXPECT_EQ(PlatformSystemToWide(bytes, int(std::strlen(bytes)), back, 8), -1) << bytes;
  }
}
#endif

}  // namespace
