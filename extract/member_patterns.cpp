#include "extract/member_patterns.h"

#include <cstring>

namespace {

// Matches a bracket expression at *pattern (just after '[') against c;
// advances *pattern past the closing ']'. A '[' without its ']' is a plain
// character, as in the shell.
bool MatchSet(const char** pattern, char c, bool* valid) {
  const char* p = *pattern;
  bool negate = *p == '!' || *p == '^';
  if (negate) ++p;
  bool matched = false;
  bool first = true;
  while (*p != '\0' && (*p != ']' || first)) {
    first = false;
    char low = *p++;
    char high = low;
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      high = p[1];
      p += 2;
    }
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(high)) {
      matched = true;
    }
  }
  *valid = *p == ']';
  if (*valid) *pattern = p + 1;
  return matched != negate;
}

}  // namespace

bool PatternMatches(const char* pattern, const char* path) {
  // The classic iterative matcher: on a mismatch, the last '*' takes one
  // more character and matching resumes after it.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*path != '\0') {
    bool advanced = false;
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == '\0') return true;
      star = pattern;
      resume = path;
      continue;
    }
    if (*pattern == '?') {
      advanced = true;
      ++pattern;
    } else if (*pattern == '[') {
      const char* set = pattern + 1;
      bool valid = false;
      bool matched = MatchSet(&set, *path, &valid);
      if (valid) {
        if (matched) {
          advanced = true;
          pattern = set;
        }
      } else if (*path == '[') {
        advanced = true;
        ++pattern;
      }
    } else {
      const char* literal = pattern;
      if (*literal == '\\' && literal[1] != '\0') ++literal;
      if (*literal != '\0' && *literal == *path) {
        advanced = true;
        pattern = literal + 1;
      }
    }
    if (advanced) {
      ++path;
    } else if (star != nullptr) {
      pattern = star;
      path = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool PatternSelects(const char* pattern, const char* path) {
  if (PatternMatches(pattern, path)) return true;
  // Each leading directory of path: the part before each '/'.
  char prefix[4096];
  size_t length = std::strlen(path);
  if (length >= sizeof prefix) return false;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] != '/') continue;
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    if (PatternMatches(pattern, prefix)) return true;
  }
  return false;
}
