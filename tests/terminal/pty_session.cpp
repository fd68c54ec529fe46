#include "tests/terminal/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#include <utmp.h>
#endif

#include <chrono>
#include <cstdlib>

namespace {

constexpr auto TimeLimit = std::chrono::seconds(60);
constexpr int ReadSlice = 50;  // milliseconds between looks at the shell's state

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

[[noreturn]] void RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                             const std::string& stdinPath, const std::string& stderrPath) {
  // A job of its own, in the foreground of the terminal, as a shell makes it:
  // its process group is not orphaned, so Ctrl-Z can stop it.
  setpgid(0, 0);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDERR_FILENO, getpid());
  signal(SIGTTOU, SIG_DFL);
  if (!stdinPath.empty()) {
    int input = open(stdinPath.c_str(), O_RDONLY);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(126);
    close(input);
  }
  if (!stderrPath.empty()) {
    int errors = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(126);
    close(errors);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  execv(arguments[0], arguments.data());
  _exit(127);
}

// The shell's part: wait for the program and end as it ended; when it
// stops, stop too, so the test sees it, and continue it when continued.
[[noreturn]] void RelayUntilEnd(pid_t program) {
  for (;;) {
    int status = 0;
    if (waitpid(program, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (WIFSTOPPED(status)) {
      raise(SIGSTOP);
      kill(program, SIGCONT);
    } else if (WIFEXITED(status)) {
      _exit(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      signal(WTERMSIG(status), SIG_DFL);
      raise(WTERMSIG(status));
      _exit(125);
    }
  }
}

}  // namespace

PtySession::~PtySession() {
  if (program_ > 0) kill(program_, SIGKILL);
  if (shell_ > 0) {
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Start(const std::vector<std::string>& argv, const std::string& directory,
                       const std::string& stdinPath, const std::string& stderrPath) {
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = 100;
  int slave = -1;
  int pidPipe[2];
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0 || pipe(pidPipe) != 0) std::abort();
  shell_ = fork();
  if (shell_ < 0) std::abort();
  if (shell_ == 0) {
    close(master_);
    close(pidPipe[0]);
    // A session of its own, the terminal its controlling terminal.
    if (login_tty(slave) != 0) _exit(126);
    pid_t program = fork();
    if (program < 0) _exit(126);
    if (program == 0) {
      close(pidPipe[1]);
      RunProgram(argv, directory, stdinPath, stderrPath);
    }
    setpgid(program, program);
    if (write(pidPipe[1], &program, sizeof program) != ssize_t(sizeof program)) _exit(126);
    close(pidPipe[1]);
    RelayUntilEnd(program);
  }
  close(slave);
  close(pidPipe[1]);
  if (read(pidPipe[0], &program_, sizeof program_) != ssize_t(sizeof program_)) program_ = -1;
  close(pidPipe[0]);
}

bool PtySession::ReadSome(int waitMilliseconds) {
  pollfd readable = {master_, POLLIN, 0};
  int ready = poll(&readable, 1, waitMilliseconds);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, size_t(got));
    return true;
  }
  // EIO: every holder of the terminal's other side has closed it.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

bool PtySession::WaitFor(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + TimeLimit;
  for (;;) {
    size_t found = output_.find(text, matched_);
    if (found != std::string::npos) {
      matched_ = found + text.size();
      return true;
    }
    int left = MillisecondsLeft(deadline);
    if (left == 0 || !ReadSome(left)) return false;
  }
}

void PtySession::Type(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t written = write(master_, keys.data() + done, keys.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += size_t(written);
  }
}

void PtySession::Signal(int signal) {
  if (program_ > 0) kill(program_, signal);
}

bool PtySession::WaitStopped() {
  auto deadline = std::chrono::steady_clock::now() + TimeLimit;
  while (MillisecondsLeft(deadline) > 0) {
    int status = 0;
    pid_t changed = waitpid(shell_, &status, WUNTRACED | WNOHANG);
    if (changed == shell_) {
      if (WIFSTOPPED(status)) return true;
      shell_ = -1;
      return false;
    }
    ReadSome(ReadSlice);  // keeps the terminal drained meanwhile
  }
  return false;
}

void PtySession::Continue() {
  if (shell_ > 0) kill(shell_, SIGCONT);
}

int PtySession::Finish() {
  auto deadline = std::chrono::steady_clock::now() + TimeLimit;
  while (ReadSome(MillisecondsLeft(deadline))) {
    if (MillisecondsLeft(deadline) == 0) {
      kill(program_, SIGKILL);
      kill(shell_, SIGKILL);
      break;
    }
  }
  int status = 0;
  if (waitpid(shell_, &status, 0) != shell_) return -1;
  shell_ = -1;
  program_ = -1;
  if (MillisecondsLeft(deadline) == 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool PtySession::EchoOn() const {
  // On the master side this reads the settings of the program's side.
  termios settings;
  if (tcgetattr(master_, &settings) != 0) return false;
  return (settings.c_lflag & ECHO) != 0;
}
