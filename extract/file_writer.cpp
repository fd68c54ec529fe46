#include "extract/file_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal_error.h"
#include "core/origin.h"
#include "extract/decode_pool.h"
#include "ui/ui.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";
const char* const DecompressFailed = "bzDecompress error.";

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

// --- The ring of files in flight ---------------------------------------------

OutputFile* Oldest(FileWriter* writer) { return &writer->files[writer->oldest]; }
OutputFile* Newest(FileWriter* writer) {
  return &writer->files[(writer->oldest + writer->count - 1) % FilesInFlight];
}
uint32_t IndexOf(const FileWriter* writer, const OutputFile* file) { return uint32_t(file - writer->files); }

// Marks the file a failure in the scope belongs to; the one before is
// restored when the scope ends.
class BusyWith {
 public:
  BusyWith(FileWriter* writer, const OutputFile* file) : writer_(writer), saved_(writer->busy) {
    writer->busy = IndexOf(writer, file);
  }
  ~BusyWith() { writer_->busy = saved_; }
  BusyWith(const BusyWith&) = delete;
  BusyWith& operator=(const BusyWith&) = delete;

 private:
  FileWriter* writer_;
  uint32_t saved_;
};

void SettleOldest(FileWriter* writer);

// Settles the files in flight whose data has all come, oldest first, up to
// the one at index `stop` (NoFile: all of them).
void SettleUpTo(FileWriter* writer, uint32_t stop) {
  while (writer->count > 0 && writer->oldest != stop && Oldest(writer)->dataEnded) SettleOldest(writer);
}

// Settles the files in flight before `file` (their data has all come): what
// it writes comes after them.
void SettleBefore(FileWriter* writer, const OutputFile* file) { SettleUpTo(writer, IndexOf(writer, file)); }

// Whether a file in flight other than `except` may end up at `path`, or its
// temporary file be there.
bool InFlightMayTake(const FileWriter* writer, const char* path, const OutputFile* except) {
  for (uint32_t i = 0; i < writer->count; ++i) {
    const OutputFile* file = &writer->files[(writer->oldest + i) % FilesInFlight];
    if (file == except) continue;
    if (PathsMayMeet(file->path, path)) return true;
    if (file->temporaryPath[0] != '\0' && PathsMayMeet(file->temporaryPath, path)) return true;
  }
  return false;
}

// --- Writing -------------------------------------------------------------------

// Ends the run naming the file below the output root and what failed, with
// the system's reason: "Can't create "docs/report.txt": Permission denied.".
[[noreturn]] void FailOnFile(const OutputFile* file, const char* operation) {
  FatalErrorOnPath(operation, file->path + file->rootLength);
}

void WriteContent(FileWriter* writer, OutputFile* file, const uint8_t* content, uint32_t size) {
  if (file->check) {  // counted, written nowhere
    writer->bytesWritten += size;
    return;
  }
  uint32_t written = 0;
  if (!PlatformWrite(file->file.Handle(), content, size, &written)) FailOnFile(file, "write");
  if (written != size) FatalError("Disk full", false);
  writer->bytesWritten += size;
}

// A fault in the file's data. Checking, the file is named: the run is a test
// of every file, and the user wants to know which one failed.
[[noreturn]] void FailOnData(const OutputFile* file, const char* message) {
  if (!file->check) FatalError(message, false);
  char named[PathBufferSize + 100];
  std::snprintf(named, sizeof named, "\"%s\": %s", file->path, message);
  FatalError(named, false);
}

