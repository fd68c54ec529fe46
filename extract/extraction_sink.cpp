#include "extract/extraction_sink.h"

#include <cstring>

#include "extract/member_patterns.h"
#include "extract/output_names.h"
#include "extract/work_pool.h"
#include "run/checked_file.h"
#include "run/fatal_error.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

namespace {

// --- The queue -------------------------------------------------------------------

SinkEntry* Oldest(ExtractionSink* sink) { return &sink->queue[sink->oldest]; }
SinkEntry* Newest(ExtractionSink* sink) {
  return &sink->queue[(sink->oldest + sink->count - 1) % SinkQueueSize];
}

bool Aborted(const ExtractionSink* sink) {
  return sink->options.abortFlag != nullptr && sink->options.abortFlag->load() != 0;
}

void Advance(ExtractionSink* sink, bool wait);

// Makes room for one more entry: the oldest ones take their turns (every
// entry in the queue has all its data by now).
SinkEntry* AddEntry(ExtractionSink* sink, EntryKind kind) {
  while (sink->count == SinkQueueSize) {
    if (Aborted(sink)) FatalError(MessageAborted, false);
    Advance(sink, true);
  }
  ++sink->count;
  SinkEntry* entry = Newest(sink);
  entry->kind = kind;
  entry->depth = sink->depth;
  entry->quiet = sink->quietDepth > 0;
  entry->refused = false;
  entry->selected = true;
  entry->unread = false;
  entry->path[0] = '\0';
  entry->rootLength = 0;
  entry->nameOffset = 0;
  entry->reason[0] = '\0';
  entry->record = EntryRecord();
  entry->dataSize = 0;
  entry->dataEnded = kind == EntryKind::Directory;
  entry->flagSeen = false;
  entry->compressed = false;
  entry->turnTaken = false;
  entry->skipped = false;
  entry->salvaged = sink->resynchronized;
  entry->awaitsNext = false;
  entry->suspect = false;
  entry->damaged = false;
  return entry;
}

// --- Names, as their records come ----------------------------------------------------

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

// The entry is refused: it names itself by the current directory and `name`
// below the output root, told at its turn.
void Refuse(ExtractionSink* sink, SinkEntry* entry, const char* name, const char* reason) {
  entry->refused = true;
  entry->unread = true;
  // Cut to fit: it only names the entry in a message.
  if (PlatformFormat(entry->path, sizeof entry->path, "%s%s", sink->relativePath, name) < 0) entry->path[0] = '\0';
  entry->rootLength = 0;
  PlatformFormat(entry->reason, sizeof entry->reason, "%s", reason);
}

// The record's name in the system code page, checked to be a plain child
// name, into `name` (ConvertedNameBufferSize bytes). The rules are checked
// on the UTF-16 name, then the conversion must be exact and its result must
// hold no separator character. False, the entry refused, when it cannot be
// used.
bool ConvertName(ExtractionSink* sink, SinkEntry* entry, const EntryEvent& event, char* name) {
  name[0] = '\0';
  char reason[80];
  if (event.record.nameLength > MaxNameLength) {
    PlatformFormat(reason, sizeof reason, "the name is longer than %u characters", unsigned(MaxNameLength));
    Refuse(sink, entry, "...", reason);
    return false;
  }
  const char* refusal = NameRefusal(event.name, event.record.nameLength, WindowsNameRules);
  int length = 0;
  if (refusal == nullptr) {
    length = PlatformWideToSystem(event.name, int(event.record.nameLength), name, int(ConvertedNameBufferSize - 1));
    if (length < 0) refusal = "the name cannot be written in the system's character set";
  }
  if (refusal == nullptr) {
    name[length] = '\0';
    refusal = ConvertedNameRefusal(name, WindowsNameRules);
  }
  if (refusal == nullptr && uint32_t(length) > MaxNameLength) {
    PlatformFormat(reason, sizeof reason, "the name is longer than %u bytes", unsigned(MaxNameLength));
    refusal = reason;
  }
  if (refusal != nullptr) {
    DisplayName(event.name, event.record.nameLength, name, ConvertedNameBufferSize);
    Refuse(sink, entry, name, refusal);
    name[0] = '\0';
    return false;
  }
  return true;
}

// The entry's path: the output root, the current directory and `name`, with
// `extra` bytes to spare. False, the entry refused, when it does not fit.
bool JoinPath(ExtractionSink* sink, SinkEntry* entry, const char* name, uint32_t extra) {
  int length = PlatformFormat(entry->path, sizeof entry->path, "%s%s%s", sink->outputRoot, sink->relativePath, name);
  if (length < 0 || uint32_t(length) + extra >= PathBufferSize) {
    char reason[80];
    PlatformFormat(reason, sizeof reason, "the path is longer than %u bytes", unsigned(PathBufferSize - 1 - extra));
    Refuse(sink, entry, name, reason);
    return false;
  }
  entry->rootLength = uint32_t(std::strlen(sink->outputRoot));
  entry->nameOffset = uint32_t(length) - uint32_t(std::strlen(name));
  return true;
}

// A path below the output root with '/' between the components: what
// patterns match and what the interface shows.
void ShownPath(const char* relative, char* shown) {
  PlatformFormat(shown, PathBufferSize, "%s", relative);
  // By character: in a two-byte code page a '\' byte may be half of one.
  for (char* c = shown; *c != '\0'; c = const_cast<char*>(PlatformNextChar(c))) {
    if (*c == PlatformPathSeparator) *c = '/';
  }
  size_t length = std::strlen(shown);
  if (length > 0 && shown[length - 1] == '/') shown[length - 1] = '\0';
}

// Whether the entry is selected; every pattern that selects it is marked.
bool Selected(ExtractionSink* sink, const SinkEntry* entry) {
  if (sink->options.patternCount == 0) return true;
  char shown[PathBufferSize];
  ShownPath(entry->path + entry->rootLength, shown);
  bool selected = false;
  for (uint32_t i = 0; i < sink->options.patternCount; ++i) {
    if (PatternSelects(sink->options.patterns[i], shown)) {
      selected = true;
      if (sink->options.patternMatched != nullptr) sink->options.patternMatched[i] = true;
    }
  }
  return selected;
}

void AddDirectory(ExtractionSink* sink, const EntryEvent& event) {
  SinkEntry* entry = AddEntry(sink, EntryKind::Directory);
  entry->record = event.record;
  if (sink->quietDepth > 0) {  // inside a refused directory: skipped with it
    ++sink->quietDepth;
    return;
  }
  char name[ConvertedNameBufferSize];
  // The directory becomes current: its path with a separator after it must
  // fit, and so must its level.
  if (!ConvertName(sink, entry, event, name) || !JoinPath(sink, entry, name, 1)) {
    sink->quietDepth = 1;
    return;
  }
  if (sink->depth >= MaxDirectoryDepth) {
    Refuse(sink, entry, name, "the directory is nested too deeply");
    sink->quietDepth = 1;
    return;
  }
  entry->selected = Selected(sink, entry);
  size_t length = std::strlen(sink->relativePath);
  PlatformFormat(sink->relativePath + length, sizeof sink->relativePath - length, "%s%c", name,
                PlatformPathSeparator);
  ++sink->depth;
}

void LeaveDirectory(ExtractionSink* sink) {
  if (sink->quietDepth > 0) {
    --sink->quietDepth;
    return;
  }
  // Drop the separator after the last component, then the component,
  // keeping the separator before it. The search walks characters: a byte
  // '\' inside a name may be half of a two-byte character.
  size_t length = std::strlen(sink->relativePath);
  sink->relativePath[length - 1] = '\0';
  const char* separator = LastPathSeparator(sink->relativePath);
  sink->relativePath[separator != nullptr ? size_t(separator - sink->relativePath) + 1 : 0] = '\0';
  --sink->depth;
}

void AddFile(ExtractionSink* sink, const EntryEvent& event) {
  SinkEntry* entry = AddEntry(sink, EntryKind::File);
  entry->record = event.record;
  entry->dataSize = event.dataSize;
  entry->dataEnded = event.dataSize == 0;
  sink->fileOpen = !entry->dataEnded;
  if (entry->quiet) {
    entry->unread = true;
    return;
  }
  char name[ConvertedNameBufferSize];
  if (!ConvertName(sink, entry, event, name) || !JoinPath(sink, entry, name, 0)) return;
  entry->selected = Selected(sink, entry);
  entry->unread = !entry->selected || (sink->options.mode == SinkMode::List && !sink->options.listSizes);
}

// --- Turns ---------------------------------------------------------------------------

// Names a refused entry to the user, "Can't extract "a/b/name": reason.".
void TellRefusal(ExtractionSink* sink, const char* what, const char* reason) {
  char line[PathBufferSize + 200];
  PlatformFormat(line, sizeof line, "Can't extract \"%s\": %s.", what, reason);
  ++sink->counters.entriesRefused;
  ++sink->counters.entriesSkipped;
  UiNotExtracted(line);
}

// An entry skipped quietly: inside a directory refused before it.
void SkipQuietly(ExtractionSink* sink) {
  ++sink->counters.entriesSkipped;
  UiNotExtracted(nullptr);
}

// Makes the directory at `path` (level `level` of the tree at the turn)
// unless it exists. False, the directory refused, when a link stands in its
// place.
bool MakeDirectory(ExtractionSink* sink, uint32_t level, const char* path) {
  const char* relative = path + std::strlen(sink->outputRoot);
  if (FileExists(path)) {
    if (PlatformIsLink(path)) {
      TellRefusal(sink, relative, "a symbolic link stands in the way");
      return false;
    }
    uint32_t attributes = 0;
    if (!PlatformGetAttributes(path, &attributes) || (attributes & AttributeDirectory) == 0) {
      TellRefusal(sink, relative, "a file stands in the way");
      return false;
    }
    return true;
  }
  if (!PlatformCreateDirectory(path)) {
    uint32_t code = PlatformLastError();
    if (level == 0) UiCannotWriteOutputRoot(sink->outputRoot, code);
    PlatformSetLastError(code);
    FatalErrorOnPath("create", relative);
  }
  if (!PlatformSetAttributes(path, sink->levels[level].attributes)) FatalErrorOnPath("set the attributes of", relative);
  ++sink->counters.directoriesCreated;
  return true;
}

// Makes the directories of the turn's tree not made yet. False when one of
// them is refused (named once; what lies below it is skipped quietly after
// that); the entry is then skipped.
bool MakePendingDirectories(ExtractionSink* sink, const char* entryPath) {
  if (sink->blockedDepth != 0) {  // under a directory refused already
    SkipQuietly(sink);
    return false;
  }
  while (sink->madeDepth < sink->turnDepth) {
    uint32_t level = sink->madeDepth;
    char path[PathBufferSize];
    uint32_t end = sink->levels[level].pathEnd;
    std::memcpy(path, entryPath, end);
    path[end] = '\0';
    if (!MakeDirectory(sink, level, path)) {
      sink->blockedDepth = level + 1;
      return false;
    }
    ++sink->madeDepth;
  }
  return true;
}

// Replace or keep an existing file: the user's answer, or the one that holds
// for all. The question shows what is on disk and what the package holds.
bool ReplaceExisting(ExtractionSink* sink, const SinkEntry* entry, const char* shown, bool existingIsDirectory) {
  if (sink->applyToAll) return sink->replaceDecision;
  OverwriteQuestion question = {};
  question.name = entry->path + entry->nameOffset;
  question.path = shown;
  FileTime existing = {};
  question.existingKnown = PlatformFileFacts(entry->path, &question.existingSize, &existing);
  question.existingLastWrite = uint64_t(existing.high) << 32 | existing.low;
  question.existingIsDirectory = existingIsDirectory;
  question.packedSize = entry->dataSize;
  question.lastWrite = entry->record.lastWrite;
  switch (UiOverwriteDialog(question)) {
    case OverwriteAnswer::Replace: sink->replaceDecision = true; break;
    case OverwriteAnswer::ReplaceAll: sink->replaceDecision = true; sink->applyToAll = true; break;
    case OverwriteAnswer::Skip: sink->replaceDecision = false; break;
    case OverwriteAnswer::SkipAll: sink->replaceDecision = false; sink->applyToAll = true; break;
    case OverwriteAnswer::Cancel:
      EndOnUiFailure();  // a Cancel that comes with a message
      EndRun(ExitFailure);
    case OverwriteAnswer::NotShown:
      EndOnUiFailure();  // a question that could not be shown ends the run
      sink->replaceDecision = false;
      break;
  }
  return sink->replaceDecision;
}

// Salvage: a file found again after damage never replaces one: where its
// name is taken, it gets the first free "NAME.N". False when none is free.
bool FreeName(SinkEntry* entry) {
  if (!FileExists(entry->path)) return true;
  size_t length = std::strlen(entry->path);
  for (uint32_t number = 1; number < 1000; ++number) {
    int written = PlatformFormat(entry->path + length, sizeof entry->path - length, ".%u", unsigned(number));
    if (written < 0 || length + size_t(written) >= sizeof entry->path) break;
    if (!FileExists(entry->path)) return true;
  }
  entry->path[length] = '\0';
  return false;
}

void SetStatus(const SinkEntry* entry) {
  if (CurrentProgressWindow != nullptr) CurrentProgressWindow->SetStatusFile(entry->path + entry->nameOffset);
}

void DirectoryTurn(ExtractionSink* sink, SinkEntry* entry) {
  if (entry->refused) return TellRefusal(sink, entry->path, entry->reason);
  sink->levels[entry->depth] = TurnLevel{uint32_t(std::strlen(entry->path)), entry->record.attributes};
  sink->turnDepth = entry->depth + 1;
  switch (sink->options.mode) {
    case SinkMode::List: {
      char shown[PathBufferSize];
      ShownPath(entry->path + entry->rootLength, shown);
      if (entry->selected) UiEntryListed(shown, true, 0, 0, 0, entry->record.attributes);
      sink->madeDepth = sink->turnDepth;  // nothing is made
      break;
    }
    case SinkMode::Test:
    case SinkMode::ToStdout:
      sink->madeDepth = sink->turnDepth;
      break;
    case SinkMode::Extract:
      if (entry->selected) MakePendingDirectories(sink, entry->path);
      break;
  }
}

// A file's turn: whether and where its data goes.
void FileTurn(ExtractionSink* sink, SinkEntry* entry) {
  entry->skipped = true;
  if (entry->refused) return TellRefusal(sink, entry->path, entry->reason);
  if (!entry->selected) return;
  char shown[PathBufferSize];
  ShownPath(entry->path + entry->rootLength, shown);
  switch (sink->options.mode) {
    case SinkMode::List:
      if (!sink->options.listSizes) {
        UiEntryListed(shown, false, entry->dataSize, NoSize, entry->record.lastWrite, entry->record.attributes);
        return;
      }
      SetStatus(entry);
      OutputFileCheck(&sink->output, shown);  // listed once its size is known
      break;
    case SinkMode::Test:
      SetStatus(entry);
      OutputFileCheck(&sink->output, shown);
      break;
    case SinkMode::ToStdout:
      SetStatus(entry);
      OutputFileToStream(&sink->output, shown, PlatformStandardOutput());
      ++sink->counters.filesDecrypted;
      break;
    case SinkMode::Extract: {
      if (!MakePendingDirectories(sink, entry->path)) return;
      SetStatus(entry);
      if (entry->salvaged && !FreeName(entry)) {
        return TellRefusal(sink, entry->path + entry->rootLength, "it exists already, and so do its numbered names");
      }
      const char* path = entry->path;
      bool exists = FileExists(path);
      if (exists && PlatformIsLink(path)) return TellRefusal(sink, path + entry->rootLength, "a symbolic link stands in the way");
      // A directory there counts as an existing file: the user is asked,
      // and may skip it; a file cannot replace it.
      uint32_t attributes = 0;
      bool directory = exists && PlatformGetAttributes(path, &attributes) && (attributes & AttributeDirectory) != 0;
      if (exists && !ReplaceExisting(sink, entry, shown, directory)) return;
      if (directory) return TellRefusal(sink, path + entry->rootLength, "a directory stands in the way");
      OutputFileCreate(&sink->output, path, entry->rootLength);
      ++sink->counters.filesDecrypted;
      break;
    }
  }
  entry->skipped = false;
}

// The entry's turn has come: what it does is decided and done, up to its
// content.
void TakeTurn(ExtractionSink* sink, SinkEntry* entry) {
  entry->turnTaken = true;
  // The tree at the turn is the entry's own directory.
  if (sink->turnDepth > entry->depth) sink->turnDepth = entry->depth;
  if (sink->madeDepth > sink->turnDepth) sink->madeDepth = sink->turnDepth;
  if (sink->blockedDepth > sink->turnDepth) sink->blockedDepth = 0;
  if (entry->quiet || sink->blockedDepth != 0) {
    SkipQuietly(sink);
    entry->skipped = true;
  } else if (entry->kind == EntryKind::Directory) {
    DirectoryTurn(sink, entry);
  } else {
    FileTurn(sink, entry);
  }
  if (entry->skipped && entry->compressed) Bzip2FileDiscard(&entry->decoder, &sink->jobs);
}

// Salvage: a file whose data is damaged is named and passed over: nothing
// of it is written under its name (its temporary file goes), and the rest of
// its data goes nowhere.
void PassOverDamaged(ExtractionSink* sink, SinkEntry* entry, const char* why) {
  char shown[PathBufferSize];
  ShownPath(entry->path + entry->rootLength, shown);
  char line[PathBufferSize + 200];
  PlatformFormat(line, sizeof line, "Can't recover \"%s\": %s.", shown, why);
  UiWarning(line);
  ++sink->counters.filesDamaged;
  if (entry->turnTaken && !entry->skipped) OutputFileAbandon(&sink->output);
  if (entry->compressed) Bzip2FileDiscard(&entry->decoder, &sink->jobs);
  entry->damaged = true;
  entry->skipped = true;
  entry->awaitsNext = false;
}

// A fault in the data of the file whose turn it is ends the run, or with
// salvage passes the file over: true then.
bool CheckFault(ExtractionSink* sink, SinkEntry* entry) {
  Bzip2Fault fault = entry->decoder.fault;
  if (fault == Bzip2Fault::None) return false;
  if (!sink->options.salvage || fault == Bzip2Fault::NoMemory) {
    OutputFileFail(&sink->output, Bzip2FaultMessage(fault));
  }
  PassOverDamaged(sink, entry, fault == Bzip2Fault::Cut ? "its data is cut short" : "its data is damaged");
  return true;
}

// Compressed files are decoded block by block, the damaged blocks stepped
// over, so that what was sound of a damaged one can be kept.
bool KeepsPartial(const ExtractionSink* sink) {
  return sink->options.salvage && sink->options.keepPartial && sink->options.mode == SinkMode::Extract;
}

// A damaged file decoded in part: what was sound is committed as
// "NAME.damaged" (never over an existing file), or, when nothing was, the
// file is passed over.
void KeepPartial(ExtractionSink* sink, SinkEntry* entry) {
  char shown[PathBufferSize];
  ShownPath(entry->path + entry->rootLength, shown);
  const char* why = "nothing of its data could be recovered";
  if (sink->output.written > 0) {
    static const char Suffix[] = ".damaged";
    size_t length = std::strlen(entry->path);
    bool fits = std::strlen(entry->path + entry->nameOffset) + sizeof Suffix - 1 + 4 <= MaxNameLength &&
                length + sizeof Suffix - 1 + 4 < sizeof entry->path;
    if (fits) std::memcpy(entry->path + length, Suffix, sizeof Suffix);
    why = "no name is free for what was recovered of it";
    if (fits && FreeName(entry)) {
      PlatformFormat(sink->output.path, sizeof sink->output.path, "%s", entry->path);
      OutputFileCommit(&sink->output, entry->record);
      sink->counters.bytesWritten += sink->output.written;
      ++sink->counters.filesDamaged;
      char kept[PathBufferSize];
      ShownPath(entry->path + entry->rootLength, kept);
      char line[2 * PathBufferSize + 200];
      PlatformFormat(line, sizeof line,
                    "\"%s\" is damaged: what could be recovered of it is in \"%s\", with zeros where its data was "
                    "damaged.",
                    shown, kept);
      UiWarning(line);
      entry->damaged = true;
      entry->skipped = true;
      return;
    }
    entry->path[length] = '\0';
  }
  PassOverDamaged(sink, entry, why);
}

// The end of a file at its turn, all its data come: the rest decoded and
// judged, then the commit, the warning about bytes after its compressed
// data, and the report.
void FinishFile(ExtractionSink* sink, SinkEntry* entry) {
  if (entry->compressed) {
    Bzip2FileEnd(&entry->decoder, &sink->jobs, &sink->output);
    if (CheckFault(sink, entry)) return;
    if (Bzip2FilePartial(&entry->decoder)) return KeepPartial(sink, entry);
  }
  OutputFileCommit(&sink->output, entry->record);
  sink->counters.bytesWritten += sink->output.written;
  char shown[PathBufferSize];
  ShownPath(entry->path + entry->rootLength, shown);
  if (sink->options.salvage) {
    ++sink->counters.filesRecovered;
    // Nothing vouches for a stored file's bytes when the digest failed, and
    // one the stream after which was damaged is named.
    if (sink->packageDamaged && !entry->compressed) ++sink->counters.storedUnverified;
    if (entry->suspect) {
      char line[PathBufferSize + 200];
      PlatformFormat(line, sizeof line,
                    "\"%s\" may be damaged: the stream right after it is, so its size (and content) may be too.",
                    shown);
      UiWarning(line);
    }
  }
  uint64_t trailing = entry->compressed ? Bzip2FileTrailing(&entry->decoder) : 0;
  if (trailing > 0) {
    char text[PathBufferSize + 100];
    PlatformFormat(text, sizeof text, "\"%s\": %llu bytes after the end of its compressed data were ignored.", shown,
                  static_cast<unsigned long long>(trailing));
    UiWarning(text);
  }
  if (sink->options.mode == SinkMode::List) {
    UiEntryListed(shown, false, entry->dataSize, sink->output.written, entry->record.lastWrite,
                  entry->record.attributes);
    return;
  }
  UiFileDone(shown);
}

void Pop(ExtractionSink* sink) {
  sink->oldest = (sink->oldest + 1) % SinkQueueSize;
  --sink->count;
}

// The oldest entries take their turns as far as they can without waiting,
// or, with `wait`, until the oldest has finished (or is the newest, whose
// data is still coming).
void Advance(ExtractionSink* sink, bool wait) {
  while (sink->count > 0) {
    SinkEntry* entry = Oldest(sink);
    // The parser is still feeding it, or (salvage) its size is yet to be
    // confirmed by what follows.
    bool coming = sink->count == 1 && (sink->fileOpen || entry->awaitsNext);
    if (!entry->turnTaken) TakeTurn(sink, entry);
    if (entry->kind == EntryKind::Directory || entry->skipped || entry->unread) {
      if (coming) return;
      Pop(sink);
      continue;
    }
    if (entry->compressed && entry->decoder.mode == Bzip2Mode::Blocks) {
      bool left = Bzip2FileTakeJobs(&entry->decoder, &sink->jobs, &sink->output, wait && !coming);
      if (CheckFault(sink, entry)) continue;
      if (left && !wait) return;
    }
    if (coming) return;
    FinishFile(sink, entry);
    Pop(sink);
    if (wait) return;
  }
}

// Everything before the newest entry takes its turn, and then the newest:
// its data can be handled now.
void TurnOfNewest(ExtractionSink* sink) {
  while (sink->count > 1) {
    if (Aborted(sink)) FatalError(MessageAborted, false);
    Advance(sink, true);
  }
  if (!Oldest(sink)->turnTaken) TakeTurn(sink, Oldest(sink));
}

void FileData(ExtractionSink* sink, const uint8_t* data, uint32_t size) {
  SinkEntry* entry = Newest(sink);
  if (entry->unread) return;
  if (!entry->flagSeen) {
    entry->flagSeen = true;
    entry->compressed = data[0] != FileDataStored;
    ++data;
    --size;
    if (entry->compressed) Bzip2FileStart(&entry->decoder, &sink->jobs, KeepsPartial(sink));
    // Content that cannot wait: the turn comes first.
    if (!entry->compressed || entry->decoder.mode != Bzip2Mode::Blocks) TurnOfNewest(sink);
  }
  if (size == 0 || (entry->turnTaken && entry->skipped)) return;
  if (!entry->compressed) return OutputFileWrite(&sink->output, data, size);
  bool turn = entry->turnTaken;
  uint32_t used = Bzip2FileFeed(&entry->decoder, &sink->jobs, turn ? &sink->output : nullptr, data, size);
  if (used < size) {
    TurnOfNewest(sink);
    if (entry->skipped) return;
    turn = true;
    Bzip2FileFeed(&entry->decoder, &sink->jobs, &sink->output, data + used, size - used);
  }
  if (turn) CheckFault(sink, entry);
}

// Salvage: after bytes that were no entries, where the directories were is
// lost. What follows goes below SalvagedDirectory (made like a directory of
// the stream), never over an existing file.
void StartSalvagedTree(ExtractionSink* sink) {
  sink->resynchronized = true;
  sink->relativePath[0] = '\0';
  sink->depth = 0;
  sink->quietDepth = 0;
  EntryEvent directory = EntryEvent();
  uint16_t name[16];
  uint32_t units = 0;
  for (const char* c = SalvagedDirectory; *c != '\0'; ++c) name[units++] = uint16_t(*c);
  directory.kind = EntryEventKind::Directory;
  directory.record.attributes = AttributeDirectory;
  directory.record.nameLength = uint16_t(units);
  directory.name = name;
  AddDirectory(sink, directory);
}

// Every entry takes its turn, to the last.
void Drain(ExtractionSink* sink) {
  while (sink->count > 0) {
    if (Aborted(sink)) FatalError(MessageAborted, false);
    Advance(sink, true);
  }
}

}  // namespace

