// The terminal extractor: `extractor PACKAGE` extracts PACKAGE beside it;
// with no package the program treats its own file as the package, so a
// package appended to it extracts itself.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/terminal_options.h"
#include "core/driver.h"
#include "platform/platform.h"

#ifndef EXTRACTOR_VERSION
#define EXTRACTOR_VERSION "unknown"
#endif

namespace {

constexpr int ExitUsage = 2;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "extractor: %s\nTry 'extractor --help' for more information.\n", message.c_str());
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  TerminalOptions options;
  std::string error;
  if (!ParseTerminalOptions(argc, argv, &options, &error)) return UsageError(error);
  if (options.help) {
    std::fputs(TerminalUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("extractor %s\n", EXTRACTOR_VERSION);
    return 0;
  }
  if (options.package != nullptr && std::strlen(options.package) >= OwnPathSize) {
    return UsageError("package path too long (at most " + std::to_string(OwnPathSize - 1) + " bytes)");
  }
  if (options.outputDirectory != nullptr) {
    uint32_t attributes = 0;
    if (!PlatformGetAttributes(options.outputDirectory, &attributes) || !(attributes & AttributeDirectory)) {
      return UsageError(std::string("no such directory: '") + options.outputDirectory + "'");
    }
  }
  UiSetPresetAnswers(options.answers);
  return RunExtractor(options.package, options.outputDirectory);
}