// Creates the temporary file beside file->path (the parser has made sure
// the name fits). The name is the file's only once the file is: a failure
// never leaves it naming a file that is not ours.
void CreateTemporary(FileWriter* writer, OutputFile* file) {
  const char* separator = LastPathSeparator(file->path);
  size_t directoryLength = separator != nullptr ? size_t(separator - file->path) + 1 : 0;
  char name[PathBufferSize];
  for (uint32_t attempt = 0; attempt < TemporaryTries; ++attempt) {
    ++writer->temporaryCounter;
    int length = std::snprintf(name, sizeof name, "%.*s%s%08X%s", int(directoryLength), file->path,
                               TemporaryPrefix, unsigned(writer->temporaryCounter), TemporarySuffix);
    if (length < 0 || uint32_t(length) >= PathBufferSize) FatalError("No room for a temporary name", false);
    // A file in flight may be about to take the name: on one core it would exist.
    if (FileExists(name) || InFlightMayTake(writer, name, file)) continue;
    FileHandle handle = PlatformOpen(name, OpenMode::WriteCreateNew);
    if (handle == PlatformNoFile) {
      if (FileExists(name)) continue;  // made by someone else meanwhile: the next name
      FailOnFile(file, "create");
    }
    file->file.Adopt(handle);
    std::memcpy(file->temporaryPath, name, size_t(length) + 1);
    return;
  }
  FatalError("Can't find a free temporary name", false);
}

// The package's origin, times, close, attributes, then the move into place,
// and the interface is told: the end of every file.
void Commit(OutputFile* file) {
  if (!file->check) {
    if (!MarkWithPackageOrigin(file->temporaryPath)) FailOnFile(file, "mark the origin of");
    FileTime creation = ToFileTime(file->record.creation);
    FileTime lastAccess = ToFileTime(file->record.lastAccess);
    FileTime lastWrite = ToFileTime(file->record.lastWrite);
    file->file.SetTimes(&creation, &lastAccess, &lastWrite);
    file->file.Close();
    if (!PlatformSetAttributes(file->temporaryPath, file->record.attributes)) {
      FailOnFile(file, "set the attributes of");
    }
    if (!PlatformReplaceFile(file->temporaryPath, file->path)) FailOnFile(file, "replace");
    file->temporaryPath[0] = '\0';
  }
  if (file->trailingBytes > 0) {
    char text[PathBufferSize + 100];
    std::snprintf(text, sizeof text, "\"%s\": %llu bytes after the end of its compressed data were ignored.",
                  file->shownPath, static_cast<unsigned long long>(file->trailingBytes));
    UiWarning(text);
  }
  if (file->report) UiFileDone(file->shownPath);
}

// Feeds one run of a compressed file's content to libbz2 and writes what
// comes out, through one buffer; the stream is released at its end. The library
// is called again while it fills the whole buffer, since it may hold more
// output without further input, and never after the end. Bytes after the end
// of the stream are ignored wherever the runs are cut, as bzip2 itself
// ignores trailing garbage; the file counts them, to warn.
// `failure` is the message for a stream libbz2 finds damaged.
void DecompressRun(FileWriter* writer, OutputFile* file, const uint8_t* content, uint32_t size,
                   const char* failure = DecompressFailed) {
  static uint8_t decompressBuffer[DecompressBufferSize];
  if (file->bzip2 == nullptr) {  // the stream ended in an earlier run
    file->trailingBytes += size;
    return;
  }
  Bzip2Result result;
  uint32_t produced;
  do {
    result = Bzip2Decompress(file->bzip2, &content, &size, decompressBuffer, DecompressBufferSize, &produced);
    if (result == Bzip2Result::Failed) FailOnData(file, failure);
    if (produced > 0) WriteContent(writer, file, decompressBuffer, produced);
  } while (result == Bzip2Result::Ok && produced == DecompressBufferSize);

  if (result == Bzip2Result::StreamEnd) {
    // A stream taken up at a later block has had its combined CRC checked
    // over its own blocks only; over all of them it holds only when the
    // blocks written before combine to zero.
    if (file->mode == Bzip2Mode::Shifted && file->split.combinedCrc != 0) FailOnData(file, DecompressFailed);
    Bzip2End(file->bzip2);
    file->bzip2 = nullptr;
    file->trailingBytes += size;
  }
}

void StartStream(OutputFile* file) {
  file->bzip2 = Bzip2Start();
  if (file->bzip2 == nullptr) FatalError("bzDecompressInit error.", false);
}

