#include "run/fatal_error.h"

#include <cstring>

#include "platform/platform.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

void FatalError(const char* message, bool withSystemText) {
  // Take the error code first: closing the window makes system calls.
  FatalErrorWithCode(message, withSystemText, PlatformLastError());
}

void FatalErrorWithCode(const char* message, bool withSystemText, uint32_t code) {
  CloseProgressWindow();
  UiReportRefusals();  // what was not extracted, before the failure's message

  char systemText[200] = "";
  char composed[400];
  const char* shown = nullptr;
  if (withSystemText) {
    PlatformErrorText(code, systemText, sizeof systemText);
    if (message != nullptr) {
      PlatformFormat(composed, sizeof composed, "%s\n%s", message, systemText);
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

void FatalErrorOnPath(const char* operation, const char* path) {
  uint32_t code = PlatformLastError();
  char reason[200];
  PlatformErrorText(code, reason, sizeof reason);
  // The system's text ends with a full stop or a line break of its own.
  size_t length = std::strlen(reason);
  while (length > 0 && (reason[length - 1] == '.' || reason[length - 1] == '\n' || reason[length - 1] == '\r' ||
                        reason[length - 1] == ' ')) {
    reason[--length] = '\0';
  }
  FatalErrorOnPathWithReason(operation, path, reason);
}

void FatalErrorOnPathWithReason(const char* operation, const char* path, const char* reason) {
  char message[600];
  PlatformFormat(message, sizeof message, "Can't %s \"%s\": %s.", operation, path, reason);
  FatalError(message, false);
}

void EndRun(int exitCode) {
  CloseProgressWindow();
  UiReportRefusals();
  LeaveRun(exitCode, "");
}

void EndOnUiFailure() {
  if (!UiFailed.failed) return;
  static UiFailure failure;
  failure = UiFailed;
  UiFailed.failed = false;
  FatalError(failure.message[0] != '\0' ? failure.message : nullptr, failure.withSystemText);
}
