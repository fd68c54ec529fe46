// Golden packages: files made by make_golden.py beside this test, written from
// the package format alone, without the project's code. Each package is
// (1) extracted by the extractor program and the tree compared with the
// manifest, and (2) rebuilt by the pack library from the manifest's inputs
// and compared byte for byte. The key file is rebuilt the same way.
//
// The manifest's line format is described at its top.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/package.h"
#include "tests/support/e2e_support.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"
#include "tools/pack/package_writer.h"

namespace {

const std::string GoldenDirectory = GOLDEN_DIRECTORY;

// --- manifest ---------------------------------------------------------------------

struct Entry {
  enum Kind { Dir, EndDir, File } kind = EndDir;
  std::string path;  // relative, '/' between components, UTF-8
  uint32_t attributes = 0;
  FileTimes times;
  std::string encoding;  // none, stored or bzip2
  uint64_t size = 0;
  std::string sha256;
  std::vector<std::string> recipe;
};

struct GoldenPackage {
  std::string name;
  uint32_t stubSeed = 0;
  uint32_t stubLength = 0;
  uint32_t magic = 0;
  uint32_t flags = 0;
  uint32_t mode = 0;
  uint32_t eee = 0;
  bool hasPassword = false;
  std::string password;
  std::string keyFile;
  size_t keyRecord = 0;
  uint32_t prefixLength = 0;
  Bytes prefixBytes;
  bool hasDescription = false;
  std::string description;
  std::vector<Entry> entries;
};

struct GoldenKeyFile {
  std::string name;
  uint16_t version = 0;
  Bytes fileId;
  std::vector<KeyFileRecord> records;
};

struct Manifest {
  GoldenKeyFile keyFile;
  std::vector<GoldenPackage> packages;
};

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  if (hex == "-") return bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string HexText(const std::string& hex) {
  Bytes bytes = FromHex(hex);
  return std::string(bytes.begin(), bytes.end());
}

void CopyTo(const Bytes& bytes, uint8_t* out, size_t size) {
  ASSERT_EQ(bytes.size(), size);
  std::memcpy(out, bytes.data(), size);
}

Manifest ReadManifest() {
  Manifest manifest;
  std::ifstream file(GoldenDirectory + "/manifest.txt");
  std::string line;
  GoldenPackage* package = nullptr;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "keyfile") {
      std::string fileId;
      in >> manifest.keyFile.name >> manifest.keyFile.version >> fileId;
      manifest.keyFile.fileId = FromHex(fileId);
    } else if (word == "record") {
      std::string id, material;
      in >> id >> material;
      KeyFileRecord record;
      CopyTo(FromHex(id), record.recordId, 16);
      CopyTo(FromHex(material), record.material, 21);
      manifest.keyFile.records.push_back(record);
    } else if (word == "package") {
      manifest.packages.emplace_back();
      package = &manifest.packages.back();
      in >> package->name;
    } else if (package == nullptr) {
      ADD_FAILURE() << "manifest line outside a package: " << line;
    } else if (word == "stub") {
      in >> package->stubSeed >> package->stubLength;
    } else if (word == "magic") {
      std::string hex;
      in >> hex;
      package->magic = uint32_t(std::stoul(hex, nullptr, 16));
    } else if (word == "flags") {
      in >> package->flags;
    } else if (word == "mode") {
      in >> package->mode;
    } else if (word == "eee") {
      in >> package->eee;
    } else if (word == "password") {
      std::string hex;
      in >> hex;
      package->hasPassword = true;
      package->password = HexText(hex);
    } else if (word == "key") {
      in >> package->keyFile >> package->keyRecord;
    } else if (word == "prefix") {
      std::string hex;
      in >> package->prefixLength >> hex;
      package->prefixBytes = FromHex(hex);
    } else if (word == "description") {
      std::string hex;
      in >> hex;
      package->hasDescription = true;
      package->description = HexText(hex);
    } else if (word == "dir" || word == "enddir" || word == "file") {
      Entry entry;
      entry.kind = word == "dir" ? Entry::Dir : word == "file" ? Entry::File : Entry::EndDir;
      std::string path;
      in >> path >> entry.attributes;
      entry.path = HexText(path);
      if (entry.kind == Entry::File) {
        in >> entry.times.creation >> entry.times.lastAccess >> entry.times.lastWrite >> entry.encoding >>
            entry.size >> entry.sha256;
        while (in >> word) entry.recipe.push_back(word);
      }
      package->entries.push_back(entry);
    } else if (word == "end") {
      package = nullptr;
    } else {
      ADD_FAILURE() << "unknown manifest line: " << line;
    }
  }
  return manifest;
}

