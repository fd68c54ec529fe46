// The names an entry may carry, as converted to the system code page: the
// rules of every build, and the Windows rules checked natively as well (the
// Windows build also runs them on names that arrive as UTF-16).
#include "extract/output_names.h"

#include <gtest/gtest.h>

#include <string>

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
  std::string name;
  const char* withWindowsRules;  // the refusal, or null: accepted
  const char* withoutThem;
};

TEST(OutputNamesTest, NameRefusalWithAndWithoutWindowsRules) {
  const NameCase cases[] = {
      // Refused everywhere.
      {"", Empty, Empty},
      {".", Dots, Dots},
      {"..", Dots, Dots},
      {"a/b", Separator, Separator},
      {"..\\evil", Separator, Separator},
      {"C:evil", Colon, Colon},
      {"file.txt:stream", Colon, Colon},
      {std::string("a\0b", 3), Nul, Nul},
      {std::string("ab\0", 3), Nul, Nul},
      // Characters Windows rejects or reads as wildcards.
      {"a*.txt", NotAllowed, nullptr},
      {"a?", NotAllowed, nullptr},
      {"a<b", NotAllowed, nullptr},
      {"a>b", NotAllowed, nullptr},
      {"a\"b", NotAllowed, nullptr},
      {"a|b", NotAllowed, nullptr},
      {"a\tb", NotAllowed, nullptr},
      {"\x01", NotAllowed, nullptr},
      {"a\x1F", NotAllowed, nullptr},
      // Trailing dots and spaces, which Windows drops.
      {"name.", TrailingDot, nullptr},
      {"name ", TrailingDot, nullptr},
      {"...", TrailingDot, nullptr},
      {" ", TrailingDot, nullptr},
      // Reserved device names, any case, with or without an extension,
      // spaces before the extension ignored.
      {"CON", Device, nullptr},
      {"con.txt", Device, nullptr},
      {"Prn", Device, nullptr},
      {"AUX", Device, nullptr},
      {"nul.tar.gz", Device, nullptr},
      {"COM1", Device, nullptr},
      {"com9.log", Device, nullptr},
      {"LPT1", Device, nullptr},
      {"LPT9.dir", Device, nullptr},
      {"aux .log", Device, nullptr},
      // Accepted everywhere.
      {"a", nullptr, nullptr},
      {"dots.in.the.middle", nullptr, nullptr},
      {".hidden", nullptr, nullptr},
      {"...x", nullptr, nullptr},
      {" leading space", nullptr, nullptr},
      {"caf\xC3\xA9", nullptr, nullptr},  // bytes of 0x80 and above
      {"\x7F", nullptr, nullptr},
      {"CONSOLE", nullptr, nullptr},
      {"COM0", nullptr, nullptr},
      {"COM10", nullptr, nullptr},
      {"LPT", nullptr, nullptr},
      {"xCON", nullptr, nullptr},
      {"CON_", nullptr, nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.name << "\" (" << c.name.size() << " bytes)");
    const char* windows = NameRefusal(c.name.data(), uint32_t(c.name.size()), true);
    const char* plain = NameRefusal(c.name.data(), uint32_t(c.name.size()), false);
    EXPECT_STREQ(windows, c.withWindowsRules);
    EXPECT_STREQ(plain, c.withoutThem);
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

}  // namespace
