#include "tests/support/test_files.h"

#include <dirent.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include "platform/platform.h"

namespace {

void MakeDirectory(const std::string& path) {
#ifdef _WIN32
  _mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0777);
#endif
}

void RemoveTree(const std::string& path) {
#ifdef _WIN32
  std::string command = "rmdir /s /q \"" + path + "\" 2>nul";
#else
  std::string command = "rm -rf '" + path + "'";
#endif
  if (std::system(command.c_str()) != 0) {
    // Leftovers of an earlier run do no harm to a fresh directory name.
  }
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + PlatformPathSeparator + name;
}

std::string MakeScratchDirectory(const std::string& name) {
  const char* base = std::getenv("TEST_TMPDIR");
#ifdef _WIN32
  if (base == nullptr) base = std::getenv("TEMP");
  if (base == nullptr) base = ".";
#else
  if (base == nullptr) base = "/tmp";
#endif
  std::string root = JoinPath(base, "extractor-tests");
  MakeDirectory(root);
  std::string path = JoinPath(root, name);
  RemoveTree(path);
  MakeDirectory(path);
  return path;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return names;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}
