#include "tools/pack/key_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/format.h"
#include "tools/pack/output_file.h"
#include "tools/pack/pack_messages.h"

namespace {

struct KeyFile {
  uint8_t fileId[16];
  std::vector<KeyFileRecord> records;
};

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

void RandomBytes(uint8_t* out, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, out, size) != ssize_t(size)) Fail("cannot read /dev/urandom");
  close(fd);
}

// The key file as the extractor takes it: the signature, a version it
// reads, and whole records up to the end.
KeyFile ReadKeyFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
  uint8_t header[KeyFileHeaderSize];
  KeyFileHeader decoded = {};
  if (std::fread(header, 1, sizeof header, file) == sizeof header) DecodeKeyFileHeader(header, &decoded);
  if (!decoded.signatureMatches) Fail(path + " is not a key file");
  if (decoded.version > MaxKeyFileVersion) {
    Fail(path + " is a key file of version " + std::to_string(decoded.version) + ", which the extractor does not read");
  }
  KeyFile keyFile;
  std::memcpy(keyFile.fileId, decoded.fileId, sizeof keyFile.fileId);
  uint8_t record[KeyRecordSize];
  size_t got;
  while ((got = std::fread(record, 1, sizeof record, file)) == sizeof record) {
    KeyFileRecord kept;
    std::memcpy(kept.recordId, record, KeyRecordIdSize);
    std::memcpy(kept.material, record + KeyRecordIdSize, KeyMaterialSize);
    keyFile.records.push_back(kept);
  }
  bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) Fail("cannot read " + path + ": " + std::strerror(errno));
  if (got != 0) Fail(path + " is damaged: it ends inside a record");
  if (keyFile.records.empty()) Fail(path + " holds no key");
  std::memset(record, 0, sizeof record);
  return keyFile;
}

}  // namespace

bool ParseHexId(const std::string& text, uint8_t out[16]) {
  if (text.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    char* end = nullptr;
    std::string digits = text.substr(2 * i, 2);
    long value = std::strtol(digits.c_str(), &end, 16);
    if (end != digits.c_str() + 2 || !std::isxdigit(uint8_t(digits[0]))) return false;
    out[i] = uint8_t(value);
  }
  return true;
}

void MakeKeyFile(const std::string& path, int records, bool force) {
  struct stat info;
  // Asked first, to spare the work; the commit asks again.
  if (!force && lstat(path.c_str(), &info) == 0) {
    Fail(path + " exists: the packages it locks open with no other key file; use --force to replace it");
  }
  uint8_t fileId[16];
  RandomBytes(fileId, sizeof fileId);
  std::vector<KeyFileRecord> list(static_cast<size_t>(records));
  for (KeyFileRecord& record : list) {
    RandomBytes(record.recordId, sizeof record.recordId);
    RandomBytes(record.material, sizeof record.material);
  }
  Bytes bytes = BuildKeyFile(fileId, list);
  // Made readable by its owner only and kept so: an existing file's wider
  // mode is not taken over.
  OutputFile output;
  if (!output.Create(path)) Fail("cannot create " + path + ": " + std::strerror(errno));
  bool written = output.Write(bytes.data(), bytes.size());
  std::memset(bytes.data(), 0, bytes.size());
  if (!written || !output.Commit(0600, force)) {
    if (errno == EEXIST) Fail(path + " exists: the packages it locks open with no other key file; use --force to replace it");
    Fail("cannot write " + path + ": " + std::strerror(errno));
  }
  for (const KeyFileRecord& record : list) std::printf("%s\n", Hex(record.recordId, 16).c_str());
  std::memset(list.data(), 0, list.size() * sizeof list[0]);
}

void ShowKeyFile(const std::string& path) {
  KeyFile keyFile = ReadKeyFile(path);
  // The ids in one column: "record N" as wide as the last N needs.
  int width = int(std::to_string(keyFile.records.size()).size());
  std::printf("%-*s %s\n", 7 + width, "file id", Hex(keyFile.fileId, 16).c_str());
  for (size_t i = 0; i < keyFile.records.size(); ++i) {
    std::printf("record %-*zu %s\n", width, i + 1, Hex(keyFile.records[i].recordId, 16).c_str());
  }
  std::memset(keyFile.records.data(), 0, keyFile.records.size() * sizeof keyFile.records[0]);
}

PackKey KeyFromKeyFile(const std::string& path, const std::string& idText) {
  uint8_t wanted[16];
  if (!idText.empty() && !ParseHexId(idText, wanted)) UsageError("--key-id takes 32 hexadecimal digits");
  KeyFile keyFile = ReadKeyFile(path);
  PackKey key;
  bool found = false;
  for (const KeyFileRecord& record : keyFile.records) {
    if (idText.empty() || std::memcmp(record.recordId, wanted, 16) == 0) {
      key = KeyFileKey(keyFile.fileId, record.recordId, record.material);
      found = true;
      break;
    }
  }
  std::memset(keyFile.records.data(), 0, keyFile.records.size() * sizeof keyFile.records[0]);
  if (!found) Fail("no key with id " + idText + " in " + path);
  return key;
}
