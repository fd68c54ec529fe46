#include "extract/output_file.h"

#include <cstring>

#include "extract/origin.h"
#include "extract/output_names.h"
#include "run/fatal_error.h"
#include "ui/ui.h"

namespace {

// Ends the run naming the file below the output root and what failed, with
// the system's reason: "Can't create "docs/report.txt": Permission denied.".
[[noreturn]] void FailOn(const OutputFile* output, const char* operation) {
  FatalErrorOnPath(operation, output->path + output->rootLength);
}

// Temporary names, the first that does not exist yet: ".extract-NNNNNNNN.tmp",
// or where that does not fit, ".xN" (N in hexadecimal, as short as it goes).
constexpr uint32_t TemporaryTries = 1000;

// The temporary name of the given form and number in the directory
// path[0, directoryLength) into name; false when it does not fit.
bool TemporaryName(const char* path, size_t directoryLength, bool longForm, uint32_t number, char* name) {
  int length = longForm ? PlatformFormat(name, PathBufferSize, "%.*s.extract-%08X.tmp", int(directoryLength), path,
                                        unsigned(number))
                        : PlatformFormat(name, PathBufferSize, "%.*s.x%X", int(directoryLength), path, unsigned(number));
  return length > 0 && uint32_t(length) < PathBufferSize;
}

// Creates a temporary file of the given form in the directory
// path[0, directoryLength): true when one was made; false when the name
// does not fit there.
bool CreateIn(OutputFile* output, const char* path, size_t directoryLength, bool longForm) {
  char name[PathBufferSize];
  for (uint32_t attempt = 0; attempt < TemporaryTries; ++attempt) {
    ++output->temporaryCounter;
    if (!TemporaryName(path, directoryLength, longForm, output->temporaryCounter, name)) return false;
    if (FileExists(name)) continue;
    FileHandle handle = PlatformOpen(name, OpenMode::WriteCreateNew);
    if (handle == PlatformNoFile) {
      uint32_t code = PlatformLastError();
      if (FileExists(name)) continue;  // made by someone else meanwhile: the next name
      if (directoryLength == output->rootLength) {
        char root[PathBufferSize];
        PlatformFormat(root, sizeof root, "%.*s", int(directoryLength), path);
        UiCannotWriteOutputRoot(root, code);
      }
      PlatformSetLastError(code);
      FailOn(output, "create");
    }
    // The name is the file's only once the file is: a failure never leaves
    // it naming a file that is not ours.
    output->file.Adopt(handle);
    PlatformFormat(output->temporaryPath, sizeof output->temporaryPath, "%s", name);
    return true;
  }
  FatalError("Can't find a free temporary name", false);
}

FileTime ToFileTime(uint64_t ticks) { return FileTime{uint32_t(ticks), uint32_t(ticks >> 32)}; }

void WriteOut(OutputFile* output, const uint8_t* content, uint32_t size) {
  uint32_t written = 0;
  if (output->stream != PlatformNoFile) {
    if (!PlatformWrite(output->stream, content, size, &written) || written != size) {
      FatalErrorOnPath("write to standard output the content of", output->path + output->rootLength);
    }
    return;
  }
  if (!PlatformWrite(output->file.Handle(), content, size, &written)) FailOn(output, "write");
  if (written != size) FatalErrorOnPathWithReason("write", output->path + output->rootLength, MessageDiskFull);
}

void Start(OutputFile* output, const char* path, uint32_t rootLength, bool check) {
  PlatformFormat(output->path, sizeof output->path, "%s", path);
  output->rootLength = rootLength;
  output->check = check;
  output->stream = PlatformNoFile;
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
  // The file's own directory, then each one above it down to the root.
  const char* separator = LastPathSeparator(path);
  size_t directoryLength = separator != nullptr ? size_t(separator - path) + 1 : 0;
  for (;;) {
    if (CreateIn(output, path, directoryLength, true) || CreateIn(output, path, directoryLength, false)) return;
    if (directoryLength <= rootLength) break;
    // The directory above: up to the separator before this one's.
    char directory[PathBufferSize];
    std::memcpy(directory, path, directoryLength - 1);
    directory[directoryLength - 1] = '\0';
    separator = LastPathSeparator(directory);
    directoryLength = separator != nullptr ? size_t(separator - directory) + 1 : 0;
    if (directoryLength < rootLength) directoryLength = rootLength;
  }
  FatalError("No room for a temporary name", false);
}

void OutputFileCheck(OutputFile* output, const char* path) { Start(output, path, 0, true); }

void OutputFileToStream(OutputFile* output, const char* path, FileHandle stream) {
  Start(output, path, 0, false);
  output->stream = stream;
}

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
  if (output->stream != PlatformNoFile) return;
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
  if (!output->check && output->stream == PlatformNoFile) FatalError(message, false);
  char named[PathBufferSize + 100];
  PlatformFormat(named, sizeof named, "\"%s\": %s", output->path, message);
  FatalError(named, false);
}
