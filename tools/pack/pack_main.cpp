// pack: builds a package (stub + directory tree + key) that the extractor
// recreates, and key files.
//
//   pack [options] SOURCE-DIRECTORY OUTPUT
//   pack --make-key-file OUTPUT [--records N]
//
// Exit status: 0 done, 1 failed, 2 wrong command line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "format/format.h"
#include "tools/pack/package_writer.h"

namespace {

#ifndef EXTRACTOR_VERSION
#define EXTRACTOR_VERSION "unknown"
#endif

const char Usage[] =
    "usage: pack [options] SOURCE-DIRECTORY OUTPUT\n"
    "       pack --make-key-file OUTPUT [--records N]\n"
    "\n"
    "Builds a package of the directory tree SOURCE-DIRECTORY in OUTPUT. With a\n"
    "stub (an extractor executable) in front, OUTPUT is a self-extracting file;\n"
    "without one, `extractor OUTPUT` extracts it.\n"
    "\n"
    "Key (one of):\n"
    "  --password-file FILE   the password is the first line of FILE ('-': stdin)\n"
    "  --key-file FILE        a key of the key file FILE ...\n"
    "  --key-id HEX           ... the record with this 32-digit id (default: the first)\n"
    "Package:\n"
    "  --stub FILE            bytes to put in front of the package (the extractor)\n"
    "  --brand NAME           pellmoor (default) or torvane\n"
    "  --description-file FILE  show FILE's text before the key is asked for\n"
    "  --summary              show the summary after the last file\n"
    "  --mode MODE            cbc (default), ecb, cfb, ofb, or none (not encrypted)\n"
    "  --eee                  encrypt-encrypt-encrypt instead of encrypt-decrypt-encrypt\n"
    "  --compress WHEN        auto (default: bzip2 where it makes a file smaller),\n"
    "                         always, or never\n"
    "  --prefix N             length of the random prefix, 1 to 33 (default 8)\n"
    "Key files:\n"
    "  --make-key-file OUTPUT writes a new key file and prints the id of each of\n"
    "                         its records, one a line\n"
    "  --records N            number of records in it, 1 to 100000 (default 1)\n"
    "Other:\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version\n"
    "\n"
    "A key file locks packages instead of a password: whoever holds the file can\n"
    "open them, so keep it like a password (pack creates it readable by its owner\n"
    "only). It has an id of its own and one or more records, each a random\n"
    "Triple-DES key under a random 16-byte record id. A package made with\n"
    "--key-file is encrypted with one record's key and names the file's id and\n"
    "the record's id; the extractor asks for the key file (or takes -k FILE),\n"
    "checks the file's id and finds the record by its id. One key file with\n"
    "several records can so lock several packages with different keys.\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong command line.\n";

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "pack: %s\n", message.c_str());
  std::exit(ExitFailed);
}

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "pack: %s\nTry 'pack --help' for more information.\n", message.c_str());
  std::exit(ExitUsage);
}

bool ReadFile(const std::string& path, Bytes* bytes) {
  FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
  bool ok = !std::ferror(file);
  if (file != stdin) std::fclose(file);
  return ok;
}

void WriteFile(const std::string& path, const Bytes& bytes, bool executable) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot create " + path + ": " + std::strerror(errno));
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    Fail("cannot write " + path + ": " + std::strerror(errno));
  }
  if (std::fclose(file) != 0) Fail("cannot write " + path + ": " + std::strerror(errno));
  if (executable) chmod(path.c_str(), 0755);
}

// Writes a key file readable by its owner only: the bytes go to a new file
// made with mode 0600 beside the target, which then replaces the target, so
// the keys are never readable by others, not even for a moment, and an
// existing file's wider mode is not kept.
void WriteSecretFile(const std::string& path, const Bytes& bytes) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(&temporary[0]);  // O_EXCL, mode 0600
  if (fd < 0) Fail("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += size_t(written);
  }
  int error = done == bytes.size() ? 0 : errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    Fail("cannot write " + path + ": " + std::strerror(error));
  }
}

void RandomBytes(uint8_t* out, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, out, size) != ssize_t(size)) Fail("cannot read /dev/urandom");
  close(fd);
}

// The number `text` spells, from low to high; else a usage error naming the option.
int Number(const std::string& text, int low, int high, const std::string& option) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) {
    UsageError(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return int(value);
}

bool ParseHex(const std::string& text, uint8_t out[16]) {
  if (text.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    char* end = nullptr;
    std::string digits = text.substr(2 * i, 2);
    long value = std::strtol(digits.c_str(), &end, 16);
    if (end != digits.c_str() + 2) return false;
    out[i] = uint8_t(value);
  }
  return true;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

uint64_t ToFileTime(const timespec& time) {
  // 100-ns intervals since 1601-01-01 UTC.
  return uint64_t(int64_t(time.tv_sec) + 11644473600) * 10000000u + uint64_t(time.tv_nsec) / 100;
}

// The file's birth time where the system and file system keep one, else the
// given fallback.
uint64_t CreationTime(const std::string& path, uint64_t fallback) {
#ifdef STATX_BTIME
  struct statx info;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) == 0 &&
      (info.stx_mask & STATX_BTIME) != 0) {
    timespec birth = {time_t(info.stx_btime.tv_sec), long(info.stx_btime.tv_nsec)};
    return ToFileTime(birth);
  }
#else
  (void)path;
#endif
  return fallback;
}

