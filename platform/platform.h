// Operating-system operations the extractor core needs, in its own words.
//
// Exactly one backend is linked: platform/win32 (the Win32 API, ANSI forms),
// platform/posix, or platform/memory (a file system in memory, for the fuzz
// and differential-test builds). Every operation that can fail returns false
// (or the documented failure value) and leaves the reason in
// PlatformLastError(), untouched until the next platform call, so that the
// caller can report it.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
constexpr char PlatformPathSeparator = '\\';
#else
constexpr char PlatformPathSeparator = '/';
#endif

// Path limits: every path the extractor builds fits PathBufferSize bytes
// with its terminator, every name MaxNameLength bytes: Windows' MAX_PATH with
// the ANSI calls, or the POSIX limits PATH_MAX and NAME_MAX.
#ifdef _WIN32
constexpr uint32_t PathBufferSize = 260;
constexpr uint32_t MaxNameLength = 259;
#else
constexpr uint32_t PathBufferSize = 4096;
constexpr uint32_t MaxNameLength = 255;
#endif

// A file handle; PlatformNoFile when no file is open.
using FileHandle = intptr_t;
constexpr FileHandle PlatformNoFile = -1;

// The three ways the extractor opens files.
enum class OpenMode {
  ReadSequential,         // existing file, read access, others may read
  WriteCreateNew,         // new file, write access; fails if it exists
  WriteTruncateExisting,  // existing file, write access, emptied first
};

enum class SeekFrom { Start, Current, End };

// A Win32 FILETIME: 100-ns intervals since 1601-01-01 UTC.
struct FileTime {
  uint32_t low;
  uint32_t high;
};

// Win32 attribute bits the core looks at.
constexpr uint32_t AttributeReadOnly = 0x01;
constexpr uint32_t AttributeDirectory = 0x10;

enum class FindResult { NotFound, Found, CloseFailed };

// Files. Read and Write report the bytes moved through *moved.
FileHandle PlatformOpen(const char* path, OpenMode mode);
bool PlatformClose(FileHandle file);
bool PlatformRead(FileHandle file, void* buffer, uint32_t count, uint32_t* moved);
bool PlatformWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* moved);
bool PlatformSeek(FileHandle file, int64_t distance, SeekFrom from, int64_t* position);
bool PlatformSize(FileHandle file, int64_t* size);
// A null time is left unchanged; a creation time the system cannot keep is dropped.
bool PlatformSetTimes(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                      const FileTime* lastWrite);

// Paths. FindResult::Found also for a directory.
FindResult PlatformFind(const char* path);
bool PlatformCreateDirectory(const char* path);
bool PlatformGetAttributes(const char* path, uint32_t* attributes);
bool PlatformSetAttributes(const char* path, uint32_t attributes);
// The size and last-write time of what `path` names, as the system's search
// finds it (a link itself, not followed); false when they cannot be had.
bool PlatformFileFacts(const char* path, uint64_t* size, FileTime* lastWrite);
// True when the path itself (not followed) is a symbolic link or another
// redirection to elsewhere: on Windows a reparse point tagged as a symbolic
// link or a junction (mount point), not other reparse points (deduplicated
// or cloud files are ordinary files).
bool PlatformIsLink(const char* path);
// The full path of `path`, a relative one taken from the current directory
// (its links not resolved), into out; separators as the system writes them
// ('/' becomes '\' on Windows). Path limits are judged on full paths, so a
// tree extracts alike whether the package was named by a relative or an
// absolute path. False when it cannot be had or does not fit in capacity
// (terminator included).
bool PlatformFullPath(const char* path, char* out, uint32_t capacity);
// The character after the one `text` points at (not the terminator), in the
// system code page. A lead byte of a double-byte code page (Windows' 932,
// 936, 949, 950) takes its trail byte along, and that may be '\' or '|';
// UTF-8 is walked a byte at a time, since no byte of a multibyte UTF-8
// character is ASCII. Every search of a path or name for an ASCII character
// walks with this.
const char* PlatformNextChar(const char* text);

// Files written under a temporary name: the commit, and the removal.
//
// Moves `from` over `to`, replacing a file there whatever its attributes
// (the commit of a file written under a temporary name); a failed move leaves
// `to` as it was.
bool PlatformReplaceFile(const char* from, const char* to);
// Removes a file.
bool PlatformRemoveFile(const char* path);

// Errors: the last error code of the calling thread and the system's text for
// a code (empty when it has none), always terminated within capacity.
uint32_t PlatformLastError();
void PlatformErrorText(uint32_t code, char* text, uint32_t capacity);
// Puts back an error code taken earlier, for a report made after other
// calls (a failed create, then a test for what is there).
void PlatformSetLastError(uint32_t code);

