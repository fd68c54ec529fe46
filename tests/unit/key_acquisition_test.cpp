// Key acquisition: the password path (normalised, hashed as UTF-16LE, wiped),
// the key-type markers, and every rule of the key file.
#include <gtest/gtest.h>

#include <cstring>

#include "core/key_acquisition.h"
#include "crypto/password_key.h"
#include "format/format.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "ui/password.h"
#include "ui/scripted/ui_scripted.h"

namespace {

class KeyAcquisitionTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    std::memcpy(header_.KeyFileId, FileId, 16);
  }
  // Runs key acquisition on the test's header into key_.
  void AcquireKey() {
    std::memset(&key_, 0, sizeof key_);
    ::AcquireKey(header_, &key_);
  }
  // True when the acquired key is exactly the material.
  bool LoadedFrom(const uint8_t* material, uint32_t length) {
    return key_.length == length && std::memcmp(key_.bytes, material, length) == 0;
  }
  // A key file with records whose material is 21 bytes of the record's number.
  std::string KeyFileWith(std::vector<uint8_t> recordIds, uint16_t version = 512) {
    std::vector<KeyFileRecord> records;
    for (uint8_t id : recordIds) {
      KeyFileRecord record = {};
      record.recordId[0] = id;
      std::memset(record.material, id + 100, 21);
      records.push_back(record);
    }
    std::string path = Path("keys.kf");
    WriteWholeFile(path, BuildKeyFile(FileId, records, version));
    scripted::Current().keyFiles = {path};
    return path;
  }
  void WantRecord(uint8_t id) {
    std::memset(header_.KeyId, 0, 16);
    header_.KeyId[0] = id;
  }
  bool LoadedFromRecord(uint8_t id) {
    uint8_t material[21];
    std::memset(material, id + 100, 21);
    return LoadedFrom(material, 21);
  }

  const uint8_t FileId[16] = {0xC0, 0xFF, 0xEE};
  PackageHeader header_ = {};
  KeyMaterial key_ = {};
};

TEST_F(KeyAcquisitionTest, PasswordKeyIsMd5OfNormalisedUtf16) {
  struct Case {
    const char* typed;
    const char* digest;  // MD5 of the normalised text as UTF-16LE
  };
  const Case cases[] = {
      {"secret", "09433e1853385270b51511571e35eeca"},
      {"  secret\t", "09433e1853385270b51511571e35eeca"},
      {"two \t\r\n  words", "6627cad11bcae47955bee3bd208116cd"},
#ifndef _WIN32
      {"caf\xC3\xA9", "e6761f8efad3c44c6cc0fab0029757f9"},  // UTF-8 is the system code page here
#endif
  };
  std::memcpy(header_.KeyId, KeyIdPassword, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    scripted::Current().passwords = {c.typed};
    AcquireKey();
    Bytes digest = FromHex(c.digest);
    EXPECT_TRUE(LoadedFrom(digest.data(), 16));
    EXPECT_EQ(EnteredPassword, nullptr);  // wiped and released
  }
}

TEST_F(KeyAcquisitionTest, RefusedPasswordsAreAskedAgain) {
  std::memcpy(header_.KeyId, KeyIdPassword, 16);
  scripted::Current().passwords = {"", "   ", "\t", std::string(513, 'x'), "secret"};
  AcquireKey();
  EXPECT_EQ(scripted::Current().messages,
            (std::vector<std::string>{"Password must include at least one non-space character.",
                                      "Password must include at least one non-space character.",
                                      "Password must include at least one non-space character.",
                                      "Too long password (must be 512 chars max)."}));
  Bytes digest = FromHex("09433e1853385270b51511571e35eeca");
  EXPECT_TRUE(LoadedFrom(digest.data(), 16));
}

