// ProgressWindow: the progress of one pass (integrity check or payload) and
// its Cancel. The bar moves in whole percents only, forward only, so a pass
// sends at most 100 steps to the view.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/ui.h"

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

// Makes a window on the run's abort flag (nonzero asks the running pass to
// stop; reset to 0 here) and stores it in CurrentProgressWindow. When the
// backend could not make one for a reason of the system's, UiFailed says so.
ProgressWindow* OpenProgressWindow(std::atomic<int32_t>* abortFlag);
// Closes and frees CurrentProgressWindow, if any, and clears the slot.
void CloseProgressWindow();
