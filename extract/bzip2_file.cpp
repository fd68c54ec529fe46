#include "extract/bzip2_file.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "run/messages.h"

namespace {

// Blocks mode: the most stream bytes a file holds (the pieces with the
// workers and the one being collected), and how far the front must have
// moved before the bytes are shifted down.
constexpr uint32_t HeldLimit = 4 << 20;
constexpr uint32_t HeldCompactStep = 256 << 10;
// The first output room of a worker's job; it doubles up to BlockOutputLimit.
constexpr uint32_t FirstOutputCapacity = 1 << 20;
// libbz2 fills this much output at a time on the main thread.
constexpr uint32_t ScratchSize = 16384;

Bzip2TestFaults testFaults = {0, nullptr, 0, 0};
std::atomic<uint32_t> workerDecodes{0};
uint32_t pieceCopies = 0;  // on the main thread only

// The main thread's output and shifted input, a buffer at a time.
uint8_t scratch[ScratchSize];
uint8_t shifted[ScratchSize];

// --- Workers -------------------------------------------------------------------

// One piece, start to end, as a stream of its own: on a worker.
BlockStatus DecodePiece(BlockJob* job) {
  Bzip2Stream* stream = Bzip2Start(&job->memory);
  if (stream == nullptr) return BlockStatus::NoMemory;
  const uint8_t* input = job->input;
  uint32_t inputSize = job->inputSize;
  job->outputSize = 0;
  BlockStatus status = BlockStatus::NotOneBlock;
  for (;;) {
    if (job->outputSize == job->outputCapacity) {
      if (job->outputCapacity >= BlockOutputLimit) {
        status = BlockStatus::TooLarge;
        break;
      }
      uint32_t capacity = job->outputCapacity == 0 ? FirstOutputCapacity : job->outputCapacity * 2;
      if (capacity > BlockOutputLimit) capacity = BlockOutputLimit;
      if (!GrowBuffer(&job->output, &job->outputCapacity, capacity)) {
        status = BlockStatus::NoMemory;
        break;
      }
    }
    uint32_t produced = 0;
    Bzip2Result result = Bzip2Decompress(stream, &input, &inputSize, job->output + job->outputSize,
                                         job->outputCapacity - job->outputSize, &produced);
    job->outputSize += produced;
    if (result == Bzip2Result::StreamEnd) {
      // Anything left means the block ended before the piece did.
      if (inputSize == 0) status = BlockStatus::Done;
      break;
    }
    if (result == Bzip2Result::NoMemory) status = BlockStatus::NoMemory;
    if (result == Bzip2Result::Internal) status = BlockStatus::Internal;
    if (result != Bzip2Result::Ok) break;
    // Room left and no input: the block goes on past the piece.
    if (inputSize == 0 && job->outputSize < job->outputCapacity) break;
  }
  Bzip2End(stream);
  return status;
}

void RunBlockJob(void* context) {
  BlockJob* job = static_cast<BlockJob*>(context);
  uint32_t number = workerDecodes.fetch_add(1) + 1;
  if (number == testFaults.failWorkerDecode) job->memory.failNext = true;
  job->status = DecodePiece(job);
  job->memory.failNext = false;
}

// --- The file's jobs ---------------------------------------------------------------

BlockJob* OldestJob(Bzip2File* file, BlockJobs* jobs) { return &jobs->jobs[file->jobOrder[0]]; }

// Gives the oldest job's slot back (the job has run).
void ReleaseOldest(Bzip2File* file, BlockJobs* jobs) {
  OldestJob(file, jobs)->busy = false;
  --file->jobCount;
  std::memmove(file->jobOrder, file->jobOrder + 1, file->jobCount);
}

// Takes every job back unread.
void DropJobs(Bzip2File* file, BlockJobs* jobs) {
  while (file->jobCount > 0) {
    WorkPoolWait(&OldestJob(file, jobs)->work);
    ReleaseOldest(file, jobs);
  }
}

void FreeHeld(Bzip2File* file) {
  std::free(file->held);
  file->held = nullptr;
  file->heldSize = 0;
  file->heldCapacity = 0;
}

uint64_t HeldEndBit(const Bzip2File* file) { return (file->heldBegin + file->heldSize) * 8; }

// Drops the held bytes before the first piece not yet written (forced: even
// a few).
void DropWritten(Bzip2File* file, bool force) {
  uint64_t keep = file->writtenBit / 8;
  uint64_t drop = keep - file->heldBegin;
  if (drop == 0 || (!force && drop < HeldCompactStep)) return;
  std::memmove(file->held, file->held + drop, size_t(file->heldSize - drop));
  file->heldSize -= uint32_t(drop);
  file->heldBegin = keep;
}

// The piece [begin, end) to a worker; false when no slot is free.
bool Submit(Bzip2File* file, BlockJobs* jobs, uint64_t begin, uint64_t end) {
  BlockJob* job = nullptr;
  uint32_t index = 0;
  for (; index < jobs->slots; ++index) {
    if (!jobs->jobs[index].busy) {
      job = &jobs->jobs[index];
      break;
    }
  }
  if (job == nullptr) return false;
  ++pieceCopies;
  if (testFaults.failPieceCopiesFrom != 0 && pieceCopies >= testFaults.failPieceCopiesFrom) return false;
  if (!GrowBuffer(&job->input, &job->inputCapacity, uint32_t((end - begin) / 8 + Bzip2OneBlockOverhead))) return false;
  uint64_t base = file->heldBegin * 8;
  job->inputSize = Bzip2OneBlockStream(file->level, file->held, begin - base, end - base, job->input);
  job->bitBegin = begin;
  job->bitEnd = end;
  job->blockCrc = uint32_t(Bzip2ReadBits(file->held, begin - base + Bzip2MagicBits, 32));
  job->busy = true;
  job->work.run = RunBlockJob;
  job->work.context = job;
  file->jobOrder[file->jobCount++] = uint8_t(index);
  WorkPoolSubmit(&job->work);
  return true;
}

// The first offset in [from, last] where a test places a false magic.
uint64_t FalseMagicFrom(uint64_t from, uint64_t last) {
  for (uint32_t i = 0; i < testFaults.falseMagicCount; ++i) {
    uint64_t bit = testFaults.falseMagics[i];
    if (bit >= from && bit <= last) return bit;
  }
  return NoBit;
}

// --- libbz2 over the data (Serial, Judge) ------------------------------------------

// Feeds bytes to the file's libbz2 stream and writes what comes out. The
// library is called again while it fills the whole buffer, since it may hold
// more output without further input, and never after its end. Returns the
// bytes left after the stream's end (0 while it goes on).
uint32_t LibraryRun(Bzip2File* file, OutputFile* output, const uint8_t* data, uint32_t size) {
  Bzip2Result result;
  uint32_t produced = 0;
  uint32_t left = size;
  do {
    result = Bzip2Decompress(file->stream, &data, &left, scratch, ScratchSize, &produced);
    if (produced > 0) OutputFileWrite(output, scratch, produced);
  } while (result == Bzip2Result::Ok && produced == ScratchSize);
  file->libraryFed += size - left;
  switch (result) {
    case Bzip2Result::Ok:
      return 0;
    case Bzip2Result::StreamEnd:
      Bzip2End(file->stream);
      file->stream = nullptr;
      // From the stream's first byte, the library's end is the stream's.
      // Taken up at a later block, a sound stream never reaches here (its
      // pieces are blocks); the library then passed a stream it only saw a
      // tail of, which cannot be the file's.
      if (file->mode == Bzip2Mode::Serial) {
        file->streamEnd = file->libraryFed;
      } else {
        file->fault = Bzip2Fault::Damaged;
      }
      return left;
    case Bzip2Result::Failed:
    case Bzip2Result::NoMemory:
      file->fault = Bzip2Fault::Damaged;
      return 0;
    case Bzip2Result::Internal:
      file->fault = Bzip2Fault::Internal;
      return 0;
  }
  return 0;
}

// Content through the shifter (Judge from inside a byte) or as it is.
void JudgeRun(Bzip2File* file, OutputFile* output, const uint8_t* data, uint32_t size) {
  while (size > 0 && file->fault == Bzip2Fault::None && file->stream != nullptr) {
    if (!file->shifting) {
      LibraryRun(file, output, data, size);
      return;
    }
    uint32_t n = size < ScratchSize ? size : ScratchSize;
    uint32_t out = BitShifterRun(&file->shifter, data, n, shifted);
    LibraryRun(file, output, shifted, out);
    data += n;
    size -= n;
  }
}

// One libbz2 stream takes the file over from the block at `bit` (Judge), or
// from its first byte (Serial: nothing recognisable was split). The bytes
// held go to it first.
void TakeOverAt(Bzip2File* file, BlockJobs* jobs, OutputFile* output, uint64_t bit) {
  DropJobs(file, jobs);
  file->stream = Bzip2Start();
  if (file->stream == nullptr) {
    file->fault = Bzip2Fault::StartFailed;
    FreeHeld(file);
    return;
  }
  if (file->level == 0 || bit == Bzip2HeaderBits) {
    // From the stream's start, as on one thread: the header (kept apart
    // once seen) and every byte after it, all still held.
    file->mode = Bzip2Mode::Serial;
    uint64_t skip = 0;
    if (file->level != 0) {
      LibraryRun(file, output, file->header, sizeof file->header);
      skip = sizeof file->header - file->heldBegin;
    }
    uint32_t left = LibraryRun(file, output, file->held + skip, uint32_t(file->heldSize - skip));
    (void)left;  // bytes after the end: counted from streamEnd
  } else {
    file->mode = Bzip2Mode::Judge;
    LibraryRun(file, output, file->header, sizeof file->header);
    uint64_t byte = bit / 8 - file->heldBegin;
    file->shifting = bit % 8 != 0;
    if (file->shifting) BitShifterStart(&file->shifter, uint32_t(bit % 8));
    JudgeRun(file, output, file->held + byte, uint32_t(file->heldSize - byte));
  }
  FreeHeld(file);
}

// --- Blocks ------------------------------------------------------------------------

// Decodes the piece [begin, end) here as a stream of its own, its output
// written when `write`, else only decoded: Done when it is exactly one whole
// block. For a block a worker had no memory for, or too large for one.
BlockStatus DecodeHere(Bzip2File* file, BlockJobs* jobs, OutputFile* output, uint64_t begin, uint64_t end,
                       bool write) {
  uint8_t* input = static_cast<uint8_t*>(std::malloc(size_t((end - begin) / 8 + Bzip2OneBlockOverhead)));
  Bzip2Stream* stream = input != nullptr ? Bzip2Start(&jobs->mainMemory) : nullptr;
  if (stream == nullptr) {
    std::free(input);
    return BlockStatus::NoMemory;
  }
  uint64_t base = file->heldBegin * 8;
  uint32_t left = Bzip2OneBlockStream(file->level, file->held, begin - base, end - base, input);
  const uint8_t* next = input;
  BlockStatus status = BlockStatus::NotOneBlock;
  for (;;) {
    uint32_t produced = 0;
    Bzip2Result result = Bzip2Decompress(stream, &next, &left, scratch, ScratchSize, &produced);
    if (write && produced > 0) OutputFileWrite(output, scratch, produced);
    if (result == Bzip2Result::StreamEnd) {
      if (left == 0) status = BlockStatus::Done;  // anything left: the block ended before the piece did
      break;
    }
    if (result == Bzip2Result::NoMemory) status = BlockStatus::NoMemory;
    if (result == Bzip2Result::Internal) status = BlockStatus::Internal;
    if (result != Bzip2Result::Ok) break;
    if (left == 0 && produced < ScratchSize) break;  // the block goes on past the piece
  }
  Bzip2End(stream);
  std::free(input);
  return status;
}

// Decodes the piece [begin, end) here once to see that it is one whole
// block, then again to write it, so that nothing is written of a piece that
// is none.
BlockStatus WriteHere(Bzip2File* file, BlockJobs* jobs, OutputFile* output, uint64_t begin, uint64_t end) {
  BlockStatus status = DecodeHere(file, jobs, output, begin, end, false);
  if (status == BlockStatus::Done) DecodeHere(file, jobs, output, begin, end, true);
  return status;
}

// The block that ends at `end` has been written.
void Written(Bzip2File* file, uint64_t end, uint32_t blockCrc) {
  file->combinedCrc = Bzip2CombineCrc(file->combinedCrc, blockCrc);
  file->writtenBit = end;
  DropWritten(file, false);
}

// The magic that closed the file's oldest piece was none: the piece and every
// later one are taken back, and the piece is collected again up to a magic
// further on.
void Rejoin(Bzip2File* file, BlockJobs* jobs) {
  const BlockJob* oldest = OldestJob(file, jobs);
  uint64_t begin = oldest->bitBegin;
  uint64_t falseEnd = oldest->bitEnd;
  DropJobs(file, jobs);
  file->pieceBegin = begin;
  file->scanBit = falseEnd + 1;
  file->endBit = NoBit;
}

enum class ScanResult : uint8_t { More, NoSlot, NotSplit, TooLong };

// Looks for magics in the held bytes; each one closes the piece being
// collected, which goes to a worker. Stops at the end magic.
ScanResult Scan(Bzip2File* file, BlockJobs* jobs, OutputFile* output) {
  if (file->level == 0) {
    // The header and the magic right after it, or the stream is not split.
    if (file->heldSize < 10) return ScanResult::More;
    uint64_t first = Bzip2ReadBits(file->held, Bzip2HeaderBits, Bzip2MagicBits);
    uint8_t level = Bzip2Level(file->held, file->heldSize);
    if (level == 0 || (first != Bzip2BlockMagic && first != Bzip2EndMagic)) return ScanResult::NotSplit;
    std::memcpy(file->header, file->held, sizeof file->header);
    file->level = level;
    file->pieceBegin = file->writtenBit = Bzip2HeaderBits;
    file->scanBit = Bzip2HeaderBits + 1;
    if (first == Bzip2EndMagic) file->endBit = Bzip2HeaderBits;
  }
  while (file->endBit == NoBit) {
    uint64_t base = file->heldBegin * 8;
    uint64_t end = HeldEndBit(file);
    uint64_t found = 0;
    Bzip2Magic magic = Bzip2FindMagic(file->held, file->scanBit - base, end - base, &found);
    // A test's false magic before the first real one counts as found.
    uint64_t last = magic != Bzip2Magic::None ? found + base : (end >= Bzip2MagicBits ? end - Bzip2MagicBits : 0);
    uint64_t forced = FalseMagicFrom(file->scanBit, last);
    if (forced != NoBit && (magic == Bzip2Magic::None || forced < found + base)) {
      magic = Bzip2Magic::Block;
      found = forced - base;
    }
    if (magic == Bzip2Magic::None) {
      if (end >= Bzip2MagicBits && end - Bzip2MagicBits + 1 > file->scanBit) file->scanBit = end - Bzip2MagicBits + 1;
      return end - file->pieceBegin > Bzip2MaxBlockBits(file->level) ? ScanResult::TooLong : ScanResult::More;
    }
    found += base;
    if (found < file->pieceBegin + Bzip2MinBlockBits) {
      file->scanBit = found + 1;
      continue;
    }
    if (found - file->pieceBegin > Bzip2MaxBlockBits(file->level)) return ScanResult::TooLong;
    if (!Submit(file, jobs, file->pieceBegin, found)) {
      // No slot, or no memory for the piece's copy: found again next time.
      // At its turn with no job of its own to wait for (files after it hold
      // every slot), the piece is decoded here instead.
      if (output == nullptr || file->jobCount > 0) return ScanResult::NoSlot;
      uint32_t blockCrc = uint32_t(Bzip2ReadBits(file->held, file->pieceBegin - base + Bzip2MagicBits, 32));
      BlockStatus status = WriteHere(file, jobs, output, file->pieceBegin, found);
      if (status != BlockStatus::Done && status != BlockStatus::NotOneBlock) {
        file->fault = status == BlockStatus::NoMemory ? Bzip2Fault::NoMemory : Bzip2Fault::Internal;
        return ScanResult::More;
      }
      if (status == BlockStatus::NotOneBlock) {  // the magic was none: the piece goes on
        file->scanBit = found + 1;
        continue;
      }
      Written(file, found, blockCrc);
    }
    file->scanBit = found + 1;
    file->pieceBegin = found;
    if (magic == Bzip2Magic::End) file->endBit = found;
  }
  return ScanResult::More;
}

enum class Taken : uint8_t { NotDone, Written, Rejoined, Failed };

// Takes the oldest job back (waiting for it when `wait`): its output written,
// or the piece decoded here, or joined to the next.
Taken TakeOldest(Bzip2File* file, BlockJobs* jobs, OutputFile* output, bool wait) {
  BlockJob* job = OldestJob(file, jobs);
  if (!WorkPoolDone(&job->work)) {
    if (!wait) return Taken::NotDone;
    WorkPoolWait(&job->work);
  }
  BlockStatus status = job->status;
  bool here = status == BlockStatus::NoMemory || status == BlockStatus::TooLarge;
  if (here) status = WriteHere(file, jobs, output, job->bitBegin, job->bitEnd);
  switch (status) {
    case BlockStatus::Done:
      if (!here) OutputFileWrite(output, job->output, job->outputSize);
      ReleaseOldest(file, jobs);
      Written(file, job->bitEnd, job->blockCrc);
      return Taken::Written;
    case BlockStatus::NotOneBlock:
      Rejoin(file, jobs);
      return Taken::Rejoined;
    case BlockStatus::NoMemory:
      file->fault = Bzip2Fault::NoMemory;
      return Taken::Failed;
    case BlockStatus::Internal:
    case BlockStatus::TooLarge:  // decoded here: never left so
      break;
  }
  file->fault = Bzip2Fault::Internal;
  return Taken::Failed;
}

// At the file's turn, one step on what the scan could not settle; the
// caller scans again after it. No free slot: the file's oldest job is taken
// back (with none, the scan has decoded the piece itself). A
// piece longer than any block: the jobs before it are taken back first, as
// one of them may rejoin and move the piece's start back; then the stream
// goes to one libbz2 stream from that piece on. A stream that is not split:
// to one libbz2 stream from its start.
void Resolve(Bzip2File* file, BlockJobs* jobs, OutputFile* output, ScanResult result) {
  switch (result) {
    case ScanResult::More:
      return;
    case ScanResult::NoSlot:
      if (file->jobCount > 0) TakeOldest(file, jobs, output, true);
      return;
    case ScanResult::NotSplit:
      return TakeOverAt(file, jobs, output, 0);
    case ScanResult::TooLong:
      if (file->jobCount > 0) {
        TakeOldest(file, jobs, output, true);
      } else {
        TakeOverAt(file, jobs, output, file->pieceBegin);
      }
      return;
  }
}

void Hold(Bzip2File* file, const uint8_t* data, uint32_t size) {
  uint32_t needed = file->heldSize + size;
  if (needed > file->heldCapacity) {
    uint32_t capacity = file->heldCapacity == 0 ? 64 << 10 : file->heldCapacity;
    while (capacity < needed) capacity *= 2;
    if (capacity > HeldLimit) capacity = HeldLimit;
    if (!GrowBuffer(&file->held, &file->heldCapacity, capacity)) {
      file->fault = Bzip2Fault::NoMemory;
      return;
    }
  }
  std::memcpy(file->held + file->heldSize, data, size);
  file->heldSize = needed;
}

// Every block written: the end magic's CRC against the blocks', and where
// the stream ends.
void VerifyEnd(Bzip2File* file) {
  uint64_t base = file->heldBegin * 8;
  if (file->endBit + Bzip2MagicBits + 32 > HeldEndBit(file)) {
    file->fault = Bzip2Fault::Cut;  // the library would want more input
    return;
  }
  uint32_t stored = uint32_t(Bzip2ReadBits(file->held, file->endBit - base + Bzip2MagicBits, 32));
  if (stored != file->combinedCrc) {
    file->fault = Bzip2Fault::Damaged;
    return;
  }
  file->streamEnd = (file->endBit + Bzip2MagicBits + 32 + 7) / 8;
  FreeHeld(file);
}

// The held bytes are at their limit, at the file's turn: one step, and the
// caller scans again. A job is taken back (its bytes are then dropped);
// with none left, the end is verified (what follows it is no longer held),
// or a piece too long for a block goes to one libbz2 stream.
void SettleHeld(Bzip2File* file, BlockJobs* jobs, OutputFile* output) {
  if (file->jobCount > 0) {
    if (TakeOldest(file, jobs, output, true) == Taken::Written) DropWritten(file, true);
    return;
  }
  DropWritten(file, true);
  if (file->heldSize < HeldLimit) return;
  if (file->endBit != NoBit) return VerifyEnd(file);
  TakeOverAt(file, jobs, output, file->level == 0 ? 0 : file->pieceBegin);
}

uint32_t FeedBlocks(Bzip2File* file, BlockJobs* jobs, OutputFile* output, const uint8_t* data, uint32_t size) {
  uint32_t consumed = 0;
  for (;;) {
    if (file->fault != Bzip2Fault::None) return size;
    if (file->mode != Bzip2Mode::Blocks || file->streamEnd != NoBit) return consumed;  // the rest goes on from there
    ScanResult result = file->endBit == NoBit ? Scan(file, jobs, output) : ScanResult::More;
    if (result != ScanResult::More) {
      if (output == nullptr) return consumed;
      Resolve(file, jobs, output, result);
      continue;
    }
    if (output != nullptr) {  // its turn: what is done is written as it comes
      while (file->jobCount > 0 && file->mode == Bzip2Mode::Blocks && file->fault == Bzip2Fault::None &&
             TakeOldest(file, jobs, output, false) == Taken::Written) {
      }
    }
    if (consumed == size) return consumed;
    if (file->heldSize == HeldLimit) {
      if (output == nullptr) return consumed;
      SettleHeld(file, jobs, output);
      continue;
    }
    uint32_t room = HeldLimit - file->heldSize;
    uint32_t n = size - consumed < room ? size - consumed : room;
    Hold(file, data + consumed, n);
    consumed += n;
  }
}

}  // namespace

