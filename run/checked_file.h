// CheckedFile: the owner of one file handle whose every operation either
// succeeds or ends the process through FatalError with a fixed message, so
// callers never test results. Destruction is the silent close.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class CheckedFile {
 public:
  CheckedFile() = default;
  ~CheckedFile();  // closes a valid handle, ignoring the result
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  void Open(const char* path, OpenMode mode);
  void Close();  // nothing on a closed object
  void CloseSilently();  // closes ignoring the result; for a broken-off file
  // Without `got` a short read is "Attempt to read after end of file"; with
  // it the count read is stored and a short read is accepted.
  void Read(void* buffer, uint32_t count, uint32_t* got = nullptr);
  // A short write is "Disk full", with or without `written`.
  void Write(const void* buffer, uint32_t count, uint32_t* written = nullptr);
  int64_t Seek(int64_t distance, SeekFrom from);
  int64_t Size();
  // A null time is left unchanged.
  void SetTimes(const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite);
  bool AtEnd();
  bool IsOpen() const { return handle_ != PlatformNoFile; }
  // Takes over a handle opened elsewhere (on a closed object).
  void Adopt(FileHandle handle) { handle_ = handle; }
  FileHandle Handle() const { return handle_; }

 private:
  FileHandle handle_ = PlatformNoFile;
};

// True when a search for the path finds a file or a directory.
bool FileExists(const char* path);
