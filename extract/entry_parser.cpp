#include "extract/entry_parser.h"

namespace {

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
      if (parser->depth == 0) break;
      --parser->depth;
      return EntryEventKind::EndDirectory;
    default:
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

// Collects record bytes; true when the record is complete. The fixed part,
// then the name, kept only as far as the buffer holds it.
bool CollectRecord(EntryParser* parser, bool isFile, const uint8_t* data, uint32_t count, uint32_t* used) {
  const uint32_t fixedSize = RecordFixedSize(isFile);
  uint32_t n = 0;
  while (n < count) {
    if (parser->position < sizeof parser->record) parser->record[parser->position] = data[n];
    ++parser->position;
    ++n;
    if (parser->position == fixedSize) {
      parser->recordSize = fixedSize + 2 * uint32_t(LoadLe16(parser->record + fixedSize - 2));
    }
    if (parser->position >= fixedSize && parser->position == parser->recordSize) break;
  }
  *used = n;
  return parser->position >= fixedSize && parser->position == parser->recordSize;
}

}  // namespace

void ResetEntryParser(EntryParser* parser) {
  parser->state = ParserState::Tag;
  parser->position = 0;
  parser->tag = 0;
  parser->recordSize = 0;
  parser->dataSize = 0;
  parser->remaining = 0;
  parser->depth = 0;
}

uint32_t ParseEntries(EntryParser* parser, const uint8_t* data, uint32_t count, EntryEvent* event) {
  event->kind = EntryEventKind::None;
  uint32_t used = 0;
  while (used < count || parser->state == ParserState::FileEnd) {
    switch (parser->state) {
      case ParserState::Tag:
        parser->tag |= uint32_t(data[used++]) << (8 * parser->position);
        if (++parser->position < EntryTagSize) break;
        parser->position = 0;
        event->kind = TakeTag(parser);
        if (event->kind != EntryEventKind::None) return used;
        break;
      case ParserState::DirRecord:
      case ParserState::FileRecord: {
        bool isFile = parser->state == ParserState::FileRecord;
        uint32_t n = 0;
        bool complete = CollectRecord(parser, isFile, data + used, count - used, &n);
        used += n;
        if (!complete) break;
        parser->position = 0;
        if (isFile) {  // told with its data size
          parser->dataSize = 0;
          parser->state = ParserState::FileSize;
          break;
        }
        ++parser->depth;
        parser->state = ParserState::Tag;
        TellRecord(parser, false, EntryEventKind::Directory, event);
        return used;
      }
      case ParserState::FileSize:
        parser->dataSize |= uint64_t(data[used++]) << (8 * parser->position);
        if (++parser->position < FileDataSizeSize) break;
        parser->position = 0;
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
    }
  }
  return used;
}

EntryEventKind FinishEntries(const EntryParser* parser) {
  return parser->state == ParserState::Tag ? EntryEventKind::StreamEnd : EntryEventKind::Damaged;
}
