#include "extract/file_writer.h"

#include <cstdio>
#include <cstring>

#include <cstdlib>

#include "core/fatal_error.h"
#include "extract/decode_pool.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";
const char* const DecompressFailed = "bzDecompress error.";
constexpr uint32_t DecompressBufferSize = 16384;

// Blocks mode: the most stream bytes held (a compressed block of level 9 is
// about 1 MiB at most, so this holds the pieces in flight many times over),
// and how far the front must have moved before the bytes are shifted down.
constexpr uint32_t HeldLimit = 8 << 20;
constexpr uint32_t HeldCompactStep = 256 << 10;
// Fewer bits than the magic, the block CRC and the fixed fields of a block
// header cannot be a block: a magic this close to the last is a false one.
constexpr uint64_t MinBlockBits = 48 + 32 + 1 + 24 + 16;


FileTime ToFileTime(uint64_t ticks) { return FileTime{uint32_t(ticks), uint32_t(ticks >> 32)}; }

// Temporary names: ".extract-NNNNNNNN.tmp" beside the target, the first that
// does not exist yet.
constexpr char TemporaryPrefix[] = ".extract-";
constexpr char TemporarySuffix[] = ".tmp";
static_assert(sizeof TemporaryPrefix - 1 + 8 + sizeof TemporarySuffix - 1 == TemporaryNameLength,
              "the temporary name's length");
constexpr uint32_t TemporaryTries = 1000;

// Ends the run naming the file below the output root and what failed, with
// the system's reason: "Can't create "docs/report.txt": Permission denied.".
[[noreturn]] void FailOnFile(const FileWriter* writer, const char* operation) {
  FatalErrorOnPath(operation, writer->path + writer->rootLength);
}

void WriteContent(FileWriter* writer, const uint8_t* content, uint32_t size) {
  if (writer->check) {  // counted, written nowhere
    writer->bytesWritten += size;
    return;
  }
  uint32_t written = 0;
  if (!PlatformWrite(writer->file.Handle(), content, size, &written)) FailOnFile(writer, "write");
  if (written != size) FatalError("Disk full", false);
  writer->bytesWritten += size;
}

// A fault in the file's data. Checking, the file is named: the run is a test
// of every file, and the user wants to know which one failed.
[[noreturn]] void FailOnData(const FileWriter* writer, const char* message) {
  if (!writer->check) FatalError(message, false);
  char named[PathBufferSize + 100];
  std::snprintf(named, sizeof named, "\"%s\": %s", writer->path, message);
  FatalError(named, false);
}

// Creates the temporary file beside writer->path (the parser has made sure
// the name fits). The name is the writer's only once the file is: a failure
// never leaves it naming a file that is not ours.
void CreateTemporary(FileWriter* writer) {
  const char* separator = LastPathSeparator(writer->path);
  size_t directoryLength = separator != nullptr ? size_t(separator - writer->path) + 1 : 0;
  char name[PathBufferSize];
  for (uint32_t attempt = 0; attempt < TemporaryTries; ++attempt) {
    ++writer->temporaryCounter;
    int length = std::snprintf(name, sizeof name, "%.*s%s%08X%s", int(directoryLength), writer->path,
                               TemporaryPrefix, unsigned(writer->temporaryCounter), TemporarySuffix);
    if (length < 0 || uint32_t(length) >= PathBufferSize) FatalError("No room for a temporary name", false);
    if (FileExists(name)) continue;
    FileHandle handle = PlatformOpen(name, OpenMode::WriteCreateNew);
    if (handle == PlatformNoFile) {
      if (FileExists(name)) continue;  // made by someone else meanwhile: the next name
      FailOnFile(writer, "create");
    }
    writer->file.Adopt(handle);
    std::memcpy(writer->temporaryPath, name, size_t(length) + 1);
    return;
  }
  FatalError("Can't find a free temporary name", false);
}

// Times, close, attributes, then the move into place: the end of every
// written file.
void Complete(FileWriter* writer) {
  if (!writer->skip && !writer->check) {
    FileTime creation = ToFileTime(writer->record.creation);
    FileTime lastAccess = ToFileTime(writer->record.lastAccess);
    FileTime lastWrite = ToFileTime(writer->record.lastWrite);
    writer->file.SetTimes(&creation, &lastAccess, &lastWrite);
    writer->file.Close();
    if (!PlatformSetAttributes(writer->temporaryPath, writer->record.attributes)) {
      FailOnFile(writer, "set the attributes of");
    }
    if (!PlatformReplaceFile(writer->temporaryPath, writer->path)) FailOnFile(writer, "replace");
    writer->temporaryPath[0] = '\0';
  }
  writer->firstData = true;
}

