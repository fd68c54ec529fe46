// The in-memory backend of platform.h, for the fuzz and differential-test
// builds: no input touches the disk and every run is deterministic.
//
// It behaves as the POSIX backend does ('/' separator, UTF-8 code page, a
// file's read-only attribute = no write permission, errno codes with the
// texts glibc's strerror gives), with these differences:
// - paths are absolute or relative to "/"; "//" and a trailing '/' are
//   normalised; "." and ".." are ordinary names that never exist, and an
//   entry cannot be created under either name;
// - a link entry is a dangling symbolic link: going through it fails as
//   following a dangling link does (ENOENT) and is recorded as an escape;
// - the clock stands still at MemoryFsNow: new files get it as all three
//   times, a write sets it as the last-write time; all three times are kept;
// - the executable is MemoryFsModulePath;
// - a file may carry an origin record, as a Windows file carries its
//   Zone.Identifier stream: it moves with the file, a read-only file's
//   cannot be written (EACCES), writing one counts against the write limit
//   and makes the file's last-write time now;
// - one thread for the file system; threads for the worker pool are real,
//   and PlatformProcessorCount is 1 (every file decoded on the calling
//   thread, runs deterministic) unless MemoryFsSetProcessorCount says more.
//
// The functions below build the file system for a run and inspect it after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr const char* MemoryFsModulePath = "/pkg/extractor";
// 2000-01-01 00:00:00 UTC as a FILETIME.
constexpr uint64_t MemoryFsNow = 0x01BF53EB256D4000;

// An empty file system with "/" only: closes every handle, lifts the write
// limit, forgets the escapes.
void MemoryFsReset();
// What PlatformProcessorCount reports from now on (0 counts as 1); not
// changed by MemoryFsReset.
void MemoryFsSetProcessorCount(uint32_t count);
// Set-up of a run: makes the entry (replacing whatever is at the path) and any
// missing parent directories. Not recorded as operations; a path with a "."
// or ".." component is ignored. Only AttributeReadOnly of `attributes` is kept.
void MemoryFsAddFile(const char* path, const uint8_t* data, size_t size, uint32_t attributes);
void MemoryFsAddDirectory(const char* path);
// A symbolic link entry; its target is irrelevant, as it is never followed.
void MemoryFsAddLink(const char* path);
// Bytes that later writes may still put; beyond them a write fails as on a
// full disk (ENOSPC). Every byte written counts, also one written over another.
void MemoryFsSetWriteLimit(uint64_t bytes);
// Set-up: the origin record of the file at `path`, as a download gets its
// mark; nothing when no file is there. Not recorded as an operation.
void MemoryFsSetOrigin(const char* path, const std::string& record);
// The origin record of the file at `path`; false when no file is there or it
// has none. record may be null.
bool MemoryFsOrigin(const char* path, std::string* record);
// The content and attributes (as PlatformGetAttributes gives them) of the file
// at `path`; false when no file is there. Either output may be null.
bool MemoryFsRead(const char* path, std::vector<uint8_t>* data, uint32_t* attributes);
// Every entry, sorted by path, one line each, that two runs can compare:
//   "d PATH ATTRS", "l PATH", "f PATH ATTRS SIZE CREATION,ACCESS,WRITE HASH"
// with attributes in hex, times as 16 hex digits, the content's 64-bit FNV-1a
// hash in hex (a file with an origin record adds " origin SIZE HASH"), and path bytes outside '!'..'~' (and '\') written as \xHH.
std::string MemoryFsDump();
// What the run wrote to standard output.
std::string MemoryFsStandardOutput();
// True when some operation tried to create, open for writing, move, remove or
// set attributes or times on a path that is not `root` or below it (both
// normalised lexically, ".." taking away a name), or went through a link entry.
// Failed attempts count: they name where the caller meant to write.
bool MemoryFsEscaped(const char* root);
