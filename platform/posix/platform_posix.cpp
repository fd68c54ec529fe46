// POSIX backend of the platform operations. Windows notions are mapped:
// a file's read-only attribute is the absence of its write bits (a
// directory's is not mapped: removing its write bits would block extraction
// into it); FILETIME converts to timespec and a creation time is dropped;
// the system code page is UTF-8; error texts come from strerror.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t FileTimeEpochOffset = 11644473600;

timespec ToTimespec(const FileTime* time) {
  timespec result;
  if (time == nullptr) {
    result.tv_sec = 0;
    result.tv_nsec = UTIME_OMIT;
    return result;
  }
  uint64_t ticks = uint64_t(time->high) << 32 | time->low;
  result.tv_sec = time_t(int64_t(ticks / 10000000) - FileTimeEpochOffset);
  result.tv_nsec = long(ticks % 10000000) * 100;
  return result;
}

bool HasWriteBits(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

FileHandle PlatformOpen(const char* path, OpenMode mode) {
  int fd = -1;
  switch (mode) {
    case OpenMode::ReadSequential:
      fd = open(path, O_RDONLY | O_CLOEXEC);
#ifdef POSIX_FADV_SEQUENTIAL
      if (fd >= 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
      break;
    case OpenMode::WriteCreateNew:
      // O_EXCL also refuses an existing symbolic link, dangling or not.
      fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      break;
    case OpenMode::WriteTruncateExisting: {
      // A read-only file cannot be opened for writing, even by root, as on
      // Windows; a symbolic link is never followed.
      struct stat info;
      if (lstat(path, &info) == 0 && S_ISREG(info.st_mode) && !HasWriteBits(info.st_mode)) {
        errno = EACCES;
        return PlatformNoFile;
      }
      fd = open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
      break;
    }
  }
  return fd < 0 ? PlatformNoFile : FileHandle(fd);
}

bool PlatformClose(FileHandle file) { return close(int(file)) == 0; }

bool PlatformRead(FileHandle file, void* buffer, uint32_t count, uint32_t* moved) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t got = read(int(file), static_cast<char*>(buffer) + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      *moved = done;
      return false;
    }
    if (got == 0) break;
    done += uint32_t(got);
  }
  *moved = done;
  return true;
}

bool PlatformWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* moved) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t put = write(int(file), static_cast<const char*>(buffer) + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *moved = done;
      // A device that filled up after some bytes is a short write.
      return done > 0 && errno == ENOSPC;
    }
    done += uint32_t(put);
  }
  *moved = done;
  return true;
}

bool PlatformSeek(FileHandle file, int64_t distance, SeekFrom from, int64_t* position) {
  int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  off_t result = lseek(int(file), off_t(distance), whence);
  if (result < 0) return false;
  *position = int64_t(result);
  return true;
}

bool PlatformSize(FileHandle file, int64_t* size) {
  struct stat info;
  if (fstat(int(file), &info) != 0) return false;
  *size = int64_t(info.st_size);
  return true;
}

bool PlatformSetTimes(FileHandle file, const FileTime* /*creation*/, const FileTime* lastAccess,
                      const FileTime* lastWrite) {
  timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
  return futimens(int(file), times) == 0;
}

FindResult PlatformFind(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 ? FindResult::Found : FindResult::NotFound;
}

bool PlatformCreateDirectory(const char* path) { return mkdir(path, 0777) == 0; }

bool PlatformGetAttributes(const char* path, uint32_t* attributes) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  uint32_t result = 0;
  if (S_ISDIR(info.st_mode)) {
    result = AttributeDirectory;
  } else if (!HasWriteBits(info.st_mode)) {
    result = AttributeReadOnly;
  }
  *attributes = result == 0 ? 0x80 /* FILE_ATTRIBUTE_NORMAL */ : result;
  return true;
}

bool PlatformSetAttributes(const char* path, uint32_t attributes) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return true;
  mode_t mode = info.st_mode & 07777;
  if (attributes & AttributeReadOnly) {
    mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    mode |= S_IWUSR;
  }
  return chmod(path, mode) == 0;
}

bool PlatformFileFacts(const char* path, uint64_t* size, FileTime* lastWrite) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  *size = S_ISDIR(info.st_mode) ? 0 : uint64_t(info.st_size);
#ifdef __APPLE__
  const timespec& modified = info.st_mtimespec;
#else
  const timespec& modified = info.st_mtim;
#endif
  int64_t seconds = int64_t(modified.tv_sec) + FileTimeEpochOffset;  // none before 1601
  uint64_t ticks = seconds < 0 ? 0 : uint64_t(seconds) * 10000000 + uint64_t(modified.tv_nsec) / 100;
  *lastWrite = FileTime{uint32_t(ticks), uint32_t(ticks >> 32)};
  return true;
}

bool PlatformIsLink(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

// A relative path names the same file as its full form for every call the
// extractor makes, so it is kept as given.
bool PlatformFullPath(const char* path, char* out, uint32_t capacity) {
  // A relative path is taken from the current directory, as it is written:
  // links in it are not resolved.
  size_t length = std::strlen(path);
  if (path[0] == '/') {
    if (length >= capacity) return false;
    std::memcpy(out, path, length + 1);
    return true;
  }
  if (getcwd(out, capacity) == nullptr) return false;
  size_t directory = std::strlen(out);
  bool separated = directory > 0 && out[directory - 1] == '/';
  if (directory + (separated ? 0 : 1) + length >= capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (!separated) out[directory++] = '/';
  std::memcpy(out + directory, path, length + 1);
  return true;
}

uint32_t PlatformLastError() { return uint32_t(errno); }

void PlatformSetLastError(uint32_t code) { errno = int(code); }

void PlatformErrorText(uint32_t code, char* text, uint32_t capacity) {
  if (capacity == 0) return;
  const char* message = code == 0 ? "" : std::strerror(int(code));
  size_t length = std::strlen(message);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(text, message, length);
  text[length] = '\0';
}

FileHandle PlatformStandardOutput() { return STDOUT_FILENO; }

bool PlatformModulePath(char* path, uint32_t capacity) {
#ifdef __APPLE__
  uint32_t size = capacity;
  return _NSGetExecutablePath(path, &size) == 0;
#else
  ssize_t length = readlink("/proc/self/exe", path, capacity);
  if (length <= 0 || uint32_t(length) >= capacity) return false;
  path[length] = '\0';
  return true;
#endif
}

void* PlatformAllocateSecret(uint32_t bytes) { return std::malloc(bytes); }

void PlatformFreeSecret(void* memory) { std::free(memory); }

bool PlatformReplaceFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool PlatformRemoveFile(const char* path) { return unlink(path) == 0; }

uint32_t PlatformProcessorCount() {
#ifdef __linux__
  // The processors this process may run on (taskset narrows them).
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int allowed = CPU_COUNT(&set);
    return allowed > 1 ? uint32_t(allowed) : 1;
  }
#endif
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 1 ? uint32_t(count) : 1;
}

void PlatformExit(int code) { std::exit(code); }

// POSIX keeps no origin of files: there is none to read, and none to write.
OriginRead PlatformReadOrigin(const char*, char*, uint32_t, uint32_t* size) {
  *size = 0;
  return OriginRead::None;
}

bool PlatformWriteOrigin(const char*, const char*, uint32_t) { return true; }
