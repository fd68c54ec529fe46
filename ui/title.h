// The caption of every window and message, and the way a backend reports a
// failure of the system that ends the run.
#pragma once

#include <cstdint>

constexpr uint32_t ExtractorTitleSize = 40;
// "Data Extractor" until the title string is loaded.
extern char ExtractorTitle[ExtractorTitleSize];

// A user-interface operation that cannot go on for a reason of the system's
// (no thread, no password file) fills this and returns its failure value;
// the core then ends the run with it through FatalError. Backends never end
// the run themselves.
struct UiFailure {
  bool failed;
  bool withSystemText;  // the platform's last error explains it
  char message[400];
};
extern UiFailure UiFailed;
// Stores the failure (the message is copied); for the backends' return
// statements. Makes no system call, so the last error stays as it was.
void UiFail(const char* message, bool withSystemText);
