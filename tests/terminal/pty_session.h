// A program run in a pseudo-terminal of its own, as a person would run it
// from a shell: the test reads what it shows, waits for a prompt, then types
// the answer. Waits end when the text appears, not after a guessed delay; a
// generous limit only keeps a broken program from hanging the suite.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PtySession {
 public:
  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();  // kills the program if it still runs

  // Starts argv[0] with its arguments in `directory`, as the foreground job
  // of a terminal 100 columns wide whose standard streams it gets; with
  // stdinPath, standard input comes from that file instead, and with
  // stderrPath standard error goes to that file.
  void Start(const std::vector<std::string>& argv, const std::string& directory,
             const std::string& stdinPath = "", const std::string& stderrPath = "");

  // Reads until `text` shows up after the end of the last match. False when
  // the program ends or the time limit passes first.
  bool WaitFor(const std::string& text);
  void Type(const std::string& keys);
  void Signal(int signal);  // to the program

  // Waits until the program has stopped (Ctrl-Z); false if it ends instead.
  bool WaitStopped();
  void Continue();
  // Reads the rest of the output and waits for the end: the exit code, or
  // 128 + the signal that ended the program, or -1 after the time limit.
  int Finish();

  // The terminal's echo setting, as the program left it.
  bool EchoOn() const;
  const std::string& output() const { return output_; }

 private:
  // Reads what is there or comes within the wait; false once the terminal is closed.
  bool ReadSome(int waitMilliseconds);

  pid_t shell_ = -1;    // our child: the session leader, standing in for a shell
  pid_t program_ = -1;  // its child: the program, in a process group of its own
  int master_ = -1;
  std::string output_;
  size_t matched_ = 0;
};