// Feeds one run of a compressed file's content to libbz2 and writes what
// comes out, through one buffer; the stream is released at its end. The library
// is called again while it fills the whole buffer, since it may hold more
// output without further input, and never after the end. Bytes after the end
// of the stream are ignored wherever the runs are cut, as bzip2 itself
// ignores trailing garbage; the caller is told, to warn.
// `failure` is the message for a stream libbz2 finds damaged.
void DecompressRun(FileWriter* writer, const uint8_t* content, uint32_t size,
                   const char* failure = DecompressFailed) {
  static uint8_t decompressBuffer[DecompressBufferSize];
  if (writer->bzip2 == nullptr) {  // the stream ended in an earlier run
    writer->trailingBytes += size;
    return;
  }
  Bzip2Result result;
  uint32_t produced;
  do {
    result = Bzip2Decompress(writer->bzip2, &content, &size, decompressBuffer, DecompressBufferSize, &produced);
    if (result == Bzip2Result::Failed) FailOnData(writer, failure);
    if (produced > 0) WriteContent(writer, decompressBuffer, produced);
  } while (result == Bzip2Result::Ok && produced == DecompressBufferSize);

  if (result == Bzip2Result::StreamEnd) {
    // A stream taken up at a block boundary checked its combined CRC over
    // its own blocks only; over all of them it holds only when the blocks
    // written before combine to zero.
    if (writer->mode == Bzip2Mode::Shifted && writer->split.combinedCrc != 0) FailOnData(writer, DecompressFailed);
    Bzip2End(writer->bzip2);
    writer->bzip2 = nullptr;
    writer->trailingBytes += size;
  }
}


// --- Blocks mode -------------------------------------------------------------

void StartStream(FileWriter* writer) {
  writer->bzip2 = Bzip2Start();
  if (writer->bzip2 == nullptr) FatalError("bzDecompressInit error.", false);
}

void FreeHeld(BlockSplit* split) {
  std::free(split->held);
  split->held = nullptr;
  split->heldSize = 0;
  split->heldCapacity = 0;
}

uint64_t HeldEndBit(const BlockSplit& split) { return (split.heldBegin + split.heldSize) * 8; }

// Blocks' outputs go out through a buffer of the serial decoder's size,
// filled across block boundaries as libbz2 fills it from a whole stream, so
// that a full disk stops the file where it stops it there.
uint8_t stagedOutput[DecompressBufferSize];

void FlushStaged(FileWriter* writer) {
  if (writer->split.stagedSize > 0) WriteContent(writer, stagedOutput, writer->split.stagedSize);
  writer->split.stagedSize = 0;
}

void WriteDecoded(FileWriter* writer, const uint8_t* content, uint32_t size) {
  while (size > 0) {
    // Whole buffers go out from where they are; only the rest is staged.
    if (writer->split.stagedSize == 0 && size >= DecompressBufferSize) {
      WriteContent(writer, content, DecompressBufferSize);
      content += DecompressBufferSize;
      size -= DecompressBufferSize;
      continue;
    }
    uint32_t room = DecompressBufferSize - writer->split.stagedSize;
    uint32_t n = size < room ? size : room;
    std::memcpy(stagedOutput + writer->split.stagedSize, content, n);
    writer->split.stagedSize += n;
    content += n;
    size -= n;
    if (writer->split.stagedSize == DecompressBufferSize) FlushStaged(writer);
  }
}

// Content through the shifter into libbz2, a buffer at a time.
void ShiftedRun(FileWriter* writer, const uint8_t* content, uint32_t size) {
  static uint8_t shifted[DecompressBufferSize];
  while (size > 0) {
    uint32_t n = size < DecompressBufferSize ? size : DecompressBufferSize;
    uint32_t out = BitShifterRun(&writer->split.shifter, content, n, shifted);
    DecompressRun(writer, shifted, out);
    content += n;
    size -= n;
  }
}