const Manifest& TheManifest() {
  static const Manifest manifest = ReadManifest();
  return manifest;
}

// --- the script's inputs, made again ----------------------------------------------

// The fixtures' generator: a 32-bit LCG, one byte per step from bits 16..23.
Bytes LcgBytes(uint32_t seed, size_t count) {
  Bytes bytes(count);
  uint32_t state = seed;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 16);
  }
  return bytes;
}

Bytes TextLines(unsigned count) {
  Bytes bytes;
  for (unsigned i = 0; i < count; ++i) {
    char line[100];
    int n = std::snprintf(line, sizeof line, "golden line %05u: the quick brown fox jumps over the lazy dog\n", i);
    bytes.insert(bytes.end(), line, line + n);
  }
  return bytes;
}

Bytes Content(const Entry& entry) {
  const std::vector<std::string>& r = entry.recipe;
  if (r.size() == 2 && r[0] == "hex") return FromHex(r[1]);
  if (r.size() == 3 && r[0] == "lcg") return LcgBytes(uint32_t(std::stoul(r[1])), std::stoul(r[2]));
  if (r.size() == 2 && r[0] == "text") return TextLines(unsigned(std::stoul(r[1])));
  ADD_FAILURE() << "unknown content recipe for " << entry.path;
  return Bytes();
}

std::string Sha256Hex(const Bytes& bytes) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  return ToHex(digest, sizeof digest);
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// --- the extracted tree --------------------------------------------------------------

struct Found {
  bool directory = false;
  struct stat info = {};
};

// Every path below root ('/'-joined, directories ending in '/'), with its
// status taken before any content is read (reading may move the access time).
void Walk(const std::string& root, const std::string& relative, std::map<std::string, Found>* found) {
  DIR* directory = opendir((root + "/" + relative).c_str());
  ASSERT_NE(directory, nullptr) << relative;
  while (dirent* item = readdir(directory)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    Found entry;
    std::string path = relative + name;
    ASSERT_EQ(lstat((root + "/" + path).c_str(), &entry.info), 0) << path;
    entry.directory = S_ISDIR(entry.info.st_mode);
    (*found)[entry.directory ? path + "/" : path] = entry;
    if (entry.directory) Walk(root, path + "/", found);
  }
  closedir(directory);
}

// FILETIME (100-ns units since 1601) to seconds and nanoseconds since 1970.
constexpr uint64_t FiletimeUnixEpoch = 116444736000000000ull;

void ExpectTime(const struct timespec& actual, uint64_t filetime, const std::string& what) {
  uint64_t since1970 = filetime - FiletimeUnixEpoch;
  EXPECT_EQ(uint64_t(actual.tv_sec), since1970 / 10000000) << what;
  EXPECT_EQ(uint64_t(actual.tv_nsec), since1970 % 10000000 * 100) << what;
}

// --- rebuilding ----------------------------------------------------------------------

Bytes BuildEntryStream(const GoldenPackage& golden) {
  EntryStreamWriter writer;
  for (const Entry& entry : golden.entries) {
    switch (entry.kind) {
      case Entry::Dir:
        writer.Directory(LastComponent(entry.path), entry.attributes);
        break;
      case Entry::EndDir:
        writer.EndDirectory();
        break;
      case Entry::File:
        if (entry.encoding == "none") {
          writer.RawFile(LastComponent(entry.path), Bytes(), entry.attributes, entry.times);
        } else {
          Compression compression = entry.encoding == "bzip2" ? Compression::Bzip2 : Compression::Stored;
          writer.File(LastComponent(entry.path), Content(entry), compression, entry.attributes, entry.times);
        }
        break;
    }
  }
  return writer.bytes();
}

