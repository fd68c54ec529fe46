// The in-memory platform backend: POSIX behaviour, link and escape detection,
// the write limit and the canonical dump.
#include "platform/memory/platform_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string Content(const char* path) {
  std::vector<uint8_t> data;
  if (!MemoryFsRead(path, &data, nullptr)) return "<absent>";
  return std::string(data.begin(), data.end());
}

void AddText(const char* path, const std::string& text, uint32_t attributes = 0) {
  MemoryFsAddFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), attributes);
}

bool WriteText(FileHandle file, const std::string& text, uint32_t* moved) {
  return PlatformWrite(file, text.data(), uint32_t(text.size()), moved);
}

// /out holds a file, a read-only file, a link and a directory; /other is
// outside it.
class MemoryFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryFsReset();
    AddText("/out/file", "abc");
    AddText("/out/locked", "x", AttributeReadOnly);
    MemoryFsAddLink("/out/link");
    MemoryFsAddDirectory("/out/sub");
    AddText("/other", "o");
  }
};

enum class Op { CreateNew, TruncateExisting, OpenRead, MakeDirectory, Find, SetAttributes, Remove };

struct PathCase {
  Op op;
  const char* path;
  int error;     // 0: succeeds
  bool escaped;  // MemoryFsEscaped("/out") afterwards
};

bool RunOp(Op op, const char* path) {
  FileHandle file = PlatformNoFile;
  switch (op) {
    case Op::CreateNew: file = PlatformOpen(path, OpenMode::WriteCreateNew); break;
    case Op::TruncateExisting: file = PlatformOpen(path, OpenMode::WriteTruncateExisting); break;
    case Op::OpenRead: file = PlatformOpen(path, OpenMode::ReadSequential); break;
    case Op::MakeDirectory: return PlatformCreateDirectory(path);
    case Op::Find: return PlatformFind(path) == FindResult::Found;
    case Op::SetAttributes: return PlatformSetAttributes(path, 0);
    case Op::Remove: return PlatformRemoveFile(path);
  }
  return file != PlatformNoFile && PlatformClose(file);
}

TEST_F(MemoryFsTest, PathOperationsAsPosixHasThem) {
  const std::string longName(256, 'n');
  const std::string longPath = "/out/" + longName;
  const PathCase cases[] = {
      {Op::CreateNew, "/out/new", 0, false},
      {Op::CreateNew, "out//new/", 0, false},  // relative to "/", normalised
      {Op::CreateNew, "/out/file", EEXIST, false},
      {Op::CreateNew, "/out/link", EEXIST, false},
      {Op::CreateNew, "/out/sub", EEXIST, false},
      {Op::CreateNew, "/missing/new", ENOENT, true},
      {Op::CreateNew, "/out/file/new", ENOTDIR, false},
      {Op::CreateNew, "/out/.", EEXIST, false},
      {Op::CreateNew, "/out/sub/..", EEXIST, false},
      {Op::CreateNew, "/out/sub/../new", ENOENT, false},  // ".." is never resolved
      {Op::CreateNew, "/out/../new", ENOENT, true},
      {Op::CreateNew, "/out/link/new", ENOENT, true},     // never through a link
      {Op::CreateNew, "/elsewhere", 0, true},
      {Op::CreateNew, "", ENOENT, false},
      {Op::CreateNew, longPath.c_str(), ENAMETOOLONG, false},
      {Op::TruncateExisting, "/out/file", 0, false},
      {Op::TruncateExisting, "/out/locked", EACCES, false},
      {Op::TruncateExisting, "/out/missing", ENOENT, false},
      {Op::TruncateExisting, "/out/link", ELOOP, false},
      {Op::TruncateExisting, "/out/sub", EISDIR, false},
      {Op::TruncateExisting, "/other", 0, true},
      {Op::OpenRead, "/other", 0, false},  // reading anywhere is no escape
      {Op::OpenRead, "/out/sub", 0, false},
      {Op::OpenRead, "/out/./file", ENOENT, false},
      {Op::OpenRead, "/out/link", ENOENT, true},  // followed: a dangling link
      {Op::MakeDirectory, "/out/new", 0, false},
      {Op::MakeDirectory, "/out/sub/", EEXIST, false},
      {Op::MakeDirectory, "/out/..", EEXIST, true},
      {Op::MakeDirectory, "/out/file/new", ENOTDIR, false},
      {Op::MakeDirectory, "/output", 0, true},  // a sibling, not below /out
      {Op::Find, "/", 0, false},
      {Op::Find, "/out/link", 0, false},
      {Op::Find, "/out/link/x", ENOENT, true},
      {Op::Find, "/out/..", ENOENT, false},
      {Op::SetAttributes, "/out/sub", 0, false},
      {Op::SetAttributes, "/other", 0, true},
      {Op::Remove, "/out/locked", 0, false},
      {Op::Remove, "/out/link", 0, false},
      {Op::Remove, "/out/sub", EISDIR, false},
      {Op::Remove, "/out/missing", ENOENT, false},
  };
  for (const PathCase& c : cases) {
    SetUp();
    SCOPED_TRACE(std::string(c.path) + " op " + std::to_string(int(c.op)));
    EXPECT_EQ(RunOp(c.op, c.path), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(PlatformLastError(), uint32_t(c.error));
    }
    EXPECT_EQ(MemoryFsEscaped("/out"), c.escaped);
  }
}

