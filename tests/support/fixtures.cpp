#include "tests/support/fixtures.h"

#include <cstring>

#include "core/driver.h"
#include "tests/support/test_files.h"
#include "ui/progress_window.h"
#include "ui/scripted/ui_scripted.h"

void ScratchTest::SetUp() {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  directory_ = MakeScratchDirectory(name);
  scripted::Reset();
  ResetRun(&CurrentRun);
}

void ScratchTest::TearDown() { ResetRun(&CurrentRun); }

std::string ScratchTest::Path(const std::string& name) const { return JoinPath(directory_, name); }

std::string ScratchTest::UsePackage(const Bytes& package, const std::string& name) {
  std::string path = Path(name);
  WriteWholeFile(path, package);
  std::snprintf(CurrentRun.package.path, OwnPathSize, "%s", path.c_str());
  return path;
}