void ResetSink(ExtractionSink* sink, const char* outputDirectory, const SinkOptions& options) {
  SinkAbandon(sink);
  sink->options = options;
  sink->counters = SinkCounters();
  size_t length = std::strlen(outputDirectory);
  bool separated = length == 0 || LastPathSeparator(outputDirectory) == outputDirectory + length - 1;
  if (length + (separated ? 0 : 1) >= PathBufferSize) FatalError("Output directory path too long", false);
  std::memcpy(sink->outputRoot, outputDirectory, length);
  if (!separated) sink->outputRoot[length++] = PlatformPathSeparator;
  sink->outputRoot[length] = '\0';
  sink->relativePath[0] = '\0';
  sink->depth = 0;
  sink->quietDepth = 0;
  sink->oldest = 0;
  sink->count = 0;
  sink->fileOpen = false;
  sink->turnDepth = 0;
  sink->madeDepth = 0;
  sink->blockedDepth = 0;
  sink->replaceDecision = false;
  sink->applyToAll = false;
  sink->failing = false;
  sink->resynchronized = false;
  sink->packageDamaged = false;
  ResetOutputFile(&sink->output);
  // Listing decodes nothing.
  bool decodes = options.mode != SinkMode::List || options.listSizes;
  uint32_t workers = decodes ? WorkersForThreads(options.threads) : 0;
  if (!WorkPoolStart(workers)) workers = 0;
  StartBlockJobs(&sink->jobs, WorkPoolWorkers() > 0 ? workers : 0);
}

