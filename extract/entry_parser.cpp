#include "extract/entry_parser.h"

#include <cstdio>
#include <cstring>

#include "run/checked_file.h"
#include "run/fatal_error.h"
#include "extract/member_patterns.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/overwrite_prompt.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";

// Names a refused entry, "Can't extract "a/b/name": reason.", to the user
// and in the list of refusals; the caller skips the entry.
void RefuseName(EntryParser* parser, const char* name, const char* reason) {
  FileWriterSettle(&parser->writer);  // the files before it are told first
  char line[PathBufferSize * 2 + 100];
  std::snprintf(line, sizeof line, "Can't extract \"%s%s\": %s.", parser->relativePath, name, reason);
  UiWarning(line);
  ++parser->entriesRefused;
  ++parser->entriesSkipped;
  size_t used = std::strlen(parser->refusals);
  size_t length = std::strlen(line);
  if (used + length + 2 <= sizeof parser->refusals) {
    std::memcpy(parser->refusals + used, line, length);
    parser->refusals[used + length] = '\n';
    parser->refusals[used + length + 1] = '\0';
  }
}

// A name as messages show it, in the system code page: a character the code
// page lacks shows as '?' (only here: such a name is never written).
void DisplayName(const uint16_t* wide, uint32_t units, char* out, uint32_t capacity) {
  uint32_t used = 0;
  for (uint32_t i = 0; i < units;) {
    // A surrogate pair converts as one character.
    uint32_t take = i + 1 < units && wide[i] >= 0xD800 && wide[i] < 0xDC00 && wide[i + 1] >= 0xDC00 &&
                            wide[i + 1] < 0xE000
                        ? 2
                        : 1;
    char character[8];
    int length = PlatformWideToSystem(wide + i, int(take), character, int(sizeof character));
    if (length <= 0) {
      character[0] = '?';
      length = 1;
    }
    if (used + uint32_t(length) >= capacity) break;
    for (int k = 0; k < length; ++k) out[used++] = character[k];
    i += take;
  }
  out[used] = '\0';
}

// The record's name in the system code page, checked to be a plain child
// name, into `name` (ConvertedNameBufferSize bytes). The rules are checked
// on the UTF-16 name, then the conversion must be exact and its result must
// hold no separator character. False, the name refused, when it cannot be
// used.
bool ConvertName(EntryParser* parser, const EntryRecord& record, uint32_t fixedSize, char* name) {
  name[0] = '\0';
  if (record.nameLength > MaxNameLength) {
    char reason[80];
    std::snprintf(reason, sizeof reason, "the name is longer than %u characters", unsigned(MaxNameLength));
    RefuseName(parser, "...", reason);
    return false;
  }
  uint16_t wide[MaxNameLength];
  for (uint32_t i = 0; i < record.nameLength; ++i) wide[i] = LoadLe16(parser->record + fixedSize + 2 * i);
  const char* refusal = NameRefusal(wide, record.nameLength, WindowsNameRules);
  int length = 0;
  if (refusal == nullptr) {
    length = PlatformWideToSystem(wide, int(record.nameLength), name, int(ConvertedNameBufferSize - 1));
    if (length < 0) refusal = "the name cannot be written in the system's character set";
  }
  if (refusal == nullptr) {
    name[length] = '\0';
    refusal = ConvertedNameRefusal(name, WindowsNameRules);
  }
  char reason[80];
  if (refusal == nullptr && uint32_t(length) > MaxNameLength) {
    std::snprintf(reason, sizeof reason, "the name is longer than %u bytes", unsigned(MaxNameLength));
    refusal = reason;
  }
  if (refusal != nullptr) {
    DisplayName(wide, record.nameLength, name, ConvertedNameBufferSize);
    RefuseName(parser, name, refusal);
    name[0] = '\0';
    return false;
  }
  return true;
}

// root + relativePath + name into path; false, the name refused, when it
// does not fit.
bool JoinOutputPath(EntryParser* parser, const char* name, char* path) {
  int length = std::snprintf(path, PathBufferSize, "%s%s%s", parser->outputRoot, parser->relativePath, name);
  if (length < 0 || uint32_t(length) >= PathBufferSize) {
    char reason[80];
    std::snprintf(reason, sizeof reason, "the path is longer than %u bytes", unsigned(PathBufferSize - 1));
    RefuseName(parser, name, reason);
    return false;
  }
  return true;
}

void LeaveDirectory(EntryParser* parser);

// Enters a refused directory: everything up to its EndDir is skipped.
void SkipDirectory(EntryParser* parser) {
  ++parser->skipDepth;
  parser->state = ParserState::Tag;
}