// The end of the data of a file decoded by one libbz2 stream.
void FinishSerial(FileWriter* writer, OutputFile* file) {
  if (file->mode == Bzip2Mode::Shifted) {
    // The last byte's remaining bits (trailing when the stream has ended).
    // The zeros that pad them are not the file's: a stream that fails in
    // them is one the serial decoder finds cut short.
    uint8_t last;
    if (BitShifterFlush(&file->split.shifter, &last) == 1) DecompressRun(writer, file, &last, 1, CorruptedData);
  }
  // The data ended before the stream did.
  if (file->bzip2 != nullptr) FailOnData(file, CorruptedData);
}

// --- Blocks mode -------------------------------------------------------------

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
void FlushStaged(FileWriter* writer, OutputFile* file) {
  if (file->split.stagedSize > 0) WriteContent(writer, file, file->split.staged, file->split.stagedSize);
  file->split.stagedSize = 0;
}

void WriteDecoded(FileWriter* writer, OutputFile* file, const uint8_t* content, uint32_t size) {
  BlockSplit& split = file->split;
  while (size > 0) {
    // Whole buffers go out from where they are; only the rest is staged.
    if (split.stagedSize == 0 && size >= DecompressBufferSize) {
      WriteContent(writer, file, content, DecompressBufferSize);
      content += DecompressBufferSize;
      size -= DecompressBufferSize;
      continue;
    }
    uint32_t room = DecompressBufferSize - split.stagedSize;
    uint32_t n = size < room ? size : room;
    std::memcpy(split.staged + split.stagedSize, content, n);
    split.stagedSize += n;
    content += n;
    size -= n;
    if (split.stagedSize == DecompressBufferSize) FlushStaged(writer, file);
  }
}

// Content through the shifter into libbz2, a buffer at a time.
void ShiftedRun(FileWriter* writer, OutputFile* file, const uint8_t* content, uint32_t size) {
  static uint8_t shifted[DecompressBufferSize];
  while (size > 0) {
    uint32_t n = size < DecompressBufferSize ? size : DecompressBufferSize;
    uint32_t out = BitShifterRun(&file->split.shifter, content, n, shifted);
    DecompressRun(writer, file, shifted, out);
    content += n;
    size -= n;
  }
}

// The serial decoder takes over the file from the piece at `bit` (the first
// one not written), after the files before it: its jobs still with the
// workers are dropped and the bytes held go to libbz2. A file whose data has
// all come is finished here.
void TakeOverSerially(FileWriter* writer, OutputFile* file, uint64_t bit) {
  BlockSplit& split = file->split;
  SettleBefore(writer, file);
  // Its jobs are the oldest now.
  for (; file->jobs > 0; --file->jobs) {
    DecodePoolOldest();
    DecodePoolRelease();
  }
  FlushStaged(writer, file);
  StartStream(file);
  if (bit <= Bzip2HeaderBits) {
    // Nothing written: the stream from its first byte, as on one processor.
    // The front is only ever dropped up to the first block not written, so
    // all is held but at most the header, which is kept apart.
    file->mode = Bzip2Mode::Serial;
    DecompressRun(writer, file, split.header, uint32_t(split.heldBegin));
    DecompressRun(writer, file, split.held, split.heldSize);
  } else {
    file->mode = Bzip2Mode::Shifted;
    DecompressRun(writer, file, split.header, sizeof split.header);
    uint64_t byte = bit / 8 - split.heldBegin;
    BitShifterStart(&split.shifter, uint32_t(bit % 8));
    ShiftedRun(writer, file, split.held + byte, uint32_t(split.heldSize - byte));
  }
  FreeHeld(&split);
  if (file->dataEnded) FinishSerial(writer, file);
}

// Drops the held bytes before the first piece not yet written (forced: even
// a few).
void DropWritten(OutputFile* file, bool force) {
  BlockSplit* split = &file->split;
  uint64_t keep = (file->jobs > 0 ? split->unwrittenBit : split->pieceBegin) / 8;
  uint64_t drop = keep - split->heldBegin;
  if (drop == 0 || (!force && drop < HeldCompactStep)) return;
  std::memmove(split->held, split->held + drop, size_t(split->heldSize - drop));
  split->heldSize -= uint32_t(drop);
  split->heldBegin = keep;
}

