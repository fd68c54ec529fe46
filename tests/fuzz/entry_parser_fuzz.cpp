// The entry parser on its own, strict and salvaging: the events of a stream
// parsed whole must be those of the same stream cut at random and fed a byte
// at a time (a file's data runs joined), every data run must lie inside the
// input or the parser's own bytes, and a file's runs must add up to its data
// size.
//
// Input: an entry stream.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract/entry_parser.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<std::string> Events(const uint8_t* data, size_t size, const std::vector<uint32_t>& cuts, bool salvage) {
  static EntryParser parser;  // its window is large
  ResetEntryParser(&parser, salvage, size);
  std::vector<std::string> events;
  std::string run;
  uint64_t dataLeft = 0;
  size_t at = 0;
  for (size_t i = 0;; ++i) {
    size_t span = size - at;
    if (i < cuts.size() && cuts[i] < span) span = cuts[i];
    const uint8_t* next = data + at;
    uint32_t left = uint32_t(span);
    at += span;
    EntryEvent event;
    do {
      uint32_t used = ParseEntries(&parser, next, left, &event);
      if (used > left) std::abort();
      switch (event.kind) {
        case EntryEventKind::Directory:
        case EntryEventKind::File: {
          std::string line = event.kind == EntryEventKind::File ? "file " : "dir ";
          uint32_t units = event.record.nameLength < EntryNameUnitsKept ? event.record.nameLength : EntryNameUnitsKept;
          for (uint32_t k = 0; k < units; ++k) line += std::to_string(event.name[k]) + ",";
          line += " " + std::to_string(event.record.nameLength) + " " + std::to_string(event.record.attributes);
          if (event.kind == EntryEventKind::File) {
            line += " " + std::to_string(event.dataSize);
            dataLeft = event.dataSize;
          }
          events.push_back(line);
          break;
        }
        case EntryEventKind::FileData:
          // The run lies in the span (or, replayed after a resync, in the
          // parser's own bytes), and in the file's data.
          if ((used > 0 && event.data != next + used - event.size) || event.size > dataLeft) std::abort();
          dataLeft -= event.size;
          run.append(reinterpret_cast<const char*>(event.data), event.size);
          break;
        case EntryEventKind::FileEnd:
          if (dataLeft != 0) std::abort();
          events.push_back("data " + std::to_string(run.size()) + " " + std::to_string(std::hash<std::string>()(run)));
          run.clear();
          break;
        case EntryEventKind::EndDirectory: events.push_back("end"); break;
        case EntryEventKind::Damaged: events.push_back("damaged"); return events;
        case EntryEventKind::Resynchronized:
          dataLeft = 0;
          events.push_back("resync " + std::to_string(event.skipped));
          break;
        case EntryEventKind::StreamEnd:
        case EntryEventKind::None: break;
      }
      next += used;
      left -= used;
    } while (left > 0 || event.kind != EntryEventKind::None);
    if (at == size) break;
  }
  EntryEvent end = EntryEvent();
  do {
    FinishEntries(&parser, &end);
    if (end.kind == EntryEventKind::Resynchronized) events.push_back("resync " + std::to_string(end.skipped));
    if (end.kind == EntryEventKind::Directory || end.kind == EntryEventKind::File) events.push_back("entry");
    if (end.kind == EntryEventKind::EndDirectory) events.push_back("end");
    if (end.kind == EntryEventKind::FileEnd) events.push_back("file end");
    if (end.kind == EntryEventKind::Damaged) events.push_back("damaged");
  } while (end.kind != EntryEventKind::StreamEnd && (salvage || end.kind != EntryEventKind::Damaged));
  events.push_back("stream end " + std::to_string(end.skipped));
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t seed = size;
  for (size_t i = 0; i < size && i < 64; ++i) seed = seed * 131 + data[i];
  for (bool salvage : {false, true}) {
    std::vector<std::string> whole = Events(data, size, {}, salvage);
    std::vector<std::vector<uint32_t>> cutsList = {CutsFromSeed(seed, size)};
    if (size <= 4096) cutsList.push_back(std::vector<uint32_t>(size, 1));
    for (const std::vector<uint32_t>& cuts : cutsList) {
      if (Events(data, size, cuts, salvage) != whole) {
        std::fprintf(stderr, "the events differ where the spans are cut%s\n", salvage ? " (salvage)" : "");
        std::abort();
      }
    }
  }
  return 0;
}
