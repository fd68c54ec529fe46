#include "extract/decode_pool.h"

#include <cstdlib>

#include "extract/bzip2_adapter.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t FirstOutputCapacity = 1 << 20;

struct DecodePool {
  PlatformLock* lock;
  PlatformCondition* changed;  // a job was submitted or decoded, or the workers are to stop
  PlatformThread* threads[DecodeMaxThreads];
  uint32_t threadCount;
  bool stopping;
  DecodeJob jobs[DecodeMaxThreads + 2];
  uint32_t jobCount;
  // Counters since the start; job n is jobs[n % jobCount].
  uint64_t submitted;
  uint64_t taken;     // by the workers
  uint64_t released;  // given back by the main thread
};

DecodePool pool;

bool Grow(uint8_t** buffer, uint32_t* capacity, uint32_t bytes) {
  if (*capacity >= bytes) return true;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(*buffer, bytes));
  if (grown == nullptr) return false;
  *buffer = grown;
  *capacity = bytes;
  return true;
}

// One block, start to end, as a stream of its own.
DecodeStatus Decode(DecodeJob* job) {
  Bzip2Stream* stream = Bzip2Start();
  if (stream == nullptr) return DecodeStatus::Failed;
  const uint8_t* input = job->input;
  uint32_t inputSize = job->inputSize;
  job->outputSize = 0;
  DecodeStatus status = DecodeStatus::Failed;
  for (;;) {
    if (job->outputSize == job->outputCapacity) {
      if (job->outputCapacity >= DecodeOutputLimit) {
        status = DecodeStatus::TooLarge;
        break;
      }
      uint32_t capacity = job->outputCapacity == 0 ? FirstOutputCapacity : job->outputCapacity * 2;
      if (capacity > DecodeOutputLimit) capacity = DecodeOutputLimit;
      if (!Grow(&job->output, &job->outputCapacity, capacity)) break;
    }
    uint32_t produced = 0;
    Bzip2Result result = Bzip2Decompress(stream, &input, &inputSize, job->output + job->outputSize,
                                         job->outputCapacity - job->outputSize, &produced);
    job->outputSize += produced;
    if (result == Bzip2Result::StreamEnd) {
      // Anything left means the block ended before the piece did.
      if (inputSize == 0) status = DecodeStatus::Done;
      break;
    }
    if (result == Bzip2Result::Failed) break;
    // Ok with room left and no input: the block goes on past the piece.
    if (inputSize == 0 && job->outputSize < job->outputCapacity) break;
  }
  Bzip2End(stream);
  return status;
}

void Work(void*) {
  PlatformAcquire(pool.lock);
  for (;;) {
    while (!pool.stopping && pool.taken == pool.submitted) PlatformWait(pool.changed, pool.lock);
    if (pool.taken == pool.submitted) break;  // stopping, and nothing left to do
    DecodeJob* job = &pool.jobs[pool.taken++ % pool.jobCount];
    PlatformRelease(pool.lock);
    DecodeStatus status = Decode(job);
    PlatformAcquire(pool.lock);
    job->status = status;
    PlatformWakeAll(pool.changed);
  }
  PlatformRelease(pool.lock);
}

}  // namespace

bool DecodePoolStart(uint32_t threads) {
  if (threads > DecodeMaxThreads) threads = DecodeMaxThreads;
  if (pool.threadCount == threads) return true;
  DecodePoolStop();
  pool.lock = PlatformCreateLock();
  pool.changed = PlatformCreateCondition();
  if (pool.lock == nullptr || pool.changed == nullptr) {
    DecodePoolStop();
    return false;
  }
  pool.stopping = false;
  pool.jobCount = threads + 2;
  pool.submitted = pool.taken = pool.released = 0;
  for (uint32_t i = 0; i < threads; ++i) {
    pool.threads[i] = PlatformStartThread(Work, nullptr);
    if (pool.threads[i] == nullptr) {
      DecodePoolStop();
      return false;
    }
    pool.threadCount = i + 1;
  }
  return true;
}

void DecodePoolStop() {
  if (pool.lock != nullptr) {
    PlatformAcquire(pool.lock);
    pool.stopping = true;
    PlatformWakeAll(pool.changed);
    PlatformRelease(pool.lock);
  }
  for (uint32_t i = 0; i < pool.threadCount; ++i) PlatformJoinThread(pool.threads[i]);
  pool.threadCount = 0;
  PlatformDestroyCondition(pool.changed);
  PlatformDestroyLock(pool.lock);
  pool.changed = nullptr;
  pool.lock = nullptr;
  for (DecodeJob& job : pool.jobs) {
    std::free(job.input);
    std::free(job.output);
    job = DecodeJob();
  }
  pool.jobCount = 0;
  pool.submitted = pool.taken = pool.released = 0;
}

DecodeJob* DecodePoolFreeJob(uint32_t inputBytes) {
  if (pool.jobCount == 0 || pool.submitted - pool.released == pool.jobCount) return nullptr;
  DecodeJob* job = &pool.jobs[pool.submitted % pool.jobCount];
  if (!Grow(&job->input, &job->inputCapacity, inputBytes)) return nullptr;
  return job;
}

void DecodePoolSubmit() {
  PlatformAcquire(pool.lock);
  pool.jobs[pool.submitted % pool.jobCount].status = DecodeStatus::Pending;
  ++pool.submitted;
  PlatformWakeAll(pool.changed);
  PlatformRelease(pool.lock);
}

uint32_t DecodePoolInFlight() { return uint32_t(pool.submitted - pool.released); }

DecodeJob* DecodePoolOldest() {
  if (pool.submitted == pool.released) return nullptr;
  DecodeJob* job = &pool.jobs[pool.released % pool.jobCount];
  PlatformAcquire(pool.lock);
  while (job->status == DecodeStatus::Pending) PlatformWait(pool.changed, pool.lock);
  PlatformRelease(pool.lock);
  return job;
}

void DecodePoolRelease() { ++pool.released; }
