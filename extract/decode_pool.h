// The workers that decode bzip2 blocks on every core. The main thread fills
// a job with a one-block stream (extract/bzip2_blocks.h) and submits it; a
// worker decodes it into the job's output; the main thread takes the jobs
// back oldest first, so their outputs come out in the order they went in.
//
// Memory is bounded: a ring of a few jobs (two more than the workers), each
// with an input as large as its piece and an output of at most
// DecodeOutputLimit bytes. Workers touch nothing but their job and libbz2:
// no file, no user interface, no FatalError.
#pragma once

#include <cstdint>

// A block whose output is larger than this is left to the serial decoder.
constexpr uint32_t DecodeOutputLimit = 4 << 20;
// Workers beyond this many would only add memory.
constexpr uint32_t DecodeMaxThreads = 16;

enum class DecodeStatus : uint8_t {
  Pending,   // submitted, not yet decoded
  Done,      // output holds the whole block; the stream ended exactly at the input's end
  Failed,    // not one whole block: damaged, cut short, or longer than the piece
  TooLarge,  // the output would exceed DecodeOutputLimit
};

struct DecodeJob {
  uint8_t* input;  // the one-block stream
  uint32_t inputSize;
  uint32_t inputCapacity;
  uint8_t* output;
  uint32_t outputSize;
  uint32_t outputCapacity;
  DecodeStatus status;
  // The submitter's notes on where the piece lies; the workers ignore them.
  uint64_t bitBegin;
  uint64_t bitEnd;
  uint32_t blockCrc;
  uint32_t owner;  // the file it belongs to
};

// Starts `threads` workers (at most DecodeMaxThreads) unless that many run
// already; false when threads or memory cannot be had.
bool DecodePoolStart(uint32_t threads);
// Waits for the jobs in flight, stops the workers and frees the jobs.
void DecodePoolStop();
// The job to fill next, its input room at least inputBytes; null when every
// job is in flight (take the oldest back first) or memory is short.
DecodeJob* DecodePoolFreeJob(uint32_t inputBytes);
// Hands the job from DecodePoolFreeJob to the workers.
void DecodePoolSubmit();
uint32_t DecodePoolInFlight();
// The oldest job in flight once it is decoded (waiting for it); null when
// none is in flight. DecodePoolRelease gives it back.
DecodeJob* DecodePoolOldest();
void DecodePoolRelease();