const char* Bzip2FaultMessage(Bzip2Fault fault) {
  switch (fault) {
    case Bzip2Fault::Damaged: return MessageDecompressFailed;
    case Bzip2Fault::Cut: return MessageCorrupted;
    case Bzip2Fault::StartFailed: return MessageDecompressInitFailed;
    case Bzip2Fault::NoMemory: return MessageNoMemory;
    case Bzip2Fault::Internal: return MessageBzip2Internal;
    case Bzip2Fault::None: break;
  }
  return "";
}

void StartBlockJobs(BlockJobs* jobs, uint32_t workers) {
  StopBlockJobs(jobs);
  jobs->slots = workers == 0 ? 0 : (2 * workers + 2 < MaxBlockJobs ? 2 * workers + 2 : MaxBlockJobs);
}

void StopBlockJobs(BlockJobs* jobs) {
  for (BlockJob& job : jobs->jobs) {
    if (job.busy) WorkPoolWait(&job.work);
    std::free(job.input);
    std::free(job.output);
    Bzip2FreeMemory(&job.memory);
    job = BlockJob();
  }
  Bzip2FreeMemory(&jobs->mainMemory);
  jobs->slots = 0;
}

void Bzip2FileStart(Bzip2File* file, const BlockJobs* jobs, bool recover) {
  *file = Bzip2File();
  file->mode = recover ? Bzip2Mode::Recover : jobs->slots > 0 ? Bzip2Mode::Blocks : Bzip2Mode::Serial;
  Bzip2RecoveryStart(&file->recovery);
  file->streamEnd = NoBit;
  file->endBit = NoBit;
}

