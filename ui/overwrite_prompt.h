// The overwrite prompt: what to do with a file that exists already.
#pragma once

// Results of the question, the ids of the answering buttons.
constexpr int OverwriteReplace = 1002;
constexpr int OverwriteReplaceAll = 5;
constexpr int OverwriteSkip = 4;
constexpr int OverwriteSkipAll = 1003;
constexpr int OverwriteCancel = 2;

enum class OverwriteDecision { Replace, ReplaceAll, Skip, SkipAll, Cancel, NotShown };

// Asks about an existing file: its bare name, and its path below the output
// root ('/' between components). NotShown when the question could not be
// asked; the caller decides what follows from each answer.
OverwriteDecision AskOverwrite(const char* name, const char* path);
