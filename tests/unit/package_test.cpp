// Locating the package: trailer, offset and magic tests, the digest over the
// whole file, the header, and the description block.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "run/checked_file.h"
#include "core/driver.h"
#include "core/package.h"
#include "tests/support/fixtures.h"
#include "ui/scripted/ui_scripted.h"

namespace {

const char* const Invalid = "Invalid or corrupted data file\\.";
const char* const PastEnd = "Attempt to read after end of file";

Bytes Stub(size_t size) {
  Bytes stub(size);
  for (size_t i = 0; i < size; ++i) stub[i] = uint8_t(i * 7 + 1);
  return stub;
}

PackageOptions Basic() {
  PackageOptions options;
  options.stub = Stub(3000);
  options.payload = Bytes(40, 0xA5);
  return options;
}

class PackageTest : public ScratchTest {};

TEST_F(PackageTest, LeavesFileAtPayloadWithItsLength) {
  PackageOptions options = Basic();
  options.magic = MagicTorvane;
  options.flags = FlagSummary;
  options.cipher = {11, 8, 22, 1, CipherModeOfb};
  options.keyFileId[3] = 0x33;
  options.keyId[15] = 0x44;
  UsePackage(BuildPackage(options));

  LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);

  EXPECT_EQ(CurrentRun.package.file.Seek(0, SeekFrom::Current), 3000 + PackageHeaderSize);
  EXPECT_EQ(CurrentRun.package.payloadRemaining, 40);
  EXPECT_EQ(CurrentRun.package.header.magic, MagicTorvane);
  EXPECT_EQ(CurrentRun.package.header.PackageFlags, FlagSummary);
  EXPECT_EQ(CurrentRun.package.header.cipher.word0, 11u);
  EXPECT_EQ(CurrentRun.package.header.cipher.BlockSize, 8u);
  EXPECT_EQ(CurrentRun.package.header.cipher.word2, 22u);
  EXPECT_EQ(CurrentRun.package.header.cipher.EeeFlag, 1u);
  EXPECT_EQ(CurrentRun.package.header.cipher.CipherMode, CipherModeOfb);
  EXPECT_EQ(CurrentRun.package.header.KeyFileId[3], 0x33);
  EXPECT_EQ(CurrentRun.package.header.KeyId[15], 0x44);
  EXPECT_TRUE(scripted::Current().descriptions.empty());
}

TEST_F(PackageTest, IntegrityPassShowsItsProgressAndClosesIt) {
  PackageOptions options = Basic();
  options.stub = Stub(100000);  // several chunks
  UsePackage(BuildPackage(options));

  LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);

  const scripted::Script& script = scripted::Current();
  EXPECT_EQ(script.progressOpened, 1);
  EXPECT_EQ(script.progressClosed, 1);
  ASSERT_EQ(script.statusTexts.size(), 1u);
  EXPECT_EQ(script.statusTexts[0], "Checking file integrity...");
  EXPECT_EQ(std::accumulate(script.progressSteps.begin(), script.progressSteps.end(), 0u), 100u);
}

TEST_F(PackageTest, CancelDuringIntegrityPassAborts) {
  PackageOptions options = Basic();
  options.stub = Stub(200000);
  UsePackage(BuildPackage(options));
  scripted::Current().cancelAfterSteps = 2;
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), "Operation aborted");
}

TEST_F(PackageTest, OnePayloadByteIsEnoughAndNoneIsRejected) {
  PackageOptions options = Basic();
  options.payload = Bytes(1, 0x42);
  UsePackage(BuildPackage(options));
  LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);
  EXPECT_EQ(CurrentRun.package.payloadRemaining, 1);
  CurrentRun.package.file.Close();

  options.payload.clear();
  UsePackage(BuildPackage(options));
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), Invalid);
}

