#include "extract/member_patterns.h"

#include <cstring>

#include "platform/platform.h"

// Patterns and paths are walked by character (PlatformNextChar): in a
// two-byte code page the second byte of a character may be that of '\' or
// '[', which are special only as characters of their own.

namespace {

size_t CharLength(const char* text) { return size_t(PlatformNextChar(text) - text); }

// Whether the character at pattern is the one-byte character c.
bool IsSpecial(const char* pattern, char c) { return *pattern == c && CharLength(pattern) == 1; }

// Matches a bracket expression at *pattern (just after '[') against the
// character at path; advances *pattern past the closing ']'. A '[' without
// its ']' is a plain character, as in the shell. Ranges take one-byte
// characters; a two-byte character matches itself.
bool MatchSet(const char** pattern, const char* path, bool* valid) {
  const char* p = *pattern;
  const size_t pathLength = CharLength(path);
  bool negate = IsSpecial(p, '!') || IsSpecial(p, '^');
  if (negate) ++p;
  bool matched = false;
  bool first = true;
  while (*p != '\0' && (!IsSpecial(p, ']') || first)) {
    first = false;
    const size_t length = CharLength(p);
    if (length == 1 && p[1] == '-' && p[2] != ']' && p[2] != '\0' && CharLength(p + 2) == 1) {
      unsigned char c = static_cast<unsigned char>(*path);
      if (pathLength == 1 && c >= static_cast<unsigned char>(p[0]) && c <= static_cast<unsigned char>(p[2])) {
        matched = true;
      }
      p += 3;
      continue;
    }
    if (length == pathLength && std::memcmp(p, path, length) == 0) matched = true;
    p += length;
  }
  *valid = IsSpecial(p, ']');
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
    const size_t pathLength = CharLength(path);
    if (IsSpecial(pattern, '*')) {
      while (IsSpecial(pattern, '*')) ++pattern;
      if (*pattern == '\0') return true;
      star = pattern;
      resume = path;
      continue;
    }
    if (IsSpecial(pattern, '?')) {
      advanced = true;
      ++pattern;
    } else if (IsSpecial(pattern, '[')) {
      const char* set = pattern + 1;
      bool valid = false;
      bool matched = MatchSet(&set, path, &valid);
      if (valid) {
        if (matched) {
          advanced = true;
          pattern = set;
        }
      } else if (IsSpecial(path, '[')) {
        advanced = true;
        ++pattern;
      }
    } else {
      const char* literal = pattern;
      if (IsSpecial(literal, '\\') && literal[1] != '\0') ++literal;
      const size_t length = CharLength(literal);
      if (*literal != '\0' && length == pathLength && std::memcmp(literal, path, length) == 0) {
        advanced = true;
        pattern = literal + length;
      }
    }
    if (advanced) {
      path += pathLength;
    } else if (star != nullptr) {
      pattern = star;
      resume += CharLength(resume);
      path = resume;
    } else {
      return false;
    }
  }
  while (IsSpecial(pattern, '*')) ++pattern;
  return *pattern == '\0';
}

bool PatternSelects(const char* pattern, const char* path) {
  if (PatternMatches(pattern, path)) return true;
  // Each leading directory of path: the part before each '/'.
  char prefix[4096];
  size_t length = std::strlen(path);
  if (length >= sizeof prefix) return false;
  for (const char* c = path; *c != '\0'; c = PlatformNextChar(c)) {
    if (!IsSpecial(c, '/')) continue;
    size_t end = size_t(c - path);
    std::memcpy(prefix, path, end);
    prefix[end] = '\0';
    if (PatternMatches(pattern, prefix)) return true;
  }
  return false;
}
