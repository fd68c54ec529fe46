#include "extract/file_writer.h"

#include <cstring>

#include "core/fatal_error.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";
constexpr uint32_t DecompressBufferSize = 16384;

void WriteContent(FileWriter* writer, const uint8_t* content, uint32_t size) {
  writer->file.Write(content, size);
  writer->bytesWritten += size;
}

FileTime ToFileTime(uint64_t ticks) { return FileTime{uint32_t(ticks), uint32_t(ticks >> 32)}; }

// Times, close, attributes: the end of every written file.
void Complete(FileWriter* writer) {
  if (!writer->skip) {
    FileTime creation = ToFileTime(writer->record.creation);
    FileTime lastAccess = ToFileTime(writer->record.lastAccess);
    FileTime lastWrite = ToFileTime(writer->record.lastWrite);
    writer->file.SetTimes(&creation, &lastAccess, &lastWrite);
    writer->file.Close();
    if (!PlatformSetAttributes(writer->path, writer->record.attributes)) {
      FatalError("Can't set file attributes", true);
    }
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
    if (result == Bzip2Result::Failed) FatalError("bzDecompress error.", false);
    if (produced > 0) WriteContent(writer, decompressBuffer, produced);
  } while (result == Bzip2Result::Ok && produced == DecompressBufferSize);

  if (result == Bzip2Result::StreamEnd) {
    Bzip2End(writer->bzip2);
    writer->bzip2 = nullptr;
    writer->trailingBytes += size;
  }
}

}  // namespace

void FileWriterReset(FileWriter* writer) {
  writer->file.CloseSilently();
  Bzip2End(writer->bzip2);
  writer->bzip2 = nullptr;
  writer->path[0] = '\0';
  writer->record = EntryRecord();
  writer->skip = false;
  writer->firstData = true;
  writer->compressed = false;
  writer->remaining = 0;
  writer->trailingBytes = 0;
  writer->bytesWritten = 0;
}

void FileWriterOpen(FileWriter* writer, const char* path, const EntryRecord& record, bool exists, bool skip) {
  std::strcpy(writer->path, path);
  writer->record = record;
  writer->skip = skip;
  writer->firstData = true;
  writer->remaining = 0;
  writer->trailingBytes = 0;
  if (!skip) writer->file.Open(path, exists ? OpenMode::WriteTruncateExisting : OpenMode::WriteCreateNew);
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
    if (writer->remaining == 0 && writer->bzip2 != nullptr) FatalError(CorruptedData, false);
  }
  if (writer->remaining == 0) {
    Complete(writer);
    *complete = true;
  }
  return n;
}
