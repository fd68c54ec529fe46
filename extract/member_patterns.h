// Member selection: shell patterns on an entry's path relative to the
// output root, '/' separating its components, as unzip takes them: '*'
// matches any characters (also '/'), '?' one character, [abc], [a-z] and
// [!abc] one character of a set, '\' makes the next character plain. A path
// is selected when a pattern matches it or one of the directories above it,
// so naming a directory selects everything inside it.
#pragma once

#include <cstdint>

// True when pattern matches the whole of path.
bool PatternMatches(const char* pattern, const char* path);

// True when pattern matches path or a leading part of it that ends just
// before a '/'.
bool PatternSelects(const char* pattern, const char* path);