// The entries in stream order while their files are compressed on every
// core: a file's data is made by a worker, and the entries go into the
// stream in order once the oldest is done. A few files per core are in
// flight, so memory stays bounded by the files' sizes, not their number.
class ParallelEntries {
 public:
  explicit ParallelEntries(EntryStreamWriter* writer)
      : writer_(writer), window_(2 * std::max(1u, std::thread::hardware_concurrency())),
        progress_(isatty(STDERR_FILENO) == 1) {}

  void Directory(const std::string& name) { Push(Pending{Kind::Directory, name, 0, FileTimes(), {}}); }
  void EndDirectory() { Push(Pending{Kind::EndDirectory, "", 0, FileTimes(), {}}); }
  void File(const std::string& name, Bytes content, Compression compression, uint32_t attributes,
            FileTimes times) {
    bytesRead_ += content.size();
    std::future<Bytes> data = std::async(std::launch::async, [content = std::move(content), compression] {
      return FileData(content, compression);
    });
    Push(Pending{Kind::File, name, attributes, times, std::move(data)});
  }
  // Writes what is left and clears the progress line.
  void Finish() {
    while (!pending_.empty()) WriteOldest();
    if (progress_ && shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  enum class Kind { Directory, EndDirectory, File };
  struct Pending {
    Kind kind;
    std::string name;
    uint32_t attributes;
    FileTimes times;
    std::future<Bytes> data;
  };

  void Push(Pending entry) {
    if (entry.kind == Kind::File) ++filesInFlight_;
    pending_.push_back(std::move(entry));
    while (filesInFlight_ > window_) WriteOldest();
  }

  void WriteOldest() {
    Pending& entry = pending_.front();
    switch (entry.kind) {
      case Kind::Directory:
        writer_->Directory(entry.name, 0x10);
        break;
      case Kind::EndDirectory:
        writer_->EndDirectory();
        break;
      case Kind::File:
        writer_->RawFile(entry.name, entry.data.get(), entry.attributes, entry.times);
        --filesInFlight_;
        ++filesWritten_;
        ShowProgress();
        break;
    }
    pending_.pop_front();
  }

  // "pack: 120 files, 35 MiB read" on the terminal, redrawn a few times a
  // second at most.
  void ShowProgress() {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < std::chrono::milliseconds(200)) return;
    std::fprintf(stderr, "\rpack: %llu files, %llu MiB read\033[K", static_cast<unsigned long long>(filesWritten_),
                 static_cast<unsigned long long>(bytesRead_ >> 20));
    std::fflush(stderr);
    shown_ = true;
    lastShown_ = now;
  }

  EntryStreamWriter* writer_;
  size_t window_;
  bool progress_;
  std::deque<Pending> pending_;
  size_t filesInFlight_ = 0;
  uint64_t filesWritten_ = 0;
  uint64_t bytesRead_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastShown_;
};

// Adds the entries of one directory, sorted by name, depth first.
void AddDirectory(const std::string& path, Compression compression, ParallelEntries* entries) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    std::string child = path + "/" + name;
    struct stat info;
    if (lstat(child.c_str(), &info) != 0) Fail("cannot read " + child + ": " + std::strerror(errno));
    if (Utf8ToUtf16Le(name).empty()) Fail("name is not UTF-8: " + child);
    bool readOnly = (info.st_mode & 0222) == 0;
    if (S_ISDIR(info.st_mode)) {
      entries->Directory(name);
      AddDirectory(child, compression, entries);
      entries->EndDirectory();
    } else if (S_ISREG(info.st_mode)) {
      Bytes content;
      if (!ReadFile(child, &content)) Fail("cannot read " + child + ": " + std::strerror(errno));
      FileTimes times;
      times.lastAccess = ToFileTime(info.st_atim);
      times.lastWrite = ToFileTime(info.st_mtim);
      times.creation = CreationTime(child, times.lastWrite);
      entries->File(name, std::move(content), compression, readOnly ? 0x21 : 0x20, times);
    } else {
      std::fprintf(stderr, "pack: skipped (not a file or directory): %s\n", child.c_str());
    }
  }
}

int MakeKeyFile(const std::string& output, int records) {

  uint8_t fileId[16];
  RandomBytes(fileId, sizeof fileId);
  std::vector<KeyFileRecord> list(static_cast<size_t>(records));
  for (KeyFileRecord& record : list) {
    RandomBytes(record.recordId, sizeof record.recordId);
    RandomBytes(record.material, sizeof record.material);
  }
  WriteSecretFile(output, BuildKeyFile(fileId, list));
  for (const KeyFileRecord& record : list) std::printf("%s\n", Hex(record.recordId, 16).c_str());
  return 0;
}

