// ProgressWindow: the bar moves in whole percents, forward only; a fatal
// error closes the window before its message.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

#include "run/fatal_error.h"
#include "tests/support/fixtures.h"
#include "ui/progress_window.h"
#include "ui/scripted/ui_scripted.h"

namespace {

class ProgressWindowTest : public ScratchTest {
 protected:
  std::vector<uint32_t> StepsFor(int64_t total, std::vector<uint32_t> advances) {
    scripted::Reset();
    ProgressWindow* window = OpenProgressWindow(&abortFlag_);
    window->BeginPhase(total);
    for (uint32_t bytes : advances) window->Advance(bytes);
    CloseProgressWindow();
    return scripted::Current().progressSteps;
  }

  std::atomic<int32_t> abortFlag_{0};
};

TEST_F(ProgressWindowTest, MovesInWholePercents) {
  EXPECT_EQ(StepsFor(0, {5, 5}), std::vector<uint32_t>{});       // no total: nothing moves
  EXPECT_EQ(StepsFor(5000, {5000}), std::vector<uint32_t>{100});  // one chunk: one step of 100
  EXPECT_EQ(StepsFor(3, {1, 1, 1}), (std::vector<uint32_t>{33, 33, 34}));
  EXPECT_EQ(StepsFor(1000, {1, 1, 8, 0, 990}), (std::vector<uint32_t>{1, 99}));
  std::vector<uint32_t> chunks(200, 16384);
  std::vector<uint32_t> steps = StepsFor(int64_t(200) * 16384, chunks);
  EXPECT_EQ(steps.size(), 100u);
  EXPECT_EQ(std::accumulate(steps.begin(), steps.end(), 0u), 100u);
}

TEST_F(ProgressWindowTest, NewWindowResetsTheAbortFlagAndClosingSetsIt) {
  abortFlag_ = 1;
  OpenProgressWindow(&abortFlag_);
  EXPECT_EQ(abortFlag_.load(), 0);
  CloseProgressWindow();
  EXPECT_NE(abortFlag_.load(), 0);
  EXPECT_EQ(CurrentProgressWindow, nullptr);
  OpenProgressWindow(&abortFlag_);
  EXPECT_EQ(abortFlag_.load(), 0);
}

TEST_F(ProgressWindowTest, StatusLineNamesTheFile) {
  ProgressWindow* window = OpenProgressWindow(&abortFlag_);
  window->SetStatusFile("report.txt");
  window->SetStatusText("Checking file integrity...");
  EXPECT_EQ(scripted::Current().statusTexts,
            (std::vector<std::string>{"Decrypting file \"report.txt\"", "Checking file integrity..."}));
}

TEST_F(ProgressWindowTest, FatalErrorClosesTheWindowFirst) {
  // The scripted view reports its close on stderr before the message.
  EXPECT_FATAL(
      {
        OpenProgressWindow(&abortFlag_);
        FatalError("Boom", false);
      },
      "progress closed\nData Extractor: Boom\n");
}

}  // namespace
