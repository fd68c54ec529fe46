// The scripted user interface for tests: answers are queued up by the test
// before the run, and what the core showed is recorded for it to check.
// A question with no queued answer is answered as Cancel.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace scripted {

struct Script {
  std::deque<bool> descriptionAnswers;  // true: Decrypt
  std::deque<std::string> passwords;    // raw entries, as typed
  std::deque<std::string> keyFiles;     // chosen paths
  std::deque<OverwriteAnswer> overwriteAnswers;
  // What the core showed or asked, in order.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> refusalReports;  // each report: the refusal lines, then the count
  std::string pendingRefusals;              // told since the last report
  uint32_t notExtracted = 0;
  // What a person would have seen of the run's ends, as the programs print
  // it: "title: text" for each error, "progress closed" for each window
  // closed, a line each. Echoed to stderr too, where death tests read it.
  std::string shown;
  bool echoToStderr = true;
  std::vector<std::string> descriptions;
  std::vector<std::string> messages;    // refusals of the password question
  std::vector<std::string> keyFileDefaults;  // what the key file question offered
  std::vector<std::string> overwriteNames;   // names the overwrite question named
  std::vector<std::string> overwritePaths;   // ... and the paths below the root it gave
  std::vector<OverwriteQuestion> overwriteQuestions;  // ... and all it showed (names and paths cleared)
  // The key the package named: "password", or "key file FILEID record RECORDID" in hex.
  std::vector<std::string> packageKeys;
  bool askAgainOnWrongPassword = false;  // UiWrongPassword's answer
  int wrongPasswords = 0;                // times UiWrongPassword was told
  std::vector<std::string> unwritableRoots;  // UiCannotWriteOutputRoot's roots
  struct Listed {
    std::string path;
    bool isDirectory;
    uint64_t packedSize, size, lastWrite;  // size: NoSize unless the listing decodes
    uint32_t attributes;
  };
  std::vector<Listed> listed;          // entries listed
  std::vector<std::string> filesDone;  // files written or tested completely
  // Errors, warnings (refusals among them), overwrite questions, files done
  // and the report of what was not extracted, in the order they came
  // ("error: ", "warning: ", "asked: ", "done: " and the text or path,
  // "not extracted: " and the number).
  std::vector<std::string> events;
  struct Summary {
    bool torvane;
    uint32_t directories, files, kilobytes;
  };
  std::vector<Summary> summaries;
  std::vector<std::string> statusTexts;
  std::vector<uint32_t> progressSteps;  // deltas sent to the bar
  int progressOpened = 0;
  int progressClosed = 0;
  // Incremented into the abort flag after this many steps, when >= 0.
  int cancelAfterSteps = -1;
  int cancelInWindow = 0;  // only in the window opened as this one (1-based); 0: any
  bool cancelAtQuestion = false;  // Cancel pressed in the progress window while the first overwrite question is open
};

// The script of the current test; reset it at the start of each test.
Script& Current();
void Reset();

}  // namespace scripted