// Finds a record of the key file (the first when no id is given).
PackKey KeyFromKeyFile(const std::string& path, const std::string& idText) {
  Bytes file;
  if (!ReadFile(path, &file)) Fail("cannot read " + path + ": " + std::strerror(errno));
  if (file.size() < KeyFileHeaderSize + KeyRecordSize || std::memcmp(file.data(), KeyFileSignature, sizeof KeyFileSignature) != 0) {
    Fail(path + " is not a key file");
  }
  uint8_t wanted[16];
  if (!idText.empty() && !ParseHex(idText, wanted)) UsageError("--key-id takes 32 hexadecimal digits");
  for (size_t at = KeyFileHeaderSize; at + KeyRecordSize <= file.size(); at += KeyRecordSize) {
    if (idText.empty() || std::memcmp(&file[at], wanted, 16) == 0) {
      return KeyFileKey(&file[KeyFileIdOffset], &file[at], &file[at + KeyRecordIdSize]);
    }
  }
  Fail("no key with id " + idText + " in " + path);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string stubPath, passwordFile, keyFile, keyId, descriptionFile, makeKeyFile;
  int records = 1;
  bool summary = false;
  PayloadOptions payload;
  PackageOptions package;
  Compression compression = Compression::Auto;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (arg == "--version" || arg == "-V") {
      std::printf("pack %s\n", EXTRACTOR_VERSION);
      return 0;
    } else if (arg == "--stub") {
      stubPath = value();
    } else if (arg == "--password-file") {
      passwordFile = value();
    } else if (arg == "--key-file") {
      keyFile = value();
    } else if (arg == "--key-id") {
      keyId = value();
    } else if (arg == "--description-file") {
      descriptionFile = value();
    } else if (arg == "--summary") {
      summary = true;
    } else if (arg == "--eee") {
      payload.eeeFlag = 1;
    } else if (arg == "--brand") {
      std::string brand = value();
      if (brand == "pellmoor") {
        package.magic = MagicPellmoor;
      } else if (brand == "torvane") {
        package.magic = MagicTorvane;
      } else {
        UsageError("--brand takes pellmoor or torvane");
      }
    } else if (arg == "--mode") {
      std::string mode = value();
      const char* names[] = {"ecb", "cbc", "cfb", "ofb"};
      payload.cipherMode = 0;
      for (uint32_t m = 0; m < 4; ++m) {
        if (mode == names[m]) payload.cipherMode = CipherModeEcb + m;
      }
      if (mode == "none") payload.cipherMode = 1;
      if (payload.cipherMode == 0) UsageError("--mode takes ecb, cbc, cfb, ofb or none");
    } else if (arg == "--compress") {
      std::string when = value();
      if (when == "auto") {
        compression = Compression::Auto;
      } else if (when == "always") {
        compression = Compression::Bzip2;
      } else if (when == "never") {
        compression = Compression::Stored;
      } else {
        UsageError("--compress takes auto, always or never");
      }
    } else if (arg == "--prefix") {
      payload.prefixLength = uint32_t(Number(value(), 1, 33, "--prefix"));
    } else if (arg == "--make-key-file") {
      makeKeyFile = value();
    } else if (arg == "--records") {
      records = Number(value(), 1, 100000, "--records");
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      UsageError("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }

  if (!makeKeyFile.empty() && !positional.empty()) UsageError("--make-key-file takes no other files");
  if (!makeKeyFile.empty()) return MakeKeyFile(makeKeyFile, records);
  if (positional.size() != 2) UsageError("give SOURCE-DIRECTORY and OUTPUT");
  if (passwordFile.empty() == keyFile.empty()) UsageError("give either --password-file or --key-file");

  PackKey key;
  if (!passwordFile.empty()) {
    Bytes text;
    if (!ReadFile(passwordFile, &text)) Fail("cannot read " + passwordFile + ": " + std::strerror(errno));
    std::string password(text.begin(), std::find(text.begin(), text.end(), uint8_t('\n')));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!PasswordKey(password, &key)) Fail("the password must have 1 to 512 characters, not all white space");
  } else {
    key = KeyFromKeyFile(keyFile, keyId);
  }

  if (!stubPath.empty() && !ReadFile(stubPath, &package.stub)) {
    Fail("cannot read " + stubPath + ": " + std::strerror(errno));
  }
  if (!descriptionFile.empty()) {
    Bytes text;
    if (!ReadFile(descriptionFile, &text)) Fail("cannot read " + descriptionFile + ": " + std::strerror(errno));
    // The description is shown in a Windows edit box, which breaks lines at
    // CR LF only: a lone LF becomes CR LF.
    std::string description;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) description += '\r';
      description += char(text[i]);
    }
    package.description = description;
  }
  if (summary) package.flags |= FlagSummary;

  struct stat info;
  if (stat(positional[0].c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Fail(positional[0] + " is not a directory");
  }
  EntryStreamWriter writer;
  ParallelEntries entries(&writer);
  AddDirectory(positional[0], compression, &entries);
  entries.Finish();

  UseKey(&package, key, payload);
  package.payload = EncryptPayload(writer.bytes(), key, payload);
  std::memset(&key, 0, sizeof key);
  WriteFile(positional[1], BuildPackage(package), !stubPath.empty());
  return 0;
}