TEST_F(MemoryFsTest, AttributesMapAsInThePosixBackend) {
  uint32_t attributes = 0;
  const struct {
    const char* path;
    uint32_t attributes;
  } cases[] = {{"/out/file", 0x80}, {"/out/locked", AttributeReadOnly}, {"/out/sub", AttributeDirectory},
               {"/out/link", 0x80}};
  for (const auto& c : cases) {
    ASSERT_TRUE(PlatformGetAttributes(c.path, &attributes)) << c.path;
    EXPECT_EQ(attributes, c.attributes) << c.path;
  }
  EXPECT_TRUE(PlatformIsLink("/out/link"));
  EXPECT_FALSE(PlatformIsLink("/out/file"));

  ASSERT_TRUE(PlatformSetAttributes("/out/file", AttributeReadOnly | 0x20));
  ASSERT_TRUE(PlatformGetAttributes("/out/file", &attributes));
  EXPECT_EQ(attributes, AttributeReadOnly);
  EXPECT_EQ(PlatformOpen("/out/file", OpenMode::WriteTruncateExisting), PlatformNoFile);
  EXPECT_EQ(Content("/out/file"), "abc");
  ASSERT_TRUE(PlatformSetAttributes("/out/sub", AttributeReadOnly));  // a directory's is not kept
  ASSERT_TRUE(PlatformGetAttributes("/out/sub", &attributes));
  EXPECT_EQ(attributes, AttributeDirectory);
}

TEST_F(MemoryFsTest, ReadsWritesSeeksAndSizes) {
  FileHandle file = PlatformOpen("/out/data", OpenMode::WriteCreateNew);
  ASSERT_NE(file, PlatformNoFile);
  uint32_t moved = 0;
  ASSERT_TRUE(WriteText(file, "0123456789", &moved));
  int64_t position = -1;
  ASSERT_TRUE(PlatformSeek(file, 2, SeekFrom::Start, &position));
  ASSERT_TRUE(WriteText(file, "ab", &moved));
  ASSERT_TRUE(PlatformSeek(file, 2, SeekFrom::End, &position));  // beyond the end: zeros between
  EXPECT_EQ(position, 12);
  ASSERT_TRUE(WriteText(file, "z", &moved));
  int64_t size = 0;
  ASSERT_TRUE(PlatformSize(file, &size));
  EXPECT_EQ(size, 13);
  char buffer[16];
  EXPECT_FALSE(PlatformRead(file, buffer, 4, &moved));  // a write-only handle
  EXPECT_EQ(PlatformLastError(), uint32_t(EBADF));
  EXPECT_FALSE(PlatformSeek(file, -14, SeekFrom::Current, &position));
  EXPECT_EQ(PlatformLastError(), uint32_t(EINVAL));
  ASSERT_TRUE(PlatformClose(file));
  EXPECT_FALSE(PlatformClose(file));
  EXPECT_EQ(PlatformLastError(), uint32_t(EBADF));
  EXPECT_EQ(Content("/out/data"), std::string("01ab456789\0\0z", 13));

  file = PlatformOpen("/out/data", OpenMode::ReadSequential);
  ASSERT_NE(file, PlatformNoFile);
  EXPECT_FALSE(WriteText(file, "no", &moved));
  ASSERT_TRUE(PlatformSeek(file, -4, SeekFrom::End, &position));
  ASSERT_TRUE(PlatformRead(file, buffer, sizeof buffer, &moved));
  EXPECT_EQ(std::string(buffer, moved), std::string("9\0\0z", 4));
  ASSERT_TRUE(PlatformRead(file, buffer, sizeof buffer, &moved));
  EXPECT_EQ(moved, 0u);
  // The handle holds the file, not its name, as a descriptor does.
  ASSERT_TRUE(PlatformRemoveFile("/out/data"));
  ASSERT_TRUE(PlatformSeek(file, 0, SeekFrom::Start, &position));
  ASSERT_TRUE(PlatformRead(file, buffer, 2, &moved));
  EXPECT_EQ(std::string(buffer, moved), "01");
  ASSERT_TRUE(PlatformClose(file));

  // A directory opens for reading but does not read.
  file = PlatformOpen("/out/sub", OpenMode::ReadSequential);
  EXPECT_FALSE(PlatformRead(file, buffer, 1, &moved));
  EXPECT_EQ(PlatformLastError(), uint32_t(EISDIR));
  PlatformClose(file);
}

