// Threads for the POSIX backend and the in-memory one: pthreads. Each
// backend says how many processors there are.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>

#include "platform/platform.h"

struct PlatformThread {
  pthread_t thread;
  ThreadRoutine routine;
  void* argument;
};

struct PlatformLock {
  pthread_mutex_t mutex;
};

struct PlatformCondition {
  pthread_cond_t condition;
};

namespace {

void* RunThread(void* thread) {
  PlatformThread* self = static_cast<PlatformThread*>(thread);
  self->routine(self->argument);
  return nullptr;
}

}  // namespace

PlatformThread* PlatformStartThread(ThreadRoutine routine, void* argument) {
  PlatformThread* thread = static_cast<PlatformThread*>(std::malloc(sizeof(PlatformThread)));
  if (thread == nullptr) return nullptr;
  thread->routine = routine;
  thread->argument = argument;
  // The thread starts with every signal blocked (it inherits the mask in
  // force here), so signals go to the main thread, whose questions wait
  // for them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int created = pthread_create(&thread->thread, nullptr, RunThread, thread);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (created != 0) {
    std::free(thread);
    return nullptr;
  }
  return thread;
}

void PlatformJoinThread(PlatformThread* thread) {
  pthread_join(thread->thread, nullptr);
  std::free(thread);
}

PlatformLock* PlatformCreateLock() {
  PlatformLock* lock = static_cast<PlatformLock*>(std::malloc(sizeof(PlatformLock)));
  if (lock != nullptr && pthread_mutex_init(&lock->mutex, nullptr) != 0) {
    std::free(lock);
    return nullptr;
  }
  return lock;
}

void PlatformDestroyLock(PlatformLock* lock) {
  if (lock == nullptr) return;
  pthread_mutex_destroy(&lock->mutex);
  std::free(lock);
}

void PlatformAcquire(PlatformLock* lock) { pthread_mutex_lock(&lock->mutex); }

void PlatformRelease(PlatformLock* lock) { pthread_mutex_unlock(&lock->mutex); }

PlatformCondition* PlatformCreateCondition() {
  PlatformCondition* condition = static_cast<PlatformCondition*>(std::malloc(sizeof(PlatformCondition)));
  if (condition != nullptr && pthread_cond_init(&condition->condition, nullptr) != 0) {
    std::free(condition);
    return nullptr;
  }
  return condition;
}

void PlatformDestroyCondition(PlatformCondition* condition) {
  if (condition == nullptr) return;
  pthread_cond_destroy(&condition->condition);
  std::free(condition);
}

void PlatformWait(PlatformCondition* condition, PlatformLock* lock) {
  pthread_cond_wait(&condition->condition, &lock->mutex);
}

void PlatformWakeAll(PlatformCondition* condition) { pthread_cond_broadcast(&condition->condition); }
