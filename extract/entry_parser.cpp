#include "extract/entry_parser.h"

#include <cstring>

namespace {

// --- What a plausible entry looks like (salvage) ---------------------------------

// The attribute bits Windows sets on files and directories (read-only,
// hidden, system, directory, archive, normal, temporary, sparse, reparse
// point, compressed, offline, not indexed, encrypted, integrity, virtual, no
// scrub data); a record with any other bit is none that a packer wrote.
constexpr uint32_t KnownAttributes = 0x0003FFB7;

// 1970-01-01 and 2200-01-01 as FILETIMEs: a time outside them, but 0 (no
// time), is none that a clock gave.
constexpr uint64_t EarliestTime = 116444736000000000ull;
constexpr uint64_t LatestTime = 189480384000000000ull;

bool PlausibleTime(uint64_t time) { return time == 0 || (time >= EarliestTime && time < LatestTime); }

// The fixed part of a record (its name's length included).
bool PlausibleFixedPart(const uint8_t* fixed, bool isFile) {
  EntryRecord record;
  DecodeRecord(fixed, isFile, &record);
  if ((record.attributes & ~KnownAttributes) != 0) return false;
  if (record.nameLength == 0 || record.nameLength > EntryNameUnitsKept) return false;
  return !isFile || (PlausibleTime(record.creation) && PlausibleTime(record.lastAccess) &&
                     PlausibleTime(record.lastWrite));
}

// One unit of a name: no NUL or separator.
bool PlausibleUnit(uint16_t unit) { return unit != 0 && unit != '/' && unit != '\\'; }

// A name of `units` UTF-16LE units at `bytes`: whole surrogate pairs, no
// separator or NUL, not "." or "..".
bool PlausibleName(const uint8_t* bytes, uint32_t units) {
  for (uint32_t i = 0; i < units; ++i) {
    uint16_t unit = LoadLe16(bytes + 2 * i);
    if (!PlausibleUnit(unit)) return false;
    if (unit >= 0xD800 && unit < 0xDC00) {  // a high surrogate takes a low one
      if (i + 1 == units) return false;
      uint16_t next = LoadLe16(bytes + 2 * (i + 1));
      if (next < 0xDC00 || next >= 0xE000) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      return false;
    }
  }
  bool dots = units <= 2 && LoadLe16(bytes) == '.' && (units == 1 || LoadLe16(bytes + 2) == '.');
  return !dots;
}

// Whether an entry starts at data[0] (at most `size` bytes are there, and
// `after` more follow them in the stream): 1 yes, 0 no, -1 not known before
// more bytes come. `ended`: no more come.
int EntryStartsAt(const uint8_t* data, uint32_t size, uint64_t after, bool ended) {
  auto need = [&](uint32_t bytes) { return bytes <= size ? 1 : (ended ? 0 : -1); };
  int have = need(EntryTagSize);
  if (have != 1) return have;
  uint32_t tag = LoadLe32(data);
  if (tag != EntryTagFile && tag != EntryTagDir) return 0;
  bool isFile = tag == EntryTagFile;
  const uint32_t fixedSize = RecordFixedSize(isFile);
  if ((have = need(EntryTagSize + fixedSize)) != 1) return have;
  const uint8_t* fixed = data + EntryTagSize;
  if (!PlausibleFixedPart(fixed, isFile)) return 0;
  uint32_t units = LoadLe16(fixed + fixedSize - 2);
  uint32_t recordEnd = EntryTagSize + fixedSize + 2 * units;
  if ((have = need(recordEnd)) != 1) return have;
  if (!PlausibleName(fixed + fixedSize, units)) return 0;
  if (!isFile) return 1;
  if ((have = need(recordEnd + FileDataSizeSize)) != 1) return have;
  uint64_t dataSize = LoadLe64(data + recordEnd);
  return dataSize <= size - (recordEnd + FileDataSizeSize) + after ? 1 : 0;
}

// --- The parser ------------------------------------------------------------------

// Keeps an item's byte, so that a scan may start again after its first.
void KeepItemByte(EntryParser* parser, uint8_t byte) {
  if (parser->salvage && parser->itemSize < EntryItemMaxSize) parser->item[parser->itemSize++] = byte;
}

// The current item is not plausible: the parser resynchronises, its first
// byte skipped (SeedWindow then holds the rest to scan).
void StartResync(EntryParser* parser) {
  parser->skipped += 1;
  parser->position = 0;
  parser->tag = 0;
  parser->depth = 0;
  parser->state = ParserState::Resync;
}

// The window to scan after StartResync: the failed item's bytes after its
// first, then `rest` (what was held after it, or nothing).
void SeedWindow(EntryParser* parser, uint32_t restBegin, uint32_t restEnd) {
  uint32_t itemBytes = parser->itemSize > 0 ? parser->itemSize - 1 : 0;
  std::memmove(parser->window + itemBytes, parser->window + restBegin, restEnd - restBegin);
  std::memcpy(parser->window, parser->item + 1, itemBytes);
  parser->windowStart = 0;
  parser->windowEnd = itemBytes + (restEnd - restBegin);
  parser->itemSize = 0;
}

// The tag is complete: what follows it.
EntryEventKind TakeTag(EntryParser* parser) {
  uint32_t tag = parser->tag;
  parser->tag = 0;
  switch (tag) {
    case EntryTagFile:
      parser->state = ParserState::FileRecord;
      return EntryEventKind::None;
    case EntryTagDir:
      parser->state = ParserState::DirRecord;
      return EntryEventKind::None;
    case EntryTagEndDir:
      parser->itemSize = 0;
      if (parser->depth > 0) {
        --parser->depth;
        return EntryEventKind::EndDirectory;
      }
      if (parser->salvage) return EntryEventKind::None;  // the directory it ends was lost
      break;
    default:
      if (parser->salvage) {
        StartResync(parser);
        return EntryEventKind::None;
      }
      break;
  }
  parser->state = ParserState::Damaged;
  return EntryEventKind::Damaged;
}

// A record, complete in parser->record, told as an event of this kind.
void TellRecord(EntryParser* parser, bool isFile, EntryEventKind kind, EntryEvent* event) {
  const uint32_t fixedSize = RecordFixedSize(isFile);
  DecodeRecord(parser->record, isFile, &event->record);
  uint32_t units = event->record.nameLength < EntryNameUnitsKept ? event->record.nameLength : EntryNameUnitsKept;
  for (uint32_t i = 0; i < units; ++i) parser->name[i] = LoadLe16(parser->record + fixedSize + 2 * i);
  event->name = parser->name;
  event->kind = kind;
}

// Collects record bytes; true when the record is complete, or (salvage) when
// it stopped being plausible and the parser resynchronises. The fixed part,
// then the name, kept only as far as the buffer holds it.
bool CollectRecord(EntryParser* parser, bool isFile, const uint8_t* data, uint32_t count, uint32_t* used) {
  const uint32_t fixedSize = RecordFixedSize(isFile);
  uint32_t n = 0;
  while (n < count) {
    if (parser->position < sizeof parser->record) parser->record[parser->position] = data[n];
    KeepItemByte(parser, data[n]);
    ++parser->position;
    ++n;
    if (parser->position == fixedSize) {
      if (parser->salvage && !PlausibleFixedPart(parser->record, isFile)) {
        *used = n;
        StartResync(parser);
        return true;
      }
      parser->recordSize = fixedSize + 2 * uint32_t(LoadLe16(parser->record + fixedSize - 2));
    }
    // Each unit as it comes: a name length damaged into one that fits must
    // not take the entries after it along.
    if (parser->salvage && parser->position > fixedSize && (parser->position - fixedSize) % 2 == 0 &&
        !PlausibleUnit(LoadLe16(parser->record + parser->position - 2))) {
      *used = n;
      StartResync(parser);
      return true;
    }
    if (parser->position >= fixedSize && parser->position == parser->recordSize) break;
  }
  *used = n;
  bool complete = parser->position >= fixedSize && parser->position == parser->recordSize;
  if (complete && parser->salvage && !PlausibleName(parser->record + fixedSize, (parser->recordSize - fixedSize) / 2)) {
    StartResync(parser);
  }
  return complete;
}

// The state machine on one span of bytes; `after` more bytes follow the span
// in the stream (at most).
uint32_t Step(EntryParser* parser, const uint8_t* data, uint32_t count, uint64_t after, EntryEvent* event) {
  uint32_t used = 0;
  while (used < count || parser->state == ParserState::FileEnd) {
    switch (parser->state) {
      case ParserState::Tag:
        KeepItemByte(parser, data[used]);
        parser->tag |= uint32_t(data[used++]) << (8 * parser->position);
        if (++parser->position < EntryTagSize) break;
        parser->position = 0;
        event->kind = TakeTag(parser);
        if (event->kind != EntryEventKind::None || parser->state == ParserState::Resync) return used;
        break;
      case ParserState::DirRecord:
      case ParserState::FileRecord: {
        bool isFile = parser->state == ParserState::FileRecord;
        uint32_t n = 0;
        bool complete = CollectRecord(parser, isFile, data + used, count - used, &n);
        used += n;
        if (parser->state == ParserState::Resync) return used;
        if (!complete) break;
        parser->position = 0;
        if (isFile) {  // told with its data size
          parser->dataSize = 0;
          parser->state = ParserState::FileSize;
          break;
        }
        ++parser->depth;
        parser->state = ParserState::Tag;
        parser->itemSize = 0;
        TellRecord(parser, false, EntryEventKind::Directory, event);
        return used;
      }
      case ParserState::FileSize:
        KeepItemByte(parser, data[used]);
        parser->dataSize |= uint64_t(data[used++]) << (8 * parser->position);
        if (++parser->position < FileDataSizeSize) break;
        parser->position = 0;
        if (parser->salvage && parser->dataSize > (count - used) + after) {
          StartResync(parser);
          return used;
        }
        parser->itemSize = 0;
        parser->remaining = parser->dataSize;
        parser->state = parser->dataSize == 0 ? ParserState::FileEnd : ParserState::FileData;
        TellRecord(parser, true, EntryEventKind::File, event);
        event->dataSize = parser->dataSize;
        return used;
      case ParserState::FileData: {
        uint32_t left = count - used;
        uint32_t n = parser->remaining < left ? uint32_t(parser->remaining) : left;
        parser->remaining -= n;
        if (parser->remaining == 0) parser->state = ParserState::FileEnd;
        event->kind = EntryEventKind::FileData;
        event->data = data + used;
        event->size = n;
        return used + n;
      }
      case ParserState::FileEnd:
        parser->state = ParserState::Tag;
        event->kind = EntryEventKind::FileEnd;
        return used;
      case ParserState::Damaged:
        return count;  // nothing more is read
      case ParserState::Resync:
        return used;  // the window takes the rest
    }
  }
  return used;
}

// Salvage: scans the window for the next entry. When one is found, what lies
// before it is skipped and told, and the window is replayed from it.
void ScanWindow(EntryParser* parser, EntryEvent* event) {
  while (parser->windowStart < parser->windowEnd) {
    const uint8_t* at = parser->window + parser->windowStart;
    uint32_t held = parser->windowEnd - parser->windowStart;
    // Quick: the three bytes a file or directory tag ends with.
    if (held >= EntryTagSize && (at[1] != 0x4F || at[2] != 0x25 || at[3] != 0x7A)) {
      ++parser->windowStart;
      ++parser->skipped;
      continue;
    }
    int found = EntryStartsAt(at, held, parser->streamLeft, parser->ended);
    if (found < 0) break;  // more bytes decide
    if (found == 0) {
      ++parser->windowStart;
      ++parser->skipped;
      continue;
    }
    parser->state = ParserState::Tag;
    parser->replaying = true;
    event->kind = EntryEventKind::Resynchronized;
    event->skipped = parser->skipped;
    parser->skipped = 0;
    return;
  }
  // Room for what comes: the bytes held move to the front.
  uint32_t held = parser->windowEnd - parser->windowStart;
  std::memmove(parser->window, parser->window + parser->windowStart, held);
  parser->windowStart = 0;
  parser->windowEnd = held;
  if (parser->ended) {  // nothing more will come: what is held is no entry
    parser->skipped += held;
    parser->windowEnd = 0;
  }
}

}  // namespace