uint32_t Bzip2FileFeed(Bzip2File* file, BlockJobs* jobs, OutputFile* output, const uint8_t* data, uint32_t size) {
  uint32_t consumed = 0;
  if (file->mode == Bzip2Mode::Blocks && file->fault == Bzip2Fault::None && file->streamEnd == NoBit) {
    consumed = FeedBlocks(file, jobs, output, data, size);
    file->fed += consumed;
    if (consumed == size || output == nullptr) return consumed;
  }
  // The one rule for every mode: once the stream has ended (or failed),
  // what follows is counted and goes nowhere.
  uint32_t rest = size - consumed;
  file->fed += rest;
  if (file->fault != Bzip2Fault::None || file->streamEnd != NoBit || file->mode == Bzip2Mode::Blocks) return size;
  if (file->mode == Bzip2Mode::Recover) {
    if (!Bzip2RecoveryFeed(&file->recovery, &jobs->mainMemory, output, data + consumed, rest)) {
      file->fault = Bzip2Fault::NoMemory;
    }
    if (file->recovery.end != NoBit) file->streamEnd = file->recovery.end;
  } else if (file->mode == Bzip2Mode::Serial) {
    if (file->stream == nullptr && file->libraryFed == 0) file->stream = Bzip2Start();
    if (file->stream == nullptr) {
      file->fault = Bzip2Fault::StartFailed;
      return size;
    }
    LibraryRun(file, output, data + consumed, rest);
  } else {
    JudgeRun(file, output, data + consumed, rest);
  }
  return size;
}