TEST_F(MemoryFsTest, HandlesAreFewAndReused) {
  std::vector<FileHandle> handles;
  for (FileHandle file; (file = PlatformOpen("/other", OpenMode::ReadSequential)) != PlatformNoFile;) {
    handles.push_back(file);
    ASSERT_LT(handles.size(), 1000u);
  }
  EXPECT_EQ(PlatformLastError(), uint32_t(EMFILE));
  EXPECT_EQ(PlatformOpen("/out/new", OpenMode::WriteCreateNew), PlatformNoFile);
  EXPECT_EQ(PlatformFind("/out/new"), FindResult::NotFound);  // no file left behind
  ASSERT_TRUE(PlatformClose(handles[1]));
  EXPECT_EQ(PlatformOpen("/other", OpenMode::ReadSequential), handles[1]);  // the lowest free
  for (FileHandle file : handles) PlatformClose(file);
}

TEST_F(MemoryFsTest, WriteLimitFailsAsAFullDisk) {
  MemoryFsSetWriteLimit(5);
  FileHandle file = PlatformOpen("/out/data", OpenMode::WriteCreateNew);
  uint32_t moved = 0;
  ASSERT_TRUE(WriteText(file, "abc", &moved));
  EXPECT_TRUE(WriteText(file, "defg", &moved));  // cut short, as the POSIX backend reports it
  EXPECT_EQ(moved, 2u);
  EXPECT_FALSE(WriteText(file, "h", &moved));
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(PlatformLastError(), uint32_t(ENOSPC));
  PlatformClose(file);
  EXPECT_EQ(Content("/out/data"), "abcde");
}

TEST_F(MemoryFsTest, DumpIsCanonical) {
  auto run = [](const std::string& text) {
    MemoryFsReset();
    MemoryFsAddDirectory("/out");
    FileHandle file = PlatformOpen("/out/a b", OpenMode::WriteCreateNew);
    uint32_t moved = 0;
    WriteText(file, text, &moved);
    FileTime creation = {1, 2}, access = {3, 4}, write = {5, 6};
    PlatformSetTimes(file, &creation, &access, &write);
    PlatformClose(file);
    PlatformSetAttributes("/out/a b", AttributeReadOnly);
    file = PlatformOpen("/out/new", OpenMode::WriteCreateNew);
    PlatformClose(file);
    PlatformCreateDirectory("/out/d");
    MemoryFsAddLink("/out/d/l");
    return MemoryFsDump();
  };
  std::string dump = run("abc");
  EXPECT_EQ(dump,
            "d / 10\n"
            "d /out 10\n"
            "f /out/a\\x20b 1 3 0000000200000001,0000000400000003,0000000600000005 e71fa2190541574b\n"
            "d /out/d 10\n"
            "l /out/d/l\n"
            "f /out/new 80 0 01bf53eb256d4000,01bf53eb256d4000,01bf53eb256d4000 cbf29ce484222325\n");
  EXPECT_EQ(run("abc"), dump);
  EXPECT_NE(run("abd"), dump);
}

