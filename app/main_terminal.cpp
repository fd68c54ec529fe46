// The terminal extractor: `extractor PACKAGE` extracts PACKAGE beside it;
// with no package the program treats its own file as the package, so a
// package appended to it extracts itself.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/terminal_options.h"
#include "core/driver.h"
#include "core/package.h"
#include "platform/platform.h"
#include "run/messages.h"

#ifdef _WIN32
#include "platform/win32/system_libraries.h"
#endif

#ifndef EXTRACTOR_VERSION
#define EXTRACTOR_VERSION "unknown"
#endif

namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "extractor: %s\nTry 'extractor --help' for more information.\n", message.c_str());
  return ExitUsage;
}

std::string SystemText() {
  char text[200];
  PlatformErrorText(PlatformLastError(), text, sizeof text);
  return text;
}

bool IsSeparator(char c) { return c == PlatformPathSeparator || c == '/'; }

// Makes the directory at path and the parents it lacks, as `mkdir -p` does;
// parts that exist are left as they are. False when one cannot be made, the
// reason in PlatformLastError. The path is walked by character: a byte '\'
// may be half of a two-byte character.
bool MakeDirectories(const std::string& path) {
  const char* text = path.c_str();
  const char* previous = text;  // the character before c
  for (const char* c = PlatformNextChar(text);; previous = c, c = PlatformNextChar(c)) {
    bool atEnd = *c == '\0';
    if (atEnd || IsSeparator(*c)) {
      bool root = IsSeparator(*previous);                  // the root, or doubled separators
      bool drive = previous == text + 1 && *previous == ':';  // a drive: "C:"
      std::string part = path.substr(0, size_t(c - text));
      uint32_t attributes = 0;
      if (!root && !drive && !PlatformGetAttributes(part.c_str(), &attributes) &&
          !PlatformCreateDirectory(part.c_str())) {
        return false;
      }
    }
    if (atEnd) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Before anything loads a DLL: none from the package's folder.
  RestrictLibrarySearch();
#endif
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
  if (options.package != nullptr) {
    // A pipe or a device cannot be read twice: the digest over the whole
    // package is checked before anything of it is used.
    struct stat info;
    if (stat(options.package, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      std::fprintf(stderr,
                   "extractor: '%s' is not a regular file: a package must be one, since its digest is checked "
                   "before it is read\n",
                   options.package);
      return ExitFailure;
    }
  } else {
    char self[OwnPathSize];
    PackageEnd end = PlatformModulePath(self, sizeof self) ? ProbePackage(self) : PackageEnd::ReadFailed;
    // Nothing appended: a bare program (a file that cannot be read is left
    // to the run, which tells why).
    if (end == PackageEnd::TooShort || end == PackageEnd::NoMagic || end == PackageEnd::NoRoomForHeader) {
      std::fputs(TerminalUsage, stderr);
      return ExitUsage;
    }
  }
  // (Listing and testing take no -d: they write nothing.)
  if (options.outputDirectory != nullptr) {
    const char* directory = options.outputDirectory;
    if (directory[0] == '\0') return UsageError("the output directory is an empty name");
    if (!MakeDirectories(directory)) {
      std::fprintf(stderr, "extractor: can't create directory '%s': %s\n", directory, SystemText().c_str());
      return ExitFailure;
    }
    // The user named it: a symbolic link to a directory is followed (the
    // separator after the name makes the test look through it). Links
    // inside the tree stay refused.
    uint32_t attributes = 0;
    std::string followed = directory;
    if (!IsSeparator(followed.back())) followed += PlatformPathSeparator;
    if (!PlatformGetAttributes(followed.c_str(), &attributes) || !(attributes & AttributeDirectory)) {
      return UsageError(std::string("not a directory: '") + directory + "'");
    }
  }
  UiSetTerminalSettings(options.settings);
  RunRequest request;
  request.packagePath = options.package;
  request.outputDirectory = options.outputDirectory;
  const SinkMode modes[] = {SinkMode::Extract, SinkMode::List, SinkMode::Test, SinkMode::ToStdout};
  request.sink.mode = modes[int(options.settings.mode)];
  request.sink.listSizes = options.settings.mode == TerminalMode::List && options.settings.verbose;
  request.sink.threads = options.threads;
  request.salvage = options.salvage;
  request.keepPartial = options.keepPartial;
  // A pattern names a path inside the package: "docs/" means "docs".
  std::vector<std::string> patterns;
  for (const char* pattern : options.patterns) {
    std::string trimmed = pattern;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    patterns.push_back(trimmed);
  }
  std::vector<const char*> patternTexts;
  for (const std::string& pattern : patterns) patternTexts.push_back(pattern.c_str());
  std::unique_ptr<bool[]> matched(new bool[options.patterns.size() + 1]());
  request.sink.patterns = patternTexts.data();
  request.sink.patternCount = uint32_t(options.patterns.size());
  request.sink.patternMatched = matched.get();
  int status = RunExtractor(request);

  const TerminalTotals totals = UiTerminalTotals();
  if (options.settings.mode == TerminalMode::List) UiTerminalEndListing();
  for (size_t i = 0; i < options.patterns.size(); ++i) {
    if (matched[i]) continue;
    std::fprintf(stderr, "extractor: %s: no entry matches\n", options.patterns[i]);
    status = ExitFailure;
  }
  if (options.settings.mode == TerminalMode::Test && status == 0 && !options.settings.quiet) {
    std::printf("No errors: %u %s tested.\n", unsigned(totals.files), totals.files == 1 ? "file" : "files");
  }
  return status;
}
