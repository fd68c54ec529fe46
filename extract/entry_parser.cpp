#include "extract/entry_parser.h"

#include <cstdio>
#include <cstring>

#include "core/checked_file.h"
#include "core/fatal_error.h"
#include "core/package.h"
#include "extract/file_data.h"
#include "extract/output_names.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/overwrite_prompt.h"
#include "ui/progress_window.h"

EntryStreamParser Parser;
ExtractionCounters Counters;

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";

#ifdef _WIN32
constexpr bool WindowsNameRules = true;
#else
constexpr bool WindowsNameRules = false;
#endif

// Longest name that fits a path buffer with its terminator.
constexpr uint32_t MaxNameLength = PathBufferSize - 1;

// Ends the run naming what was refused: "Can't extract "a\b\name": reason."
[[noreturn]] void RefuseName(const char* name, const char* reason) {
  char message[PathBufferSize * 2 + 100];
  std::snprintf(message, sizeof message, "Can't extract \"%s%s\": %s.", Parser.relativePath, name, reason);
  FatalError(message, false);
}

// The record's name in the system code page, checked to be a plain child
// name, into `name` (PathBufferSize bytes).
void ConvertName(uint32_t nameOffset, char* name) {
  uint32_t units = LoadLe16(Parser.record + nameOffset - 2);
  uint16_t wide[MaxNameLength];
  for (uint32_t i = 0; i < units; ++i) wide[i] = LoadLe16(Parser.record + nameOffset + 2 * i);
  int length = PlatformWideToSystem(wide, int(units), name, int(MaxNameLength));
  if (length < 0) {
    name[0] = '\0';
    RefuseName("...", "a name cannot be converted to the system's character set or is too long");
  }
  name[length] = '\0';
  const char* refusal = NameRefusal(name, uint32_t(length), WindowsNameRules);
  if (refusal != nullptr) RefuseName(name, refusal);
}

// root + relativePath + name into path, refused when it does not fit.
void JoinOutputPath(const char* name, char* path) {
  int length = std::snprintf(path, PathBufferSize, "%s%s%s", Parser.outputRoot, Parser.relativePath, name);
  if (length < 0 || uint32_t(length) >= PathBufferSize) {
    RefuseName(name, "the path is longer than 259 bytes");
  }
}

void CompleteDirectoryRecord() {
  char name[PathBufferSize];
  ConvertName(DirectoryRecordFixedSize, name);
  char directoryPath[PathBufferSize];
  JoinOutputPath(name, directoryPath);
  // relativePath gets the name and a separator.
  size_t relativeLength = std::strlen(Parser.relativePath) + std::strlen(name);
  if (relativeLength + 1 >= PathBufferSize) RefuseName(name, "the path is longer than 259 bytes");

  if (FileExists(directoryPath)) {
    if (PlatformIsLink(directoryPath)) RefuseName(name, "a symbolic link stands in the way");
    uint32_t attributes = 0;
    if (!PlatformGetAttributes(directoryPath, &attributes) || (attributes & AttributeDirectory) == 0) {
      char format[100];
      LoadAppString(IDS_DIRECTORY_IS_FILE, format, sizeof format);
      char message[PathBufferSize + 100];
      std::snprintf(message, sizeof message, format, directoryPath);
      FatalError(message, false);
    }
  } else {
    if (!PlatformCreateDirectory(directoryPath)) FatalError("Can't create directory", true);
    if (!PlatformSetAttributes(directoryPath, LoadLe32(Parser.record))) {
      FatalError("Can't set directory attributes", true);
    }
    ++Counters.directoriesCreated;
  }
  std::strcat(Parser.relativePath, name);
  size_t length = std::strlen(Parser.relativePath);
  Parser.relativePath[length] = PlatformPathSeparator;
  Parser.relativePath[length + 1] = '\0';
  Parser.state = StateTag;
}

void CompleteFileRecord() {
  char name[PathBufferSize];
  ConvertName(FileRecordFixedSize, name);
  JoinOutputPath(name, Parser.outputPath);
  if (CurrentProgressWindow != nullptr) CurrentProgressWindow->SetStatusFile(name);

  bool exists = FileExists(Parser.outputPath);
  if (exists && PlatformIsLink(Parser.outputPath)) RefuseName(name, "a symbolic link stands in the way");
  if (exists && !Parser.applyToAll) {
    Parser.replaceDecision = false;
    AskOverwrite(name, &Parser.replaceDecision, &Parser.applyToAll);
  }
  Parser.skipCurrent = exists && !Parser.replaceDecision;
  if (!Parser.skipCurrent) {
    OutputFile.Open(Parser.outputPath, exists ? OpenMode::WriteTruncateExisting : OpenMode::WriteCreateNew);
    ++Counters.filesDecrypted;
  }
  Parser.remaining = 0;
  Parser.state = StateFileSize;
}

