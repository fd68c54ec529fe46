// Salvage over a table of damage: a small package (stored and bzip2 files in
// nested directories) in every block mode, EDE and EEE, damaged by a flipped
// byte at every offset, by several, by cuts at every offset, and by a data
// size, a name length or a tag made implausible. Whatever the damage, the run
// ends with status 0 or 1, writes nothing outside the output root and leaves
// no temporary file; every file whose entry bytes the damage did not touch
// comes back byte for byte (below the salvage directory when the tree before
// it was lost); and no file has other content under its real name, but a
// stored file whose own bytes were hit, which nothing can tell, and the run
// then says that stored files could not be verified.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/driver.h"
#include "crypto/password_key.h"
#include "extract/bzip2_blocks.h"
#include "extract/extraction_sink.h"
#include "platform/memory/platform_memory.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_data.h"
#include "tools/pack/package_writer.h"
#include "ui/scripted/ui_scripted.h"

namespace {

struct TreeFile {
  std::string path;  // below the output root
  Bytes content;
  bool stored;
  size_t entryBegin;  // its entry in the entry stream: tag to the end of its data
  size_t entryEnd;
  size_t sizeField;   // where its data size lies
};

struct Tree {
  Bytes stream;
  std::vector<TreeFile> files;
};

// top.txt, docs/{a.txt, b.bin, sub/c.txt}, last.txt: stored and compressed.
Tree SmallTree() {
  Tree tree;
  EntryStreamWriter w;
  auto file = [&](const std::string& path, const std::string& name, const Bytes& content, Compression compression) {
    size_t begin = w.bytes().size();
    w.File(name, content, compression);
    size_t sizeField = begin + EntryTagSize + FileRecordFixedSize + 2 * name.size();
    tree.files.push_back({path, content, compression == Compression::Stored, begin, w.bytes().size(), sizeField});
  };
  file("top.txt", "top.txt", Text("the top of the tree, stored as it is"), Compression::Stored);
  w.Directory("docs");
  file("docs/a.txt", "a.txt", Words(3000, 1), Compression::Bzip2);
  file("docs/b.bin", "b.bin", Noise(200, 2), Compression::Stored);
  w.Directory("sub");
  file("docs/sub/c.txt", "c.txt", Words(1500, 3), Compression::Bzip2);
  w.EndDirectory();
  w.EndDirectory();
  file("last.txt", "last.txt", Text("the last file"), Compression::Stored);
  tree.stream = w.bytes();
  return tree;
}

constexpr uint32_t Prefix = 8;
constexpr size_t StubSize = 2;

Bytes PackageOf(const Bytes& stream, uint32_t mode, uint32_t eee) {
  PackKey key;
  EXPECT_TRUE(PasswordKey(FuzzPassword, &key));
  PayloadOptions payload;
  payload.cipherMode = mode;
  payload.eeeFlag = eee;
  payload.prefixLength = Prefix;
  PackageOptions options;
  options.stub = {'M', 'Z'};
  UseKey(&options, key, payload);
  options.payload = EncryptPayload(stream, key, payload);
  return BuildPackage(options);
}

struct Salvaged {
  int exitCode = 0;
  std::string message;
  std::vector<std::string> events;
  std::string tree;
};

// A file already in the output directory before the run.
struct Existing {
  std::string path;  // below the output root
  Bytes content;
};

Salvaged Salvage(const Bytes& package, bool keepPartial = false, const std::vector<Existing>& existing = {}) {
  ResetForInput();
  MemoryFsAddFile(FuzzPackagePath, package.data(), package.size(), 0);
  for (const Existing& file : existing) {
    std::string path = std::string(FuzzOutputDirectory) + "/" + file.path;
    MemoryFsAddFile(path.c_str(), file.content.data(), file.content.size(), 0);
  }
  scripted::Current().passwords.push_back(FuzzPassword);
  RunRequest request;
  request.packagePath = FuzzPackagePath;
  request.outputDirectory = FuzzOutputDirectory;
  request.salvage = true;
  request.keepPartial = keepPartial;
  WholeRun run = RunWhole(request);
  Salvaged result;
  result.exitCode = run.exitCode;
  result.message = run.message;
  result.events = scripted::Current().events;
  ResetRun(&CurrentRun);
  result.tree = MemoryFsDump();
  return result;
}

// The files in the output tree: path below the root, content.
std::map<std::string, Bytes> FilesOut(const std::string& dump) {
  std::map<std::string, Bytes> files;
  const std::string prefix = std::string("f ") + FuzzOutputDirectory + "/";
  for (size_t at = 0; at < dump.size();) {
    size_t end = dump.find('\n', at);
    std::string line = dump.substr(at, end - at);
    at = end + 1;
    if (line.rfind(prefix, 0) != 0) continue;
    std::string escaped = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
    std::string path;  // bytes outside '!'..'~' are written \xHH
    for (size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\' && i + 3 < escaped.size() + 1 && escaped[i + 1] == 'x') {
        path += char(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        path += escaped[i];
      }
    }
    Bytes content;
    MemoryFsRead((std::string(FuzzOutputDirectory) + "/" + path).c_str(), &content, nullptr);
    files[path] = content;
  }
  return files;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The entry-stream bytes [lo, hi) that damage may have changed; `everything`
// when it reached what decides how the rest is read (the header).
struct Touched {
  size_t lo = 0, hi = 0;
  bool everything = false;
  bool prefix = false;  // the prefix byte: where the stream starts is not known
};

// What a byte flipped at package offset q touches, in mode `mode`.
Touched TouchedByFlip(size_t q, size_t packageSize, uint32_t mode) {
  Touched touched;
  const size_t header = StubSize, payload = StubSize + PackageHeaderSize;
  if (q < header || q >= packageSize - PackageTrailerSize) return touched;  // the digest only
  if (q < payload) {
    touched.everything = true;
    return touched;
  }
  size_t p = q - payload;  // plaintext offset
  size_t block = p / 8 * 8;
  size_t lo = mode == CipherModeOfb ? p : block;
  size_t hi = mode == CipherModeOfb ? p + 1 : mode == CipherModeEcb ? block + 8 : block + 16;
  touched.prefix = lo == 0;
  touched.lo = lo > Prefix ? lo - Prefix : 0;
  touched.hi = hi > Prefix ? hi - Prefix : 0;
  return touched;
}

bool Overlaps(const TreeFile& file, const Touched& touched) {
  return touched.everything || (touched.lo < file.entryEnd && file.entryBegin < touched.hi);
}

// The checks every damaged run must pass.
void CheckSalvage(const Tree& tree, const Salvaged& run, const std::vector<Touched>& damage) {
  bool everything = false;
  for (const Touched& touched : damage) everything = everything || touched.everything;
  std::string events;
  for (const std::string& event : run.events) events += event + "\n";
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
  // A damaged header may end the run as any package that is not one.
  EXPECT_TRUE(run.message.empty() || everything) << run.message << "\n" << events;
  EXPECT_FALSE(MemoryFsEscaped(FuzzOutputDirectory));
  EXPECT_EQ(run.tree.find(".tmp"), std::string::npos) << run.tree;
  std::map<std::string, Bytes> out = FilesOut(run.tree);
  bool unverified = false;
  for (const std::string& event : run.events) {
    if (event.rfind("salvage:", 0) == 0 && event.find(" 0 unverified") == std::string::npos) unverified = true;
  }
  // No other content under a real name (but an unverifiable stored file).
  for (const auto& [path, content] : out) {
    std::string name = BaseName(path);
    if (name.size() > 2 && name[name.size() - 2] == '.' && isdigit(uint8_t(name.back()))) name.resize(name.size() - 2);
    for (const TreeFile& file : tree.files) {
      if (BaseName(file.path) != name || content == file.content) continue;
      bool hit = false;
      for (const Touched& touched : damage) hit = hit || Overlaps(file, touched);
      EXPECT_TRUE(file.stored && hit && unverified) << path << " has other content\n" << run.tree;
    }
  }
  if (everything || !run.message.empty()) return;
  // Every untouched file back: the names of directories above it may have been
  // damaged into other names, or the tree before it lost (then it is below
  // the salvage directory).
  for (size_t i = 0; i < tree.files.size(); ++i) {
    const TreeFile& file = tree.files[i];
    bool lost = false;
    for (const Touched& touched : damage) {
      lost = lost || Overlaps(file, touched) || (touched.prefix && i == 0);
      // A size damaged into one that still fits may take the next entry with
      // it: the entry after a touched size field is not counted on.
      if (i > 0 && touched.lo < tree.files[i - 1].sizeField + 8 && tree.files[i - 1].sizeField < touched.hi) {
        lost = true;
      }
    }
    if (lost) continue;
    bool found = false;
    for (const auto& [path, content] : out) {
      found = found || (BaseName(path).rfind(BaseName(file.path), 0) == 0 && content == file.content);
    }
    EXPECT_TRUE(found) << file.path << " [" << file.entryBegin << ", " << file.entryEnd << ") did not come back\n"
                       << run.tree << events;
  }
}

struct Mode {
  uint32_t cipherMode;
  uint32_t eee;
};
const Mode Modes[] = {{CipherModeEcb, 0}, {CipherModeCbc, 0}, {CipherModeCfb, 1}, {CipherModeOfb, 1},
                      {CipherModeCbc, 1}, {CipherModeOfb, 0}};

TEST(SalvageTest, ASoundPackageComesOutWholeWithStatusZero) {
  const Tree tree = SmallTree();
  Salvaged run = Salvage(PackageOf(tree.stream, CipherModeCbc, 0));
  EXPECT_EQ(run.exitCode, 0) << run.message;
  std::map<std::string, Bytes> out = FilesOut(run.tree);
  for (const TreeFile& file : tree.files) EXPECT_EQ(out[file.path], file.content) << file.path;
}

TEST(SalvageTest, AFlippedByteAtEveryOffset) {
  const Tree tree = SmallTree();
  for (const Mode& mode : Modes) {
    const Bytes package = PackageOf(tree.stream, mode.cipherMode, mode.eee);
    for (size_t q = 0; q < package.size(); ++q) {
      SCOPED_TRACE(testing::Message() << "mode " << mode.cipherMode << " eee " << mode.eee << " byte " << q);
      Bytes damaged = package;
      damaged[q] ^= 0xFF;
      Salvaged run = Salvage(damaged);
      EXPECT_EQ(run.exitCode, 1);  // the digest no longer matches
      CheckSalvage(tree, run, {TouchedByFlip(q, package.size(), mode.cipherMode)});
      if (HasFailure()) return;
    }
  }
}

// Kept in part, a damaged file never comes under its own name either, and
// all the rest holds as without.
TEST(SalvageTest, AFlippedByteAtEveryOffsetKeepingPartialFiles) {
  const Tree tree = SmallTree();
  const Bytes package = PackageOf(tree.stream, CipherModeCbc, 0);
  for (size_t q = 0; q < package.size(); ++q) {
    SCOPED_TRACE(testing::Message() << "byte " << q);
    Bytes damaged = package;
    damaged[q] ^= 0xFF;
    Salvaged run = Salvage(damaged, true);
    EXPECT_EQ(run.exitCode, 1);
    CheckSalvage(tree, run, {TouchedByFlip(q, package.size(), CipherModeCbc)});
    if (HasFailure()) return;
  }
}

TEST(SalvageTest, SeveralFlippedBytes) {
  const Tree tree = SmallTree();
  Prng random(11);
  for (const Mode& mode : Modes) {
    const Bytes package = PackageOf(tree.stream, mode.cipherMode, mode.eee);
    for (int round = 0; round < 60; ++round) {
      Bytes damaged = package;
      std::vector<Touched> damage;
      for (int flips = 0; flips < 3; ++flips) {
        size_t q = random.Below(uint32_t(package.size()));
        damaged[q] ^= uint8_t(1 + random.Below(255));
        damage.push_back(TouchedByFlip(q, package.size(), mode.cipherMode));
      }
      SCOPED_TRACE(testing::Message() << "mode " << mode.cipherMode << " round " << round);
      CheckSalvage(tree, Salvage(damaged), damage);
      if (HasFailure()) return;
    }
  }
}

// A package cut short has lost its trailer: it is found by its header, and
// what lies wholly before the cut comes back.
TEST(SalvageTest, CutsAtEveryOffset) {
  const Tree tree = SmallTree();
  for (const Mode& mode : {Modes[1], Modes[3]}) {
    const Bytes package = PackageOf(tree.stream, mode.cipherMode, mode.eee);
    for (size_t size = 1; size < package.size(); ++size) {
      SCOPED_TRACE(testing::Message() << "mode " << mode.cipherMode << " cut at " << size);
      Salvaged run = Salvage(Bytes(package.begin(), package.begin() + long(size)));
      Touched touched;
      const size_t payload = StubSize + PackageHeaderSize;
      if (size < payload + 8) {
        touched.everything = true;
      } else {
        size_t whole = (size - payload) / 8 * 8;  // the whole blocks that are there
        touched.lo = whole > Prefix ? whole - Prefix : 0;
        touched.hi = tree.stream.size() + 16;
      }
      CheckSalvage(tree, run, {touched});
      if (HasFailure()) return;
    }
  }
}

// Implausible fields made so before encryption: the entry is lost, the rest
// comes back.
TEST(SalvageTest, ImplausibleSizeNameLengthAndTag) {
  const Tree tree = SmallTree();
  const TreeFile& b = tree.files[2];  // docs/b.bin, stored
  const TreeFile& c = tree.files[3];  // docs/sub/c.txt, compressed
  const struct {
    const char* name;
    size_t at;
    Bytes bytes;
    Touched touched;
  } cases[] = {
      {"b.bin's data size far past the end", b.sizeField, Bytes{0, 0, 0, 0, 0, 1, 0, 0}, {b.entryBegin, b.entryEnd}},
      {"c.txt's name length too long", c.entryBegin + EntryTagSize + FileRecordFixedSize - 2, Bytes{0xFF, 0xFF},
       {c.entryBegin, c.entryEnd}},
      {"b.bin's tag none", b.entryBegin, Bytes{0, 0, 0, 0}, {b.entryBegin, b.entryEnd}},
  };
  for (const auto& c : cases) {
    for (const Mode& mode : Modes) {
      SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode.cipherMode << " eee " << mode.eee);
      Bytes stream = tree.stream;
      std::copy(c.bytes.begin(), c.bytes.end(), stream.begin() + long(c.at));
      Salvaged run = Salvage(PackageOf(stream, mode.cipherMode, mode.eee));
      EXPECT_EQ(run.exitCode, 1);
      CheckSalvage(tree, run, {c.touched});
    }
  }
}

// A file of five bzip2 blocks (level 1: 99981 bytes of text each), damaged
// in place before encryption: kept in part, its sound blocks are at their
// offsets in NAME.damaged and the damaged ones are zeros.
TEST(SalvageTest, KeepPartialWritesTheSoundBlocksAtTheirOffsets) {
  constexpr size_t BlockContent = 99981;
  const Bytes content = Words(5 * BlockContent - 1000, 7);
  const Bytes compressed = Bzip2Compress(content, 1);
  ASSERT_FALSE(compressed.empty());
  std::vector<uint64_t> magics;  // the block magics' bit offsets, then the end magic's
  for (uint64_t from = 0;;) {
    uint64_t found = 0;
    Bzip2Magic magic = Bzip2FindMagic(compressed.data(), from, compressed.size() * 8, &found);
    ASSERT_NE(magic, Bzip2Magic::None);
    magics.push_back(found);
    if (magic == Bzip2Magic::End) break;
    from = found + 1;
  }
  ASSERT_EQ(magics.size(), 6u);
  auto middleOf = [&](size_t block) { return size_t((magics[block] + magics[block + 1]) / 16); };
  auto zeroed = [&](std::vector<size_t> blocks, size_t keep) {
    Bytes expected = content;
    for (size_t block : blocks) std::fill_n(expected.begin() + long(block * BlockContent), BlockContent, 0);
    expected.resize(keep);
    return expected;
  };
  const struct {
    const char* name;
    std::vector<size_t> flips;  // offsets in the compressed data
    Bytes expected;             // of big.txt.damaged; empty: none
  } cases[] = {
      {"the second block", {middleOf(1)}, zeroed({1}, content.size())},
      {"the second and fourth blocks", {middleOf(1), middleOf(3)}, zeroed({1, 3}, content.size())},
      {"the first block", {middleOf(0)}, zeroed({0}, content.size())},
      {"the last block (nothing after it keeps its place)", {middleOf(4)}, zeroed({}, 4 * BlockContent)},
      {"the header", {1}, content},
      {"the combined CRC", {compressed.size() - 2}, content},
      {"every block", {middleOf(0), middleOf(1), middleOf(2), middleOf(3), middleOf(4)}, Bytes()},
      {"all but the last, shorter one", {middleOf(0), middleOf(1), middleOf(2), middleOf(3)},
       zeroed({0, 1, 2, 3}, content.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = compressed;
    for (size_t at : c.flips) data[at] ^= 0x10;
    data.insert(data.begin(), FileDataBzip2);
    EntryStreamWriter w;
    w.File("small.txt", Text("before it"), Compression::Bzip2);
    w.RawFile("big.txt", data);
    w.File("after.txt", Text("after it"), Compression::Bzip2);
    // A name taken already is never written over.
    Salvaged run = Salvage(PackageOf(w.bytes(), CipherModeCbc, 0), true, {{"big.txt.damaged", Text("mine")}});
    EXPECT_EQ(run.exitCode, 1);
    std::map<std::string, Bytes> out = FilesOut(run.tree);
    EXPECT_EQ(out.count("big.txt"), 0u);
    EXPECT_EQ(out["big.txt.damaged"], Text("mine"));
    EXPECT_EQ(out["small.txt"], Text("before it"));
    EXPECT_EQ(out["after.txt"], Text("after it"));
    if (c.expected.empty()) {
      EXPECT_EQ(out.count("big.txt.damaged.1"), 0u);
      continue;
    }
    ASSERT_EQ(out.count("big.txt.damaged.1"), 1u) << run.tree;
    const Bytes& kept = out["big.txt.damaged.1"];
    EXPECT_EQ(kept.size(), c.expected.size());
    EXPECT_TRUE(kept == c.expected);
  }
}

// A sound package kept in part comes out whole, under the files' names.
TEST(SalvageTest, KeepPartialOnASoundPackage) {
  const Tree tree = SmallTree();
  Salvaged run = Salvage(PackageOf(tree.stream, CipherModeCbc, 0), true);
  EXPECT_EQ(run.exitCode, 0) << run.message;
  std::map<std::string, Bytes> out = FilesOut(run.tree);
  EXPECT_EQ(out.size(), tree.files.size());
  for (const TreeFile& file : tree.files) EXPECT_EQ(out[file.path], file.content) << file.path;
}

}  // namespace
