// Win32 backend of platform.h: the ANSI forms of the kernel calls, with the
// access rights, sharing, dispositions and flags the extractor's file handling
// is defined by.
#include "platform/platform.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

static_assert(sizeof(HANDLE) == sizeof(FileHandle), "a FileHandle holds a HANDLE");
static_assert(sizeof(DWORD) == sizeof(uint32_t), "DWORD is 32 bits");
static_assert(sizeof(WCHAR) == sizeof(uint16_t), "WCHAR is a UTF-16 code unit");
static_assert(AttributeReadOnly == FILE_ATTRIBUTE_READONLY, "attribute bits are Win32's");
static_assert(AttributeDirectory == FILE_ATTRIBUTE_DIRECTORY, "attribute bits are Win32's");

// INVALID_HANDLE_VALUE (all bits set) and PlatformNoFile (-1) are the same
// bits, but say so where the two meet rather than rely on it silently.
static HANDLE ToHandle(FileHandle file) {
  return file == PlatformNoFile ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(file);
}

static FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? PlatformNoFile : reinterpret_cast<FileHandle>(handle);
}

FileHandle PlatformOpen(const char* path, OpenMode mode) {
  // The package and key files: read sequentially while others may read too.
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN;
  switch (mode) {
    case OpenMode::ReadSequential:
      break;
    case OpenMode::WriteCreateNew:  // output files: 0x40000000, 1, 0x08000080
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
      break;
    case OpenMode::WriteTruncateExisting:  // 0x40000000, 5, 0x08000080
      access = GENERIC_WRITE;
      disposition = TRUNCATE_EXISTING;
      flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
      break;
  }
  HANDLE file = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
  return FromHandle(file);
}

bool PlatformClose(FileHandle file) {
  return CloseHandle(ToHandle(file)) != 0;
}

bool PlatformRead(FileHandle file, void* buffer, uint32_t count, uint32_t* moved) {
  DWORD done = 0;
  BOOL ok = ReadFile(ToHandle(file), buffer, count, &done, nullptr);
  *moved = done;
  return ok != 0;
}

bool PlatformWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* moved) {
  DWORD done = 0;
  BOOL ok = WriteFile(ToHandle(file), buffer, count, &done, nullptr);
  *moved = done;
  return ok != 0;
}

bool PlatformSeek(FileHandle file, int64_t distance, SeekFrom from, int64_t* position) {
  DWORD method = FILE_BEGIN;
  switch (from) {
    case SeekFrom::Start: method = FILE_BEGIN; break;
    case SeekFrom::Current: method = FILE_CURRENT; break;
    case SeekFrom::End: method = FILE_END; break;
  }
  uint64_t bits = static_cast<uint64_t>(distance);
  LONG high = static_cast<LONG>(static_cast<uint32_t>(bits >> 32));
  DWORD low = SetFilePointer(ToHandle(file), static_cast<LONG>(static_cast<uint32_t>(bits)),
                             &high, method);
  // An all-ones low part is also a valid position; only the last error tells.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    return false;
  }
  *position = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return true;
}

bool PlatformSize(FileHandle file, int64_t* size) {
  DWORD high = 0;
  DWORD low = GetFileSize(ToHandle(file), &high);
  // As for the seek: an all-ones low part is an error only with a last error.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    return false;
  }
  *size = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  return true;
}

static FILETIME ToFiletime(const FileTime& time) {
  FILETIME result;
  result.dwLowDateTime = time.low;
  result.dwHighDateTime = time.high;
  return result;
}

bool PlatformSetTimes(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                      const FileTime* lastWrite) {
  FILETIME creationTime = {}, lastAccessTime = {}, lastWriteTime = {};
  if (creation) creationTime = ToFiletime(*creation);
  if (lastAccess) lastAccessTime = ToFiletime(*lastAccess);
  if (lastWrite) lastWriteTime = ToFiletime(*lastWrite);
  BOOL ok = SetFileTime(ToHandle(file), creation ? &creationTime : nullptr,
                        lastAccess ? &lastAccessTime : nullptr,
                        lastWrite ? &lastWriteTime : nullptr);
  return ok != 0;
}

FindResult PlatformFind(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return FindResult::NotFound;
  }
  return FindClose(search) ? FindResult::Found : FindResult::CloseFailed;
}

bool PlatformCreateDirectory(const char* path) {
  return CreateDirectoryA(path, nullptr) != 0;
}

bool PlatformGetAttributes(const char* path, uint32_t* attributes) {
  DWORD value = GetFileAttributesA(path);
  if (value == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  *attributes = value;
  return true;
}

bool PlatformSetAttributes(const char* path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) != 0;
}

// What the search finds, as FileExists finds a file: the entry itself.
bool PlatformFileFacts(const char* path, uint64_t* size, FileTime* lastWrite) {
  WIN32_FIND_DATAA found = {};
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(search);
  *size = uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
  *lastWrite = FileTime{found.ftLastWriteTime.dwLowDateTime, found.ftLastWriteTime.dwHighDateTime};
  return true;
}

