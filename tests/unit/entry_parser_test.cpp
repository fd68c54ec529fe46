// The entry parser on its own: the events a stream gives, the same wherever
// its spans are cut, and how a damaged or cut stream ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/entry_parser.h"
#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"

namespace {

std::string NameOf(const EntryEvent& event) {
  std::string name;
  uint32_t units = event.record.nameLength < EntryNameUnitsKept ? event.record.nameLength : EntryNameUnitsKept;
  for (uint32_t i = 0; i < units; ++i) name += event.name[i] < 128 ? char(event.name[i]) : '?';
  return name;
}

// The events of a stream fed in spans of the given sizes (repeated; the
// rest at once), one line each; a file's data runs are joined into one line
// with its bytes, so that where the spans fell does not show.
std::vector<std::string> Events(const Bytes& stream, const std::vector<uint32_t>& cuts = {}, bool salvage = false,
                                uint64_t streamSize = 0) {
  static EntryParser parser;  // its window is large
  ResetEntryParser(&parser, salvage, streamSize != 0 ? streamSize : stream.size());
  std::vector<std::string> events;
  std::string data;
  auto take = [&](const EntryEvent& event) {
    switch (event.kind) {
      case EntryEventKind::None: break;
      case EntryEventKind::Directory:
        events.push_back("dir " + NameOf(event) + " " + std::to_string(event.record.attributes));
        break;
      case EntryEventKind::EndDirectory: events.push_back("end"); break;
      case EntryEventKind::File:
        events.push_back("file " + NameOf(event) + " " + std::to_string(event.dataSize) + " " +
                         std::to_string(event.record.lastWrite));
        break;
      case EntryEventKind::FileData: data.append(reinterpret_cast<const char*>(event.data), event.size); break;
      case EntryEventKind::FileEnd:
        events.push_back("data " + data);
        data.clear();
        break;
      case EntryEventKind::StreamEnd:
        events.push_back(event.skipped > 0 ? "stream end after " + std::to_string(event.skipped) : "stream end");
        break;
      case EntryEventKind::Damaged: events.push_back("damaged"); break;
      case EntryEventKind::Resynchronized: events.push_back("resync after " + std::to_string(event.skipped)); break;
    }
  };
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    uint32_t size = uint32_t(stream.size() - at);
    if (!cuts.empty() && cuts[i % cuts.size()] < size) size = cuts[i % cuts.size()];
    const uint8_t* span = stream.data() + at;
    at += size;
    EntryEvent event;
    do {
      uint32_t used = ParseEntries(&parser, span, size, &event);
      span += used;
      size -= used;
      take(event);
      if (event.kind == EntryEventKind::Damaged) return events;
    } while (size > 0 || event.kind != EntryEventKind::None);
  }
  EntryEvent end = EntryEvent();
  do {
    FinishEntries(&parser, &end);
    take(end);
  } while (end.kind != EntryEventKind::StreamEnd && (salvage || end.kind != EntryEventKind::Damaged));
  return events;
}

TEST(EntryParserTest, EventsAreTheSameWhereverTheSpansAreCut) {
  FileTimes times;
  times.lastWrite = 0x01D0000012345678;
  EntryStreamWriter w;
  w.File("top.txt", Text("top level"), Compression::Stored, 0x20, times);
  w.Directory("docs", 0x11);
  w.RawFile("empty.txt", Bytes());
  w.RawFile("flag only", Bytes{0});
  w.Directory("deeper");
  w.RawFile("noise.bin", Noise(40000, 1));
  w.EndDirectory();
  w.EndDirectory();
  const std::vector<std::string> expected = {
      "file top.txt 10 " + std::to_string(times.lastWrite),
      "data " + std::string(1, '\0') + "top level",
      "dir docs 17",
      "file empty.txt 0 0",
      "data ",
      "file flag only 1 0",
      "data " + std::string(1, '\0'),
      "dir deeper 16",
      "file noise.bin 40000 0",
      "data " + std::string(reinterpret_cast<const char*>(Noise(40000, 1).data()), 40000),
      "end",
      "end",
      "stream end",
  };
  Prng random(3);
  std::vector<uint32_t> randomCuts;
  for (int i = 0; i < 200; ++i) randomCuts.push_back(random.Below(100));  // 0 included: empty spans
  for (const std::vector<uint32_t>& cuts : {std::vector<uint32_t>{}, std::vector<uint32_t>{1}, randomCuts}) {
    EXPECT_EQ(Events(w.bytes(), cuts), expected);
  }
}

