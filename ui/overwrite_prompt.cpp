#include "ui/overwrite_prompt.h"

#include "core/fatal_error.h"
#include "platform/platform.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

void AskOverwrite(const char* name, bool* replaceDecision, bool* applyToAll) {
  switch (UiOverwriteDialog(name)) {
    case OverwriteReplace:
      *replaceDecision = true;
      break;
    case OverwriteReplaceAll:
      *replaceDecision = true;
      *applyToAll = true;
      break;
    case OverwriteSkip:
      *replaceDecision = false;
      break;
    case OverwriteSkipAll:
      *replaceDecision = false;
      *applyToAll = true;
      break;
    case OverwriteCancel:
      CloseProgressWindow();
      PlatformExit(ExitFailure);
    default:
      break;  // no dialog: the caller's preset skips the file
  }
}