void ResetEntryParser(EntryParser* parser, bool salvage, uint64_t streamSize) {
  parser->state = ParserState::Tag;
  parser->position = 0;
  parser->tag = 0;
  parser->recordSize = 0;
  parser->dataSize = 0;
  parser->remaining = 0;
  parser->depth = 0;
  parser->salvage = salvage;
  parser->ended = false;
  parser->streamLeft = streamSize;
  parser->itemSize = 0;
  parser->windowStart = 0;
  parser->windowEnd = 0;
  parser->replaying = false;
  parser->skipped = 0;
}

uint32_t ParseEntries(EntryParser* parser, const uint8_t* data, uint32_t count, EntryEvent* event) {
  event->kind = EntryEventKind::None;
  // Bytes held from before go first.
  if (parser->replaying) {
    uint32_t held = parser->windowEnd - parser->windowStart;
    uint32_t used = Step(parser, parser->window + parser->windowStart, held, parser->streamLeft, event);
    if (parser->state == ParserState::Resync) {  // again: the rest held is scanned
      parser->replaying = false;
      SeedWindow(parser, parser->windowStart + used, parser->windowEnd);
      ScanWindow(parser, event);
      return 0;
    }
    parser->windowStart += used;
    if (parser->windowStart == parser->windowEnd) parser->replaying = false;
    if (event->kind != EntryEventKind::None || count == 0 || parser->replaying) return 0;
  }
  if (parser->state == ParserState::Resync) {
    uint32_t room = ResyncWindowSize - parser->windowEnd;
    uint32_t n = count < room ? count : room;
    std::memcpy(parser->window + parser->windowEnd, data, n);
    parser->windowEnd += n;
    parser->streamLeft = parser->streamLeft > n ? parser->streamLeft - n : 0;
    ScanWindow(parser, event);
    return n;
  }
  uint64_t after = parser->streamLeft > count ? parser->streamLeft - count : 0;
  uint32_t used = Step(parser, data, count, after, event);
  parser->streamLeft = parser->streamLeft > used ? parser->streamLeft - used : 0;
  if (parser->state == ParserState::Resync) SeedWindow(parser, 0, 0);  // the rest of the span comes next
  return used;
}

