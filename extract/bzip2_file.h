// One compressed file's data: a bzip2 stream ("BZh" and a level digit,
// blocks, the end magic and the combined CRC; extract/bzip2_blocks.h) after
// the compression flag, decoded into the file's content.
//
// Bytes after the stream's end are not the file's: they are counted, so the
// sink can warn of them, and the library never sees them. That rule is kept
// in one place (Bzip2FileFeed) for every mode.
//
// One mode switch:
//   Serial  one libbz2 stream over the data as it comes: on one thread, or a
//           stream that cannot be split (not a bzip2 header, cut before its
//           first block).
//   Blocks  the stream split at its block magics (at any bit offset); each
//           piece decoded as a stream of its own on a worker, where libbz2
//           checks the block's CRC; the combined CRC worked out here from the
//           block CRCs and checked against the stream's, so libbz2 never
//           judges a part of the stream. A piece that is not one whole block
//           is joined to the next: the magic that closed it was one by chance
//           in the data. A piece a worker had no memory for, or whose output
//           is larger than a worker may give, is decoded on the main thread,
//           as is one met at the file's turn when later files hold every
//           slot and it has no job of its own to wait for.
//   Recover (a file kept in part) the sound blocks judged one by one on the
//           main thread, the damaged ones stepped over (extract/bzip2_recover.h):
//           no fault but memory; Bzip2FilePartial says whether all was sound.
//   Judge   a piece that is no block however far it is joined (longer than any
//           block of its level can be, or running to the end of the data):
//           the stream is damaged there. One libbz2 stream takes the data from
//           that block on, as the serial decoder would meet it, so the fault
//           and how far the content got are the serial decoder's.
//
// The decoder writes nothing until the file's turn has come (everything
// before it in the stream has settled): until then its calls get no output
// file, and in Blocks mode it only splits and hands pieces to the workers.
// Faults are kept in the file and reported by its owner, the sink.
#pragma once

#include <cstdint>

#include "extract/bzip2_adapter.h"
#include "extract/bzip2_blocks.h"
#include "extract/bzip2_recover.h"
#include "extract/output_file.h"
#include "extract/work_pool.h"

enum class Bzip2Fault : uint8_t {
  None,
  Damaged,      // the data is not a sound stream: "bzDecompress error."
  Cut,          // the data ended before the stream did: "Corrupted data file or wrong password."
  StartFailed,  // no stream could be started: "bzDecompressInit error."
  NoMemory,     // the main thread could not get memory for a block
  Internal,     // the library's own check failed: "BZip internal error"
};
// The run's message for a fault (not None).
const char* Bzip2FaultMessage(Bzip2Fault fault);

// Block decoding: a few job slots shared by the files in flight. Each slot
// keeps the memory of one decode from block to block; the slots bound the
// memory in flight whatever the number of workers.
constexpr uint32_t MaxBlockJobs = 6;
// A block whose output is larger than this is decoded on the main thread.
constexpr uint32_t BlockOutputLimit = 4 << 20;

enum class BlockStatus : uint8_t {
  Done,         // the output holds the whole block: the piece was one block, exactly
  NotOneBlock,  // damaged, cut short, or a block that goes on past the piece
  NoMemory,     // the worker could not get memory
  TooLarge,     // the output would pass BlockOutputLimit
  Internal,     // the library's own check failed
};

struct BlockJob {
  WorkJob work;
  bool busy;  // submitted and not yet taken back by its file
  BlockStatus status;
  uint8_t* input;  // the piece as a one-block stream
  uint32_t inputSize;
  uint32_t inputCapacity;
  uint8_t* output;
  uint32_t outputSize;
  uint32_t outputCapacity;
  Bzip2Memory memory;
  uint64_t bitBegin;  // the piece in its file's stream
  uint64_t bitEnd;
  uint32_t blockCrc;  // the CRC its block header states
};

struct BlockJobs {
  BlockJob jobs[MaxBlockJobs];
  uint32_t slots;          // slots in use this run; 0: no workers, files decode serially
  Bzip2Memory mainMemory;  // the main thread's decodes of single blocks
};