// With the payload's head, a password that does not open it is asked again
// where the interface asks again, three entries in all; the last is kept
// for the payload pass to judge.
TEST_F(KeyAcquisitionTest, AWrongPasswordIsAskedAgainWhereTheInterfaceAsks) {
  EntryStreamWriter w;
  w.File("a.txt", Text("alpha"));
  PackKey right;
  ASSERT_TRUE(PasswordKey("right", &right));
  Bytes payload = EncryptPayload(w.bytes(), right, PayloadOptions());
  PayloadHead head;
  head.size = PayloadHeadSize;
  head.more = true;
  std::memcpy(head.bytes, payload.data(), PayloadHeadSize);
  std::memcpy(header_.KeyId, KeyIdPassword, 16);
  header_.cipher = {0, 8, 0, 0, CipherModeCbc};
  struct Case {
    std::vector<std::string> typed;
    bool askAgain;       // the interface's answer to a wrong password
    int told;            // wrong passwords told to it
    bool rightKept;      // the key kept is the right one
  };
  const Case cases[] = {
      {{"right"}, true, 0, true},
      {{"wrong", "right"}, true, 1, true},
      {{"wrong", "wrong", "right"}, true, 2, true},
      {{"wrong", "wrong", "wrong", "right"}, true, 2, false},  // three tries in all
      {{"wrong", "right"}, false, 1, false},                   // batch, the dialogs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    scripted::Reset();
    scripted::Current().passwords = std::deque<std::string>(c.typed.begin(), c.typed.end());
    scripted::Current().askAgainOnWrongPassword = c.askAgain;
    std::memset(&key_, 0, sizeof key_);
    ::AcquireKey(header_, &key_, &head);
    EXPECT_EQ(scripted::Current().wrongPasswords, c.told);
    EXPECT_EQ(LoadedFrom(right.material, 16), c.rightKept);
    EXPECT_EQ(scripted::Current().packageKeys, std::vector<std::string>{"password"});
  }
}

TEST_F(KeyAcquisitionTest, CancelledPasswordEndsWithoutMessage) {
  std::memcpy(header_.KeyId, KeyIdPassword, 16);
  EXPECT_RUN_ENDS(AcquireKey(), 1, "^$");
}

