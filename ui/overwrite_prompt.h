// The overwrite prompt: what to do with a file that exists already.
#pragma once

// Results of the question, the ids of the answering buttons.
constexpr int OverwriteReplace = 1002;
constexpr int OverwriteReplaceAll = 5;
constexpr int OverwriteSkip = 4;
constexpr int OverwriteSkipAll = 1003;
constexpr int OverwriteCancel = 2;

// Asks about the bare file name and sets the decision: Replace and Skip set
// replaceDecision, their "All" forms also applyToAll; any other result leaves
// both as they are. Cancel closes the progress window and ends the process
// with exit code 1.
void AskOverwrite(const char* name, bool* replaceDecision, bool* applyToAll);
