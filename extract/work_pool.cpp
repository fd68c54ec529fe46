#include "extract/work_pool.h"

#include "platform/platform.h"

namespace {

struct WorkPool {
  PlatformLock* lock;
  PlatformCondition* changed;  // a job came or ran, or the workers are to stop
  PlatformThread* threads[MaxWorkers];
  uint32_t threadCount;
  bool stopping;
  WorkJob* first;  // the queue of jobs not yet taken, oldest first
  WorkJob* last;
};

WorkPool pool;

// Runs a job taken out of the queue: the pool's lock is held before and
// after, not while it runs.
void RunTaken(WorkJob* job) {
  job->started = true;
  PlatformRelease(pool.lock);
  job->run(job->context);
  PlatformAcquire(pool.lock);
  job->done = true;
}

void Work(void*) {
  PlatformAcquire(pool.lock);
  for (;;) {
    while (!pool.stopping && pool.first == nullptr) PlatformWait(pool.changed, pool.lock);
    if (pool.first == nullptr) break;  // stopping, and nothing left to do
    WorkJob* job = pool.first;
    pool.first = job->next;
    if (pool.first == nullptr) pool.last = nullptr;
    RunTaken(job);
    PlatformWakeAll(pool.changed);
  }
  PlatformRelease(pool.lock);
}

}  // namespace

bool WorkPoolStart(uint32_t workers) {
  if (workers > MaxWorkers) workers = MaxWorkers;
  if (pool.threadCount == workers) return true;
  WorkPoolStop();
  if (workers == 0) return true;
  pool.lock = PlatformCreateLock();
  pool.changed = PlatformCreateCondition();
  if (pool.lock == nullptr || pool.changed == nullptr) {
    WorkPoolStop();
    return false;
  }
  pool.stopping = false;
  pool.first = pool.last = nullptr;
  for (uint32_t i = 0; i < workers; ++i) {
    pool.threads[i] = PlatformStartThread(Work, nullptr);
    if (pool.threads[i] == nullptr) {
      WorkPoolStop();
      return false;
    }
    pool.threadCount = i + 1;
  }
  return true;
}

void WorkPoolStop() {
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
  pool.first = pool.last = nullptr;
}

uint32_t WorkPoolWorkers() { return pool.threadCount; }

void WorkPoolSubmit(WorkJob* job) {
  if (pool.threadCount == 0) {  // no workers: the job runs as it comes
    job->started = true;
    job->run(job->context);
    job->done = true;
    return;
  }
  PlatformAcquire(pool.lock);
  job->started = false;
  job->done = false;
  job->next = nullptr;
  if (pool.last != nullptr) {
    pool.last->next = job;
  } else {
    pool.first = job;
  }
  pool.last = job;
  PlatformWakeAll(pool.changed);
  PlatformRelease(pool.lock);
}

bool WorkPoolDone(WorkJob* job) {
  if (pool.threadCount == 0) return job->done;
  PlatformAcquire(pool.lock);
  bool done = job->done;
  PlatformRelease(pool.lock);
  return done;
}

void WorkPoolWait(WorkJob* job) {
  if (pool.threadCount == 0) return;  // it ran when it came
  PlatformAcquire(pool.lock);
  if (!job->started) {
    // Still queued: out of the queue, and run here.
    WorkJob* before = nullptr;
    for (WorkJob* at = pool.first; at != job; at = at->next) before = at;
    if (before != nullptr) {
      before->next = job->next;
    } else {
      pool.first = job->next;
    }
    if (pool.last == job) pool.last = before;
    RunTaken(job);
  }
  while (!job->done) PlatformWait(pool.changed, pool.lock);
  PlatformRelease(pool.lock);
}

uint32_t WorkersForThreads(uint32_t threads) {
  if (threads == 0) threads = PlatformProcessorCount();
  if (threads <= 1) return 0;
  return threads < MaxWorkers ? threads : MaxWorkers;
}
