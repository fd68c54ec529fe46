#include "extract/file_writer.h"

#include <cstdio>
#include <cstring>

#include "core/fatal_error.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";
constexpr uint32_t DecompressBufferSize = 16384;


FileTime ToFileTime(uint64_t ticks) { return FileTime{uint32_t(ticks), uint32_t(ticks >> 32)}; }

// Temporary names: ".extract-NNNNNNNN.tmp" beside the target, the first that
// does not exist yet.
constexpr char TemporaryPrefix[] = ".extract-";
constexpr char TemporarySuffix[] = ".tmp";
static_assert(sizeof TemporaryPrefix - 1 + 8 + sizeof TemporarySuffix - 1 == TemporaryNameLength,
              "the temporary name's length");
constexpr uint32_t TemporaryTries = 1000;

// Ends the run naming the file below the output root and what failed, with
// the system's reason: "Can't create "docs/report.txt": Permission denied.".
[[noreturn]] void FailOnFile(const FileWriter* writer, const char* operation) {
  FatalErrorOnPath(operation, writer->path + writer->rootLength);
}

void WriteContent(FileWriter* writer, const uint8_t* content, uint32_t size) {
  if (writer->check) {  // counted, written nowhere
    writer->bytesWritten += size;
    return;
  }
  uint32_t written = 0;
  if (!PlatformWrite(writer->file.Handle(), content, size, &written)) FailOnFile(writer, "write");
  if (written != size) FatalError("Disk full", false);
  writer->bytesWritten += size;
}

// A fault in the file's data. Checking, the file is named: the run is a test
// of every file, and the user wants to know which one failed.
[[noreturn]] void FailOnData(const FileWriter* writer, const char* message) {
  if (!writer->check) FatalError(message, false);
  char named[PathBufferSize + 100];
  std::snprintf(named, sizeof named, "\"%s\": %s", writer->path, message);
  FatalError(named, false);
}

// Creates the temporary file beside writer->path (the parser has made sure
// the name fits). The name is the writer's only once the file is: a failure
// never leaves it naming a file that is not ours.
void CreateTemporary(FileWriter* writer) {
  const char* separator = LastPathSeparator(writer->path);
  size_t directoryLength = separator != nullptr ? size_t(separator - writer->path) + 1 : 0;
  char name[PathBufferSize];
  for (uint32_t attempt = 0; attempt < TemporaryTries; ++attempt) {
    ++writer->temporaryCounter;
    int length = std::snprintf(name, sizeof name, "%.*s%s%08X%s", int(directoryLength), writer->path,
                               TemporaryPrefix, unsigned(writer->temporaryCounter), TemporarySuffix);
    if (length < 0 || uint32_t(length) >= PathBufferSize) FatalError("No room for a temporary name", false);
    if (FileExists(name)) continue;
    FileHandle handle = PlatformOpen(name, OpenMode::WriteCreateNew);
    if (handle == PlatformNoFile) {
      if (FileExists(name)) continue;  // made by someone else meanwhile: the next name
      FailOnFile(writer, "create");
    }
    writer->file.Adopt(handle);
    std::memcpy(writer->temporaryPath, name, size_t(length) + 1);
    return;
  }
  FatalError("Can't find a free temporary name", false);
}

// Times, close, attributes, then the move into place: the end of every
// written file.
void Complete(FileWriter* writer) {
  if (!writer->skip && !writer->check) {
    FileTime creation = ToFileTime(writer->record.creation);
    FileTime lastAccess = ToFileTime(writer->record.lastAccess);
    FileTime lastWrite = ToFileTime(writer->record.lastWrite);
    writer->file.SetTimes(&creation, &lastAccess, &lastWrite);
    writer->file.Close();
    if (!PlatformSetAttributes(writer->temporaryPath, writer->record.attributes)) {
      FailOnFile(writer, "set the attributes of");
    }
    if (!PlatformReplaceFile(writer->temporaryPath, writer->path)) FailOnFile(writer, "replace");
    writer->temporaryPath[0] = '\0';
  }
  writer->firstData = true;
}

