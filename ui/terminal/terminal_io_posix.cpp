// POSIX side of the terminal interface: termios for the echo, /dev/tty for
// answers, sigaction for Ctrl-C and for putting the terminal back when a
// signal ends or stops the process.
//
// Ctrl-C at a question must cancel it even when it comes just before the
// read begins, so SIGINT (and SIGTERM and SIGHUP, which count as Cancel) is
// blocked for the whole question and let through only while pselect waits
// for input.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "ui/terminal/terminal_io.h"

namespace {

struct TerminalState {
  int device = -1;            // /dev/tty, opened for the first question
  bool deviceTried = false;
  int questionInput = 0;      // where the current question reads
  termios normal;             // the device's settings before echo went off
  termios hidden;             // the same without echo
  std::atomic<bool> echoOff{false};
  sigset_t beforeQuestion;    // the signal mask outside questions
  sigset_t questionWaitMask;  // the same with SIGINT let through
  std::atomic<std::atomic<int32_t>*> abortFlag{nullptr};
  std::atomic<bool> asking{false};
  std::atomic<bool> interrupted{false};
  std::atomic<bool> continued{false};  // stopped and continued during a question
  const char* cancelledLine = "";
};

TerminalState Terminal;

static_assert(std::atomic<bool>::is_always_lock_free, "flags are read in signal handlers");
static_assert(std::atomic<std::atomic<int32_t>*>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<int32_t>::is_always_lock_free, "incremented in a signal handler");

// Async-signal-safe: tcsetattr is.
void RestoreEcho() {
  if (Terminal.echoOff.load()) tcsetattr(Terminal.device, TCSANOW, &Terminal.normal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Installs the handler unless the signal is ignored (nohup, background jobs).
void InstallUnlessIgnored(int signal, void (*handler)(int), int flags) {
  struct sigaction current;
  if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  Install(signal, handler, flags);
}

// Takes the signal's default action now, from inside its handler.
void RaiseDefault(int signal) {
  Install(signal, SIG_DFL, 0);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  raise(signal);
}

// Ctrl-C: cancels the question being asked, else the pass that runs (the
// run stops after its current chunk), else the process.
// Cancels the question being asked, else asks the pass that runs to stop;
// false when neither is going on.
bool Cancel() {
  if (Terminal.asking.load()) {
    Terminal.interrupted.store(true);
    return true;
  }
  std::atomic<int32_t>* abortFlag = Terminal.abortFlag.load();
  if (abortFlag == nullptr) return false;
  abortFlag->fetch_add(1);
  return true;
}

void OnInterrupt(int) {
  if (Cancel()) return;
  RestoreEcho();
  const char* line = Terminal.cancelledLine;
  size_t length = 0;
  while (line[length] != '\0') ++length;
  ssize_t written = write(STDERR_FILENO, line, length);  // nothing more to do if it fails
  (void)written;
  _exit(1);
}

// Signals that end the process: the terminal is put back first.
void OnEnd(int signal) {
  RestoreEcho();
  RaiseDefault(signal);
}

// SIGTERM and SIGHUP count as Cancel while a question or a pass runs, so the
// run ends through its own path and leaves no temporary file; otherwise they
// end the process.
void OnTerminate(int signal) {
  if (!Cancel()) OnEnd(signal);
}

// Ctrl-Z during a hidden answer: echo back on while stopped, off again after.
void OnStop(int signal) {
  int savedErrno = errno;
  bool hidden = Terminal.echoOff.load();
  if (hidden) tcsetattr(Terminal.device, TCSANOW, &Terminal.normal);
  RaiseDefault(signal);  // the process stops here until it is continued
  Install(signal, OnStop, SA_RESTART);
  if (hidden) tcsetattr(Terminal.device, TCSANOW, &Terminal.hidden);
  if (Terminal.asking.load()) Terminal.continued.store(true);
  errno = savedErrno;
}

}  // namespace

void TerminalSetUp(const char* cancelledLine) {
  Terminal.cancelledLine = cancelledLine;
  // SA_RESTART: the extraction's own reads and writes go on after a Ctrl-C;
  // the question's pselect returns regardless.
  InstallUnlessIgnored(SIGINT, OnInterrupt, SA_RESTART);
  InstallUnlessIgnored(SIGTERM, OnTerminate, SA_RESTART);
  InstallUnlessIgnored(SIGHUP, OnTerminate, SA_RESTART);
  InstallUnlessIgnored(SIGQUIT, OnEnd, 0);
  InstallUnlessIgnored(SIGTSTP, OnStop, SA_RESTART);
  std::atexit(RestoreEcho);
}

bool TerminalIsAccessDenied(uint32_t code) { return code == EACCES || code == EPERM || code == EROFS; }

bool TerminalErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool TerminalOpenDevice() {
  if (!Terminal.deviceTried) {
    Terminal.deviceTried = true;
    Terminal.device = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  return Terminal.device >= 0;
}

void TerminalWrite(TerminalStream stream, const char* text, size_t length) {
  int fd = STDERR_FILENO;
  if (stream == TerminalStream::Out) fd = STDOUT_FILENO;
  if (stream == TerminalStream::Device && Terminal.device >= 0) fd = Terminal.device;
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to tell it
    }
    text += written;
    length -= size_t(written);
  }
}

uint32_t TerminalWidth() {
  winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void TerminalSetAbortFlag(std::atomic<int32_t>* abortFlag) { Terminal.abortFlag.store(abortFlag); }

void TerminalBeginQuestion(bool fromDevice, bool hidden) {
  Terminal.questionInput = fromDevice && Terminal.device >= 0 ? Terminal.device : STDIN_FILENO;
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGTERM);
  sigaddset(&interrupt, SIGHUP);
  sigprocmask(SIG_BLOCK, &interrupt, &Terminal.beforeQuestion);
  Terminal.questionWaitMask = Terminal.beforeQuestion;
  sigdelset(&Terminal.questionWaitMask, SIGINT);
  sigdelset(&Terminal.questionWaitMask, SIGTERM);
  sigdelset(&Terminal.questionWaitMask, SIGHUP);
  Terminal.interrupted.store(false);
  Terminal.continued.store(false);
  Terminal.asking.store(true);
  if (hidden && Terminal.questionInput == Terminal.device && tcgetattr(Terminal.device, &Terminal.normal) == 0) {
    Terminal.hidden = Terminal.normal;
    Terminal.hidden.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    // Off before the prompt is shown: whatever is typed after it is hidden.
    Terminal.echoOff.store(true);
    tcsetattr(Terminal.device, TCSANOW, &Terminal.hidden);
  }
}

int TerminalReadByte(char* byte) {
  int fd = Terminal.questionInput;
  for (;;) {
    if (Terminal.interrupted.load()) return -1;
    if (Terminal.continued.exchange(false)) return 2;
    if (fd < FD_SETSIZE) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      if (pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &Terminal.questionWaitMask) < 0) {
        if (errno == EINTR) continue;
        return 0;
      }
    }
    ssize_t got = read(fd, byte, 1);
    if (got == 1) return 1;
    if (got == 0) return 0;
    if (errno != EINTR && errno != EAGAIN) return 0;
  }
}

void TerminalEndQuestion() {
  RestoreEcho();
  Terminal.echoOff.store(false);
  // A Ctrl-C still pending now belongs to what comes after the question.
  Terminal.asking.store(false);
  sigprocmask(SIG_SETMASK, &Terminal.beforeQuestion, nullptr);
}
