// Shared test fixtures: a scratch directory, packages written to it, and a
// reset of the process-wide state between tests.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <gmock/gmock.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include <string>

#include "tools/pack/package_writer.h"

// "The statement ends the run with this exit code, having shown this": the
// pattern is a regular expression searched in what the user was shown, as
// the programs print it ("title: text" for an error, "progress closed"; see
// ui/scripted/ui_scripted.h). The run ends by unwinding (run/run_ended.h),
// so a test goes on to check what the failure left. The Windows build's
// libraries carry no unwind tables (its stub is built small), so there the
// same check runs as a death test, on what the child process printed.
#ifdef _WIN32
#define EXPECT_RUN_ENDS(statement, code, pattern) EXPECT_EXIT(statement, ::testing::ExitedWithCode(code), pattern)
#else
#define EXPECT_RUN_ENDS(statement, code, pattern)                    \
  do {                                                               \
    RunEnd runEnd = RunToEnd([&] { statement; });                    \
    EXPECT_TRUE(runEnd.ended) << "the run did not end";              \
    EXPECT_EQ(runEnd.exitCode, code);                                \
    EXPECT_THAT(runEnd.shown, ::testing::ContainsRegex(pattern));    \
  } while (0)
#endif
#define EXPECT_FATAL(statement, pattern) EXPECT_RUN_ENDS(statement, 1, pattern)

struct RunEnd {
  bool ended = false;
  int exitCode = 0;
  std::string shown;  // what the user was shown while the statement ran
};
// Runs the statement and catches the end of the run it causes.
RunEnd RunToEnd(const std::function<void()>& statement);

// The run's entry parser and extraction sink on their own: a new run into
// `directory` (threads as the command line gives them), then the stream fed
// in spans of the given sizes (repeated; none: one span) and finished.
void StartStream(const std::string& directory, uint32_t threads = 1);
void FeedStream(const Bytes& stream, const std::vector<uint32_t>& cuts = {});

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const;
  // Writes the package and points the run's package path at it.
  std::string UsePackage(const Bytes& package, const std::string& name = "package.bin");

  std::string directory_;
};