// Symbolic links and junctions are reparse points, and so are files that are
// no redirection at all (deduplicated, cloud or compressed-by-a-filter
// files): the tag tells them apart. A search gives the tag of a reparse
// point in dwReserved0 without opening it; the entry found is the path
// itself, not its target. Zero is no tag: a system that leaves the field
// alone (wine marks a Unix symbolic link to a directory as a reparse point
// and gives no tag) is answered as safety asks, with "link".
bool PlatformIsLink(const char* path) {
  WIN32_FIND_DATAA found = {};
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(search);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return false;
  }
  DWORD tag = found.dwReserved0;
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == 0;
}

bool PlatformFullPath(const char* path, char* out, uint32_t capacity) {
  if (capacity == 0) {
    return false;
  }
  // A result of capacity or more is the size needed, nothing was written.
  DWORD length = GetFullPathNameA(path, capacity, out, nullptr);
  if (length == 0 || length >= capacity) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// IsDBCSLeadByte answers for the ANSI code page the conversions use.
const char* PlatformNextChar(const char* text) {
  if (IsDBCSLeadByte(static_cast<BYTE>(text[0])) && text[1] != '\0') {
    return text + 2;
  }
  return text + 1;
}

// Windows refuses to replace a read-only file: its attribute is cleared
// first, and put back when the move fails so that the target is left as it was.
// A read-only target refuses to be replaced, and hidden or system ones may:
// those bits are cleared first and put back when the move fails.
bool PlatformReplaceFile(const char* from, const char* to) {
  const DWORD blocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  DWORD attributes = GetFileAttributesA(to);
  bool cleared = attributes != INVALID_FILE_ATTRIBUTES && (attributes & blocking) != 0;
  if (cleared && !SetFileAttributesA(to, attributes & ~blocking)) {
    return false;
  }
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  if (cleared) {
    DWORD error = GetLastError();
    SetFileAttributesA(to, attributes);
    SetLastError(error);
  }
  return false;
}

bool PlatformRemoveFile(const char* path) {
  return DeleteFileA(path) != 0;
}

uint32_t PlatformLastError() {
  return GetLastError();
}

void PlatformSetLastError(uint32_t code) { SetLastError(code); }

// The system's message table, inserts left as they stand, the message's own
// line breaks dropped (hard-coded ones kept, no new ones made).
constexpr DWORD ErrorTextFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
static_assert(ErrorTextFlags == 0x12FF, "FormatMessageA flags");

void PlatformErrorText(uint32_t code, char* text, uint32_t capacity) {
  if (capacity == 0) {
    return;
  }
  // Language 0: the system's default search order.
  DWORD length = FormatMessageA(ErrorTextFlags, nullptr, code, 0, text, capacity, nullptr);
  if (length == 0 || length >= capacity) {
    text[0] = '\0';
  }
}

FileHandle PlatformStandardOutput() { return FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }

// msvcrt's _vsnprintf neither ends a text it cuts nor says how long it
// would have been: _vscprintf says that, and the end is put here.
int PlatformFormat(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = _vscprintf(format, args);
  va_end(args);
  if (size == 0) return length;
  va_start(args, format);
  int written = _vsnprintf(out, size - 1, format, args);
  va_end(args);
  out[written >= 0 ? size_t(written) : size - 1] = '\0';
  return length;
}

bool PlatformModulePath(char* path, uint32_t capacity) {
  if (capacity == 0) {
    return false;
  }
  // A result equal to the capacity means the path was cut short (and, on
  // older systems, left without its terminator).
  DWORD length = GetModuleFileNameA(nullptr, path, capacity);
  if (length == 0 || length >= capacity) {
    path[0] = '\0';
    return false;
  }
  return true;
}

// Both conversions use the system's ANSI code page. A length of 0 would be
// refused by the system, and a capacity of 0 would ask it for the needed
// size instead of converting, so both are settled here.
//
// To the code page: no best fit (U+FF0F FULLWIDTH SOLIDUS must not become
// '/', nor U+00A5 YEN SIGN the '\' of code page 932), and a character the
// code page lacks is a failure, not the default character. A UTF-8 code page
// takes no default-character flag; it fails on invalid UTF-16 instead.
int PlatformWideToSystem(const uint16_t* wide, int units, char* out, int capacity) {
  if (units == 0) {
    return 0;
  }
  if (units < 0 || capacity <= 0) {
    return -1;
  }
  const WCHAR* text = reinterpret_cast<const WCHAR*>(wide);
  if (GetACP() == CP_UTF8) {
    int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out, capacity, nullptr, nullptr);
    return length > 0 ? length : -1;
  }
  BOOL usedDefault = FALSE;
  int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, units, out, capacity, nullptr, &usedDefault);
  return length > 0 && !usedDefault ? length : -1;
}

int PlatformSystemToWide(const char* text, int bytes, uint16_t* out, int capacity) {
  if (bytes == 0) {
    return 0;
  }
  if (bytes < 0 || capacity <= 0) {
    return -1;
  }
  int length =
      MultiByteToWideChar(CP_ACP, 0, text, bytes, reinterpret_cast<WCHAR*>(out), capacity);
  return length > 0 ? length : -1;
}