Bytes RebuildPackage(const GoldenPackage& golden, const GoldenKeyFile& keyFile) {
  PackKey key;
  if (golden.hasPassword) {
    EXPECT_TRUE(PasswordKey(golden.password, &key));
  } else {
    EXPECT_EQ(golden.keyFile, keyFile.name);
    const KeyFileRecord& record = keyFile.records.at(golden.keyRecord);
    key = KeyFileKey(keyFile.fileId.data(), record.recordId, record.material);
  }
  PayloadOptions payload;
  payload.cipherMode = golden.mode;
  payload.eeeFlag = golden.eee;
  payload.prefixLength = golden.prefixLength;
  payload.prefixBytes = golden.prefixBytes;

  PackageOptions package;
  package.stub = LcgBytes(golden.stubSeed, golden.stubLength);
  package.magic = golden.magic;
  package.flags = golden.flags & ~FlagDescription;
  if (golden.hasDescription) package.description = golden.description;
  UseKey(&package, key, payload);
  package.payload = EncryptPayload(BuildEntryStream(golden), key, payload);
  return BuildPackage(package);
}

// Where in the package file a byte lies, for a readable failure.
std::string RegionOf(size_t at, const GoldenPackage& golden, const Bytes& file) {
  size_t header = golden.stubLength;
  size_t payload = header + 60;
  if (golden.hasDescription && file.size() >= payload + 8) {
    uint32_t z = uint32_t(file[payload + 4]) | uint32_t(file[payload + 5]) << 8 | uint32_t(file[payload + 6]) << 16 |
                 uint32_t(file[payload + 7]) << 24;
    payload += 8 + z;
  }
  size_t trailer = file.size() >= 20 ? file.size() - 20 : 0;
  if (at < header) return "stub";
  if (at < header + 60) return "header byte " + std::to_string(at - header);
  if (at < payload) return "description block byte " + std::to_string(at - header - 60);
  if (at < trailer) return "payload byte " + std::to_string(at - payload) + " (block " + std::to_string((at - payload) / 8) + ")";
  return "trailer byte " + std::to_string(at - trailer);
}

// --- tests -----------------------------------------------------------------------------

TEST(GoldenManifest, RecipesGiveTheRecordedContents) {
  const Manifest& manifest = TheManifest();
  ASSERT_FALSE(manifest.packages.empty());
  ASSERT_EQ(manifest.keyFile.fileId.size(), 16u);
  for (const GoldenPackage& golden : manifest.packages) {
    for (const Entry& entry : golden.entries) {
      if (entry.kind != Entry::File) continue;
      Bytes content = Content(entry);
      EXPECT_EQ(content.size(), entry.size) << golden.name << ": " << entry.path;
      EXPECT_EQ(Sha256Hex(content), entry.sha256) << golden.name << ": " << entry.path;
    }
  }
}

TEST(GoldenKeyFile, BuilderReproducesIt) {
  const GoldenKeyFile& keyFile = TheManifest().keyFile;
  Bytes expected = ReadWholeFile(GoldenDirectory + "/" + keyFile.name);
  Bytes rebuilt = BuildKeyFile(keyFile.fileId.data(), keyFile.records, keyFile.version);
  EXPECT_EQ(rebuilt, expected);
}

class GoldenPackageTest : public ::testing::TestWithParam<size_t> {
 protected:
  const GoldenPackage& Golden() { return TheManifest().packages.at(GetParam()); }
  std::string PackagePath() { return GoldenDirectory + "/" + Golden().name; }
};