// The serial decoder takes over from the piece at `bit` (the first one not
// written): the jobs in flight are dropped and the bytes held go to libbz2.
void TakeOverSerially(FileWriter* writer, uint64_t bit) {
  BlockSplit& split = writer->split;
  DecodePoolDiscard();
  FlushStaged(writer);
  StartStream(writer);
  if (bit <= Bzip2HeaderBits) {
    // Nothing written: the stream from its first byte, as on one processor.
    // The front is only ever dropped up to the first block not written, so
    // all is held but at most the header, which is kept apart.
    writer->mode = Bzip2Mode::Serial;
    DecompressRun(writer, split.header, uint32_t(split.heldBegin));
    DecompressRun(writer, split.held, split.heldSize);
  } else {
    writer->mode = Bzip2Mode::Shifted;
    DecompressRun(writer, split.header, sizeof split.header);
    uint64_t byte = bit / 8 - split.heldBegin;
    BitShifterStart(&split.shifter, uint32_t(bit % 8));
    ShiftedRun(writer, split.held + byte, uint32_t(split.heldSize - byte));
  }
  FreeHeld(&split);
}

// Drops the held bytes before the first piece not yet written (forced: even
// a few).
void DropWritten(BlockSplit* split, bool force) {
  const DecodeJob* oldest = DecodePoolPeekOldest();
  uint64_t keep = (oldest != nullptr ? oldest->bitBegin : split->pieceBegin) / 8;
  uint64_t drop = keep - split->heldBegin;
  if (drop == 0 || (!force && drop < HeldCompactStep)) return;
  std::memmove(split->held, split->held + drop, size_t(split->heldSize - drop));
  split->heldSize -= uint32_t(drop);
  split->heldBegin = keep;
}

// Takes back the oldest job: its output is written, or the serial decoder
// takes over at its piece. False when it has.
bool TakeOldest(FileWriter* writer) {
  DecodeJob* job = DecodePoolOldest();
  if (job->status != DecodeStatus::Done) {
    TakeOverSerially(writer, job->bitBegin);
    return false;
  }
  WriteDecoded(writer, job->output, job->outputSize);
  writer->split.combinedCrc = Bzip2CombineCrc(writer->split.combinedCrc, job->blockCrc);
  DecodePoolRelease();
  DropWritten(&writer->split, false);
  return true;
}

// Takes back every job; false when the serial decoder has taken over.
bool TakeAll(FileWriter* writer) {
  while (DecodePoolInFlight() > 0) {
    if (!TakeOldest(writer)) return false;
  }
  return true;
}

// The piece [begin, end) to the workers; false when the serial decoder has
// taken over meanwhile.
bool SubmitPiece(FileWriter* writer, uint64_t begin, uint64_t end) {
  BlockSplit& split = writer->split;
  uint64_t bytes = (end - begin) / 8 + Bzip2OneBlockOverhead;
  DecodeJob* job;
  while ((job = DecodePoolFreeJob(uint32_t(bytes))) == nullptr) {
    if (DecodePoolInFlight() == 0) {  // no memory for the piece
      TakeOverSerially(writer, begin);
      return false;
    }
    if (!TakeOldest(writer)) return false;
  }
  uint64_t base = split.heldBegin * 8;
  job->inputSize = Bzip2OneBlockStream(split.level, split.held, begin - base, end - base, job->input);
  job->bitBegin = begin;
  job->bitEnd = end;
  job->blockCrc = uint32_t(Bzip2ReadBits(split.held, begin - base + Bzip2MagicBits, 32));
  DecodePoolSubmit();
  return true;
}

// Looks for magics in the bytes held; each one closes a piece, which goes to
// the workers. Stops at the end magic.
void Scan(FileWriter* writer) {
  BlockSplit& split = writer->split;
  if (split.level == 0) {
    // The header and the magic right after it, or the serial decoder judges.
    if (split.heldSize < 10) return;
    uint64_t first = Bzip2ReadBits(split.held, Bzip2HeaderBits, Bzip2MagicBits);
    uint8_t level = Bzip2Level(split.held, split.heldSize);
    if (level == 0 || (first != Bzip2BlockMagic && first != Bzip2EndMagic)) {
      return TakeOverSerially(writer, 0);
    }
    std::memcpy(split.header, split.held, sizeof split.header);
    split.level = level;
    split.pieceBegin = Bzip2HeaderBits;
    split.scanBit = Bzip2HeaderBits + 1;
    if (first == Bzip2EndMagic) split.endBit = Bzip2HeaderBits;
  }
  while (split.endBit == NoEndBit) {
    uint64_t base = split.heldBegin * 8;
    uint64_t end = HeldEndBit(split);
    uint64_t found = 0;
    Bzip2Magic magic = Bzip2FindMagic(split.held, split.scanBit - base, end - base, &found);
    if (magic == Bzip2Magic::None) {
      if (end >= Bzip2MagicBits && end - Bzip2MagicBits + 1 > split.scanBit) split.scanBit = end - Bzip2MagicBits + 1;
      return;
    }
    found += base;
    split.scanBit = found + 1;
    if (found < split.pieceBegin + MinBlockBits) continue;
    if (!SubmitPiece(writer, split.pieceBegin, found)) return;
    split.pieceBegin = found;
    if (magic == Bzip2Magic::End) split.endBit = found;
  }
}