// How a stream ends: between entries it ends well, even with directories
// left open or a tag begun; inside an entry, or at a tag that is none, it
// is damaged.
TEST(EntryParserTest, DamagedAndCutStreams) {
  EntryStreamWriter one;
  one.File("f.txt", Text("0123456789"), Compression::Stored);
  const Bytes file = one.bytes();
  const size_t recordEnd = 4 + 30 + 2 * 5;
  EntryStreamWriter open;
  open.Directory("open");
  Bytes partialTag = open.bytes();
  partialTag.insert(partialTag.end(), {0xAB, 0x4F, 0x25});
  EntryStreamWriter tooManyEnds;
  tooManyEnds.Directory("a");
  tooManyEnds.EndDirectory();
  tooManyEnds.EndDirectory();
  const struct {
    const char* name;
    Bytes stream;
    std::string last;
  } cases[] = {
      {"empty", Bytes(), "stream end"},
      {"a directory left open and three bytes of a tag", partialTag, "stream end"},
      {"not a tag", Bytes{1, 2, 3, 4}, "damaged"},
      {"an end of directory at the top", tooManyEnds.bytes(), "damaged"},
      {"inside the record", Bytes(file.begin(), file.begin() + 10), "damaged"},
      {"inside the size", Bytes(file.begin(), file.begin() + recordEnd + 3), "damaged"},
      {"inside the data", Bytes(file.begin(), file.end() - 1), "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<uint32_t>& cuts : {std::vector<uint32_t>{}, std::vector<uint32_t>{1}}) {
      std::vector<std::string> events = Events(c.stream, cuts);
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back(), c.last);
    }
  }
}

// A name longer than the parser keeps: its length is told whole, its units
// as far as they are kept, and the stream goes on after it.
TEST(EntryParserTest, LongNamesAreCutButTheirLengthIsKept) {
  EntryStreamWriter w;
  w.File(std::string(EntryNameUnitsKept + 40, 'n'), Text("x"));
  w.File("next", Text("y"), Compression::Stored);
  static EntryParser parser;
  ResetEntryParser(&parser);
  const Bytes& stream = w.bytes();
  EntryEvent event;
  uint32_t used = 0;
  do used += ParseEntries(&parser, stream.data() + used, uint32_t(stream.size() - used), &event);
  while (event.kind != EntryEventKind::File);
  EXPECT_EQ(event.record.nameLength, EntryNameUnitsKept + 40);
  EXPECT_EQ(NameOf(event), std::string(EntryNameUnitsKept, 'n'));
  EXPECT_EQ(Events(stream).at(2), "file next 2 0");
}

}  // namespace

namespace {

// Salvage: after bytes that are no entry, the parser finds the next entry
// that looks whole and goes on from there, the same wherever the spans are
// cut; a sound stream gives what it gives without salvage.
TEST(EntryParserTest, SalvageFindsTheNextPlausibleEntry) {
  EntryStreamWriter before;
  before.File("a.txt", Text("first"), Compression::Stored);
  EntryStreamWriter after;
  after.Directory("d");
  after.File("b.txt", Text("second"), Compression::Stored);
  after.EndDirectory();
  after.EndDirectory();  // ends a directory lost to the damage: passed over
  after.File("c.txt", Text("third"), Compression::Stored);
  const std::vector<std::string> tail = {"dir d 16", "file b.txt 7 0", "data " + std::string(1, '\0') + "second",
                                         "end", "file c.txt 6 0", "data " + std::string(1, '\0') + "third",
                                         "stream end"};
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  EntryStreamWriter badName;
  badName.File("x/y", Text("a separator"), Compression::Stored);
  Bytes badAttributes = EntryStreamWriter().bytes();
  {
    EntryStreamWriter w;
    w.File("attributes", Text("bits no system sets"), Compression::Stored, 0x80000000u);
    badAttributes = w.bytes();
  }
  EntryStreamWriter hugeSize;
  hugeSize.File("huge", Text("x"), Compression::Stored);
  Bytes huge = hugeSize.bytes();
  StoreLe64(huge.data() + 4 + 30 + 2 * 4, uint64_t(1) << 40);  // far past the stream's end
  const struct {
    const char* name;
    Bytes damage;
    uint64_t skipped;
  } cases[] = {
      {"bytes that are no entry", Noise(300, 9), 300},
      {"an unknown tag", Bytes{1, 2, 3, 4}, 4},
      {"a name with a separator", badName.bytes(), badName.bytes().size()},
      {"attributes no system sets", badAttributes, badAttributes.size()},
      {"a data size past the end", huge, huge.size()},
  };
  Prng random(5);
  std::vector<uint32_t> randomCuts;
  for (int i = 0; i < 200; ++i) randomCuts.push_back(random.Below(60));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = cat(cat(before.bytes(), c.damage), after.bytes());
    std::vector<std::string> expected = {"file a.txt 6 0", "data " + std::string(1, '\0') + "first",
                                         "resync after " + std::to_string(c.skipped)};
    expected.insert(expected.end(), tail.begin(), tail.end());
    for (const std::vector<uint32_t>& cuts : {std::vector<uint32_t>{}, std::vector<uint32_t>{1}, randomCuts}) {
      EXPECT_EQ(Events(stream, cuts, true), expected);
    }
  }
  // Sound: as without salvage. Cut inside a file: damaged, then the end.
  EntryStreamWriter rest;
  rest.Directory("d");
  rest.File("b.txt", Text("second"), Compression::Stored);
  rest.EndDirectory();
  rest.File("c.txt", Text("third"), Compression::Stored);
  const Bytes sound = cat(before.bytes(), rest.bytes());
  EXPECT_EQ(Events(sound, {}, true), Events(sound, {}, false));
  // (The stream is said to be longer than what came, as a package cut short is.)
  std::vector<std::string> cut = Events(Bytes(sound.begin(), sound.end() - 2), {}, true, sound.size());
  ASSERT_GE(cut.size(), 2u);
  EXPECT_EQ(cut[cut.size() - 2], "damaged");
  EXPECT_EQ(cut.back(), "stream end");
}

}  // namespace