// The current directory's path below the output root, '/' separating the
// components, with `name` after it when given: what patterns match and what
// the interface shows.
void SelectionPath(const EntryParser* parser, const char* name, char* path) {
  // It fits: the callers have joined the longer output path already.
  int joined = std::snprintf(path, PathBufferSize, "%s%s", parser->relativePath, name);
  if (joined < 0 || uint32_t(joined) >= PathBufferSize) path[0] = '\0';
  // By character: in a two-byte code page a '\' byte may be half of one.
  for (char* c = path; *c != '\0'; c = const_cast<char*>(PlatformNextChar(c))) {
    if (*c == PlatformPathSeparator) *c = '/';
  }
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '/') path[length - 1] = '\0';
}

// Whether the entry at `path` (SelectionPath) is selected; every pattern that
// selects it is marked.
bool Selected(EntryParser* parser, const char* path) {
  if (parser->options.patternCount == 0) return true;
  bool selected = false;
  for (uint32_t i = 0; i < parser->options.patternCount; ++i) {
    if (PatternSelects(parser->options.patterns[i], path)) {
      selected = true;
      if (parser->options.patternMatched != nullptr) parser->options.patternMatched[i] = true;
    }
  }
  return selected;
}

// Makes the directory at `path` (the output root and the first `level` + 1
// components of relativePath) unless it exists. False, the directory refused,
// when a link stands in its place.
bool MakeDirectory(EntryParser* parser, uint32_t level, const char* path) {
  // What is on disk at this path, and a directory made there, is seen after
  // the files before it.
  FileWriterSettle(&parser->writer);
  if (FileExists(path)) {
    if (PlatformIsLink(path)) {
      // Named as the component it is, relative to the output root.
      const char* relative = path + std::strlen(parser->outputRoot);
      char saved = parser->relativePath[0];
      parser->relativePath[0] = '\0';
      RefuseName(parser, relative, "a symbolic link stands in the way");
      parser->relativePath[0] = saved;
      return false;
    }
    uint32_t attributes = 0;
    if (!PlatformGetAttributes(path, &attributes) || (attributes & AttributeDirectory) == 0) {
      char format[100];
      LoadAppString(IDS_DIRECTORY_IS_FILE, format, sizeof format);
      char message[PathBufferSize + 100];
      std::snprintf(message, sizeof message, format, path);
      FatalError(message, false);
    }
    return true;
  }
  const char* shownPath = path + std::strlen(parser->outputRoot);
  if (!PlatformCreateDirectory(path)) FatalErrorOnPath("create", shownPath);
  if (!PlatformSetAttributes(path, parser->directoryAttributes[level])) {
    FatalErrorOnPath("set the attributes of", shownPath);
  }
  ++parser->directoriesCreated;
  return true;
}

// Makes the components of relativePath not made yet. False when one of them
// is refused (named once; what lies below it is skipped quietly after that);
// the caller skips its entry.
bool MakePendingDirectories(EntryParser* parser) {
  if (parser->blockedDepth != 0) {  // under a directory refused already: skipped quietly
    ++parser->entriesSkipped;
    return false;
  }
  while (parser->createdDepth < parser->depth) {
    uint32_t level = parser->createdDepth;
    // The root and the components up to this one, without the separator
    // after it: it fits, as the directory's whole path was checked.
    char path[PathBufferSize];
    size_t rootLength = std::strlen(parser->outputRoot);
    size_t relativeLength = parser->componentEnd[level] - 1;
    std::memcpy(path, parser->outputRoot, rootLength);
    std::memcpy(path + rootLength, parser->relativePath, relativeLength);
    path[rootLength + relativeLength] = '\0';
    if (!MakeDirectory(parser, level, path)) {
      parser->blockedDepth = level + 1;
      return false;
    }
    ++parser->createdDepth;
  }
  return true;
}