// Every block written: the end magic's CRC against the blocks', and what
// follows it counted as trailing.
void VerifyEnd(FileWriter* writer, OutputFile* file) {
  BlockSplit& split = file->split;
  uint64_t base = split.heldBegin * 8;
  uint32_t stored = uint32_t(Bzip2ReadBits(split.held, split.endBit - base + Bzip2MagicBits, 32));
  if (stored != split.combinedCrc) FailOnData(file, DecompressFailed);
  uint64_t streamEnd = (split.endBit + Bzip2MagicBits + 32 + 7) / 8;
  file->trailingBytes += split.heldBegin + split.heldSize - streamEnd;
  split.endVerified = true;
  FreeHeld(&split);
  FlushStaged(writer, file);
}

// Resets a file's slot for the next file.
void ClearFile(OutputFile* file) {
  file->file.CloseSilently();
  file->temporaryPath[0] = '\0';
  FreeHeld(&file->split);
  Bzip2End(file->bzip2);
  file->bzip2 = nullptr;
  file->mode = Bzip2Mode::Serial;
  file->jobs = 0;
  file->dataEnded = false;
}

// Commits the oldest files while they are finished: their data all come and
// their blocks all written. A file in Blocks mode has its end judged here,
// as the serial decoder would judge it.
void CommitFinished(FileWriter* writer) {
  while (writer->count > 0) {
    OutputFile* file = Oldest(writer);
    if (!file->dataEnded || file->jobs > 0) return;
    BusyWith busy(writer, file);
    BlockSplit& split = file->split;
    if (file->compressed && file->mode == Bzip2Mode::Blocks && !split.endVerified) {
      // The end magic read, its CRC not all there: libbz2 would want more input.
      if (split.endBit + Bzip2MagicBits + 32 > HeldEndBit(split)) FailOnData(file, CorruptedData);
      VerifyEnd(writer, file);
    }
    Commit(file);
    ClearFile(file);
    writer->oldest = (writer->oldest + 1) % FilesInFlight;
    --writer->count;
  }
}

// Decodes the piece [begin, end) of the file's held bytes as a one-block
// stream here, its output streamed (written when `write`, else only
// decoded): true when the piece is exactly one whole block. For a block
// whose output is larger than a worker may give.
bool DecodePieceHere(FileWriter* writer, OutputFile* file, uint64_t begin, uint64_t end, bool write) {
  static uint8_t output[DecompressBufferSize];
  BlockSplit& split = file->split;
  uint8_t* input = static_cast<uint8_t*>(std::malloc(size_t((end - begin) / 8 + Bzip2OneBlockOverhead)));
  if (input == nullptr) FatalError("Not enough memory", false);
  uint64_t base = split.heldBegin * 8;
  uint32_t left = Bzip2OneBlockStream(split.level, split.held, begin - base, end - base, input);
  Bzip2Stream* stream = Bzip2Start();
  if (stream == nullptr) {
    std::free(input);
    FatalError("bzDecompressInit error.", false);
  }
  const uint8_t* next = input;
  bool whole = false;
  for (;;) {
    uint32_t produced = 0;
    Bzip2Result result = Bzip2Decompress(stream, &next, &left, output, DecompressBufferSize, &produced);
    if (write && produced > 0) WriteDecoded(writer, file, output, produced);
    if (result == Bzip2Result::StreamEnd) {
      whole = left == 0;  // anything left: the block ended before the piece did
      break;
    }
    if (result == Bzip2Result::Failed) break;
    if (left == 0 && produced < DecompressBufferSize) break;  // the block goes on past the piece
  }
  Bzip2End(stream);
  std::free(input);
  return whole;
}

