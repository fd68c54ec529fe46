#include "run/checked_file.h"

#include "run/fatal_error.h"
#include "run/messages.h"

CheckedFile::~CheckedFile() { CloseSilently(); }

void CheckedFile::CloseSilently() {
  if (handle_ != PlatformNoFile) PlatformClose(handle_);
  handle_ = PlatformNoFile;
}

void CheckedFile::Open(const char* path, OpenMode mode) {
  if (path == nullptr) FatalError("Invalid argument", false);
  if (handle_ != PlatformNoFile) FatalError("File already open", false);
  FileHandle opened = PlatformOpen(path, mode);
  if (opened == PlatformNoFile) FatalError(nullptr, true);
  handle_ = opened;
}

void CheckedFile::Close() {
  if (handle_ == PlatformNoFile) return;
  // The handle is gone whatever the close says: never closed twice.
  FileHandle handle = handle_;
  handle_ = PlatformNoFile;
  if (!PlatformClose(handle)) FatalError(nullptr, true);
}

void CheckedFile::Read(void* buffer, uint32_t count, uint32_t* got) {
  if (handle_ == PlatformNoFile) FatalError("Invalid handle", false);
  if (buffer == nullptr) FatalError("Invalid argument", false);
  uint32_t moved = 0;
  if (count != 0 && !PlatformRead(handle_, buffer, count, &moved)) FatalError(nullptr, true);
  if (got != nullptr) {
    *got = moved;
  } else if (moved != count) {
    FatalError(MessageReadPastEnd, false);
  }
}

void CheckedFile::Write(const void* buffer, uint32_t count, uint32_t* written) {
  if (handle_ == PlatformNoFile) FatalError("Invalid handle", false);
  if (buffer == nullptr) FatalError("Invalid argument", false);
  uint32_t moved = 0;
  if (count != 0 && !PlatformWrite(handle_, buffer, count, &moved)) FatalError(nullptr, true);
  if (written != nullptr) *written = moved;
  if (moved != count) FatalError(MessageDiskFull, false);
}

int64_t CheckedFile::Seek(int64_t distance, SeekFrom from) {
  if (handle_ == PlatformNoFile) FatalError("Invalid handle", false);
  int64_t position = 0;
  if (!PlatformSeek(handle_, distance, from, &position)) FatalError(nullptr, true);
  return position;
}

int64_t CheckedFile::Size() {
  if (handle_ == PlatformNoFile) FatalError("Invalid handle", false);
  int64_t size = 0;
  if (!PlatformSize(handle_, &size)) FatalError(nullptr, true);
  return size;
}

void CheckedFile::SetTimes(const FileTime* creation, const FileTime* lastAccess,
                           const FileTime* lastWrite) {
  if (handle_ == PlatformNoFile) FatalError("Invalid handle", false);
  if (!PlatformSetTimes(handle_, creation, lastAccess, lastWrite)) FatalError(nullptr, true);
}

bool CheckedFile::AtEnd() {
  int64_t position = Seek(0, SeekFrom::Current);
  return position >= Size();
}

bool FileExists(const char* path) {
  switch (PlatformFind(path)) {
    case FindResult::Found:
      return true;
    case FindResult::CloseFailed:
      FatalError(nullptr, true);
    case FindResult::NotFound:
      break;
  }
  return false;
}