bool Bzip2FileTakeJobs(Bzip2File* file, BlockJobs* jobs, OutputFile* output, bool wait) {
  if (file->mode != Bzip2Mode::Blocks || file->fault != Bzip2Fault::None) return false;
  while (file->jobCount > 0 && file->mode == Bzip2Mode::Blocks && file->fault == Bzip2Fault::None) {
    Taken taken = TakeOldest(file, jobs, output, wait);
    if (taken == Taken::NotDone || taken == Taken::Failed) break;
    wait = false;
    // A rejoined piece goes back to the workers at once.
    if (taken == Taken::Rejoined && file->endBit == NoBit) Resolve(file, jobs, output, Scan(file, jobs, output));
  }
  return file->jobCount > 0;
}

Bzip2Fault Bzip2FileEnd(Bzip2File* file, BlockJobs* jobs, OutputFile* output) {
  // Blocks: every piece decoded and written; a rejoined piece may be split
  // again, so until nothing is left with the workers.
  while (file->mode == Bzip2Mode::Blocks && file->fault == Bzip2Fault::None && file->streamEnd == NoBit) {
    ScanResult result = file->endBit == NoBit ? Scan(file, jobs, output) : ScanResult::More;
    if (result != ScanResult::More) {
      Resolve(file, jobs, output, result);
      continue;
    }
    if (file->jobCount > 0) {
      TakeOldest(file, jobs, output, true);
      continue;
    }
    if (file->level == 0) {
      TakeOverAt(file, jobs, output, 0);  // too short to split
    } else if (file->endBit == NoBit) {
      TakeOverAt(file, jobs, output, file->pieceBegin);  // the last piece never ended
    } else {
      VerifyEnd(file);
    }
  }
  if (file->mode == Bzip2Mode::Recover && file->fault == Bzip2Fault::None && file->streamEnd == NoBit) {
    if (!Bzip2RecoveryEnd(&file->recovery, &jobs->mainMemory, output)) file->fault = Bzip2Fault::NoMemory;
    if (file->recovery.end != NoBit) file->streamEnd = file->recovery.end;
  }
  if (file->mode != Bzip2Mode::Blocks && file->mode != Bzip2Mode::Recover && file->fault == Bzip2Fault::None &&
      file->streamEnd == NoBit) {
    if (file->stream == nullptr && file->libraryFed == 0) file->stream = Bzip2Start();
    if (file->stream == nullptr && file->mode == Bzip2Mode::Serial && file->libraryFed == 0) {
      file->fault = Bzip2Fault::StartFailed;
    } else if (file->stream != nullptr && file->shifting) {
      // The last byte's remaining bits. The zeros that pad them are not the
      // file's: a stream that fails in them is one the serial decoder finds
      // cut short.
      uint8_t last;
      if (BitShifterFlush(&file->shifter, &last) == 1) {
        LibraryRun(file, output, &last, 1);
        if (file->fault == Bzip2Fault::Damaged) file->fault = Bzip2Fault::Cut;
      }
    }
    // The data ended before the stream did.
    if (file->fault == Bzip2Fault::None && file->streamEnd == NoBit) file->fault = Bzip2Fault::Cut;
  }
  Bzip2Fault fault = file->fault;
  Bzip2FileDiscard(file, jobs);
  file->fault = fault;
  return fault;
}

bool Bzip2FilePartial(const Bzip2File* file) {
  return file->mode == Bzip2Mode::Recover && (file->recovery.damaged || file->streamEnd == NoBit);
}

uint64_t Bzip2FileTrailing(const Bzip2File* file) {
  return file->streamEnd != NoBit && file->fed > file->streamEnd ? file->fed - file->streamEnd : 0;
}

void Bzip2FileDiscard(Bzip2File* file, BlockJobs* jobs) {
  DropJobs(file, jobs);
  FreeHeld(file);
  Bzip2End(file->stream);
  file->stream = nullptr;
  Bzip2RecoveryFree(&file->recovery);
}

void SetBzip2TestFaults(const Bzip2TestFaults& faults) {
  testFaults = faults;
  workerDecodes.store(0);
  pieceCopies = 0;
}