// Feeds one run of a compressed file's content to libbz2 and writes what
// comes out, through one buffer; the stream is released at its end. The library
// is called again while it fills the whole buffer, since it may hold more
// output without further input, and never after the end. Bytes after the end
// of the stream are ignored wherever the runs are cut, as bzip2 itself
// ignores trailing garbage; the caller is told, to warn.
void DecompressRun(FileWriter* writer, const uint8_t* content, uint32_t size) {
  static uint8_t decompressBuffer[DecompressBufferSize];
  if (writer->bzip2 == nullptr) {  // the stream ended in an earlier run
    writer->trailingBytes += size;
    return;
  }
  Bzip2Result result;
  uint32_t produced;
  do {
    result = Bzip2Decompress(writer->bzip2, &content, &size, decompressBuffer, DecompressBufferSize, &produced);
    if (result == Bzip2Result::Failed) FailOnData(writer, "bzDecompress error.");
    if (produced > 0) WriteContent(writer, decompressBuffer, produced);
  } while (result == Bzip2Result::Ok && produced == DecompressBufferSize);

  if (result == Bzip2Result::StreamEnd) {
    Bzip2End(writer->bzip2);
    writer->bzip2 = nullptr;
    writer->trailingBytes += size;
  }
}

}  // namespace

void FileWriterAbandon(FileWriter* writer) {
  writer->file.CloseSilently();
  if (writer->temporaryPath[0] != '\0') {
    // A read-only temporary file (the attributes come before the move) is
    // removable on POSIX; on Windows the bit is cleared first.
    PlatformSetAttributes(writer->temporaryPath, 0);
    PlatformRemoveFile(writer->temporaryPath);
  }
  writer->temporaryPath[0] = '\0';
}

void FileWriterReset(FileWriter* writer) {
  FileWriterAbandon(writer);
  writer->temporaryCounter = 0;
  Bzip2End(writer->bzip2);
  writer->bzip2 = nullptr;
  writer->path[0] = '\0';
  writer->rootLength = 0;
  writer->record = EntryRecord();
  writer->skip = false;
  writer->check = false;
  writer->firstData = true;
  writer->compressed = false;
  writer->remaining = 0;
  writer->trailingBytes = 0;
  writer->bytesWritten = 0;
}

void FileWriterOpen(FileWriter* writer, const char* path, uint32_t rootLength, const EntryRecord& record,
                    FileAction action) {
  std::strcpy(writer->path, path);
  writer->rootLength = rootLength;
  writer->record = record;
  writer->skip = action == FileAction::Skip;
  writer->check = action == FileAction::Check;
  writer->firstData = true;
  writer->remaining = 0;
  writer->trailingBytes = 0;
  if (action == FileAction::Write) CreateTemporary(writer);
}

bool FileWriterSetSize(FileWriter* writer, uint64_t dataSize) {
  writer->remaining = dataSize;
  if (dataSize != 0) return false;
  Complete(writer);  // an empty file: no data, not even the compression flag
  return true;
}

uint32_t FileWriterConsume(FileWriter* writer, const uint8_t* data, uint32_t count, bool* complete) {
  uint32_t n = writer->remaining < count ? uint32_t(writer->remaining) : count;
  writer->remaining -= n;
  *complete = false;

  if (writer->skip) {
    *complete = writer->remaining == 0;
    return n;
  }

  const uint8_t* content = data;
  uint32_t size = n;
  if (writer->firstData) {
    writer->compressed = data[0] != FileDataStored;
    writer->firstData = false;
    ++content;
    --size;
    if (writer->compressed) {
      writer->bzip2 = Bzip2Start();
      if (writer->bzip2 == nullptr) FatalError("bzDecompressInit error.", false);
    }
  }

  if (!writer->compressed) {
    if (size > 0) WriteContent(writer, content, size);
  } else {
    DecompressRun(writer, content, size);
    // The data ended before the stream did.
    if (writer->remaining == 0 && writer->bzip2 != nullptr) FailOnData(writer, CorruptedData);
  }
  if (writer->remaining == 0) {
    Complete(writer);
    *complete = true;
  }
  return n;
}
