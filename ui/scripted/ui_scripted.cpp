#include "ui/scripted/ui_scripted.h"

#include <cstdio>
#include <cstring>

#include "ui/app_strings.h"
#include "ui/password.h"

#include "ui/ui.h"

namespace scripted {

namespace {
Script TheScript;
}

Script& Current() { return TheScript; }
void Reset() { TheScript = Script(); }

}  // namespace scripted

using scripted::TheScript;

struct ProgressView {
  std::atomic<int32_t>* abortFlag;
  int steps;
};

void UiInitialize() {}

void UiShowError(const char* title, const char* text) {
  TheScript.errors.push_back(text);
  TheScript.events.push_back(std::string("error: ") + text);
  std::string line = std::string(title) + ": " + text + "\n";
  TheScript.shown += line;
  if (TheScript.echoToStderr) std::fputs(line.c_str(), stderr);
}

void UiWarning(const char* text) {
  TheScript.warnings.push_back(text);
  TheScript.events.push_back(std::string("warning: ") + text);
}

void UiNotExtracted(const char* refusal) {
  ++TheScript.notExtracted;
  if (refusal == nullptr) return;
  TheScript.warnings.push_back(refusal);
  TheScript.events.push_back(std::string("warning: ") + refusal);
  TheScript.pendingRefusals += std::string(refusal) + "\n";
}

void UiSalvageSummary(uint32_t recovered, uint32_t damaged, uint32_t unverified, uint64_t skipped) {
  TheScript.events.push_back("salvage: " + std::to_string(recovered) + " recovered, " + std::to_string(damaged) +
                             " damaged, " + std::to_string(unverified) + " unverified, " + std::to_string(skipped) +
                             " skipped");
}

void UiReportRefusals() {
  if (TheScript.notExtracted == 0) return;
  TheScript.refusalReports.push_back(TheScript.pendingRefusals + std::to_string(TheScript.notExtracted));
  TheScript.events.push_back("not extracted: " + std::to_string(TheScript.notExtracted));
  TheScript.pendingRefusals.clear();
  TheScript.notExtracted = 0;
}

// The window open now, for a Cancel pressed during a question.
ProgressView* openView = nullptr;

ProgressView* UiProgressOpen(std::atomic<int32_t>* abortFlag) {
  ++TheScript.progressOpened;
  openView = new ProgressView{abortFlag, 0};
  return openView;
}

void UiProgressShow(ProgressView*) {}

void UiProgressStep(ProgressView* view, uint32_t delta, uint32_t, int64_t, int64_t) {
  TheScript.progressSteps.push_back(delta);
  bool thisWindow = TheScript.cancelInWindow == 0 || TheScript.cancelInWindow == TheScript.progressOpened;
  if (++view->steps == TheScript.cancelAfterSteps && thisWindow) view->abortFlag->fetch_add(1);
}

void UiProgressSetText(ProgressView*, const char* text) { TheScript.statusTexts.push_back(text); }

void UiProgressClose(ProgressView* view) {
  ++TheScript.progressClosed;
  TheScript.shown += "progress closed\n";
  if (TheScript.echoToStderr) std::fprintf(stderr, "progress closed\n");
  view->abortFlag->fetch_add(1);  // closing counts as a cancel, as the dialog does
  if (view == openView) openView = nullptr;
  delete view;
}

bool UiDescriptionDialog(const char* text) {
  TheScript.descriptions.push_back(text);
  if (TheScript.descriptionAnswers.empty()) return false;
  bool answer = TheScript.descriptionAnswers.front();
  TheScript.descriptionAnswers.pop_front();
  return answer;
}

PasswordAnswer UiPasswordDialog() {
  while (!TheScript.passwords.empty()) {
    std::string typed = TheScript.passwords.front();
    TheScript.passwords.pop_front();
    char entry[MaxPasswordLength + 1] = "";
    uint32_t length = uint32_t(typed.size());
    if (length <= MaxPasswordLength) std::memcpy(entry, typed.data(), length);
    uint32_t refusal = AcceptPasswordEntry(entry, length);
    if (refusal == 0) return PasswordAnswer::Entered;
    TheScript.messages.push_back(AppString(refusal));
  }
  return PasswordAnswer::Cancelled;
}

bool UiChooseKeyFile(char* path, uint32_t capacity, const char*) {
  TheScript.keyFileDefaults.push_back(path);
  if (TheScript.keyFiles.empty()) return false;
  std::string chosen = TheScript.keyFiles.front();
  TheScript.keyFiles.pop_front();
  if (chosen.size() >= capacity) return false;
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return true;
}

bool UiWrongPassword() {
  ++TheScript.wrongPasswords;
  return TheScript.askAgainOnWrongPassword;
}

void UiPackageKey(const uint8_t* keyFileId, const uint8_t* recordId) {
  if (keyFileId == nullptr) {
    TheScript.packageKeys.push_back("password");
    return;
  }
  auto hex = [](const uint8_t* bytes) {
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
      std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
      text += digits;
    }
    return text;
  };
  TheScript.packageKeys.push_back("key file " + hex(keyFileId) + " record " + hex(recordId));
}

void UiCannotWriteOutputRoot(const char* root, uint32_t) { TheScript.unwritableRoots.push_back(root); }

OverwriteAnswer UiOverwriteDialog(const OverwriteQuestion& question) {
  TheScript.overwriteNames.push_back(question.name);
  TheScript.overwritePaths.push_back(question.path);
  OverwriteQuestion kept = question;
  kept.name = kept.path = nullptr;
  TheScript.overwriteQuestions.push_back(kept);
  TheScript.events.push_back(std::string("asked: ") + question.path);
  if (TheScript.cancelAtQuestion && openView != nullptr) {
    TheScript.cancelAtQuestion = false;
    openView->abortFlag->fetch_add(1);
  }
  if (TheScript.overwriteAnswers.empty()) return OverwriteAnswer::Cancel;
  OverwriteAnswer answer = TheScript.overwriteAnswers.front();
  TheScript.overwriteAnswers.pop_front();
  return answer;
}

void UiEntryListed(const char* path, bool isDirectory, uint64_t packedSize, uint64_t size, uint64_t lastWrite,
                   uint32_t attributes) {
  TheScript.listed.push_back({path, isDirectory, packedSize, size, lastWrite, attributes});
}

void UiFileDone(const char* path) {
  TheScript.filesDone.push_back(path);
  TheScript.events.push_back(std::string("done: ") + path);
}

void UiSummaryDialog(bool torvane, uint32_t directories, uint32_t files, uint32_t kilobytes) {
  TheScript.summaries.push_back({torvane, directories, files, kilobytes});
}