TEST_F(MemoryFsTest, ReplaceAndRemoveAsRenameAndUnlink) {
  struct ReplaceCase {
    const char* from;
    const char* to;
    int error;
  };
  MemoryFsAddDirectory("/out/empty");
  AddText("/out/sub/inner", "i");
  AddText("/out/sub.txt", "s");  // sorts between /out/sub and /out/sub/inner
  const ReplaceCase cases[] = {
      {"/out/missing", "/out/x", ENOENT},
      {"/out/file", "/out/sub", EISDIR},
      {"/out/sub", "/out/file", ENOTDIR},
      {"/out/empty", "/out/sub", ENOTEMPTY},
      {"/out/sub", "/out/sub/new", EINVAL},
      {"/out/file", "/out/nowhere/x", ENOENT},
      {"/out/file", "/out/link/x", ENOENT},
  };
  for (const ReplaceCase& c : cases) {
    EXPECT_FALSE(PlatformReplaceFile(c.from, c.to)) << c.from << " " << c.to;
    EXPECT_EQ(PlatformLastError(), uint32_t(c.error)) << c.from << " " << c.to;
  }
  EXPECT_TRUE(MemoryFsEscaped("/out"));  // the move tried through /out/link
  EXPECT_EQ(Content("/out/file"), "abc");

  // Over a read-only file, over a link, and a directory with its contents.
  ASSERT_TRUE(PlatformReplaceFile("/out/file", "/out/locked"));
  EXPECT_EQ(Content("/out/locked"), "abc");
  EXPECT_EQ(PlatformFind("/out/file"), FindResult::NotFound);
  ASSERT_TRUE(PlatformReplaceFile("/out/locked", "/out/link"));
  EXPECT_FALSE(PlatformIsLink("/out/link"));
  ASSERT_TRUE(PlatformReplaceFile("/out/sub", "/out/empty"));
  EXPECT_EQ(Content("/out/empty/inner"), "i");
  EXPECT_EQ(Content("/out/sub.txt"), "s");
  EXPECT_EQ(PlatformFind("/out/sub/inner"), FindResult::NotFound);
  ASSERT_TRUE(PlatformRemoveFile("/out/link"));
  EXPECT_FALSE(PlatformRemoveFile("/out/link"));
  EXPECT_EQ(PlatformLastError(), uint32_t(ENOENT));
}

TEST_F(MemoryFsTest, EscapesAreJudgedLexically) {
  const struct {
    const char* touched;
    const char* root;
    bool escaped;
  } cases[] = {
      {"/out/sub/x", "/out", false},  {"/out/sub/x", "out//", false}, {"/out", "/out", false},
      {"/out/../other", "/out", true}, {"/out/sub/../x", "/out", false}, {"/outer", "/out", true},
      {"/other", "/", false},
  };
  for (const auto& c : cases) {
    SetUp();
    PlatformCreateDirectory(c.touched);
    EXPECT_EQ(MemoryFsEscaped(c.root), c.escaped) << c.touched << " under " << c.root;
  }
}

TEST_F(MemoryFsTest, SetUpMakesParentsAndRefusesDotNames) {
  AddText("/a/b/c", "1");
  EXPECT_EQ(PlatformFind("/a/b"), FindResult::Found);
  AddText("/out/file/inner", "2");  // a file in the way becomes a directory
  EXPECT_EQ(Content("/out/file/inner"), "2");
  AddText("/out/../x", "3");
  MemoryFsAddDirectory("/out/.");
  EXPECT_EQ(PlatformFind("/x"), FindResult::NotFound);
  EXPECT_EQ(MemoryFsDump().find("/."), std::string::npos);
  EXPECT_FALSE(MemoryFsEscaped("/nowhere"));  // set-up is not an operation
}

