#include "extract/output_file.h"

#include <cstdio>
#include <cstring>

#include "extract/origin.h"
#include "extract/output_names.h"
#include "run/fatal_error.h"

namespace {

// Temporary names: ".extract-NNNNNNNN.tmp" beside the target, the first that
// does not exist yet.
constexpr char TemporaryPrefix[] = ".extract-";
constexpr char TemporarySuffix[] = ".tmp";
static_assert(sizeof TemporaryPrefix - 1 + 8 + sizeof TemporarySuffix - 1 == TemporaryNameLength,
              "the temporary name's length");
constexpr uint32_t TemporaryTries = 1000;

FileTime ToFileTime(uint64_t ticks) { return FileTime{uint32_t(ticks), uint32_t(ticks >> 32)}; }

// Ends the run naming the file below the output root and what failed, with
// the system's reason: "Can't create "docs/report.txt": Permission denied.".
[[noreturn]] void FailOn(const OutputFile* output, const char* operation) {
  FatalErrorOnPath(operation, output->path + output->rootLength);
}

void WriteOut(OutputFile* output, const uint8_t* content, uint32_t size) {
  uint32_t written = 0;
  if (!PlatformWrite(output->file.Handle(), content, size, &written)) FailOn(output, "write");
  if (written != size) FatalError(MessageDiskFull, false);
}

void Start(OutputFile* output, const char* path, uint32_t rootLength, bool check) {
  std::snprintf(output->path, sizeof output->path, "%s", path);
  output->rootLength = rootLength;
  output->check = check;
  output->open = true;
  output->written = 0;
  output->staged = 0;
}

}  // namespace

void ResetOutputFile(OutputFile* output) {
  OutputFileAbandon(output);
  output->temporaryCounter = 0;
}

void OutputFileCreate(OutputFile* output, const char* path, uint32_t rootLength) {
  Start(output, path, rootLength, false);
  const char* separator = LastPathSeparator(path);
  size_t directoryLength = separator != nullptr ? size_t(separator - path) + 1 : 0;
  char name[PathBufferSize];
  for (uint32_t attempt = 0; attempt < TemporaryTries; ++attempt) {
    ++output->temporaryCounter;
    int length = std::snprintf(name, sizeof name, "%.*s%s%08X%s", int(directoryLength), path, TemporaryPrefix,
                               unsigned(output->temporaryCounter), TemporarySuffix);
    if (length < 0 || uint32_t(length) >= PathBufferSize) FatalError("No room for a temporary name", false);
    if (FileExists(name)) continue;
    FileHandle handle = PlatformOpen(name, OpenMode::WriteCreateNew);
    if (handle == PlatformNoFile) {
      if (FileExists(name)) continue;  // made by someone else meanwhile: the next name
      FailOn(output, "create");
    }
    // The name is the file's only once the file is: a failure never leaves
    // it naming a file that is not ours.
    output->file.Adopt(handle);
    std::memcpy(output->temporaryPath, name, size_t(length) + 1);
    return;
  }
  FatalError("Can't find a free temporary name", false);
}

void OutputFileCheck(OutputFile* output, const char* path) { Start(output, path, 0, true); }

void OutputFileWrite(OutputFile* output, const uint8_t* content, uint32_t size) {
  output->written += size;
  if (output->check) return;
  while (size > 0) {
    // Whole buffers go out from where they are; only the rest is staged.
    if (output->staged == 0 && size >= OutputBufferSize) {
      WriteOut(output, content, OutputBufferSize);
      content += OutputBufferSize;
      size -= OutputBufferSize;
      continue;
    }
    uint32_t room = OutputBufferSize - output->staged;
    uint32_t n = size < room ? size : room;
    std::memcpy(output->buffer + output->staged, content, n);
    output->staged += n;
    content += n;
    size -= n;
    if (output->staged == OutputBufferSize) {
      WriteOut(output, output->buffer, OutputBufferSize);
      output->staged = 0;
    }
  }
}

void OutputFileCommit(OutputFile* output, const EntryRecord& record) {
  output->open = false;
  if (output->check) return;
  if (output->staged > 0) WriteOut(output, output->buffer, output->staged);
  output->staged = 0;
  // The package's origin goes first: Windows refuses to write the record of
  // a read-only file, and writing it may make the last-write time now.
  if (!MarkWithPackageOrigin(output->temporaryPath)) FailOn(output, "mark the origin of");
  FileTime creation = ToFileTime(record.creation);
  FileTime lastAccess = ToFileTime(record.lastAccess);
  FileTime lastWrite = ToFileTime(record.lastWrite);
  output->file.SetTimes(&creation, &lastAccess, &lastWrite);
  output->file.Close();
  if (!PlatformSetAttributes(output->temporaryPath, record.attributes)) FailOn(output, "set the attributes of");
  if (!PlatformReplaceFile(output->temporaryPath, output->path)) FailOn(output, "replace");
  output->temporaryPath[0] = '\0';
}

void OutputFileAbandon(OutputFile* output) {
  output->file.CloseSilently();
  if (output->temporaryPath[0] != '\0') {
    // A read-only temporary file (the attributes come before the move) is
    // removable on POSIX; on Windows the bit is cleared first.
    PlatformSetAttributes(output->temporaryPath, 0);
    PlatformRemoveFile(output->temporaryPath);
  }
  output->temporaryPath[0] = '\0';
  output->open = false;
  output->staged = 0;
}

void OutputFileFail(const OutputFile* output, const char* message) {
  if (!output->check) FatalError(message, false);
  char named[PathBufferSize + 100];
  std::snprintf(named, sizeof named, "\"%s\": %s", output->path, message);
  FatalError(named, false);
}