void CompleteDirectoryRecord(EntryParser* parser) {
  if (parser->skipDepth > 0) {
    ++parser->entriesSkipped;
    return SkipDirectory(parser);
  }
  EntryRecord record;
  DecodeRecord(parser->record, false, &record);
  char name[ConvertedNameBufferSize];
  char directoryPath[PathBufferSize];
  // relativePath gets the name and a separator: the joined path with a
  // separator after it must fit too.
  if (!ConvertName(parser, record, DirectoryRecordFixedSize, name) || !JoinOutputPath(parser, name, directoryPath)) {
    return SkipDirectory(parser);
  }
  if (std::strlen(directoryPath) + 1 >= PathBufferSize || parser->depth >= MaxDirectoryDepth) {
    char reason[80];
    std::snprintf(reason, sizeof reason, "the path is longer than %u bytes", unsigned(PathBufferSize - 2));
    RefuseName(parser, name, reason);
    return SkipDirectory(parser);
  }

  char shown[PathBufferSize];
  SelectionPath(parser, name, shown);
  bool selected = Selected(parser, shown);

  // The directory becomes current, made now or when a selected entry needs it.
  std::strcat(parser->relativePath, name);
  size_t length = std::strlen(parser->relativePath);
  parser->relativePath[length] = PlatformPathSeparator;
  parser->relativePath[length + 1] = '\0';
  parser->componentEnd[parser->depth] = uint32_t(length + 1);
  parser->directoryAttributes[parser->depth] = record.attributes;
  ++parser->depth;
  parser->state = ParserState::Tag;

  if (parser->options.mode == ParserMode::List) {
    if (selected) UiEntryListed(shown, true, 0, 0, record.attributes);
    parser->createdDepth = parser->depth;  // nothing is made
  } else if (parser->options.mode == ParserMode::Test) {
    parser->createdDepth = parser->depth;
  } else if (selected && !MakePendingDirectories(parser)) {
    LeaveDirectory(parser);
    return SkipDirectory(parser);
  }
}

// A file whose data is consumed unread: skipped, refused, not selected, or
// inside a refused directory.
void SkipFile(EntryParser* parser, const EntryRecord& record) {
  FileWriterOpen(&parser->writer, "", 0, "", false, record, FileAction::Skip);
  parser->listCurrent = false;
  parser->dataSize = 0;
  parser->state = ParserState::FileSize;
}

// Replace or keep an existing file: the user's answer, or the one that holds
// for all.
bool ReplaceExisting(EntryParser* parser, const char* name, const char* shown) {
  if (parser->applyToAll) return parser->replaceDecision;
  FileWriterSettle(&parser->writer);  // the files before it are told first
  switch (AskOverwrite(name, shown)) {
    case OverwriteDecision::Replace: parser->replaceDecision = true; break;
    case OverwriteDecision::ReplaceAll: parser->replaceDecision = true; parser->applyToAll = true; break;
    case OverwriteDecision::Skip: parser->replaceDecision = false; break;
    case OverwriteDecision::SkipAll: parser->replaceDecision = false; parser->applyToAll = true; break;
    case OverwriteDecision::Cancel: EndRun(ExitFailure);
    case OverwriteDecision::NotShown:
      EndOnUiFailure();  // a question that could not be shown ends the run
      parser->replaceDecision = false;
      break;
  }
  return parser->replaceDecision;
}

void CompleteFileRecord(EntryParser* parser) {
  EntryRecord record;
  DecodeRecord(parser->record, true, &record);
  if (parser->skipDepth > 0) {
    ++parser->entriesSkipped;
    return SkipFile(parser, record);
  }
  char name[ConvertedNameBufferSize];
  char path[PathBufferSize];
  if (!ConvertName(parser, record, FileRecordFixedSize, name) || !JoinOutputPath(parser, name, path)) {
    return SkipFile(parser, record);
  }
  SelectionPath(parser, name, parser->currentPath);
  if (!Selected(parser, parser->currentPath)) return SkipFile(parser, record);

  switch (parser->options.mode) {
    case ParserMode::List:
      SkipFile(parser, record);
      parser->listedRecord = record;
      parser->listCurrent = true;  // listed once its data size is known
      return;
    case ParserMode::Test:
      if (CurrentProgressWindow != nullptr) CurrentProgressWindow->SetStatusFile(name);
      FileWriterOpen(&parser->writer, parser->currentPath, 0, parser->currentPath, true, record, FileAction::Check);
      break;
    case ParserMode::Extract: {
      // The file is written under a temporary name beside its place first.
      size_t directoryLength = std::strlen(path) - std::strlen(name);
      if (directoryLength + TemporaryNameLength >= PathBufferSize) {
        char reason[80];
        std::snprintf(reason, sizeof reason, "the path leaves no room for a temporary name beside it");
        RefuseName(parser, name, reason);
        return SkipFile(parser, record);
      }
      if (!MakePendingDirectories(parser)) return SkipFile(parser, record);
      if (CurrentProgressWindow != nullptr) CurrentProgressWindow->SetStatusFile(name);
      // A file still in flight may be about to take this name.
      if (FileWriterMayTake(&parser->writer, path)) FileWriterSettle(&parser->writer);
      bool exists = FileExists(path);
      if (exists && PlatformIsLink(path)) {
        RefuseName(parser, name, "a symbolic link stands in the way");
        return SkipFile(parser, record);
      }
      uint32_t attributes = 0;
      if (exists && PlatformGetAttributes(path, &attributes) && (attributes & AttributeDirectory) != 0) {
        RefuseName(parser, name, "a directory stands in the way");
        return SkipFile(parser, record);
      }
      bool skip = exists && !ReplaceExisting(parser, name, parser->currentPath);
      FileWriterOpen(&parser->writer, path, uint32_t(std::strlen(parser->outputRoot)), parser->currentPath, !skip,
                     record, skip ? FileAction::Skip : FileAction::Write);
      if (!skip) ++parser->filesDecrypted;
      break;
    }
  }
  parser->dataSize = 0;
  parser->state = ParserState::FileSize;
}