// Every block written: the end magic's CRC against the blocks', and what
// follows it counted as trailing. A CRC not all there yet is for the caller.
void VerifyEnd(FileWriter* writer) {
  BlockSplit& split = writer->split;
  uint64_t base = split.heldBegin * 8;
  uint32_t stored = uint32_t(Bzip2ReadBits(split.held, split.endBit - base + Bzip2MagicBits, 32));
  if (stored != split.combinedCrc) FailOnData(writer, DecompressFailed);
  uint64_t streamEnd = (split.endBit + Bzip2MagicBits + 32 + 7) / 8;
  writer->trailingBytes += split.heldBegin + split.heldSize - streamEnd;
  split.endVerified = true;
  FreeHeld(&split);
  FlushStaged(writer);
}

// The held bytes are at the limit: the jobs are taken back, and then the end
// is verified, or a piece longer than the limit goes to the serial decoder.
void Settle(FileWriter* writer) {
  BlockSplit& split = writer->split;
  if (!TakeAll(writer)) return;
  DropWritten(&split, true);
  if (split.heldSize < HeldLimit) return;
  if (split.endBit != NoEndBit) return VerifyEnd(writer);
  TakeOverSerially(writer, split.level == 0 ? 0 : split.pieceBegin);
}

void Hold(BlockSplit* split, const uint8_t* content, uint32_t size) {
  uint32_t needed = split->heldSize + size;
  if (needed > split->heldCapacity) {
    uint32_t capacity = split->heldCapacity == 0 ? 64 << 10 : split->heldCapacity;
    while (capacity < needed) capacity *= 2;
    if (capacity > HeldLimit) capacity = HeldLimit;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(split->held, capacity));
    if (grown == nullptr) FatalError("Not enough memory", false);
    split->held = grown;
    split->heldCapacity = capacity;
  }
  std::memcpy(split->held + split->heldSize, content, size);
  split->heldSize = needed;
}

// One run of the stream in Blocks mode.
void BlocksRun(FileWriter* writer, const uint8_t* content, uint32_t size) {
  BlockSplit& split = writer->split;
  while (size > 0) {
    if (writer->mode == Bzip2Mode::Serial) return DecompressRun(writer, content, size);
    if (writer->mode == Bzip2Mode::Shifted) return ShiftedRun(writer, content, size);
    if (split.endVerified) {
      writer->trailingBytes += size;
      return;
    }
    if (split.heldSize == HeldLimit) {
      Settle(writer);
      continue;
    }
    uint32_t room = HeldLimit - split.heldSize;
    uint32_t n = size < room ? size : room;
    Hold(&split, content, n);
    content += n;
    size -= n;
    if (split.endBit == NoEndBit) Scan(writer);
  }
}

// The file's last data byte has come: the jobs are taken back and the end
// judged as the serial decoder would judge it.
void FinishBlocks(FileWriter* writer) {
  BlockSplit& split = writer->split;
  if (split.endVerified) return;
  if (split.level == 0) return TakeOverSerially(writer, 0);
  if (!TakeAll(writer)) return;
  // The last piece never ended: the serial decoder finds what is wrong.
  if (split.endBit == NoEndBit) return TakeOverSerially(writer, split.pieceBegin);
  // All blocks decoded, the end magic read, its CRC missing: libbz2 would
  // want more input.
  if (split.endBit + Bzip2MagicBits + 32 > HeldEndBit(split)) FailOnData(writer, CorruptedData);
  VerifyEnd(writer);
}