// Rejected before any progress window is shown: nothing precedes the message.
TEST_F(PackageTest, RejectsFilesWithoutAPackageAtOnce) {
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes zeroTrailer = Stub(1000);
  zeroTrailer.resize(1020, 0);  // offset 0: the magic read is the stub's own bytes
  PackageOptions badMagic = Basic();
  badMagic.magic = 0x4D50E2E9;
  PackageOptions offsetAtTrailer = Basic();
  offsetAtTrailer.packageOffset = 3000 + PackageHeaderSize + 40;  // S - 20: no byte before the trailer
  PackageOptions offsetPastEnd = Basic();
  offsetPastEnd.packageOffset = 0xFFFFFFFF;
  const Case cases[] = {
      {"zero trailer", zeroTrailer},
      {"bad magic", BuildPackage(badMagic)},
      {"offset at trailer", BuildPackage(offsetAtTrailer)},
      {"offset past end", BuildPackage(offsetPastEnd)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsePackage(c.file);
    EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), std::string("^Data Extractor: ") + Invalid + "\n$");
  }
}

TEST_F(PackageTest, SystemTextAloneForFilesThatCannotBeRead) {
  std::snprintf(CurrentRun.package.path, OwnPathSize, "%s", Path("missing.exe").c_str());
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), "^Data Extractor: .+");
}

// A file too short to hold a header and the trailer, or a directory, is
// named and called what it is, not answered with a system text about a
// failed seek or read.
TEST_F(PackageTest, ShortFilesAndDirectoriesAreNoPackages) {
  for (size_t size : {size_t(0), size_t(19), size_t(20), size_t(79)}) {
    SCOPED_TRACE(size);
    UsePackage(Bytes(size, 0), "short.bin");
    EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag),
                 "^Data Extractor: \".*short\\.bin\" is not a package: it is too short\\.\n$");
  }
  std::snprintf(CurrentRun.package.path, OwnPathSize, "%s", directory_.c_str());
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag),
               "^Data Extractor: \".*\" is a directory, not a package\\.\n$");
}

TEST_F(PackageTest, AnyChangedByteFailsTheDigest) {
  PackageOptions options = Basic();
  options.description = "hello";
  Bytes good = BuildPackage(options);
  size_t size = good.size();
  struct Case {
    const char* name;
    size_t offset;
  };
  const Case cases[] = {
      {"executable", 17},
      {"header flags", 3000 + 5},
      {"cipher params", 3000 + 12},
      {"key id", 3000 + 59},
      {"description", 3000 + PackageHeaderSize + 9},
      {"payload", size - 21},
      {"stored digest", size - 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes changed = good;
    changed[c.offset] ^= 0x10;
    UsePackage(changed);
    scripted::Current().descriptionAnswers = {true};
    EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), Invalid);
  }
}

TEST_F(PackageTest, HeaderRunningPastTheEnd) {
  // The magic sits at the start of a short payload and P points at it, so
  // the header read runs past the end of the file.
  PackageOptions options = Basic();
  options.payload = Bytes(30, 0);
  StoreLe32(options.payload.data(), MagicPellmoor);
  options.packageOffset = 3000 + PackageHeaderSize;
  UsePackage(BuildPackage(options));
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), PastEnd);

  // Long enough to read, but it reaches into the trailer.
  options.payload.resize(50);
  UsePackage(BuildPackage(options));
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), Invalid);
}

class DescriptionTest : public ScratchTest {};

TEST_F(DescriptionTest, ShownAndAccepted) {
  PackageOptions options = Basic();
  options.description = "Quarterly figures.\r\nSecond line.";
  UsePackage(BuildPackage(options));
  scripted::Current().descriptionAnswers = {true};
  LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);
  ASSERT_EQ(scripted::Current().descriptions.size(), 1u);
  EXPECT_EQ(scripted::Current().descriptions[0], "Quarterly figures.\r\nSecond line.");
  EXPECT_EQ(CurrentRun.package.payloadRemaining, 40);
}

TEST_F(DescriptionTest, DeclinedEndsWithExitCodeZeroAndNoMessage) {
  PackageOptions options = Basic();
  options.description = "text";
  UsePackage(BuildPackage(options));
  scripted::Current().descriptionAnswers = {false};
  EXPECT_RUN_ENDS(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), 0, "^progress closed\n$");
}

