#include "extract/entry_parser.h"

#include <cstdio>
#include <cstring>

#include "core/checked_file.h"
#include "core/fatal_error.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/overwrite_prompt.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";

// Ends the run naming what was refused: "Can't extract "a\b\name": reason."
[[noreturn]] void RefuseName(const EntryParser* parser, const char* name, const char* reason) {
  char message[PathBufferSize * 2 + 100];
  std::snprintf(message, sizeof message, "Can't extract \"%s%s\": %s.", parser->relativePath, name, reason);
  FatalError(message, false);
}

// The record's name in the system code page, checked to be a plain child
// name, into `name` (PathBufferSize bytes).
void ConvertName(const EntryParser* parser, const EntryRecord& record, uint32_t fixedSize, char* name) {
  uint16_t wide[MaxNameLength];
  for (uint32_t i = 0; i < record.nameLength; ++i) wide[i] = LoadLe16(parser->record + fixedSize + 2 * i);
  int length = PlatformWideToSystem(wide, int(record.nameLength), name, int(MaxNameLength));
  if (length < 0) {
    name[0] = '\0';
    RefuseName(parser, "...", "a name cannot be converted to the system's character set or is too long");
  }
  name[length] = '\0';
  const char* refusal = NameRefusal(name, uint32_t(length), WindowsNameRules);
  if (refusal != nullptr) RefuseName(parser, name, refusal);
}

// root + relativePath + name into path, refused when it does not fit.
void JoinOutputPath(const EntryParser* parser, const char* name, char* path) {
  int length = std::snprintf(path, PathBufferSize, "%s%s%s", parser->outputRoot, parser->relativePath, name);
  if (length < 0 || uint32_t(length) >= PathBufferSize) {
    RefuseName(parser, name, "the path is longer than 259 bytes");
  }
}

void CompleteDirectoryRecord(EntryParser* parser) {
  EntryRecord record;
  DecodeRecord(parser->record, false, &record);
  char name[PathBufferSize];
  ConvertName(parser, record, DirectoryRecordFixedSize, name);
  char directoryPath[PathBufferSize];
  JoinOutputPath(parser, name, directoryPath);
  // relativePath gets the name and a separator.
  size_t relativeLength = std::strlen(parser->relativePath) + std::strlen(name);
  if (relativeLength + 1 >= PathBufferSize) RefuseName(parser, name, "the path is longer than 259 bytes");

  if (FileExists(directoryPath)) {
    if (PlatformIsLink(directoryPath)) RefuseName(parser, name, "a symbolic link stands in the way");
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
    if (!PlatformSetAttributes(directoryPath, record.attributes)) {
      FatalError("Can't set directory attributes", true);
    }
    ++parser->directoriesCreated;
  }
  std::strcat(parser->relativePath, name);
  size_t length = std::strlen(parser->relativePath);
  parser->relativePath[length] = PlatformPathSeparator;
  parser->relativePath[length + 1] = '\0';
  parser->state = ParserState::Tag;
}

void CompleteFileRecord(EntryParser* parser) {
  EntryRecord record;
  DecodeRecord(parser->record, true, &record);
  char name[PathBufferSize];
  ConvertName(parser, record, FileRecordFixedSize, name);
  char path[PathBufferSize];
  JoinOutputPath(parser, name, path);
  if (CurrentProgressWindow != nullptr) CurrentProgressWindow->SetStatusFile(name);

  bool exists = FileExists(path);
  if (exists && PlatformIsLink(path)) RefuseName(parser, name, "a symbolic link stands in the way");
  if (exists && !parser->applyToAll) {
    switch (AskOverwrite(name)) {
      case OverwriteDecision::Replace: parser->replaceDecision = true; break;
      case OverwriteDecision::ReplaceAll: parser->replaceDecision = true; parser->applyToAll = true; break;
      case OverwriteDecision::Skip: parser->replaceDecision = false; break;
      case OverwriteDecision::SkipAll: parser->replaceDecision = false; parser->applyToAll = true; break;
      case OverwriteDecision::Cancel: EndRun(ExitFailure);
      case OverwriteDecision::NotShown: parser->replaceDecision = false; break;
    }
  }
  bool skip = exists && !parser->replaceDecision;
  FileWriterOpen(&parser->writer, path, record, skip);
  if (!skip) ++parser->filesDecrypted;
  parser->dataSize = 0;
  parser->state = ParserState::FileSize;
}