// The end of a file's data: a listed file is told. A written or tested file
// is told by the writer when it is committed.
void FileDone(EntryParser* parser) {
  if (!parser->listCurrent) return;
  parser->listCurrent = false;
  const EntryRecord& record = parser->listedRecord;
  UiEntryListed(parser->currentPath, false, parser->dataSize, record.lastWrite, record.attributes);
}

void LeaveDirectory(EntryParser* parser) {
  size_t length = std::strlen(parser->relativePath);
  if (length == 0) FatalError(CorruptedData, false);
  --parser->depth;
  if (parser->createdDepth > parser->depth) parser->createdDepth = parser->depth;
  if (parser->blockedDepth > parser->depth) parser->blockedDepth = 0;
  // Drop the separator the parser put after the last component, then the
  // component, keeping the separator before it. The search walks characters:
  // a byte '\' inside a name may be half of a two-byte character.
  parser->relativePath[length - 1] = '\0';
  const char* separator = LastPathSeparator(parser->relativePath);
  parser->relativePath[separator != nullptr ? size_t(separator - parser->relativePath) + 1 : 0] = '\0';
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
      if (parser->skipDepth > 0) {
        --parser->skipDepth;
      } else {
        LeaveDirectory(parser);
      }
      break;
    default:
      FatalError(CorruptedData, false);
  }
}

// The fixed part, then the name; a name longer than the buffer is kept only
// as far as it fits (it is refused for its length anyway).
void CollectRecord(EntryParser* parser, uint8_t byte, bool isFile) {
  const uint32_t fixedSize = RecordFixedSize(isFile);
  if (parser->position < sizeof parser->record) parser->record[parser->position] = byte;
  ++parser->position;
  if (parser->position == fixedSize) {
    parser->recordSize = fixedSize + 2 * uint32_t(LoadLe16(parser->record + fixedSize - 2));
  }
  if (parser->position < fixedSize || parser->position < parser->recordSize) return;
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
  if (complete) FileDone(parser);
  parser->state = complete ? ParserState::Tag : ParserState::FileData;
}

}  // namespace

void ResetEntryParser(EntryParser* parser, const char* outputDirectory, const ParserOptions& options) {
  FileWriterReset(&parser->writer);
  parser->state = ParserState::Tag;
  parser->position = 0;
  parser->tag = 0;
  parser->dataSize = 0;
  size_t length = std::strlen(outputDirectory);
  bool separated = length == 0 || LastPathSeparator(outputDirectory) == outputDirectory + length - 1;
  if (length + (separated ? 0 : 1) >= PathBufferSize) FatalError("Output directory path too long", false);
  std::memcpy(parser->outputRoot, outputDirectory, length);
  if (!separated) parser->outputRoot[length++] = PlatformPathSeparator;
  parser->outputRoot[length] = '\0';
  parser->relativePath[0] = '\0';
  parser->currentPath[0] = '\0';
  parser->listCurrent = false;
  parser->options = options;
  parser->depth = 0;
  parser->createdDepth = 0;
  parser->blockedDepth = 0;
  parser->replaceDecision = false;
  parser->applyToAll = false;
  parser->recordSize = 0;
  parser->skipDepth = 0;
  parser->directoriesCreated = 0;
  parser->filesDecrypted = 0;
  parser->entriesRefused = 0;
  parser->entriesSkipped = 0;
  parser->refusals[0] = '\0';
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
          FileDone(parser);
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
  FileWriterSettle(&parser->writer);
  if (parser->state == ParserState::FileData) FileWriterStreamEnded(&parser->writer);
  if (parser->state != ParserState::Tag) FatalError(CorruptedData, false);
}
