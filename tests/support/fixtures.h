// Shared test fixtures: a scratch directory, packages written to it, and a
// reset of the process-wide state between tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/pack/package_writer.h"

// Death-test form of "ends the run with this message and exit code 1".
// The message is matched as a regular expression on stderr.
#define EXPECT_FATAL(statement, message) EXPECT_EXIT(statement, ::testing::ExitedWithCode(1), message)

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const;
  // Writes the package and points the run's package path at it.
  std::string UsePackage(const Bytes& package, const std::string& name = "package.bin");

  std::string directory_;
};
