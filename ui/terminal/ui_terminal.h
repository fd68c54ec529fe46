// The terminal backend of ui/ui.h. Questions are asked on standard error and
// answered on the terminal when standard error is one (the password with the
// echo off); otherwise each answer is one line of standard input, end of
// input being Cancel. Answers given in advance (the command line's options)
// skip their question.
#pragma once

enum class OverwritePolicy {
  Ask,         // ask for each existing file
  ReplaceAll,  // the answer Replace All, given before the first question
  SkipAll,     // the answer Skip All
};

struct PresetAnswers {
  const char* passwordFile = nullptr;  // first line is the password; "-": standard input
  const char* keyFile = nullptr;       // the key file's path
  OverwritePolicy overwrite = OverwritePolicy::Ask;
  bool acceptDescription = false;      // Decrypt without asking (the text is still shown)
};

// Called before the run; the strings must live until it ends.
void UiSetPresetAnswers(const PresetAnswers& answers);