// The process's standard output, for content the user asked to have there;
// the caller never closes it.
FileHandle PlatformStandardOutput();

// snprintf as C99 has it, on every system: the text cut to fit `size` bytes
// and always ended, the length it would have had returned (negative for a
// format the library rejects). On Windows it is the system's C library
// (msvcrt) that formats, so the programs carry no formatter of their own:
// formats keep to what both know (%s %c %d %u %lu %llu %X, widths and
// precisions).
#ifdef _WIN32
#define PLATFORM_FORMAT_CHECK __attribute__((format(ms_printf, 3, 4)))
#else
#define PLATFORM_FORMAT_CHECK __attribute__((format(printf, 3, 4)))
#endif
int PlatformFormat(char* out, size_t size, const char* format, ...) PLATFORM_FORMAT_CHECK;

// Full path of the running executable; false when it cannot be had or does
// not fit in capacity (terminator included).
bool PlatformModulePath(char* path, uint32_t capacity);

// Text in the system's code page (ANSI on Windows, UTF-8 on POSIX) to UTF-16
// and back. Both take a length (units or bytes; no terminator is needed or
// written) and return the number of units or bytes produced, or -1 when the
// text cannot be converted or does not fit in capacity. The conversion to
// the code page is exact: a character it lacks fails the whole text, never
// becomes a default character ('?') or a look-alike ("best fit").
int PlatformWideToSystem(const uint16_t* wide, int units, char* out, int capacity);
int PlatformSystemToWide(const char* text, int bytes, uint16_t* out, int capacity);

// Memory for a secret the user interface hands to the core (the entered
// password): LocalAlloc (LMEM_FIXED) on Windows, malloc elsewhere. Null when
// none can be had. The caller zeroes it before freeing it.
void* PlatformAllocateSecret(uint32_t bytes);
void PlatformFreeSecret(void* memory);

// Threads, for decoding on every core. Only the worker pool uses them; its
// workers never call the platform's file operations or the user interface.
// The in-memory backend reports one processor unless a test asks for more.
struct PlatformThread;     // opaque; lives from PlatformStartThread to PlatformJoinThread
struct PlatformLock;       // a mutual-exclusion lock
struct PlatformCondition;  // a condition variable, used with one lock
using ThreadRoutine = void (*)(void* argument);
// Null when no thread can be started.
PlatformThread* PlatformStartThread(ThreadRoutine routine, void* argument);
// Waits for the routine to return and releases the thread.
void PlatformJoinThread(PlatformThread* thread);
// Null when none can be had.
PlatformLock* PlatformCreateLock();
void PlatformDestroyLock(PlatformLock* lock);
void PlatformAcquire(PlatformLock* lock);
void PlatformRelease(PlatformLock* lock);
PlatformCondition* PlatformCreateCondition();
void PlatformDestroyCondition(PlatformCondition* condition);
// Releases the lock while waiting, holds it again on return; may wake
// without a signal, so callers wait in a loop on their own state.
void PlatformWait(PlatformCondition* condition, PlatformLock* lock);
void PlatformWakeAll(PlatformCondition* condition);
// The processors the process may use (at least 1).
uint32_t PlatformProcessorCount();

// Ends the process through the run-time exit routine: exit-time handlers
// (the silent closes of the process-wide files) run.
[[noreturn]] void PlatformExit(int code);

// Where a file came from: the record a system keeps of a file's origin, as
// browsers write it on what they download, read and written as its bytes.
// On Windows it is the file's Zone.Identifier stream ("the Mark of the Web",
// "[ZoneTransfer]\r\nZoneId=3\r\n..."), which SmartScreen and Office read,
// opened as `<path>:Zone.Identifier`; POSIX keeps none.
enum class OriginRead { None, Found, Failed };
// The origin record of the file at `path` into `record` (at most capacity
// bytes; a longer record is cut there), its length into *size. None when
// the file has no record: none was written, the file or its directory does
// not exist, its file system keeps no streams, or the system keeps no
// origins; Failed (the reason in PlatformLastError) when it has one that
// cannot be read.
OriginRead PlatformReadOrigin(const char* path, char* record, uint32_t capacity, uint32_t* size);
// Gives the file at `path` this origin record in place of any it had. True
// also where its file system or the system keeps none (nothing is written);
// false, with the reason in PlatformLastError, when it cannot be written.
// Windows refuses to write a read-only file's stream, and writing a stream
// may make the file's last-write time now: a file is marked before its
// times and attributes are set.
bool PlatformWriteOrigin(const char* path, const char* record, uint32_t size);