void WarnTrailingBytes(const EntryParser* parser) {
  const char* path = parser->writer.path + std::strlen(parser->outputRoot);
  char text[PathBufferSize + 100];
  std::snprintf(text, sizeof text, "\"%s\": %llu bytes after the end of its compressed data were ignored.", path,
                static_cast<unsigned long long>(parser->writer.trailingBytes));
  UiWarning(text);
}

void LeaveDirectory(EntryParser* parser) {
  size_t length = std::strlen(parser->relativePath);
  if (length == 0) FatalError(CorruptedData, false);
  // Drop the last component, keeping the separator before it.
  length -= 1;
  while (length > 0 && parser->relativePath[length - 1] != PlatformPathSeparator) --length;
  parser->relativePath[length] = '\0';
}

void CollectTag(EntryParser* parser, uint8_t byte) {
  parser->tag |= uint32_t(byte) << (8 * parser->position);
  if (++parser->position < EntryTagSize) return;
  parser->position = 0;
  uint32_t tag = parser->tag;
  parser->tag = 0;
  switch (tag) {
    case EntryTagFile:
      parser->state = ParserState::FileRecord;
      break;
    case EntryTagDir:
      parser->state = ParserState::DirRecord;
      break;
    case EntryTagEndDir:
      LeaveDirectory(parser);
      break;
    default:
      FatalError(CorruptedData, false);
  }
}

void CollectRecord(EntryParser* parser, uint8_t byte, bool isFile) {
  const uint32_t fixedSize = RecordFixedSize(isFile);
  parser->record[parser->position++] = byte;
  if (parser->position < fixedSize) return;
  uint32_t nameLength = LoadLe16(parser->record + fixedSize - 2);
  if (parser->position == fixedSize && nameLength > MaxNameLength) {
    RefuseName(parser, "...", "a name in the data is longer than 259 characters");
  }
  if (parser->position < fixedSize + 2 * nameLength) return;
  parser->position = 0;
  if (isFile) {
    CompleteFileRecord(parser);
  } else {
    CompleteDirectoryRecord(parser);
  }
}

void CollectFileSize(EntryParser* parser, uint8_t byte) {
  parser->dataSize |= uint64_t(byte) << (8 * parser->position);
  if (++parser->position < FileDataSizeSize) return;
  parser->position = 0;
  bool complete = FileWriterSetSize(&parser->writer, parser->dataSize);
  parser->state = complete ? ParserState::Tag : ParserState::FileData;
}

}  // namespace

void ResetEntryParser(EntryParser* parser, const char* outputDirectory) {
  FileWriterReset(&parser->writer);
  parser->state = ParserState::Tag;
  parser->position = 0;
  parser->tag = 0;
  parser->dataSize = 0;
  size_t length = std::strlen(outputDirectory);
  bool separated = length == 0 || outputDirectory[length - 1] == PlatformPathSeparator;
  if (length + (separated ? 0 : 1) >= PathBufferSize) FatalError("Output directory path too long", false);
  std::memcpy(parser->outputRoot, outputDirectory, length);
  if (!separated) parser->outputRoot[length++] = PlatformPathSeparator;
  parser->outputRoot[length] = '\0';
  parser->relativePath[0] = '\0';
  parser->replaceDecision = false;
  parser->applyToAll = false;
  parser->directoriesCreated = 0;
  parser->filesDecrypted = 0;
}

void ParseEntrySpan(EntryParser* parser, const uint8_t* data, uint32_t count) {
  while (count > 0) {
    uint32_t consumed = 1;
    switch (parser->state) {
      case ParserState::Tag:
        CollectTag(parser, *data);
        break;
      case ParserState::DirRecord:
        CollectRecord(parser, *data, false);
        break;
      case ParserState::FileRecord:
        CollectRecord(parser, *data, true);
        break;
      case ParserState::FileSize:
        CollectFileSize(parser, *data);
        break;
      case ParserState::FileData: {
        bool complete = false;
        consumed = FileWriterConsume(&parser->writer, data, count, &complete);
        if (complete) {
          if (parser->writer.trailingBytes > 0) WarnTrailingBytes(parser);
          parser->state = ParserState::Tag;
        }
        break;
      }
    }
    data += consumed;
    count -= consumed;
  }
}

void FinishEntryStream(EntryParser* parser) {
  if (parser->state != ParserState::Tag) FatalError(CorruptedData, false);
}
