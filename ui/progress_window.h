// ProgressWindow: the progress of one pass (integrity check or payload) and
// its Cancel. The bar moves in whole percents only, forward only, so a pass
// sends at most 100 steps to the view.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/ui.h"

// Nonzero asks the running pass to stop; reset by every new ProgressWindow.
extern std::atomic<int32_t> AbortFlag;

class ProgressWindow {
 public:
  explicit ProgressWindow(std::atomic<int32_t>& abortFlag);
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void BeginPhase(int64_t total);
  void Advance(uint32_t bytes);
  void SetStatusFile(const char* name);  // "Decrypting file "name""
  void SetStatusText(const char* text);
  void Close();

 private:
  ProgressView* view_;
  char statusFormat_[40];
  bool hasTotal_ = false;
  int64_t total_ = 0;
  int64_t done_ = 0;
  uint32_t shownPercent_ = 0;
};

// The one window that exists, or null; FatalError closes it.
extern ProgressWindow* CurrentProgressWindow;

// Makes a window on AbortFlag and stores it in CurrentProgressWindow.
ProgressWindow* OpenProgressWindow();
// Closes and frees CurrentProgressWindow, if any, and clears the slot.
void CloseProgressWindow();
