// The entry stream parser: turns the decrypted payload, received in spans
// cut anywhere, into directories and files below the output root.
//
// The stream is a plain sequence of entries, each starting with a 4-byte
// little-endian tag (no header, count or end marker):
//   EntryTagFile   AB 4F 25 7A  FileRecord, dataSize (u64), dataSize bytes
//   EntryTagDir    AE 4F 25 7A  DirectoryRecord; the directory becomes current
//   EntryTagEndDir AE 4F 25 FA  its parent becomes current again
// DirectoryRecord: attributes u32, nameLength u16, UTF-16LE name.
// FileRecord: attributes u32, creation, last-access, last-write FILETIMEs
// (u64 each), nameLength u16, UTF-16LE name. Names are single components.
//
// Tags, records and sizes are collected a byte at a time so that a span may
// end anywhere; file data goes to ConsumeFileData in runs.
#pragma once

#include <cstdint>

enum ParserState : uint8_t {
  StateTag,         // the next byte belongs to an entry tag (also: between entries)
  StateDirRecord,   // ... to a DirectoryRecord
  StateFileRecord,  // ... to a FileRecord
  StateFileSize,    // ... to dataSize
  StateFileData,    // ... to the file's data
};

constexpr uint32_t EntryTagFile = 0x7A254FAB;
constexpr uint32_t EntryTagDir = 0x7A254FAE;
constexpr uint32_t EntryTagEndDir = 0xFA254FAE;

constexpr uint32_t DirectoryRecordFixedSize = 6;
constexpr uint32_t FileRecordFixedSize = 30;
constexpr uint32_t RecordBufferSize = 560;
constexpr uint32_t PathBufferSize = 260;  // every path and name, terminator included

struct EntryStreamParser {
  ParserState state;
  uint32_t position;  // bytes collected into the current tag, record or size
  uint32_t tag;
  uint8_t record[RecordBufferSize];  // a FileRecord stays until its file is finished
  uint64_t remaining;  // dataSize, then the file's data bytes still to come
  char outputRoot[PathBufferSize];    // ends with a separator, or empty
  char relativePath[PathBufferSize];  // every component followed by a separator
  char outputPath[PathBufferSize];    // the current file
  bool skipCurrent;      // the current file exists and is skipped
  bool firstData;        // the next data byte of a written file is its compression flag
  bool replaceDecision;  // last overwrite answer: true replace, false skip
  bool applyToAll;       // the answer holds for every later existing file
  uint8_t compressed;    // compression flag of the current file (its bzip2
                         // stream lives in the libbz2 adapter)
};
extern EntryStreamParser Parser;

struct ExtractionCounters {
  uint32_t directoriesCreated;
  uint32_t filesDecrypted;
  uint32_t bytesWritten;  // content bytes after decompression, modulo 2^32
};
extern ExtractionCounters Counters;

// Puts the parser in its initial state; the output root is the directory part
// of ownPath, up to and including its last separator (empty without one).
void ResetEntryParser(const char* ownPath);
// Consumes count bytes (0 does nothing); every error ends the process.
void ParseEntrySpan(const uint8_t* data, uint32_t count);
// "Corrupted data file or wrong password." unless the stream ended between entries.
void FinishEntryStream();

// Sets times, closes and sets attributes of a written file; back to StateTag.
void FinishFile();
