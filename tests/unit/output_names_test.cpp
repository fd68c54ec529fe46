// The names an entry may carry, in UTF-16 as the entry stream holds them:
// the rules of every build, and the Windows rules checked natively as well;
// the search of paths for their separators.
#include "extract/member_patterns.h"
#include "extract/output_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

const char* const Empty = "the name is empty";
const char* const Dots = "the name is \".\" or \"..\"";
const char* const Separator = "the name contains a path separator";
const char* const Colon = "the name contains a colon";
const char* const Nul = "the name contains a NUL character";
const char* const NotAllowed = "the name contains a character Windows does not allow";
const char* const TrailingDot = "the name ends with a dot or a space";
const char* const Device = "the name is a reserved device name";

struct NameCase {
  std::u16string name;
  const char* withWindowsRules;  // the refusal, or null: accepted
  const char* withoutThem;
};

TEST(OutputNamesTest, NameRefusalWithAndWithoutWindowsRules) {
  const NameCase cases[] = {
      // Refused everywhere.
      {u"", Empty, Empty},
      {u".", Dots, Dots},
      {u"..", Dots, Dots},
      {u"a/b", Separator, Separator},
      {u"../evil", Separator, Separator},
      {std::u16string(u"a\0b", 3), Nul, Nul},
      {std::u16string(u"ab\0", 3), Nul, Nul},
      // Separators, drives and streams on Windows, plain characters on POSIX.
      {u"..\\evil", Separator, nullptr},
      {u"a\\b", Separator, nullptr},
      {u"C:evil", Colon, nullptr},
      {u"file.txt:stream", Colon, nullptr},
      {u"backup-2026-12-13T04:38:00.log", Colon, nullptr},
      // Characters Windows rejects or reads as wildcards.
      {u"a*.txt", NotAllowed, nullptr},
      {u"a?", NotAllowed, nullptr},
      {u"a<b", NotAllowed, nullptr},
      {u"a>b", NotAllowed, nullptr},
      {u"a\"b", NotAllowed, nullptr},
      {u"a|b", NotAllowed, nullptr},
      {u"a\tb", NotAllowed, nullptr},
      {u"\x01", NotAllowed, nullptr},
      {u"a\x1F", NotAllowed, nullptr},
      // Trailing dots and spaces, which Windows drops.
      {u"name.", TrailingDot, nullptr},
      {u"name ", TrailingDot, nullptr},
      {u"...", TrailingDot, nullptr},
      {u" ", TrailingDot, nullptr},
      // Reserved device names, any case, with or without an extension,
      // spaces before the extension ignored.
      {u"CON", Device, nullptr},
      {u"con.txt", Device, nullptr},
      {u"Prn", Device, nullptr},
      {u"AUX", Device, nullptr},
      {u"nul.tar.gz", Device, nullptr},
      {u"COM1", Device, nullptr},
      {u"com9.log", Device, nullptr},
      {u"LPT1", Device, nullptr},
      {u"LPT9.dir", Device, nullptr},
      {u"aux .log", Device, nullptr},
      {u"COM\u00B9", Device, nullptr},  // superscript one, two, three
      {u"com\u00B2.txt", Device, nullptr},
      {u"COM\u00B3", Device, nullptr},
      {u"LPT\u00B9", Device, nullptr},
      {u"lpt\u00B2.log", Device, nullptr},
      {u"LPT\u00B3 .x", Device, nullptr},
      // Accepted everywhere.
      {u"a", nullptr, nullptr},
      {u"dots.in.the.middle", nullptr, nullptr},
      {u".hidden", nullptr, nullptr},
      {u"...x", nullptr, nullptr},
      {u" leading space", nullptr, nullptr},
      {u"caf\u00E9", nullptr, nullptr},
      {u"\u007F", nullptr, nullptr},
      {u"CONSOLE", nullptr, nullptr},
      {u"COM0", nullptr, nullptr},
      {u"COM10", nullptr, nullptr},
      {u"LPT", nullptr, nullptr},
      {u"xCON", nullptr, nullptr},
      {u"CON_", nullptr, nullptr},
      {u"COM\u2074", nullptr, nullptr},  // superscript four is no device
      {u"COM\u00B9\u00B9", nullptr, nullptr},
      // Characters whose two-byte form in code page 932 or 936 ends in the
      // byte of '\' or '|': nothing wrong with them in UTF-16.
      {u"\u8868.xls", nullptr, nullptr},         // 932: 95 5C
      {u"\u30EC\u30DD\u30FC\u30C8.txt", nullptr, nullptr},  // 932: ... 83 7C ...
      {u"\u4E57\u8F66.txt", nullptr, nullptr},  // 936: 81 5C ...
      {u"\u5104", nullptr, nullptr},             // 936: 83 7C
      // Look-alikes of refused characters are other characters.
      {u"\uFF0F\uFF3C\uFF1A\uFF0A", nullptr, nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " (" << c.name.size() << " units)");
    const uint16_t* units = reinterpret_cast<const uint16_t*>(c.name.data());
    const char* windows = NameRefusal(units, uint32_t(c.name.size()), true);
    const char* plain = NameRefusal(units, uint32_t(c.name.size()), false);
    EXPECT_STREQ(windows, c.withWindowsRules);
    EXPECT_STREQ(plain, c.withoutThem);
  }
}