// Takes back the oldest job: its output is written to its file, or the
// serial decoder takes that file over at the job's piece.
void TakeOldest(FileWriter* writer) {
  DecodeJob* job = DecodePoolOldest();
  OutputFile* file = &writer->files[job->owner];
  {
    BusyWith busy(writer, file);
    // A block too large for a worker is decoded here, once to see that the
    // piece is one whole block and once more to write it, so that nothing
    // is written of a piece the serial decoder must take over.
    bool large = job->status == DecodeStatus::TooLarge &&
                 DecodePieceHere(writer, file, job->bitBegin, job->bitEnd, false);
    if (job->status != DecodeStatus::Done && !large) {
      TakeOverSerially(writer, file, job->bitBegin);
    } else {
      if (large) {
        DecodePieceHere(writer, file, job->bitBegin, job->bitEnd, true);
      } else {
        WriteDecoded(writer, file, job->output, job->outputSize);
      }
      file->split.combinedCrc = Bzip2CombineCrc(file->split.combinedCrc, job->blockCrc);
      file->split.unwrittenBit = job->bitEnd;
      DecodePoolRelease();
      --file->jobs;
      DropWritten(file, false);
    }
  }
  CommitFinished(writer);
}

// Takes back the jobs up to the file's last (those of the files before it
// first); the serial decoder may have taken the file over meanwhile.
void TakeAllOf(FileWriter* writer, OutputFile* file) {
  while (file->mode == Bzip2Mode::Blocks && file->jobs > 0) TakeOldest(writer);
}

// Commits the oldest file, whose data has all come, once its blocks are
// written.
void SettleOldest(FileWriter* writer) {
  uint32_t index = writer->oldest;
  while (writer->count > 0 && writer->oldest == index) {
    if (Oldest(writer)->jobs > 0) {
      TakeOldest(writer);
    } else {
      CommitFinished(writer);
      if (writer->count > 0 && writer->oldest == index) return;  // its data has not all come
    }
  }
}

// The piece [begin, end) to the workers; false when the serial decoder has
// taken the file over meanwhile.
bool SubmitPiece(FileWriter* writer, OutputFile* file, uint64_t begin, uint64_t end) {
  BlockSplit& split = file->split;
  uint64_t bytes = (end - begin) / 8 + Bzip2OneBlockOverhead;
  DecodeJob* job;
  while ((job = DecodePoolFreeJob(uint32_t(bytes))) == nullptr) {
    if (DecodePoolInFlight() == 0) {  // no memory for the piece
      TakeOverSerially(writer, file, begin);
      return false;
    }
    TakeOldest(writer);
    if (file->mode != Bzip2Mode::Blocks) return false;
  }
  uint64_t base = split.heldBegin * 8;
  job->inputSize = Bzip2OneBlockStream(split.level, split.held, begin - base, end - base, job->input);
  job->bitBegin = begin;
  job->bitEnd = end;
  job->blockCrc = uint32_t(Bzip2ReadBits(split.held, begin - base + Bzip2MagicBits, 32));
  job->owner = IndexOf(writer, file);
  if (file->jobs == 0) split.unwrittenBit = begin;
  ++file->jobs;
  DecodePoolSubmit();
  return true;
}

