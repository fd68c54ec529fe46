// How pack reports on standard error: every line starts with "pack: ".
// Failures end the process with status 1, wrong command lines with 2. A
// progress line, when standard error is a terminal, is redrawn in place and
// cleared before any other message.
#pragma once

#include <string>

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// "pack: MESSAGE", then exit status 1.
[[noreturn]] void Fail(const std::string& message);
// "pack: MESSAGE" and the hint at --help, then exit status 2.
[[noreturn]] void UsageError(const std::string& message);
// "pack: MESSAGE"; the run goes on.
void Note(const std::string& message);

// A path as messages show it: control characters, and the bytes of a name
// that is not UTF-8, as backslash and three octal digits.
std::string Shown(const std::string& path);

// Whether progress is shown at all: standard error is a terminal.
bool ProgressShown();
// Draws "pack: TEXT" over the progress line.
void DrawProgress(const std::string& text);
// Clears the progress line, if one is drawn.
void ClearProgress();