// After the conversion the name is looked at by character; in the code
// pages of these builds (UTF-8, or a one-byte code page in the tests) every
// ASCII byte is a character of its own.
TEST(OutputNamesTest, ConvertedNameRefusal) {
  struct Case {
    const char* name;
    const char* withWindowsRules;
    const char* withoutThem;
  };
  const Case cases[] = {
      {"plain.txt", nullptr, nullptr},
      {"caf\xC3\xA9", nullptr, nullptr},
      {"a/b", Separator, Separator},
      {"a\\b", Separator, nullptr},
      {"a:b", Colon, nullptr},
      {"a|b", NotAllowed, nullptr},
      {"a?", NotAllowed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(ConvertedNameRefusal(c.name, true), c.withWindowsRules);
    EXPECT_STREQ(ConvertedNameRefusal(c.name, false), c.withoutThem);
  }
}

TEST(OutputNamesTest, LastPathSeparator) {
  struct Case {
    const char* path;
    int last;  // index of the last separator, -1 for none
  };
  const char S = PlatformPathSeparator;
  const std::string native = std::string("a") + S + "b" + S + "c";
  const Case cases[] = {
      {"", -1},
      {"name", -1},
      {"/", 0},
      {"dir/name", 3},
      {"a/b/", 3},
      {native.c_str(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const char* found = LastPathSeparator(c.path);
    EXPECT_EQ(found == nullptr ? -1 : int(found - c.path), c.last);
  }
}

// Two paths that some file system takes for one file always may meet; two
// plain ASCII paths that differ other than in case never do.
TEST(OutputNamesTest, PathsMayMeet) {
  const struct {
    const char* a;
    const char* b;
    bool mayMeet;
  } cases[] = {
      {"out/a.txt", "out/a.txt", true},
      {"out/Docs/A.TXT", "out/docs/a.txt", true},         // case folded
      {"out/caf\xC3\xA9", "out/cafe\xCC\x81", true},       // composed and decomposed
      {"out/\xE2\x84\xAA", "out/k", true},                 // the Kelvin sign folds to k
      {"out/PROGRA~1", "out/Program Files", true},         // a short name
      {"out/a.txt", "out/b.txt", false},
      {"out/a.txt", "out/a.txt2", false},
      {"out/a", "out/a/b", false},
      {"out/x/a.txt", "out/y/a.txt", false},
      {"out/\xC3\xA9/a.txt", "out/e/b.txt", false},         // only the folded component may meet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(PathsMayMeet(c.a, c.b), c.mayMeet);
    EXPECT_EQ(PathsMayMeet(c.b, c.a), c.mayMeet);
  }
}

// The build's own rules are those of its system.
TEST(OutputNamesTest, BuildUsesItsSystemsRules) {
#ifdef _WIN32
  EXPECT_TRUE(WindowsNameRules);
#else
  EXPECT_FALSE(WindowsNameRules);
#endif
}

// Member patterns: shell patterns on '/'-separated paths, a directory
// selecting what is inside it.
TEST(MemberPatternsTest, PatternsSelectPaths) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;  // the whole path
    bool selects;  // the path or a directory above it
  };
  const Case cases[] = {
      {"*", "a/b/c.txt", true, true},
      {"*.txt", "a/b/c.txt", true, true},  // '*' crosses '/', as unzip's does
      {"a/*", "a/b/c.txt", true, true},
      {"a", "a/b/c.txt", false, true},
      {"a/b", "a/b/c.txt", false, true},
      {"a/b/c.txt", "a/b/c.txt", true, true},
      {"b", "a/b/c.txt", false, false},
      {"?/b/c.txt", "a/b/c.txt", true, true},
      {"??", "a", false, false},
      {"[a-c]/b/c.txt", "b/b/c.txt", true, true},
      {"[!a-c]/b/c.txt", "b/b/c.txt", false, false},
      {"[xyz]", "y", true, true},
      {"[", "[", true, true},  // no closing bracket: a plain character
      {"\\*", "*", true, true},
      {"\\*", "x", false, false},
      {"a*c", "abc", true, true},
      {"a*c", "abd", false, false},
      {"*a*b*", "xxaxxbxx", true, true},
      {"", "a", false, false},
      {"docs", "docs", true, true},
      {"doc", "docs/a", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternMatches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
    EXPECT_EQ(PatternSelects(c.pattern, c.path), c.selects) << c.pattern << " on " << c.path;
  }
}

}  // namespace
