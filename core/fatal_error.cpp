#include "core/fatal_error.h"

#include <cstdio>

#include "platform/platform.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

void FatalError(const char* message, bool withSystemText) {
  // Take the error code first: closing the window may make system calls.
  uint32_t code = PlatformLastError();
  CloseProgressWindow();

  char systemText[200] = "";
  char composed[400];
  const char* shown = nullptr;
  if (withSystemText) {
    PlatformErrorText(code, systemText, sizeof systemText);
    if (message != nullptr) {
      std::snprintf(composed, sizeof composed, "%s\n%s", message, systemText);
      shown = composed;
    } else {
      shown = systemText;
    }
  } else if (message != nullptr) {
    shown = message;
  }
  if (shown != nullptr) UiShowError(ExtractorTitle, shown);
  LeaveRun(ExitFailure, shown != nullptr ? shown : "");
}

void EndRun(int exitCode) {
  CloseProgressWindow();
  LeaveRun(exitCode, "");
}

void EndOnUiFailure() {
  if (!UiFailed.failed) return;
  static UiFailure failure;
  failure = UiFailed;
  UiFailed.failed = false;
  FatalError(failure.message[0] != '\0' ? failure.message : nullptr, failure.withSystemText);
}