// Origins behave as Windows' Zone.Identifier streams do, so that the order
// the extractor marks files in is checked here as Windows would check it.
TEST_F(MemoryFsTest, OriginsBehaveAsWindowsStreams) {
  const std::string record = "[ZoneTransfer]\r\nZoneId=3\r\n";
  char read[64];
  uint32_t size = 99;
  EXPECT_EQ(PlatformReadOrigin("/out/file", read, sizeof read, &size), OriginRead::None);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(PlatformReadOrigin("/out/missing", read, sizeof read, &size), OriginRead::None);
  EXPECT_EQ(PlatformReadOrigin("/out/file/below", read, sizeof read, &size), OriginRead::None);

  FileHandle file = PlatformOpen("/out/file", OpenMode::WriteTruncateExisting);
  FileTime set = {1, 2};
  PlatformSetTimes(file, &set, &set, &set);
  PlatformClose(file);
  ASSERT_TRUE(PlatformWriteOrigin("/out/file", record.data(), uint32_t(record.size())));
  ASSERT_EQ(PlatformReadOrigin("/out/file", read, sizeof read, &size), OriginRead::Found);
  EXPECT_EQ(std::string(read, size), record);
  ASSERT_EQ(PlatformReadOrigin("/out/file", read, 5, &size), OriginRead::Found);  // cut at the capacity
  EXPECT_EQ(std::string(read, size), "[Zone");
  EXPECT_NE(MemoryFsDump().find("f /out/file 80 0 0000000200000001,0000000200000001,01bf53eb256d4000 "),
            std::string::npos) << "writing the record makes the last-write time now";
  EXPECT_NE(MemoryFsDump().find(" origin 26 "), std::string::npos);

  // It moves with the file, and replaces the record the target had.
  MemoryFsSetOrigin("/out/sub/old", "x");  // no file there: nothing
  EXPECT_FALSE(MemoryFsOrigin("/out/sub/old", nullptr));
  AddText("/out/sub/old", "old");
  MemoryFsSetOrigin("/out/sub/old", "[ZoneTransfer]\r\nZoneId=4\r\n");
  ASSERT_TRUE(PlatformReplaceFile("/out/file", "/out/sub/old"));
  std::string moved;
  ASSERT_TRUE(MemoryFsOrigin("/out/sub/old", &moved));
  EXPECT_EQ(moved, record);
  EXPECT_FALSE(MemoryFsOrigin("/out/file", nullptr));

  // A read-only file's cannot be written; nor can a directory's, or a missing file's.
  EXPECT_FALSE(PlatformWriteOrigin("/out/locked", "x", 1));
  EXPECT_EQ(PlatformLastError(), uint32_t(EACCES));
  EXPECT_FALSE(MemoryFsOrigin("/out/locked", nullptr));
  EXPECT_FALSE(PlatformWriteOrigin("/out/sub", "x", 1));
  EXPECT_EQ(PlatformLastError(), uint32_t(EISDIR));
  EXPECT_FALSE(PlatformWriteOrigin("/out/missing", "x", 1));
  EXPECT_EQ(PlatformLastError(), uint32_t(ENOENT));

  // Its bytes count against the write limit; writing one is an operation.
  EXPECT_FALSE(MemoryFsEscaped("/out"));
  MemoryFsSetWriteLimit(4);
  EXPECT_FALSE(PlatformWriteOrigin("/other", "12345", 5));
  EXPECT_EQ(PlatformLastError(), uint32_t(ENOSPC));
  EXPECT_TRUE(MemoryFsEscaped("/out"));
  EXPECT_TRUE(PlatformWriteOrigin("/other", "1234", 4));
}

TEST(MemoryFsFixedTest, ErrorTextsModulePathAndCodePage) {
#ifdef __GLIBC__
  for (int code : {ENOENT, EEXIST, ENOTDIR, EISDIR, EACCES, ENOSPC, EBADF, EINVAL, EMFILE, ELOOP,
                   ENOTEMPTY, ENAMETOOLONG, EFBIG, EBUSY, EOVERFLOW, 9999}) {
    char text[100];
    PlatformErrorText(uint32_t(code), text, sizeof text);
    EXPECT_STREQ(text, std::strerror(code));
  }
#endif
  char text[4] = "x";
  PlatformErrorText(0, text, sizeof text);
  EXPECT_STREQ(text, "");
  PlatformErrorText(ENOENT, text, sizeof text);
  EXPECT_STREQ(text, "No ");

  char path[32];
  ASSERT_TRUE(PlatformModulePath(path, sizeof path));
  EXPECT_STREQ(path, MemoryFsModulePath);
  EXPECT_FALSE(PlatformModulePath(path, uint32_t(std::strlen(MemoryFsModulePath))));

  const uint16_t wide[] = {0x00E9, 0xD83D, 0xDE00};
  char utf8[8];
  ASSERT_EQ(PlatformWideToSystem(wide, 3, utf8, sizeof utf8), 6);
  EXPECT_EQ(std::string(utf8, 6), "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