// Looks for magics in the bytes held; each one closes a piece, which goes to
// the workers. Stops at the end magic.
void Scan(FileWriter* writer, OutputFile* file) {
  BlockSplit& split = file->split;
  if (split.level == 0) {
    // The header and the magic right after it, or the serial decoder judges.
    if (split.heldSize < 10) return;
    uint64_t first = Bzip2ReadBits(split.held, Bzip2HeaderBits, Bzip2MagicBits);
    uint8_t level = Bzip2Level(split.held, split.heldSize);
    if (level == 0 || (first != Bzip2BlockMagic && first != Bzip2EndMagic)) {
      return TakeOverSerially(writer, file, 0);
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
    if (!SubmitPiece(writer, file, split.pieceBegin, found)) return;
    split.pieceBegin = found;
    if (magic == Bzip2Magic::End) split.endBit = found;
  }
}

// The held bytes are at the limit: the file's jobs are taken back, and then
// the end is verified, or a piece longer than the limit goes to the serial
// decoder.
void Settle(FileWriter* writer, OutputFile* file) {
  BlockSplit& split = file->split;
  TakeAllOf(writer, file);
  if (file->mode != Bzip2Mode::Blocks) return;
  DropWritten(file, true);
  if (split.heldSize < HeldLimit) return;
  if (split.endBit != NoEndBit) return VerifyEnd(writer, file);
  TakeOverSerially(writer, file, split.level == 0 ? 0 : split.pieceBegin);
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
void BlocksRun(FileWriter* writer, OutputFile* file, const uint8_t* content, uint32_t size) {
  BlockSplit& split = file->split;
  while (size > 0) {
    if (file->mode == Bzip2Mode::Serial) return DecompressRun(writer, file, content, size);
    if (file->mode == Bzip2Mode::Shifted) return ShiftedRun(writer, file, content, size);
    if (split.endVerified) {
      file->trailingBytes += size;
      return;
    }
    if (split.heldSize == HeldLimit) {
      Settle(writer, file);
      continue;
    }
    uint32_t room = HeldLimit - split.heldSize;
    uint32_t n = size < room ? size : room;
    Hold(&split, content, n);
    content += n;
    size -= n;
    if (split.endBit == NoEndBit) Scan(writer, file);
  }
}

// The file's last data byte has come. A stream split whole stays in flight,
// its end judged when its blocks are written; otherwise the serial decoder
// finds what is wrong.
void EndOfBlocks(FileWriter* writer, OutputFile* file) {
  BlockSplit& split = file->split;
  if (split.endVerified) return;
  if (split.level == 0) return TakeOverSerially(writer, file, 0);
  if (split.endBit == NoEndBit) {  // the last piece never ended
    TakeAllOf(writer, file);
    if (file->mode == Bzip2Mode::Blocks) TakeOverSerially(writer, file, split.pieceBegin);
    return;
  }
  // Only the pieces with the workers and the end are kept meanwhile, in
  // no more room than they take.
  DropWritten(file, true);
  uint32_t capacity = split.heldSize > (64u << 10) ? split.heldSize : 64u << 10;
  if (capacity < split.heldCapacity) {
    uint8_t* shrunk = static_cast<uint8_t*>(std::realloc(split.held, capacity));
    if (shrunk != nullptr) {
      split.held = shrunk;
      split.heldCapacity = capacity;
    }
  }
}

void StartCompressed(FileWriter* writer, OutputFile* file) {
  BlockSplit& split = file->split;
  split.level = 0;
  split.heldSize = 0;
  split.heldBegin = 0;
  split.scanBit = 0;
  split.pieceBegin = 0;
  split.unwrittenBit = 0;
  split.endBit = NoEndBit;
  split.endVerified = false;
  split.combinedCrc = 0;
  split.stagedSize = 0;
  uint32_t processors = PlatformProcessorCount();
  if (processors > 1 && DecodePoolStart(processors)) {
    file->mode = Bzip2Mode::Blocks;
  } else {
    SettleBefore(writer, file);
    file->mode = Bzip2Mode::Serial;
    StartStream(file);
  }
}

// The end of a file's data.
void EndOfData(FileWriter* writer, OutputFile* file) {
  if (file->compressed && file->mode == Bzip2Mode::Blocks) EndOfBlocks(writer, file);
  file->dataEnded = true;
  if (file->compressed && file->mode != Bzip2Mode::Blocks) FinishSerial(writer, file);
}

// The failure hook: before a failure is told, the files before the one it
// belongs to are committed (all whose data has come, when it belongs to
// none).
void SettleBeforeFailure(void* context) {
  FileWriter* writer = static_cast<FileWriter*>(context);
  SettleUpTo(writer, writer->busy);
}

}  // namespace

void FileWriterAbandon(FileWriter* writer) {
  for (OutputFile& file : writer->files) {
    file.file.CloseSilently();
    if (file.temporaryPath[0] != '\0') {
      // A read-only temporary file (the attributes come before the move) is
      // removable on POSIX; on Windows the bit is cleared first.
      PlatformSetAttributes(file.temporaryPath, 0);
      PlatformRemoveFile(file.temporaryPath);
    }
    file.temporaryPath[0] = '\0';
  }
}

void FileWriterReset(FileWriter* writer) {
  FileWriterAbandon(writer);
  DecodePoolStop();
  for (OutputFile& file : writer->files) {
    ClearFile(&file);
    file.path[0] = '\0';
    file.shownPath[0] = '\0';
  }
  writer->oldest = 0;
  writer->count = 0;
  writer->busy = NoFile;
  writer->skipping = false;
  writer->firstData = true;
  writer->remaining = 0;
  writer->temporaryCounter = 0;
  writer->bytesWritten = 0;
  SetFailureHook(SettleBeforeFailure, writer);
}

void FileWriterOpen(FileWriter* writer, const char* path, uint32_t rootLength, const char* shownPath, bool report,
                    const EntryRecord& record, FileAction action) {
  writer->firstData = true;
  writer->remaining = 0;
  writer->skipping = action == FileAction::Skip;
  if (writer->skipping) return;
  while (writer->count == FilesInFlight) SettleOldest(writer);
  ++writer->count;
  OutputFile* file = Newest(writer);
  BusyWith busy(writer, file);
  std::snprintf(file->path, sizeof file->path, "%s", path);
  std::snprintf(file->shownPath, sizeof file->shownPath, "%s", shownPath);
  file->rootLength = rootLength;
  file->report = report;
  file->record = record;
  file->check = action == FileAction::Check;
  file->compressed = false;
  file->dataEnded = false;
  file->jobs = 0;
  file->mode = Bzip2Mode::Serial;
  file->trailingBytes = 0;
  if (action == FileAction::Write) CreateTemporary(writer, file);
}

bool FileWriterSetSize(FileWriter* writer, uint64_t dataSize) {
  writer->remaining = dataSize;
  if (dataSize != 0) return false;
  if (writer->skipping) {
    writer->skipping = false;
    return true;
  }
  Newest(writer)->dataEnded = true;  // an empty file: no data, not even the compression flag
  CommitFinished(writer);
  return true;
}

uint32_t FileWriterConsume(FileWriter* writer, const uint8_t* data, uint32_t count, bool* complete) {
  uint32_t n = writer->remaining < count ? uint32_t(writer->remaining) : count;
  writer->remaining -= n;
  *complete = writer->remaining == 0;

  if (writer->skipping) {
    if (*complete) writer->skipping = false;
    return n;
  }

  OutputFile* file = Newest(writer);
  {
    BusyWith busy(writer, file);
    const uint8_t* content = data;
    uint32_t size = n;
    if (writer->firstData) {
      file->compressed = data[0] != FileDataStored;
      writer->firstData = false;
      ++content;
      --size;
      if (file->compressed) {
        StartCompressed(writer, file);
      } else {
        SettleBefore(writer, file);
      }
    }
    if (!file->compressed) {
      if (size > 0) WriteContent(writer, file, content, size);
    } else if (file->mode == Bzip2Mode::Blocks) {
      BlocksRun(writer, file, content, size);
    } else if (file->mode == Bzip2Mode::Shifted) {
      ShiftedRun(writer, file, content, size);
    } else {
      DecompressRun(writer, file, content, size);
    }
    if (*complete) EndOfData(writer, file);
  }
  if (*complete) CommitFinished(writer);
  return n;
}

void FileWriterStreamEnded(FileWriter* writer) {
  if (writer->count == 0 || writer->skipping) return;
  OutputFile* file = Newest(writer);
  if (file->dataEnded || !file->compressed || file->mode != Bzip2Mode::Blocks) return;
  BusyWith busy(writer, file);
  // As at the end of its data, and then its end judged now if its CRC came.
  EndOfBlocks(writer, file);
  TakeAllOf(writer, file);
  BlockSplit& split = file->split;
  if (file->mode == Bzip2Mode::Blocks && !split.endVerified &&
      split.endBit + Bzip2MagicBits + 32 <= HeldEndBit(split)) {
    VerifyEnd(writer, file);
  }
}

void FileWriterSettle(FileWriter* writer) { SettleUpTo(writer, NoFile); }

bool FileWriterMayTake(const FileWriter* writer, const char* path) {
  // Its temporary name counts too: on one core that file would be gone.
  return InFlightMayTake(writer, path, nullptr);
}