void StartCompressed(FileWriter* writer) {
  writer->split.level = 0;
  writer->split.heldSize = 0;
  writer->split.heldBegin = 0;
  writer->split.scanBit = 0;
  writer->split.pieceBegin = 0;
  writer->split.endBit = NoEndBit;
  writer->split.endVerified = false;
  writer->split.combinedCrc = 0;
  writer->split.stagedSize = 0;
  uint32_t processors = PlatformProcessorCount();
  if (processors > 1 && DecodePoolStart(processors)) {
    writer->mode = Bzip2Mode::Blocks;
  } else {
    writer->mode = Bzip2Mode::Serial;
    StartStream(writer);
  }
}

// The end of a compressed file's data.
void FinishCompressed(FileWriter* writer) {
  if (writer->mode == Bzip2Mode::Blocks) FinishBlocks(writer);
  if (writer->mode == Bzip2Mode::Shifted) {
    // The last byte's remaining bits (trailing when the stream has ended).
    // The zeros that pad them are not the file's: a stream that fails in
    // them is one the serial decoder finds cut short.
    uint8_t last;
    if (BitShifterFlush(&writer->split.shifter, &last) == 1) DecompressRun(writer, &last, 1, CorruptedData);
  }
  // The data ended before the stream did.
  if (writer->bzip2 != nullptr) FailOnData(writer, CorruptedData);
}

}  // namespace

void FileWriterAbandon(FileWriter* writer) {
  writer->file.CloseSilently();
  if (writer->temporaryPath[0] != '\0') {
    // A read-only temporary file (the attributes come before the move) is
    // removable on POSIX; on Windows the bit is cleared first.
    PlatformSetAttributes(writer->temporaryPath, 0);
    PlatformRemoveFile(writer->temporaryPath);
  }
  writer->temporaryPath[0] = '\0';
}

void FileWriterReset(FileWriter* writer) {
  FileWriterAbandon(writer);
  writer->temporaryCounter = 0;
  DecodePoolStop();
  FreeHeld(&writer->split);
  Bzip2End(writer->bzip2);
  writer->bzip2 = nullptr;
  writer->mode = Bzip2Mode::Serial;
  writer->path[0] = '\0';
  writer->rootLength = 0;
  writer->record = EntryRecord();
  writer->skip = false;
  writer->check = false;
  writer->firstData = true;
  writer->compressed = false;
  writer->remaining = 0;
  writer->trailingBytes = 0;
  writer->bytesWritten = 0;
}

void FileWriterOpen(FileWriter* writer, const char* path, uint32_t rootLength, const EntryRecord& record,
                    FileAction action) {
  std::strcpy(writer->path, path);
  writer->rootLength = rootLength;
  writer->record = record;
  writer->skip = action == FileAction::Skip;
  writer->check = action == FileAction::Check;
  writer->firstData = true;
  writer->remaining = 0;
  writer->trailingBytes = 0;
  if (action == FileAction::Write) CreateTemporary(writer);
}

bool FileWriterSetSize(FileWriter* writer, uint64_t dataSize) {
  writer->remaining = dataSize;
  if (dataSize != 0) return false;
  Complete(writer);  // an empty file: no data, not even the compression flag
  return true;
}

uint32_t FileWriterConsume(FileWriter* writer, const uint8_t* data, uint32_t count, bool* complete) {
  uint32_t n = writer->remaining < count ? uint32_t(writer->remaining) : count;
  writer->remaining -= n;
  *complete = false;

  if (writer->skip) {
    *complete = writer->remaining == 0;
    return n;
  }

  const uint8_t* content = data;
  uint32_t size = n;
  if (writer->firstData) {
    writer->compressed = data[0] != FileDataStored;
    writer->firstData = false;
    ++content;
    --size;
    if (writer->compressed) StartCompressed(writer);
  }

  if (!writer->compressed) {
    if (size > 0) WriteContent(writer, content, size);
  } else {
    if (writer->mode == Bzip2Mode::Blocks) {
      BlocksRun(writer, content, size);
    } else if (writer->mode == Bzip2Mode::Shifted) {
      ShiftedRun(writer, content, size);
    } else {
      DecompressRun(writer, content, size);
    }
    if (writer->remaining == 0) FinishCompressed(writer);
  }
  if (writer->remaining == 0) {
    Complete(writer);
    *complete = true;
  }
  return n;
}
