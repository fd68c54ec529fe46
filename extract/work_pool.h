// The workers that decoding and decryption hand work to: a bzip2 block, a
// run of payload buffers. The main thread submits jobs; the workers take them
// in the order they came; each submitter waits for its own jobs, in whatever
// order it needs them.
//
// A job's routine touches nothing but the job's own memory and what it was
// given read-only: no file, no user interface, no FatalError. The pool holds
// no memory of its own beyond its threads: each user owns its jobs.
#pragma once

#include <cstdint>

// Workers beyond this many would only add threads: the memory the users of
// the pool give their jobs is what bounds the work in flight.
constexpr uint32_t MaxWorkers = 16;

struct WorkJob {
  void (*run)(void* context);  // called on a worker
  void* context;
  bool started;   // taken by a worker or by its waiter (under the pool's lock)
  bool done;      // under the pool's lock
  WorkJob* next;  // the pool's queue
};

// Runs `workers` workers from now on (at most MaxWorkers; 0 stops them all):
// false, and none running, when threads cannot be had. Nothing may be in
// flight when the count changes.
bool WorkPoolStart(uint32_t workers);
// Waits for the jobs in flight and stops the workers.
void WorkPoolStop();
// The workers running; 0 means the callers do their work themselves.
uint32_t WorkPoolWorkers();

// Hands the job (run and context set) to the workers; without workers it
// runs here and now.
void WorkPoolSubmit(WorkJob* job);
// Whether a submitted job has run.
bool WorkPoolDone(WorkJob* job);
// Waits until a submitted job has run; a job no worker has taken yet is run
// here, on the calling thread, rather than waited for.
void WorkPoolWait(WorkJob* job);

// The workers a run of the given thread count uses: a count of 0 means one per
// processor, and one thread means no workers (the main thread decodes).
uint32_t WorkersForThreads(uint32_t threads);