TEST_F(KeyAcquisitionTest, MarkersCountOnlyAsWholeValues) {
  std::memcpy(header_.KeyId, KeyIdRawKey, 16);
  EXPECT_FATAL(AcquireKey(), "^Data Extractor: This stub version does not support raw keys\n$");
  std::memcpy(header_.KeyId, KeyIdInvalid, 16);
  EXPECT_FATAL(AcquireKey(), "^Data Extractor: Invalid key\n$");

  // F1 31 followed by anything but zeros names a key file record.
  uint8_t almostPassword[16] = {0xF1, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::memcpy(header_.KeyId, almostPassword, 16);
  std::vector<KeyFileRecord> records(1);
  std::memcpy(records[0].recordId, almostPassword, 16);
  std::memset(records[0].material, 7, 21);
  std::string path = Path("keys.kf");
  WriteWholeFile(path, BuildKeyFile(FileId, records));
  scripted::Current().keyFiles = {path};
  AcquireKey();
  EXPECT_EQ(scripted::Current().keyFileDefaults, std::vector<std::string>{"KeyFile.kf"});
  // Named to the interface before it is asked for.
  EXPECT_EQ(scripted::Current().packageKeys,
            std::vector<std::string>{"key file c0ffee00000000000000000000000000 record f1310000000000000000000000000001"});
  EXPECT_TRUE(scripted::Current().passwords.empty());
  EXPECT_TRUE(LoadedFrom(records[0].material, 21));
}

TEST_F(KeyAcquisitionTest, FirstMatchingRecordWinsAndTheLastIsFound) {
  KeyFileWith({1, 2, 3, 2});
  WantRecord(2);
  AcquireKey();
  EXPECT_TRUE(LoadedFromRecord(2));

  KeyFileWith({1, 2, 3});
  WantRecord(3);
  AcquireKey();
  EXPECT_TRUE(LoadedFromRecord(3));
}

TEST_F(KeyAcquisitionTest, VersionUpTo512IsAccepted) {
  KeyFileWith({1}, 512);
  WantRecord(1);
  AcquireKey();
  KeyFileWith({1}, 513);
  EXPECT_FATAL(AcquireKey(), "^Data Extractor: Wrong key file version\\.\n$");
}

TEST_F(KeyAcquisitionTest, BadKeyFilesEndTheRun) {
  WantRecord(9);
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  std::vector<KeyFileRecord> one(1);
  one[0].recordId[0] = 1;
  Bytes good = BuildKeyFile(FileId, one);
  Bytes badSignature = good;
  badSignature[15] ^= 1;
  Bytes otherFileId = good;
  otherFileId[KeyFileIdOffset] ^= 1;
  Bytes noRecords(good.begin(), good.begin() + KeyFileHeaderSize);
  Bytes shortFixedPart(good.begin(), good.begin() + KeyFileIdOffset + 10);  // the file id cut short
  Bytes cutLastRecord = BuildKeyFile(FileId, std::vector<KeyFileRecord>(2, one[0]));
  cutLastRecord.resize(cutLastRecord.size() - 1);
  const Case cases[] = {
      {"signature", badSignature, "^Data Extractor: Invalid key file\\.\n$"},
      {"file id", otherFileId, "^Data Extractor: Wrong key file\\.\n$"},
      {"record not there", good, "^Data Extractor: Key not found \\(probably corrupted key file\\)\\.\n$"},
      {"no records", noRecords, "^Data Extractor: Attempt to read after end of file\n$"},
      {"short fixed part", shortFixedPart, "^Data Extractor: Attempt to read after end of file\n$"},
      {"cut last record", cutLastRecord, "^Data Extractor: Attempt to read after end of file\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path("keys.kf");
    WriteWholeFile(path, c.file);
    scripted::Current().keyFiles = {path};
    EXPECT_FATAL(AcquireKey(), c.message);
  }
}

TEST_F(KeyAcquisitionTest, KeyFileThatCannotBeOpenedOrChosen) {
  WantRecord(1);
  scripted::Current().keyFiles = {Path("missing.kf")};
  EXPECT_FATAL(AcquireKey(), "^Data Extractor: .+\n$");  // the system's text alone
  scripted::Current().keyFiles.clear();
  EXPECT_RUN_ENDS(AcquireKey(), 1, "^$");  // the chooser was cancelled
}

TEST(PasswordTest, NormalisationFoldsWhiteSpace) {
  struct Case {
    const char* entry;
    const char* normalised;
  };
  const Case cases[] = {
      {"word", "word"},
      {"  word  ", "word"},
      {"two   words", "two words"},
      {"a\tb", "a b"},
      {"\x07\x08x\x0B\x0C\x0Dy\r\n", "x y"},
      {"a \t \n b  c", "a b c"},
      {"\xA0x\xA0", "\xA0x\xA0"},  // bytes of 0x80 and above are never white space
      {" \t ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char text[64];
    std::strcpy(text, c.entry);
    uint32_t length = NormalizePassword(text);
    EXPECT_STREQ(text, c.normalised) << c.entry;
    EXPECT_EQ(length, std::strlen(c.normalised));
  }
}

TEST(PasswordTest, EntryLimitsApplyBeforeNormalisation) {
  char entry[MaxPasswordLength + 2];
  std::memset(entry, 'x', 512);
  EXPECT_EQ(AcceptPasswordEntry(entry, 512), 0u);
  EXPECT_NE(EnteredPassword, nullptr);
  for (uint32_t i = 0; i < 512; ++i) EXPECT_EQ(entry[i], 0) << "entry buffer not wiped";
  ReleaseEnteredPassword();
  EXPECT_EQ(EnteredPassword, nullptr);

  std::memset(entry, ' ', sizeof entry);
  entry[0] = 'x';  // 513 characters that would normalise to one
  EXPECT_EQ(AcceptPasswordEntry(entry, 513), 302u);
  EXPECT_EQ(AcceptPasswordEntry(entry, 0), 300u);
  EXPECT_EQ(EnteredPassword, nullptr);
}

}  // namespace
