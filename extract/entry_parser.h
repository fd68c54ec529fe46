// The entry stream parser: bytes in, events out.
//
// The decrypted payload is a flat sequence of tagged entries (layout in
// format/format.h) that describes a tree depth-first, and it arrives in spans
// cut anywhere. The parser collects each tag, record and data size a byte at
// a time, hands a file's data on in runs, and says what it found as events,
// one per call. It keeps everything it needs between calls, so the events do
// not depend on where the spans were cut. It has no disk, no interface and no
// global state: what the events become is the extraction sink's
// (extract/extraction_sink.h).
//
// Salvage: a damaged stream need not end everything. With salvage on, an
// entry that is not plausible (an unknown tag; attribute bits no system
// sets; times no clock gives; a name that is empty, too long, not UTF-16,
// or holds a separator; a data size past the stream's end) is not the end:
// the parser scans on, a byte at a time, for the next place where a file or
// directory tag is followed by a plausible record (and size), says how many
// bytes it skipped (Resynchronized), and goes on from there. Where the
// directories were is lost then: the depth starts again from the top, and
// ends of directories met at the top are passed over.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "platform/platform.h"

enum class EntryEventKind : uint8_t {
  None,            // the bytes consumed completed nothing
  Directory,       // a directory record: the directory becomes current
  EndDirectory,    // the current directory's parent becomes current again
  File,            // a file record and its data size
  FileData,        // a run of the current file's data
  FileEnd,         // the current file's data is complete (at once for data size 0)
  StreamEnd,       // the stream ended between entries (salvage: in any case, after what it held)
  Damaged,         // an unknown tag, an end of directory at the top, or the stream ended inside an
                   // entry (salvage: only the last, before StreamEnd)
  Resynchronized,  // salvage: `skipped` bytes were not entries; the next entry starts a tree of its own
};

// The name units a record keeps: a longer name is refused for its length
// anyway, so only its length (EntryRecord::nameLength) is needed of it.
constexpr uint32_t EntryNameUnitsKept = MaxNameLength;

struct EntryEvent {
  EntryEventKind kind;
  EntryRecord record;    // Directory, File
  const uint16_t* name;  // Directory, File: the first min(nameLength, EntryNameUnitsKept) units
  uint64_t dataSize;     // File
  const uint8_t* data;   // FileData: the run, in the span given (or the parser's own bytes)
  uint32_t size;
  uint64_t skipped;      // Resynchronized, StreamEnd (salvage): bytes that were not entries
};

enum class ParserState : uint8_t {
  Tag,         // the next byte belongs to an entry tag (also: between entries)
  DirRecord,   // ... to a directory record
  FileRecord,  // ... to a file record
  FileSize,    // ... to a file's data size
  FileData,    // ... to a file's data
  FileEnd,     // the file's data is complete: its end is told next
  Damaged,     // nothing more can be read
  Resync,      // salvage: the bytes go to the window, scanned for the next entry
};

// The most bytes an entry takes before its data: tag, record with the
// longest plausible name, data size.
constexpr uint32_t EntryItemMaxSize = EntryTagSize + FileRecordFixedSize + 2 * EntryNameUnitsKept + FileDataSizeSize;
// Bytes held while resynchronising (and replayed after): many items.
constexpr uint32_t ResyncWindowSize = 64 << 10;

struct EntryParser {
  ParserState state;
  uint32_t position;  // bytes collected into the current tag, record or size
  uint32_t tag;
  uint32_t recordSize;  // the current record's fixed part and whole name, once its length is in
  uint8_t record[FileRecordFixedSize + 2 * EntryNameUnitsKept];  // a longer name is cut
  uint16_t name[EntryNameUnitsKept];
  uint64_t dataSize;
  uint64_t remaining;  // data bytes of the current file still to come
  uint64_t depth;      // directories entered and not left
  // Salvage.
  bool salvage;
  bool ended;                         // FinishEntries was called
  uint64_t streamLeft;                // stream bytes not given yet (at most)
  uint8_t item[EntryItemMaxSize];     // the current item's bytes, from its tag
  uint32_t itemSize;
  uint8_t window[ResyncWindowSize];   // bytes being scanned, or replayed after a resync
  uint32_t windowStart;
  uint32_t windowEnd;
  bool replaying;                     // window[windowStart, windowEnd) is the stream's next bytes
  uint64_t skipped;                   // bytes skipped and not yet told
};

// A new stream. With salvage, streamSize bounds the stream's length (the
// payload's), against which data sizes are judged.
void ResetEntryParser(EntryParser* parser, bool salvage = false, uint64_t streamSize = 0);
// Consumes bytes of data up to the one that completes an event (at most
// count; for a file's data, its whole run in the span) and returns how many;
// the event goes to *event, kind None when the bytes completed nothing. A
// call may complete an event and consume nothing (a file's end; salvage:
// bytes held from before), so callers go on until no bytes are left and no
// event came.
uint32_t ParseEntries(EntryParser* parser, const uint8_t* data, uint32_t count, EntryEvent* event);
// The stream has ended: the next event, one per call, until StreamEnd (one
// to three bytes of a tag and directories left open pass) or Damaged (the
// stream ended inside an entry). With salvage, what the parser still holds
// is told first, and a stream that ended inside an entry is Damaged and
// then StreamEnd.
void FinishEntries(EntryParser* parser, EntryEvent* event);
