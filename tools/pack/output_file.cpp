#include "tools/pack/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace {

// The temporary name to remove if the process ends before the commit; read
// by the signal handler, so a lock-free pointer to a string that outlives it.
std::atomic<const char*> PendingTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Async-signal-safe: unlink is.
void RemovePendingTemporary() {
  const char* path = PendingTemporary.exchange(nullptr);
  if (path != nullptr) unlink(path);
}

// Removes the temporary file, then lets the signal end the process as it
// would have.
void OnEndingSignal(int signal) {
  RemovePendingTemporary();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
  raise(signal);
}

// Once: the removal at exit, on std::terminate and on the ending signals
// (except those the process was started with ignored, as under nohup).
void InstallRemoval() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RemovePendingTemporary);
  // An exception nothing catches (memory, threads) ends the process too.
  std::set_terminate([] {
    RemovePendingTemporary();
    std::abort();
  });
  for (int signal : EndingSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

void BlockEndingSignals(bool block, sigset_t* saved) {
  if (!block) {
    pthread_sigmask(SIG_SETMASK, saved, nullptr);
    return;
  }
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal : EndingSignals) sigaddset(&mask, signal);
  pthread_sigmask(SIG_BLOCK, &mask, saved);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& target) {
  Discard();
  InstallRemoval();
  target_ = target;
  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  temporary_ = directory + "." + name + ".XXXXXX";
  // No signal between the file's making and its name's registration.
  sigset_t saved;
  BlockEndingSignals(true, &saved);
  fd_ = mkostemp(&temporary_[0], O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd_ >= 0) PendingTemporary.store(temporary_.c_str());
  int error = errno;
  BlockEndingSignals(false, &saved);
  if (fd_ < 0) {
    temporary_.clear();
    errno = error;
    return false;
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    data += written;
    size -= size_t(written);
  }
  return true;
}

bool OutputFile::Write(const uint8_t* data, size_t size) { return WriteAll(fd_, data, size); }

bool OutputFile::Commit(mode_t mode, bool replace) {
  bool ok = fsync(fd_) == 0 && fchmod(fd_, mode) == 0;
  int error = errno;
  if (close(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  fd_ = -1;
  if (ok && replace) {
    ok = rename(temporary_.c_str(), target_.c_str()) == 0;
    error = errno;
  } else if (ok) {
    // link() fails when the target exists, whoever made it meanwhile; file
    // systems without links get a check and a rename instead.
    ok = link(temporary_.c_str(), target_.c_str()) == 0;
    error = errno;
    struct stat info;
    if (!ok && error != EEXIST && lstat(target_.c_str(), &info) != 0) {
      ok = rename(temporary_.c_str(), target_.c_str()) == 0;
      error = errno;
    } else if (!ok && error != EEXIST) {
      error = EEXIST;
    }
  }
  if (!ok) {
    Discard();
    errno = error;
    return false;
  }
  RemovePendingTemporary();  // gone after a rename, the second name after a link
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (temporary_.empty()) return;
  PendingTemporary.store(nullptr);
  unlink(temporary_.c_str());
  temporary_.clear();
}