TEST_F(DescriptionTest, EmptyDescriptionCanBeAccepted) {
  PackageOptions options = Basic();
  options.description = "";
  UsePackage(BuildPackage(options));
  scripted::Current().descriptionAnswers = {true};
  LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);
  ASSERT_EQ(scripted::Current().descriptions.size(), 1u);
  EXPECT_EQ(scripted::Current().descriptions[0], "");
}

TEST_F(DescriptionTest, LengthIsACapNotAPromise) {
  PackageOptions options = Basic();
  options.description = "twelve bytes";
  options.descriptionTextSize = 0xFFFFFFFF;  // a forged length allocates nothing extra
  UsePackage(BuildPackage(options));
  scripted::Current().descriptionAnswers = {true};
  LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);
  EXPECT_EQ(scripted::Current().descriptions.back(), "twelve bytes");
  CurrentRun.package.file.Close();

  options.descriptionTextSize = 11;  // one byte short
  UsePackage(BuildPackage(options));
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), Invalid);
}

TEST_F(DescriptionTest, LongDescriptionGrowsItsBuffer) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + "\r\n";
  PackageOptions options = Basic();
  options.description = text;
  UsePackage(BuildPackage(options));
  scripted::Current().descriptionAnswers = {true};
  LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);
  EXPECT_EQ(scripted::Current().descriptions.back(), text);
}

// A description longer than the cap is shown cut there, with a line saying
// so, whatever its block claims; one just at the cap is shown whole.
TEST_F(DescriptionTest, LongerThanTheCapIsShownCut) {
  std::string line = "a line of a very long description\r\n";
  std::string text;
  while (text.size() < MaxDescriptionSize + 5000) text += line;
  const struct {
    const char* name;
    std::string description;
    std::optional<uint32_t> claimed;
    std::string shown;
  } cases[] = {
      {"longer", text, std::nullopt, text.substr(0, MaxDescriptionSize) + DescriptionCutNote},
      {"longer, claiming less", text, MaxDescriptionSize + 10, text.substr(0, MaxDescriptionSize) + DescriptionCutNote},
      {"just at the cap", text.substr(0, MaxDescriptionSize), std::nullopt, text.substr(0, MaxDescriptionSize)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageOptions options = Basic();
    options.description = c.description;
    if (c.claimed) options.descriptionTextSize = *c.claimed;
    UsePackage(BuildPackage(options));
    scripted::Current().descriptionAnswers = {true};
    LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag);
    EXPECT_EQ(scripted::Current().descriptions.back(), c.shown);
    CurrentRun.package.file.Close();
  }
}

TEST_F(DescriptionTest, DamagedBlocksAreRejected) {
  Bytes truncated = Bzip2Compress(Bytes(5000, 'x'));
  truncated.resize(truncated.size() - 5);
  Bytes garbage(64, 0x77);
  // Z reaching 10 bytes into the trailer: the 40 payload bytes follow the data.
  uint32_t intoTrailer = uint32_t(Bzip2Compress(Bytes(5000, 'x')).size() + 40 + 10);
  struct Case {
    const char* name;
    std::optional<uint32_t> compressedSize;
    std::optional<Bytes> data;
    const char* message;
  };
  const Case cases[] = {
      {"compressed size past the end", 0xFFFFFFFF, std::nullopt, PastEnd},
      {"compressed size into the trailer", intoTrailer, std::nullopt, Invalid},
      {"truncated stream", std::nullopt, truncated, Invalid},
      {"not bzip2", std::nullopt, garbage, Invalid},
      {"no data", 0, Bytes(), Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageOptions options = Basic();
    options.description = std::string(5000, 'x');
    options.descriptionCompressedSize = c.compressedSize;
    options.descriptionData = c.data;
    UsePackage(BuildPackage(options));
    scripted::Current().descriptionAnswers = {true};
    EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), c.message);
  }
}

TEST_F(DescriptionTest, DescriptionFillingThePayloadPlaceIsRejected) {
  PackageOptions options = Basic();
  options.description = "text";
  options.payload.clear();
  UsePackage(BuildPackage(options));
  scripted::Current().descriptionAnswers = {true};
  EXPECT_FATAL(LocatePackage(&CurrentRun.package, &CurrentRun.abortFlag), Invalid);
}

}  // namespace
