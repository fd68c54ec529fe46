// Compressed files decoded on every core give what one core gives: the same
// tree, message, warnings and counters, for well-formed streams of one and
// many blocks and for every way a stream can be damaged, cut or followed by
// other bytes, and for random trees. Runs on the in-memory file system,
// whose processor count the test sets.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <string>
#include <vector>

#include "extract/bzip2_blocks.h"
#include "extract/bzip2_file.h"
#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/bzip2_stream.h"
#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"
#include "ui/ui.h"

namespace {

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes FlipBit(Bytes data, uint64_t bit) {
  data[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
  return data;
}

Bytes Cut(Bytes data, size_t size) {
  data.resize(size);
  return data;
}

RunOutcome Parse(const Bytes& stream, uint32_t processors, const std::vector<uint32_t>& cuts,
                 OverwriteAnswer overwriteAnswer = OverwriteAnswer::Replace) {
  MemoryFsSetProcessorCount(processors);
  ResetForInput();
  RunOutcome outcome = ParseEntryStream(stream.data(), stream.size(), cuts, overwriteAnswer);
  MemoryFsSetProcessorCount(1);
  ResetForInput();  // stops the workers
  return outcome;
}

// The outcome on one core, after checking that two cores give the same
// whole and cut in several ways (a byte at a time for small streams).
RunOutcome SerialEqualsParallel(const Bytes& stream, OverwriteAnswer overwriteAnswer = OverwriteAnswer::Replace) {
  RunOutcome serial = Parse(stream, 1, {}, overwriteAnswer);
  std::vector<std::vector<uint32_t>> cutsList = {{}, CutsFromSeed(1, stream.size()), CutsFromSeed(2, stream.size())};
  if (stream.size() < 200000) cutsList.push_back(std::vector<uint32_t>(stream.size(), 1));
  for (const std::vector<uint32_t>& cuts : cutsList) {
    RunOutcome parallel = Parse(stream, 2, cuts, overwriteAnswer);
    EXPECT_TRUE(parallel == serial) << "serial:\n" << Describe(serial) << "parallel:\n" << Describe(parallel);
  }
  return serial;
}

bool HasFile(const RunOutcome& outcome, const std::string& path) {
  return outcome.tree.find("f " + path + " ") != std::string::npos;
}

TEST(ParallelTest, EveryKindOfStreamComesOutAsOnOneCore) {
  const Bytes many = Bzip2Compress(Words(700000, 1), 1);  // eight blocks, more than the jobs in flight
  const Bzip2Blocks blocks = FindBzip2Blocks(many);
  ASSERT_EQ(blocks.starts.size(), 8u);
  const uint64_t b2 = blocks.starts[2], b3 = blocks.starts[3];
  const std::string Damaged = "bzDecompress error.";
  const std::string Corrupted = "Corrupted data file or wrong password.";
  const struct {
    const char* name;
    Bytes stream;  // the file's bzip2 data
    std::string message;
    size_t warnings;
  } cases[] = {
      {"one block", Bzip2Compress(Words(50000, 2), 9), "", 0},
      {"many blocks", many, "", 0},
      {"incompressible blocks", Bzip2Compress(Noise(300000, 3), 1), "", 0},
      {"an empty stream", Bzip2Compress(Bytes(), 9), "", 0},
      {"output of exactly three buffers", Bzip2Compress(Bytes(3 * 16384, 'x'), 9), "", 0},
      {"a block larger than a worker's output", Bzip2Compress(Bytes(BlockOutputLimit + 4096, 'y'), 9), "", 0},
      {"trailing bytes", Cat(many, Text("garbage")), "", 1},
      {"a second stream after the first", Cat(many, Bzip2Compress(Words(1000, 4), 1)), "", 1},
      {"a byte damaged inside block 3", FlipBit(many, (b2 + b3) / 2), Damaged, 0},
      {"block 3's CRC damaged", FlipBit(many, b2 + 48 + 5), Damaged, 0},
      {"block 3's magic damaged", FlipBit(many, b2 + 20), Damaged, 0},
      {"the combined CRC damaged", FlipBit(many, blocks.end + 48 + 7), Damaged, 0},
      {"the end magic damaged", FlipBit(many, blocks.end + 9), Damaged, 0},
      {"cut inside block 4", Cut(many, b3 / 8 + 100), Corrupted, 0},
      {"cut at block 3's first byte", Cut(many, b2 / 8), Corrupted, 0},
      {"cut inside the end magic", Cut(many, (blocks.end + 24) / 8), Corrupted, 0},
      {"cut inside the combined CRC", Cut(many, (blocks.end + 64) / 8), Corrupted, 0},
      {"cut after the header", Cut(many, 6), Corrupted, 0},
      {"not a bzip2 stream", Text("BZh0 and then nothing of the kind"), Damaged, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryStreamWriter w;
    w.File("before.txt", Text("done first"));
    w.RawFile("subject.bin", Cat({FileDataBzip2}, c.stream));
    w.File("after.txt", Text("after the subject"));
    RunOutcome outcome = SerialEqualsParallel(w.bytes());
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.warnings.size(), c.warnings);
    EXPECT_TRUE(HasFile(outcome, "/out/before.txt"));
    // A failing file leaves nothing under its name, nothing after it, and
    // no temporary file.
    EXPECT_EQ(HasFile(outcome, "/out/subject.bin"), c.message.empty());
    EXPECT_EQ(HasFile(outcome, "/out/after.txt"), c.message.empty());
    EXPECT_EQ(outcome.tree.find(".tmp"), std::string::npos) << outcome.tree;
  }
}

// The entry stream ends inside a compressed file's data: what the bytes that
// came hold is judged as one core judged it while they came, a damaged
// block or header failing as damaged, not as cut short.
TEST(ParallelTest, AStreamEndingInsideAFileIsJudgedAsOnOneCore) {
  const Bytes many = Bzip2Compress(Words(700000, 1), 1);
  const Bzip2Blocks blocks = FindBzip2Blocks(many);
  const uint64_t b2 = blocks.starts[2], b3 = blocks.starts[3], b4 = blocks.starts[4];
  const std::string Damaged = "bzDecompress error.";
  const std::string Corrupted = "Corrupted data file or wrong password.";
  const struct {
    const char* name;
    Bytes stream;
    size_t cut;  // bytes of the stream that come
    std::string message;
  } cases[] = {
      {"a header that is none", Bytes(50, 0), 5, Damaged},
      {"a block damaged, cut two blocks on", FlipBit(many, (b2 + b3) / 2), b4 / 8 + 100, Damaged},
      {"the combined CRC damaged, cut in the bytes after it", Cat(FlipBit(many, blocks.end + 48 + 7), Text("xyz")),
       many.size() + 1, Damaged},
      {"all well, cut inside block 4", many, b3 / 8 + 100, Corrupted},
      {"all well, cut in the bytes after the end", Cat(many, Text("xyz")), many.size() + 1, Corrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryStreamWriter w;
    w.File("before.txt", Text("done first"));
    w.RawFile("subject.bin", Cat({FileDataBzip2}, c.stream));
    Bytes stream = w.bytes();
    stream.resize(stream.size() - c.stream.size() + c.cut);
    RunOutcome outcome = SerialEqualsParallel(stream);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_TRUE(HasFile(outcome, "/out/before.txt"));
  }
}

// Many small compressed files go to the workers while the parser reads on,
// so several are in flight at once. What each does is seen in stream order
// all the same: files done, warnings about trailing bytes and refused
// names, an overwrite question, a name or a directory a file in flight
// takes, and a failure in one of them or in the entry stream, after which
// nothing more is left and everything before stays.
TEST(ParallelTest, FilesInFlightKeepTheStreamsOrder) {
  auto compressed = [](uint32_t seed) { return Cat({FileDataBzip2}, Bzip2Compress(Words(3000, seed), 1)); };
  const std::string Damaged = "bzDecompress error.";
  const struct {
    const char* name;
    OverwriteAnswer answer;
    std::string damaged;  // the file whose stream is damaged, if any
    bool directoryOverFile;
    size_t storedSize;
    bool brokenTail;  // the entry stream is damaged after c7
    std::string message;
  } cases[] = {
      {"all well, replacing", OverwriteAnswer::Replace, "", false, 100, false, ""},
      {"all well, skipping", OverwriteAnswer::Skip, "", false, 100, false, ""},
      {"a damaged file before a question", OverwriteAnswer::Skip, "c3", false, 100, false, Damaged},
      {"a damaged file before a directory", OverwriteAnswer::Replace, "c7", false, 100, false, Damaged},
      {"a directory where a file in flight goes", OverwriteAnswer::Replace, "", true, 100, false, ""},
      {"a full disk in a stored file", OverwriteAnswer::Replace, "", false, FuzzWriteLimit, false,
       "Can't write \"stored.txt\": Disk full."},
      {"a damaged entry stream", OverwriteAnswer::Replace, "", false, 100, true, "Corrupted data file or wrong password."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryStreamWriter w;
    auto file = [&](const std::string& name, uint32_t seed) {
      Bytes data = compressed(seed);
      if (name == c.damaged) data = FlipBit(data, data.size() * 8 / 2);
      w.RawFile(name, data);
    };
    file("same.txt", 10);
    for (uint32_t i = 0; i < 6; ++i) file("c" + std::to_string(i), i);
    file("same.txt", 11);  // asked about while c2..c5 may be in flight
    w.File("bad/name", Text("refused"));
    file("c6", 6);
    file("x", 13);
    if (c.directoryOverFile) {
      w.Directory("x");  // the file x, maybe in flight, stands where the directory goes
      w.File("inside.txt", Text("never written"));
      w.EndDirectory();
    }
    file("X", 14);  // a name that may meet x's where case is folded
    file("x", 15);  // x's own name, while x may be in flight
    w.RawFile("trailing.bin", Cat(compressed(12), Text("extra")));
    w.File("stored.txt", Bytes(c.storedSize, 's'), Compression::Stored);
    w.RawFile("empty.txt", Bytes());
    file("c7", 7);
    if (c.brokenTail) w.Raw(Text("junk"));
    w.Directory("d");
    for (uint32_t i = 20; i < 26; ++i) file("c" + std::to_string(i), i);
    w.EndDirectory();
    RunOutcome outcome = SerialEqualsParallel(w.bytes(), c.answer);
    if (c.message == "*") {
      EXPECT_NE(outcome.message, "");
    } else {
      EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_EQ(HasFile(outcome, "/out/d/c25"), outcome.message.empty());
    EXPECT_EQ(outcome.tree.find(".tmp"), std::string::npos) << outcome.tree;
  }
}

// A full disk stops the file at the same byte on one core and on two.
TEST(ParallelTest, AFullDiskStopsTheFileWhereItWouldOnOneCore) {
  EntryStreamWriter w;
  w.RawFile("big.txt", Cat({FileDataBzip2}, Bzip2Compress(Words(FuzzWriteLimit + 300000, 5), 9)));
  RunOutcome serial = Parse(w.bytes(), 1, {});
  RunOutcome parallel = Parse(w.bytes(), 2, {});
  EXPECT_NE(serial.message, "");
  EXPECT_TRUE(parallel == serial) << Describe(parallel);
}

// The serial decoder takes a whole, undamaged stream over at a later block
// (here a block whose output is larger than a worker may give): the blocks
// written before it are the file's, and the file comes out as on one core.
TEST(ParallelTest, AWholeStreamTakenOverAtALaterBlockComesOutAsOnOneCore) {
  Bytes content = Words(1000000, 6);
  const Bytes run(BlockOutputLimit + 300000, 'y');
  content.insert(content.end(), run.begin(), run.end());
  const Bytes stream = Bzip2Compress(content, 9);
  ASSERT_EQ(FindBzip2Blocks(stream).starts.size(), 2u);  // the second one too large for a worker
  EntryStreamWriter w;
  w.RawFile("subject.bin", Cat({FileDataBzip2}, stream));
  w.File("after.txt", Text("after the subject"));
  RunOutcome outcome = SerialEqualsParallel(w.bytes());
  EXPECT_EQ(outcome.message, "");
  EXPECT_TRUE(HasFile(outcome, "/out/subject.bin"));
}

// An entry may bear the name a file in flight has on disk until it is
// committed, its temporary name: one core has moved that file into place
// before the entry comes, so it finds nothing there and asks nothing.
TEST(ParallelTest, AnEntryNamedAsAFileInFlightsTemporaryNameIsNotAskedAbout) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory" : "a file");
    EntryStreamWriter w;
    w.RawFile("first.bin", Cat({FileDataBzip2}, Bzip2Compress(Words(300000, 7), 1)));
    if (directory) {
      w.Directory(".extract-00000001.tmp");
      w.File("inside.txt", Text("inside"));
      w.EndDirectory();
    } else {
      w.File(".extract-00000001.tmp", Text("a file of that name"), Compression::Stored);
    }
    RunOutcome outcome = SerialEqualsParallel(w.bytes(), OverwriteAnswer::Skip);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(HasFile(outcome, "/out/first.bin"));
  }
}

// The other way round: a file in flight is to be moved to a name the next
// file's temporary file takes meanwhile (one core finds that name taken and
// picks the next). Each file must keep its own content.
TEST(ParallelTest, ATemporaryNameIsNotTheNameOfAFileInFlight) {
  EntryStreamWriter w;
  w.RawFile(".extract-00000002.tmp", Cat({FileDataBzip2}, Bzip2Compress(Words(300000, 8), 1)));
  w.File("second.txt", Text("the second file"), Compression::Stored);
  RunOutcome outcome = SerialEqualsParallel(w.bytes());
  EXPECT_EQ(outcome.message, "");
  EXPECT_TRUE(HasFile(outcome, "/out/.extract-00000002.tmp"));
  EXPECT_TRUE(HasFile(outcome, "/out/second.txt"));
}

// The outcome of `threads` threads (as -T gives them) with the given faults.
RunOutcome OnThreads(const Bytes& stream, uint32_t threads, const Bzip2TestFaults& faults,
                     const std::vector<uint32_t>& cuts = {}) {
  ResetForInput();
  SetBzip2TestFaults(faults);
  RunOutcome outcome = ParseEntryStream(stream.data(), stream.size(), cuts, OverwriteAnswer::Replace, threads);
  SetBzip2TestFaults(Bzip2TestFaults{});
  ResetForInput();
  return outcome;
}

// A file of eight blocks between two others, sound or damaged in block 4.
Bytes EightBlockTree(bool damaged, Bzip2Blocks* blocksOut) {
  Bytes many = Bzip2Compress(Words(700000, 1), 1);
  Bzip2Blocks blocks = FindBzip2Blocks(many);
  if (damaged) many = FlipBit(many, (blocks.starts[3] + blocks.starts[4]) / 2);
  if (blocksOut != nullptr) *blocksOut = blocks;
  EntryStreamWriter w;
  w.File("before.txt", Text("done first"));
  w.RawFile("subject.bin", Cat({FileDataBzip2}, many));
  w.File("after.txt", Text("after the subject"));
  return w.bytes();
}

// A worker that gets no memory for a block never fails a sound stream: the
// block is decoded on the main thread. Whichever decode it is, on any number
// of threads, the tree, the message and the exit code are one thread's; a
// damaged stream still fails as it does there.
TEST(ParallelTest, AWorkerWithoutMemoryNeverFailsASoundStream) {
  for (bool damaged : {false, true}) {
    const Bytes stream = EightBlockTree(damaged, nullptr);
    const RunOutcome one = OnThreads(stream, 1, Bzip2TestFaults{});
    EXPECT_EQ(one.message, damaged ? "bzDecompress error." : "");
    for (uint32_t threads = 2; threads <= 8; ++threads) {
      for (uint32_t decode = 1; decode <= 10; ++decode) {
        SCOPED_TRACE(testing::Message() << (damaged ? "damaged, " : "sound, ") << threads << " threads, decode "
                                        << decode << " without memory");
        RunOutcome outcome = OnThreads(stream, threads, Bzip2TestFaults{decode, nullptr, 0, 0});
        EXPECT_TRUE(outcome == one) << "one thread:\n" << Describe(one) << "threads:\n" << Describe(outcome);
      }
      // No memory for the copies of pieces from the n-th on: the file runs
      // out of jobs of its own, and its pieces are decoded on the main thread.
      for (uint32_t copy : {1u, 2u, 5u}) {
        SCOPED_TRACE(testing::Message() << (damaged ? "damaged, " : "sound, ") << threads
                                        << " threads, no memory for piece copies from " << copy);
        RunOutcome outcome = OnThreads(stream, threads, Bzip2TestFaults{0, nullptr, 0, copy});
        EXPECT_TRUE(outcome == one) << "one thread:\n" << Describe(one) << "threads:\n" << Describe(outcome);
      }
    }
  }
}

// A block magic that occurs by chance inside a block's data splits the
// stream where it must not: the piece before it is no whole block, and is
// joined to the next. Wherever such magics fall, on any number of threads,
// a sound stream comes out whole and a damaged one fails as on one thread.
TEST(ParallelTest, AFalseBlockMagicInsideABlockIsJoinedToTheNext) {
  Bzip2Blocks b;
  EightBlockTree(false, &b);
  // The subject's stream starts after the first file and the subject's
  // record, size and flag: the splitter counts bits from the stream's start.
  auto middle = [&](size_t i) { return (b.starts[i] + (i + 1 < b.starts.size() ? b.starts[i + 1] : b.end)) / 2; };
  std::vector<uint64_t> everyBlock;
  for (size_t i = 0; i < b.starts.size(); ++i) everyBlock.push_back(middle(i));
  const struct {
    const char* name;
    std::vector<uint64_t> falseMagics;
  } cases[] = {
      {"in the middle of block 2", {middle(1)}},
      {"in every block", everyBlock},
      {"two in one block", {b.starts[2] + 5000, middle(2)}},
      {"in the last block", {middle(7)}},
      {"too close after a block's magic to close a piece", {b.starts[3] + 40}},
      {"just before the end magic", {b.end - 300}},
      {"one bit after a real magic", {b.starts[5] + 1}},
  };
  for (bool damaged : {false, true}) {
    const Bytes stream = EightBlockTree(damaged, nullptr);
    const RunOutcome one = OnThreads(stream, 1, Bzip2TestFaults{});
    for (const auto& c : cases) {
      for (uint32_t threads = 2; threads <= 8; threads += 3) {
        SCOPED_TRACE(testing::Message() << (damaged ? "damaged, " : "sound, ") << c.name << ", " << threads
                                        << " threads");
        Bzip2TestFaults faults{0, c.falseMagics.data(), uint32_t(c.falseMagics.size()), 0};
        RunOutcome outcome = OnThreads(stream, threads, faults);
        EXPECT_TRUE(outcome == one) << "one thread:\n" << Describe(one) << "threads:\n" << Describe(outcome);
        // And cut in many spans, with a worker short of memory as well.
        faults.failWorkerDecode = 3;
        outcome = OnThreads(stream, threads, faults, CutsFromSeed(threads, stream.size()));
        EXPECT_TRUE(outcome == one) << "one thread:\n" << Describe(one) << "threads:\n" << Describe(outcome);
      }
    }
  }
}

// Random trees of compressed and stored files, some streams damaged or cut.
TEST(ParallelTest, RandomTreesComeOutAsOnOneCore) {
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    Prng random(seed);
    EntryStreamWriter w;
    uint32_t depth = 0;
    uint32_t entries = 2 + random.Below(10);
    for (uint32_t i = 0; i < entries; ++i) {
      std::string name = "e" + std::to_string(i);
      switch (random.Below(6)) {
        case 0:
          w.Directory(name);
          ++depth;
          break;
        case 1:
          if (depth > 0) {
            w.EndDirectory();
            --depth;
          }
          break;
        case 2:
          w.File(name, Noise(random.Below(50000), uint32_t(seed * 100 + i)), Compression::Stored);
          break;
        default: {
          Bytes content = random.Below(4) == 0 ? Noise(random.Below(200000), uint32_t(seed + i))
                                               : Words(random.Below(400000), seed * 100 + i);
          Bytes stream = Bzip2Compress(content, 1 + int(random.Below(9)));
          if (random.Below(5) == 0) stream = Cat(stream, random.Take(random.Below(40)));
          if (random.Below(8) == 0) stream = FlipBit(stream, 32 + random.Below(uint32_t(stream.size() * 8 - 32)));
          if (random.Below(8) == 0) stream.resize(random.Below(uint32_t(stream.size())));
          w.RawFile(name, Cat({FileDataBzip2}, stream));
        }
      }
    }
    while (depth-- > 0) w.EndDirectory();
    SerialEqualsParallel(w.bytes());
  }
}

}  // namespace
