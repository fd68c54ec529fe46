// The worker pool: every job runs once, whatever order its submitter waits
// in, and a job no worker has taken yet runs on the waiting thread.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "extract/work_pool.h"
#include "platform/platform.h"

namespace {

struct Square {
  WorkJob work;
  uint64_t input;
  uint64_t output;
  std::atomic<int> runs{0};
};

void RunSquare(void* context) {
  Square* square = static_cast<Square*>(context);
  square->output = square->input * square->input;
  square->runs.fetch_add(1);
}

TEST(WorkPoolTest, EveryJobRunsOnceWhateverTheOrderOfWaiting) {
  for (uint32_t workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(workers);
    ASSERT_TRUE(WorkPoolStart(workers));
    EXPECT_EQ(WorkPoolWorkers(), workers);
    std::vector<Square> squares(200);
    for (uint64_t i = 0; i < squares.size(); ++i) {
      squares[i].input = i;
      squares[i].work.run = RunSquare;
      squares[i].work.context = &squares[i];
      WorkPoolSubmit(&squares[i].work);
    }
    // Backwards: without workers, or with the queue still long, the waiter
    // runs the jobs itself.
    for (size_t i = squares.size(); i-- > 0;) WorkPoolWait(&squares[i].work);
    for (uint64_t i = 0; i < squares.size(); ++i) {
      EXPECT_TRUE(WorkPoolDone(&squares[i].work));
      EXPECT_EQ(squares[i].output, i * i);
      EXPECT_EQ(squares[i].runs.load(), 1);
    }
  }
  WorkPoolStop();
  EXPECT_EQ(WorkPoolWorkers(), 0u);
}

TEST(WorkPoolTest, ThreadCountsAsTheCommandLineGivesThem) {
  EXPECT_EQ(WorkersForThreads(1), 0u);  // the main thread alone
  EXPECT_EQ(WorkersForThreads(2), 2u);
  EXPECT_EQ(WorkersForThreads(64), MaxWorkers);
  // One per processor; with one processor, none.
  EXPECT_EQ(WorkersForThreads(0), WorkersForThreads(PlatformProcessorCount()));
}

}  // namespace
