// Small file helpers for tests: a scratch directory per test, whole-file
// read and write.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

std::string MakeScratchDirectory(const std::string& name);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
bool PathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);
std::string JoinPath(const std::string& directory, const std::string& name);
