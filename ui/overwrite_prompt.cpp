#include "ui/overwrite_prompt.h"

#include "ui/ui.h"

OverwriteDecision AskOverwrite(const char* name, const char* path) {
  switch (UiOverwriteDialog(name, path)) {
    case OverwriteReplace: return OverwriteDecision::Replace;
    case OverwriteReplaceAll: return OverwriteDecision::ReplaceAll;
    case OverwriteSkip: return OverwriteDecision::Skip;
    case OverwriteSkipAll: return OverwriteDecision::SkipAll;
    case OverwriteCancel: return OverwriteDecision::Cancel;
    default: return OverwriteDecision::NotShown;
  }
}