// Slots for a run with `workers` workers: two per worker and two more, at
// most MaxBlockJobs; none without workers. Files of a block or two keep the
// workers busy only when the next file's pieces wait in the queue while the
// main thread writes the one before.
void StartBlockJobs(BlockJobs* jobs, uint32_t workers);
// Waits for jobs in flight and frees every slot's memory.
void StopBlockJobs(BlockJobs* jobs);

enum class Bzip2Mode : uint8_t { Serial, Blocks, Judge, Recover };
constexpr uint64_t NoBit = ~uint64_t(0);

struct Bzip2File {
  Bzip2Mode mode;
  Bzip2Fault fault;      // the first fault met; the decoder does nothing more after one
  uint64_t fed;          // content bytes given to the decoder
  uint64_t streamEnd;    // content bytes that are the stream's; NoBit until its end is known
  // Serial and Judge.
  Bzip2Stream* stream;
  uint64_t libraryFed;   // stream bytes given to libbz2 (Serial)
  bool shifting;         // Judge from a bit inside a byte
  BitShifter shifter;
  // Blocks. Bit offsets count from the stream's first bit.
  uint8_t level;         // the level digit; 0 until the header and the first magic are in
  uint8_t header[4];
  uint8_t* held;         // the stream's bytes [heldBegin, heldBegin + heldSize)
  uint32_t heldSize;
  uint32_t heldCapacity;
  uint64_t heldBegin;
  uint64_t scanBit;      // the next offset a magic may start at
  uint64_t pieceBegin;   // the magic that starts the piece being collected
  uint64_t endBit;       // the end magic; NoBit until found
  uint64_t writtenBit;   // the stream is written up to here
  uint32_t combinedCrc;  // of the blocks written
  uint32_t jobCount;     // its jobs with the workers, oldest first in jobOrder
  uint8_t jobOrder[MaxBlockJobs];
  // Recover.
  Bzip2Recovery recovery;
};

// A new file: Recover when `recover`, else Blocks when the jobs have slots,
// else Serial.
void Bzip2FileStart(Bzip2File* file, const BlockJobs* jobs, bool recover = false);
// Consumes content bytes and returns how many. With an output (the file's
// turn has come) it consumes them all, writing what it can; without one it
// only splits and hands pieces on, and stops early when it can go no further
// without its turn (no job slot free, too much held, a doubtful piece).
uint32_t Bzip2FileFeed(Bzip2File* file, BlockJobs* jobs, OutputFile* output, const uint8_t* data, uint32_t size);
// At its turn: writes the output of its jobs that are done, waiting for the
// oldest first when `wait`. False when it has no jobs left with the workers.
bool Bzip2FileTakeJobs(Bzip2File* file, BlockJobs* jobs, OutputFile* output, bool wait);
// At its turn, with all its data come (or the entry stream ended inside it):
// decodes and writes the rest and judges the end. The fault, or None.
Bzip2Fault Bzip2FileEnd(Bzip2File* file, BlockJobs* jobs, OutputFile* output);
// Recover, after Bzip2FileEnd: something of the stream was not sound (the
// content written has zeros or lacks an end).
bool Bzip2FilePartial(const Bzip2File* file);
// Bytes after the stream's end (once it has ended).
uint64_t Bzip2FileTrailing(const Bzip2File* file);
// Drops the file: its jobs taken back unread, its memory freed. Also for a
// file skipped at its turn, and the end of a broken-off run.
void Bzip2FileDiscard(Bzip2File* file, BlockJobs* jobs);

// For tests: faults met as if the system or the data had caused them.
struct Bzip2TestFaults {
  uint32_t failWorkerDecode;    // the n-th block decode started on a worker (from 1) gets no memory; 0: none
  const uint64_t* falseMagics;  // stream bit offsets where the splitter sees a block magic that is not there
  uint32_t falseMagicCount;     // (ascending)
  uint32_t failPieceCopiesFrom;  // from the n-th piece handed to a worker (from 1) on, no memory for its copy; 0: none
};
// Sets the faults from now on and restarts the counts of worker decodes and
// piece copies.
void SetBzip2TestFaults(const Bzip2TestFaults& faults);