void* PlatformAllocateSecret(uint32_t bytes) {
  return LocalAlloc(LMEM_FIXED, bytes);
}

void PlatformFreeSecret(void* memory) {
  if (memory != nullptr) LocalFree(memory);
}

// Threads: CreateThread, critical sections and condition variables (Vista
// and later).
struct PlatformThread {
  HANDLE thread;
  ThreadRoutine routine;
  void* argument;
};

struct PlatformLock {
  CRITICAL_SECTION section;
};

struct PlatformCondition {
  CONDITION_VARIABLE condition;
};

static DWORD WINAPI RunThread(void* thread) {
  PlatformThread* self = static_cast<PlatformThread*>(thread);
  self->routine(self->argument);
  return 0;
}

PlatformThread* PlatformStartThread(ThreadRoutine routine, void* argument) {
  PlatformThread* thread = static_cast<PlatformThread*>(std::malloc(sizeof(PlatformThread)));
  if (thread == nullptr) return nullptr;
  thread->routine = routine;
  thread->argument = argument;
  thread->thread = CreateThread(nullptr, 0, RunThread, thread, 0, nullptr);
  if (thread->thread == nullptr) {
    std::free(thread);
    return nullptr;
  }
  return thread;
}

void PlatformJoinThread(PlatformThread* thread) {
  WaitForSingleObject(thread->thread, INFINITE);
  CloseHandle(thread->thread);
  std::free(thread);
}

PlatformLock* PlatformCreateLock() {
  PlatformLock* lock = static_cast<PlatformLock*>(std::malloc(sizeof(PlatformLock)));
  if (lock != nullptr) InitializeCriticalSection(&lock->section);
  return lock;
}

void PlatformDestroyLock(PlatformLock* lock) {
  if (lock == nullptr) return;
  DeleteCriticalSection(&lock->section);
  std::free(lock);
}

void PlatformAcquire(PlatformLock* lock) { EnterCriticalSection(&lock->section); }

void PlatformRelease(PlatformLock* lock) { LeaveCriticalSection(&lock->section); }

PlatformCondition* PlatformCreateCondition() {
  PlatformCondition* condition = static_cast<PlatformCondition*>(std::malloc(sizeof(PlatformCondition)));
  if (condition != nullptr) InitializeConditionVariable(&condition->condition);
  return condition;
}

void PlatformDestroyCondition(PlatformCondition* condition) { std::free(condition); }

void PlatformWait(PlatformCondition* condition, PlatformLock* lock) {
  SleepConditionVariableCS(&condition->condition, &lock->section, INFINITE);
}

void PlatformWakeAll(PlatformCondition* condition) { WakeAllConditionVariable(&condition->condition); }

uint32_t PlatformProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 1 ? uint32_t(info.dwNumberOfProcessors) : 1;
}

void PlatformExit(int code) {
  // The C run-time's exit: atexit handlers and static destructors run.
  std::exit(code);
}

// The origin of a file is its Zone.Identifier stream. A stream's name may be
// too long for MAX_PATH where the file's is not: that fails as any other
// failure does, so a long name never carries a file past its mark.
constexpr char OriginStream[] = ":Zone.Identifier";

static HANDLE OpenOrigin(const char* path, DWORD access, DWORD disposition) {
  char stream[MAX_PATH + sizeof OriginStream];
  int length = PlatformFormat(stream, sizeof stream, "%s%s", path, OriginStream);
  if (length < 0 || size_t(length) >= sizeof stream) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(stream, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether the volume that holds `path` keeps named streams: NTFS and ReFS
// do, FAT and many network shares do not, and there a file has no origin.
// The last error is kept.
static bool VolumeKeepsStreams(const char* path) {
  DWORD error = GetLastError();
  char root[MAX_PATH];
  DWORD flags = 0;
  bool keeps = GetVolumePathNameA(path, root, MAX_PATH) &&
               GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
               (flags & FILE_NAMED_STREAMS) != 0;
  SetLastError(error);
  return keeps;
}

OriginRead PlatformReadOrigin(const char* path, char* record, uint32_t capacity, uint32_t* size) {
  *size = 0;
  HANDLE stream = OpenOrigin(path, GENERIC_READ, OPEN_EXISTING);
  if (stream == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    bool none = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || !VolumeKeepsStreams(path);
    return none ? OriginRead::None : OriginRead::Failed;
  }
  DWORD done = 0;
  BOOL read = ReadFile(stream, record, capacity, &done, nullptr);
  CloseHandle(stream);
  *size = done;
  return read ? OriginRead::Found : OriginRead::Failed;
}

bool PlatformWriteOrigin(const char* path, const char* record, uint32_t size) {
  HANDLE stream = OpenOrigin(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (stream == INVALID_HANDLE_VALUE) return !VolumeKeepsStreams(path);
  DWORD done = 0;
  BOOL ok = WriteFile(stream, record, size, &done, nullptr);
  if (ok && done != size) SetLastError(ERROR_DISK_FULL);
  bool written = ok && done == size;
  return CloseHandle(stream) && written;
}
