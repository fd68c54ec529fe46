#include "tools/pack/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "extract/output_names.h"
#include "platform/platform.h"
#include "tools/pack/pack_messages.h"

namespace {

struct Walk {
  const PackageFiles* package;
  ParallelEntries* entries;
  bool packageNoted = false;
  int skipped = 0;
};

void Skip(Walk* walk, const std::string& path, const std::string& why) {
  Note("skipped " + Shown(path) + ": " + why);
  ++walk->skipped;
}

// Which of the package's files the entry is (0: the one being written), or -1.
int PackageFile(const PackageFiles& package, const struct stat& info) {
  for (int i = 0; i < package.count; ++i) {
    if (info.st_dev == package.device[i] && info.st_ino == package.inode[i]) return i;
  }
  return -1;
}

// The name in UTF-16; empty when it is not UTF-8.
std::vector<uint16_t> Utf16Name(const std::string& name) {
  std::vector<uint16_t> units(name.size() + 1);
  int count = PlatformSystemToWide(name.data(), int(name.size()), units.data(), int(units.size()));
  units.resize(count > 0 ? size_t(count) : 0);
  return units;
}

// The extractor's own rules for Windows names, told once per name.
void WarnWindowsName(const std::string& path, const std::vector<uint16_t>& name) {
  const char* refusal = NameRefusal(name.data(), uint32_t(name.size()), true);
  if (refusal != nullptr) Note("warning: Windows cannot create " + Shown(path) + ": " + refusal);
}

uint64_t ToFileTime(const timespec& time) {
  // 100-ns intervals since 1601-01-01 UTC.
  return uint64_t(int64_t(time.tv_sec) + 11644473600) * 10000000u + uint64_t(time.tv_nsec) / 100;
}

// The file's birth time where the system and file system keep one, else the
// given fallback.
uint64_t CreationTime(int fd, uint64_t fallback) {
#ifdef STATX_BTIME
  struct statx info;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) == 0 && (info.stx_mask & STATX_BTIME) != 0) {
    timespec birth = {time_t(info.stx_btime.tv_sec), long(info.stx_btime.tv_nsec)};
    return ToFileTime(birth);
  }
#else
  (void)fd;
#endif
  return fallback;
}

void AddFile(Walk* walk, const std::string& path, const std::string& name, const std::vector<uint16_t>& wide) {
  // Not followed if it has become a link, not waited on if it has become a pipe.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Skip(walk, path, std::string("cannot read it: ") + std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Skip(walk, path, "it changed while it was read");
  }
  WarnWindowsName(path, wide);
  FileTimes times;
  times.lastAccess = ToFileTime(info.st_atim);
  times.lastWrite = ToFileTime(info.st_mtim);
  times.creation = CreationTime(fd, times.lastWrite);
  bool readOnly = (info.st_mode & 0222) == 0;
  walk->entries->File(Shown(path), name, fd, uint64_t(info.st_size), readOnly ? 0x21 : 0x20, times);
}

void AddChildren(Walk* walk, const std::string& path, DIR* directory) {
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
    if (lstat(child.c_str(), &info) != 0) {
      Skip(walk, child, std::string("cannot read it: ") + std::strerror(errno));
      continue;
    }
    int packageFile = PackageFile(*walk->package, info);
    if (packageFile >= 0) {
      // Once, though the earlier package and the new one may both be met;
      // the one being written by the name it will have.
      std::string shown = packageFile == 0 ? path + "/" + walk->package->name : child;
      if (!walk->packageNoted) Note("left out " + Shown(shown) + ": it is the package being written");
      walk->packageNoted = true;
      continue;
    }
    std::vector<uint16_t> wide = Utf16Name(name);
    if (wide.empty()) {
      Skip(walk, child, "its name is not UTF-8");
    } else if (S_ISLNK(info.st_mode)) {
      Skip(walk, child, "it is a symbolic link");
    } else if (S_ISDIR(info.st_mode)) {
      DIR* subdirectory = opendir(child.c_str());
      if (subdirectory == nullptr) {
        Skip(walk, child, std::string("cannot read it: ") + std::strerror(errno));
        continue;
      }
      WarnWindowsName(child, wide);
      walk->entries->Directory(name);
      AddChildren(walk, child, subdirectory);
      walk->entries->EndDirectory();
    } else if (S_ISREG(info.st_mode)) {
      AddFile(walk, child, name, wide);
    } else {
      Skip(walk, child, "it is not a file or directory");
    }
  }
}

}  // namespace

int AddTree(const std::string& root, const PackageFiles& package, ParallelEntries* entries) {
  DIR* directory = opendir(root.c_str());
  if (directory == nullptr) Fail("cannot read " + root + ": " + std::strerror(errno));
  Walk walk{&package, entries};
  AddChildren(&walk, root, directory);
  return walk.skipped;
}