void SinkEvent(ExtractionSink* sink, const EntryEvent& event) {
  // Salvage: a stored file waits for what follows it, which confirms its
  // size (another entry, or the end) or not (bytes that were no entries).
  if (sink->count > 0 && Newest(sink)->awaitsNext && event.kind != EntryEventKind::None) {
    // Bytes right after it that are no entry: its size may be damaged.
    if (event.kind == EntryEventKind::Resynchronized) Newest(sink)->suspect = true;
    Newest(sink)->awaitsNext = false;
  }
  switch (event.kind) {
    case EntryEventKind::None:
      return;
    case EntryEventKind::Directory:
      AddDirectory(sink, event);
      break;
    case EntryEventKind::EndDirectory:
      LeaveDirectory(sink);
      return;
    case EntryEventKind::File:
      AddFile(sink, event);
      break;
    case EntryEventKind::FileData:
      FileData(sink, event.data, event.size);
      return;
    case EntryEventKind::FileEnd: {
      SinkEntry* entry = Newest(sink);
      entry->dataEnded = true;
      entry->awaitsNext = sink->options.salvage && !entry->compressed && !entry->unread;
      sink->fileOpen = false;
      break;
    }
    case EntryEventKind::StreamEnd:
      sink->counters.bytesSkipped += event.skipped;
      Drain(sink);
      return;
    case EntryEventKind::Resynchronized:
      sink->counters.bytesSkipped += event.skipped;
      StartSalvagedTree(sink);
      break;
    case EntryEventKind::Damaged: {
      // The stream ended inside a compressed file's data: the data that came
      // is judged first, as a decoder that took it as it came judged it.
      SinkEntry* entry = sink->count > 0 ? Newest(sink) : nullptr;
      bool open = entry != nullptr && sink->fileOpen && !entry->unread;
      if (open && entry->compressed) {
        TurnOfNewest(sink);
        if (!entry->skipped) {
          Bzip2FileEnd(&entry->decoder, &sink->jobs, &sink->output);
          if (entry->decoder.fault != Bzip2Fault::Cut) CheckFault(sink, entry);
          if (!entry->skipped && Bzip2FilePartial(&entry->decoder)) KeepPartial(sink, entry);
        }
      }
      if (!sink->options.salvage) SinkFail(sink, MessageCorrupted, false);
      // Salvage: the file the stream ended in is passed over; then the end.
      if (open) {
        if (!entry->turnTaken) TakeTurn(sink, entry);
        if (!entry->skipped) PassOverDamaged(sink, entry, "the stream ends inside it");
        entry->dataEnded = true;
        sink->fileOpen = false;
      }
      break;
    }
  }
  Advance(sink, false);
}