TEST_P(GoldenPackageTest, ExtractorRecreatesTheTree) {
  const GoldenPackage& golden = Golden();
  std::string dir = MakeScratchDirectory("golden." + golden.name);
  std::string out = dir + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);

  std::vector<std::string> arguments = {"-y", "-o", "all", "-d", ProgramPath(out)};
  if (golden.hasPassword) {
    WriteWholeFile(dir + "/password", Text(golden.password + "\n"));
    arguments.insert(arguments.end(), {"-p", ProgramPath(dir + "/password")});
  } else {
    arguments.insert(arguments.end(), {"-k", ProgramPath(GoldenDirectory + "/" + golden.keyFile)});
  }
  arguments.push_back(ProgramPath(PackagePath()));
  RunResult run = RunWithAnswers(ProgramCommand(), arguments, "", dir);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  if (golden.hasDescription) {
    // Shown on standard error, with the line ends of the program's system.
    std::string description = golden.description;
    const char* windows = std::getenv("E2E_WINDOWS_PATHS");
    if (windows == nullptr || std::strcmp(windows, "1") != 0) {
      for (size_t at; (at = description.find("\r\n")) != std::string::npos;) description.erase(at, 1);
    }
    EXPECT_NE(run.err.find(description), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }

  std::map<std::string, Found> found;
  Walk(out, "", &found);
  std::vector<std::string> expectedPaths;
  for (const Entry& entry : golden.entries) {
    if (entry.kind == Entry::Dir) expectedPaths.push_back(entry.path + "/");
    if (entry.kind == Entry::File) expectedPaths.push_back(entry.path);
  }
  std::vector<std::string> foundPaths;
  for (const auto& item : found) foundPaths.push_back(item.first);
  std::sort(expectedPaths.begin(), expectedPaths.end());
  EXPECT_EQ(foundPaths, expectedPaths);

  for (const Entry& entry : golden.entries) {
    if (entry.kind != Entry::File || found.count(entry.path) == 0) continue;
    const struct stat& info = found[entry.path].info;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << entry.path;
    EXPECT_EQ(uint64_t(info.st_size), entry.size) << entry.path;
    // Read-only is the absence of every write bit; creation time has no place here.
    bool readOnly = (entry.attributes & 0x01) != 0;
    EXPECT_EQ((info.st_mode & 0222) == 0, readOnly) << entry.path;
    ExpectTime(info.st_mtim, entry.times.lastWrite, entry.path + ": last write");
    ExpectTime(info.st_atim, entry.times.lastAccess, entry.path + ": last access");
  }
  for (const Entry& entry : golden.entries) {
    if (entry.kind != Entry::File || found.count(entry.path) == 0) continue;
    EXPECT_EQ(Sha256Hex(ReadWholeFile(out + "/" + entry.path)), entry.sha256) << entry.path;
  }
}

TEST_P(GoldenPackageTest, BuilderReproducesItByteForByte) {
  const GoldenPackage& golden = Golden();
  Bytes expected = ReadWholeFile(PackagePath());
  Bytes rebuilt = RebuildPackage(golden, TheManifest().keyFile);
  EXPECT_EQ(rebuilt.size(), expected.size());
  size_t common = std::min(rebuilt.size(), expected.size());
  size_t at = 0;
  while (at < common && rebuilt[at] == expected[at]) ++at;
  if (at < common || rebuilt.size() != expected.size()) {
    ADD_FAILURE() << golden.name << ": the builder's bytes first differ at offset " << at << ", "
                  << RegionOf(at, golden, expected) << " (golden "
                  << (at < expected.size() ? ToHex(&expected[at], std::min<size_t>(8, expected.size() - at)) : "end")
                  << ", rebuilt "
                  << (at < rebuilt.size() ? ToHex(&rebuilt[at], std::min<size_t>(8, rebuilt.size() - at)) : "end")
                  << ")";
  }
}

std::vector<size_t> PackageIndexes() {
  std::vector<size_t> indexes;
  for (size_t i = 0; i < TheManifest().packages.size(); ++i) indexes.push_back(i);
  return indexes;
}

std::string PackageTestName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = TheManifest().packages.at(info.param).name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenPackageTest, ::testing::ValuesIn(PackageIndexes()), PackageTestName);

}  // namespace