void LeaveDirectory() {
  size_t length = std::strlen(Parser.relativePath);
  if (length == 0) FatalError(CorruptedData, false);
  // Drop the last component, keeping the separator before it.
  length -= 1;
  while (length > 0 && Parser.relativePath[length - 1] != PlatformPathSeparator) --length;
  Parser.relativePath[length] = '\0';
}

void CollectTag(uint8_t byte) {
  Parser.tag |= uint32_t(byte) << (8 * Parser.position);
  if (++Parser.position < 4) return;
  Parser.position = 0;
  uint32_t tag = Parser.tag;
  Parser.tag = 0;
  switch (tag) {
    case EntryTagFile:
      Parser.state = StateFileRecord;
      break;
    case EntryTagDir:
      Parser.state = StateDirRecord;
      break;
    case EntryTagEndDir:
      LeaveDirectory();
      break;
    default:
      FatalError(CorruptedData, false);
  }
}

void CollectRecord(uint8_t byte, uint32_t fixedSize) {
  Parser.record[Parser.position++] = byte;
  if (Parser.position < fixedSize) return;
  uint32_t nameLength = LoadLe16(Parser.record + fixedSize - 2);
  if (Parser.position == fixedSize && nameLength > MaxNameLength) {
    RefuseName("...", "a name in the data is longer than 259 characters");
  }
  if (Parser.position < fixedSize + 2 * nameLength) return;
  Parser.position = 0;
  if (fixedSize == FileRecordFixedSize) {
    CompleteFileRecord();
  } else {
    CompleteDirectoryRecord();
  }
}

void CollectFileSize(uint8_t byte) {
  Parser.remaining |= uint64_t(byte) << (8 * Parser.position);
  if (++Parser.position < 8) return;
  Parser.position = 0;
  if (Parser.remaining == 0) {
    FinishFile();  // an empty file: no data, not even the compression flag
  } else {
    Parser.state = StateFileData;
  }
}

}  // namespace

void ResetEntryParser(const char* ownPath) {
  Parser.state = StateTag;
  Parser.position = 0;
  Parser.tag = 0;
  Parser.outputRoot[0] = '\0';
  const char* separator = std::strrchr(ownPath, PlatformPathSeparator);
  if (separator != nullptr) {
    size_t length = size_t(separator - ownPath) + 1;
    if (length >= PathBufferSize) length = 0;  // cannot happen: ownPath fits the same size
    std::memcpy(Parser.outputRoot, ownPath, length);
    Parser.outputRoot[length] = '\0';
  }
  Parser.relativePath[0] = '\0';
  Parser.outputPath[0] = '\0';
  Parser.skipCurrent = false;
  Parser.replaceDecision = false;
  Parser.applyToAll = false;
  Parser.firstData = true;
}

void ParseEntrySpan(const uint8_t* data, uint32_t count) {
  while (count > 0) {
    uint32_t consumed = 1;
    switch (Parser.state) {
      case StateTag:
        CollectTag(*data);
        break;
      case StateDirRecord:
        CollectRecord(*data, DirectoryRecordFixedSize);
        break;
      case StateFileRecord:
        CollectRecord(*data, FileRecordFixedSize);
        break;
      case StateFileSize:
        CollectFileSize(*data);
        break;
      case StateFileData:
        consumed = ConsumeFileData(data, count);
        break;
    }
    data += consumed;
    count -= consumed;
  }
}

void FinishEntryStream() {
  if (Parser.state != StateTag) FatalError(CorruptedData, false);
}

void FinishFile() {
  if (!Parser.skipCurrent) {
    const uint8_t* record = Parser.record;
    FileTime creation = {LoadLe32(record + 4), LoadLe32(record + 8)};
    FileTime lastAccess = {LoadLe32(record + 12), LoadLe32(record + 16)};
    FileTime lastWrite = {LoadLe32(record + 20), LoadLe32(record + 24)};
    OutputFile.SetTimes(&creation, &lastAccess, &lastWrite);
    OutputFile.Close();
    if (!PlatformSetAttributes(Parser.outputPath, LoadLe32(record))) {
      FatalError("Can't set file attributes", true);
    }
    Parser.firstData = true;
  }
  Parser.state = StateTag;
}