void FinishEntries(EntryParser* parser, EntryEvent* event) {
  parser->ended = true;
  if (parser->salvage && (parser->replaying || parser->state == ParserState::Resync)) {
    if (parser->state == ParserState::Resync) {
      ScanWindow(parser, event);
    } else {
      ParseEntries(parser, nullptr, 0, event);
    }
    if (event->kind != EntryEventKind::None) return;
    if (parser->replaying || (parser->state == ParserState::Resync && parser->windowEnd > 0)) {
      event->kind = EntryEventKind::None;  // more events to come from what is held
      return;
    }
  }
  // Salvage: the stream ended inside a record or a size, which may be a
  // length damaged into one that took the entries after it along: those
  // bytes are scanned again.
  bool inItem = parser->state == ParserState::DirRecord || parser->state == ParserState::FileRecord ||
                parser->state == ParserState::FileSize;
  if (parser->salvage && inItem && parser->itemSize > 0) {
    StartResync(parser);
    SeedWindow(parser, 0, 0);
    ScanWindow(parser, event);
    if (event->kind != EntryEventKind::None || parser->windowEnd > 0) return;
  }
  event->kind = EntryEventKind::None;
  event->skipped = parser->skipped;
  parser->skipped = 0;
  bool between = parser->state == ParserState::Tag || parser->state == ParserState::Resync;
  if (between || (parser->salvage && parser->state == ParserState::Damaged)) {
    event->kind = EntryEventKind::StreamEnd;
    return;
  }
  // Inside an entry: damaged, and with salvage the end after it.
  event->kind = EntryEventKind::Damaged;
  if (parser->salvage) parser->state = ParserState::Damaged;
}
