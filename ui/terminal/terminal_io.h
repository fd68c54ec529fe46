// The operating-system side of the terminal interface: which streams are
// terminals, the terminal device that answers questions, echo, Ctrl-C, the
// screen width. POSIX: termios, /dev/tty, sigaction. Windows: the console
// API (CONIN$, console modes, a control handler).
//
// The terminal settings changed here (echo) are put back on every way out:
// after the question, at exit, and on the signals that end or stop the
// process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Text is in the system code page: UTF-8 on POSIX, where a character may take
// several bytes; a single-byte ANSI code page on Windows.
#ifdef _WIN32
constexpr bool TerminalTextIsUtf8 = false;
#else
constexpr bool TerminalTextIsUtf8 = true;
#endif

// Device: the terminal device opened by TerminalOpenDevice (standard error
// when there is none), where questions are asked even when the standard
// streams are redirected.
enum class TerminalStream { Out, Error, Device };

// Once, before anything is shown: Ctrl-C handling, the restore of the
// terminal at exit and on signals, untranslated line ends. cancelledLine
// (which must live as long as the process) goes to standard error when
// Ctrl-C ends the process outside questions and passes.
void TerminalSetUp(const char* cancelledLine);

// Whether a platform error code says the system refused access (a
// directory the user may not write to, a read-only file system).
bool TerminalIsAccessDenied(uint32_t code);

// True when standard error is a terminal: a person sees the questions there.
bool TerminalErrorIsTerminal();
// Opens the terminal device for questions and answers; false when the
// process has none (no controlling terminal, no console).
bool TerminalOpenDevice();

// Writes the bytes to the stream, unbuffered.
void TerminalWrite(TerminalStream stream, const char* text, size_t length);
// Columns of the terminal on standard error; 80 when they cannot be had.
uint32_t TerminalWidth();

// While a pass runs, Ctrl-C increments *abortFlag (the Cancel button); null
// when no pass runs. Outside passes and questions Ctrl-C ends the process
// with exit code 1, after the cancelled line.
void TerminalSetAbortFlag(std::atomic<int32_t>* abortFlag);

// One question, from Begin to End: answers are read from the terminal device
// (fromDevice) or from standard input; hidden turns the device's echo off
// until End. Ctrl-C in between cancels the question.
void TerminalBeginQuestion(bool fromDevice, bool hidden);
// 1: *byte holds the next byte of the answer; 0: end of input; -1: Ctrl-C;
// 2: the process was stopped (Ctrl-Z) and is continued: show the prompt again.
int TerminalReadByte(char* byte);
void TerminalEndQuestion();