void SinkParse(ExtractionSink* sink, EntryParser* parser, const uint8_t* data, uint32_t count) {
  EntryEvent event;
  do {
    uint32_t used = ParseEntries(parser, data, count, &event);
    data += used;
    count -= used;
    SinkEvent(sink, event);
  } while (count > 0 || event.kind != EntryEventKind::None);
}

void SinkFinish(ExtractionSink* sink, EntryParser* parser) {
  // What the parser still holds, then the end.
  EntryEvent event = EntryEvent();
  do {
    FinishEntries(parser, &event);
    SinkEvent(sink, event);
  } while (event.kind != EntryEventKind::StreamEnd);
  // Nothing is decoded after the end: the workers go now, not with the
  // process, which then ends with no thread of its own but the main one.
  StopBlockJobs(&sink->jobs);
  WorkPoolStop();
}

void SinkFail(ExtractionSink* sink, const char* message, bool withSystemText, uint32_t code) {
  if (!sink->failing) {
    sink->failing = true;
    // The entries whose data has all come settle first: a failure among them
    // is told instead, as it came first. A Cancel while they settle stops the
    // settling; when the user's Cancel is itself the failure, its window
    // closes first and the entries settle all the same, since they came
    // before it.
    bool cancelled = Aborted(sink);
    if (cancelled) CloseProgressWindow();
    uint32_t complete = sink->count - (sink->fileOpen ? 1 : 0);
    while (complete > 0 && (cancelled || !Aborted(sink))) {
      uint32_t before = sink->count;
      Advance(sink, true);
      complete -= before - sink->count;
    }
    // The file whose data was coming has had its turn as its record came (a
    // refusal, a question), as on one thread; its data goes nowhere now.
    if (sink->count == 1 && !Oldest(sink)->turnTaken && (cancelled || !Aborted(sink))) {
      TakeTurn(sink, Oldest(sink));
    }
  }
  FatalErrorWithCode(message, withSystemText, code);
}

void SinkNoteDamagedPackage(ExtractionSink* sink) { sink->packageDamaged = true; }

void SinkAbandon(ExtractionSink* sink) {
  OutputFileAbandon(&sink->output);
  for (uint32_t i = 0; i < sink->count; ++i) {
    SinkEntry* entry = &sink->queue[(sink->oldest + i) % SinkQueueSize];
    if (entry->compressed) Bzip2FileDiscard(&entry->decoder, &sink->jobs);
  }
  sink->count = 0;
  sink->fileOpen = false;
}
