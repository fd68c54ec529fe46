// The single fatal-error path: close the progress window, tell the user once,
// end the process with exit code 1. Never returns.
#pragma once

#include <cstdint>

constexpr uint32_t ExtractorTitleSize = 40;
// Caption of every message; "Data Extractor" until the title string is loaded.
extern char ExtractorTitle[ExtractorTitleSize];

// message may be null. With withSystemText the text of the last platform
// error follows the message on a line of its own (or stands alone). With
// neither, nothing is shown and the exit code is still 1.
[[noreturn]] void FatalError(const char* message, bool withSystemText);

// Exit codes of the process.
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitStartupFailure = 255;
