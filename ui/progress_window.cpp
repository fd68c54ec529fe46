#include "ui/progress_window.h"

#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"

ProgressWindow* CurrentProgressWindow = nullptr;

ProgressWindow::ProgressWindow(std::atomic<int32_t>& abortFlag) {
  abortFlag.store(0);
  LoadAppString(IDS_DECRYPTING_FILE, statusFormat_, sizeof statusFormat_);
  view_ = UiProgressOpen(&abortFlag);
}

void ProgressWindow::BeginPhase(int64_t total) {
  if (view_ != nullptr) UiProgressShow(view_);
  total_ = total;
  done_ = 0;
  shownPercent_ = 0;
  hasTotal_ = total > 0;
}

void ProgressWindow::Advance(uint32_t bytes) {
  if (!hasTotal_) return;
  done_ += bytes;
  uint32_t percent = uint32_t(done_ * 100 / total_);
  if (percent > shownPercent_) {
    if (view_ != nullptr) UiProgressStep(view_, percent - shownPercent_, percent, done_, total_);
    shownPercent_ = percent;
  }
}

void ProgressWindow::SetStatusFile(const char* name) {
  char text[300];
  PlatformFormat(text, sizeof text, statusFormat_, name);
  SetStatusText(text);
}

void ProgressWindow::SetStatusText(const char* text) {
  if (view_ != nullptr) UiProgressSetText(view_, text);
}

void ProgressWindow::Close() {
  if (view_ != nullptr) UiProgressClose(view_);
  view_ = nullptr;
}

ProgressWindow* OpenProgressWindow(std::atomic<int32_t>* abortFlag) {
  CurrentProgressWindow = new ProgressWindow(*abortFlag);
  return CurrentProgressWindow;
}

void CloseProgressWindow() {
  ProgressWindow* window = CurrentProgressWindow;
  if (window == nullptr) return;
  CurrentProgressWindow = nullptr;
  window->Close();
  delete window;
}
