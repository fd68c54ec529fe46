// Windows side of the terminal interface: the console API. Answers come from
// CONIN$ as UTF-16 and are converted to the ANSI code page, and text for the
// console is converted back to UTF-16, so a password or a name means the same
// as in the dialogs whatever the console's own code page is. Ctrl-C comes
// through the console control handler, which runs on a thread of its own.
#include <windows.h>

#include <cstdlib>

#include "ui/terminal/terminal_io.h"

namespace {

struct ConsoleState {
  HANDLE device = INVALID_HANDLE_VALUE;  // CONIN$, opened for the first question
  HANDLE deviceOut = INVALID_HANDLE_VALUE;  // CONOUT$, where its prompts go
  bool deviceTried = false;
  bool questionFromDevice = false;
  DWORD normalMode = 0;  // the device's mode before echo went off
  std::atomic<bool> echoOff{false};
  std::atomic<std::atomic<int32_t>*> abortFlag{nullptr};
  std::atomic<bool> asking{false};
  std::atomic<bool> interrupted{false};
  // One console line in the ANSI code page, handed out byte by byte.
  char line[2048];
  uint32_t lineLength = 0;
  uint32_t linePosition = 0;
  const char* cancelledLine = "";
};

ConsoleState Console;

constexpr DWORD ConsoleReadUnits = 512;
constexpr int ConsoleWritePiece = 1024;

void RestoreEcho() {
  if (Console.echoOff.load()) SetConsoleMode(Console.device, Console.normalMode);
}

// Ctrl-C and Ctrl-Break: cancel the question being asked, else the pass that
// runs, else the process. Other events end the process after the echo is back.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (Console.asking.load()) {
      Console.interrupted.store(true);
      return TRUE;
    }
    std::atomic<int32_t>* abortFlag = Console.abortFlag.load();
    if (abortFlag != nullptr) {
      abortFlag->fetch_add(1);
      return TRUE;
    }
    RestoreEcho();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), Console.cancelledLine, DWORD(lstrlenA(Console.cancelledLine)), &written,
              nullptr);
    ExitProcess(1);
  }
  RestoreEcho();
  return FALSE;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Bytes from the start of text, at most ConsoleWritePiece, that end on a
// whole character of the ANSI code page.
int WholeCharacters(const char* text, size_t length) {
  size_t at = 0;
  while (at < length) {
    size_t step = IsDBCSLeadByte(BYTE(text[at])) && at + 1 < length ? 2 : 1;
    if (at + step > size_t(ConsoleWritePiece)) break;
    at += step;
  }
  return int(at);
}

}  // namespace

void TerminalSetUp(const char* cancelledLine) {
  Console.cancelledLine = cancelledLine;
  SetConsoleCtrlHandler(OnControl, TRUE);
  std::atexit(RestoreEcho);
}

bool TerminalIsAccessDenied(uint32_t code) { return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT; }

bool TerminalErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

bool TerminalOpenDevice() {
  if (!Console.deviceTried) {
    Console.deviceTried = true;
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // Both ends must be a console a person can use.
    if (IsConsole(input) && IsConsole(output)) {
      Console.device = input;
      Console.deviceOut = output;
    } else {
      if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
      if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    }
  }
  return Console.device != INVALID_HANDLE_VALUE;
}

void TerminalWrite(TerminalStream stream, const char* text, size_t length) {
  HANDLE handle = GetStdHandle(stream == TerminalStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (stream == TerminalStream::Device && Console.deviceOut != INVALID_HANDLE_VALUE) handle = Console.deviceOut;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (IsConsole(handle)) {
    while (length > 0) {
      int piece = WholeCharacters(text, length);
      WCHAR wide[ConsoleWritePiece];
      int units = MultiByteToWideChar(CP_ACP, 0, text, piece, wide, ConsoleWritePiece);
      DWORD written = 0;
      if (units <= 0 || !WriteConsoleW(handle, wide, DWORD(units), &written, nullptr)) return;
      text += piece;
      length -= size_t(piece);
    }
    return;
  }
  // A file or a pipe gets the bytes unchanged, line ends included.
  while (length > 0) {
    DWORD written = 0;
    DWORD piece = length > 65536 ? 65536 : DWORD(length);
    if (!WriteFile(handle, text, piece, &written, nullptr) || written == 0) return;
    text += written;
    length -= written;
  }
}

uint32_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
  int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? uint32_t(width) : 80;
}

void TerminalSetAbortFlag(std::atomic<int32_t>* abortFlag) { Console.abortFlag.store(abortFlag); }

void TerminalBeginQuestion(bool fromDevice, bool hidden) {
  Console.questionFromDevice = fromDevice && Console.device != INVALID_HANDLE_VALUE;
  Console.lineLength = 0;
  Console.linePosition = 0;
  Console.interrupted.store(false);
  Console.asking.store(true);
  if (hidden && Console.questionFromDevice && GetConsoleMode(Console.device, &Console.normalMode)) {
    // Off before the prompt is shown: whatever is typed after it is hidden.
    Console.echoOff.store(true);
    SetConsoleMode(Console.device, Console.normalMode & ~DWORD(ENABLE_ECHO_INPUT));
  }
}

int TerminalReadByte(char* byte) {
  if (Console.interrupted.load()) return -1;
  if (!Console.questionFromDevice) {
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), byte, 1, &got, nullptr) || got == 0) {
      return Console.interrupted.load() ? -1 : 0;
    }
    return 1;
  }
  if (Console.linePosition == Console.lineLength) {
    WCHAR wide[ConsoleReadUnits];
    DWORD units = 0;
    BOOL read = ReadConsoleW(Console.device, wide, ConsoleReadUnits, &units, nullptr);
    // Ctrl-C ends the read with nothing (the handler may still be on its way).
    if (Console.interrupted.load() || (read && units == 0 && GetLastError() == ERROR_OPERATION_ABORTED)) {
      SecureZeroMemory(wide, sizeof wide);
      return -1;
    }
    // Ctrl-Z at the start of a line is the console's end of input.
    if (!read || units == 0 || wide[0] == 0x1A) return 0;
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide, int(units), Console.line, sizeof Console.line, nullptr, nullptr);
    SecureZeroMemory(wide, sizeof wide);
    if (bytes <= 0) return 0;
    Console.lineLength = uint32_t(bytes);
    Console.linePosition = 0;
  }
  *byte = Console.line[Console.linePosition++];
  return 1;
}

void TerminalEndQuestion() {
  RestoreEcho();
  Console.echoOff.store(false);
  Console.asking.store(false);
  SecureZeroMemory(Console.line, sizeof Console.line);
  Console.lineLength = 0;
  Console.linePosition = 0;
}
