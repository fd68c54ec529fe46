#include "tests/support/fixtures.h"

#include <cstring>

#include "core/driver.h"
#include "run/run_ended.h"
#include "tests/support/test_files.h"
#include "ui/progress_window.h"
#include "ui/scripted/ui_scripted.h"

RunEnd RunToEnd(const std::function<void()>& statement) {
  RunEnd end;
  size_t shownBefore = scripted::Current().shown.size();
#ifndef _WIN32
  try {
    statement();
  } catch (const RunEnded& ended) {
    end.ended = true;
    end.exitCode = ended.exitCode;
  }
#else
  statement();
#endif
  end.shown = scripted::Current().shown.substr(shownBefore);
  return end;
}

void StartStream(const std::string& directory, uint32_t threads) {
  SinkOptions options;
  options.threads = threads;
  ResetSink(&CurrentRun.sink, directory.c_str(), options);
  ResetEntryParser(&CurrentRun.parser);
}

void FeedStream(const Bytes& stream, const std::vector<uint32_t>& cuts) {
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    size_t size = stream.size() - at;
    if (!cuts.empty() && cuts[i % cuts.size()] < size) size = cuts[i % cuts.size()];
    SinkParse(&CurrentRun.sink, &CurrentRun.parser, stream.data() + at, uint32_t(size));
    at += size;
  }
  SinkFinish(&CurrentRun.sink, &CurrentRun.parser);
}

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
