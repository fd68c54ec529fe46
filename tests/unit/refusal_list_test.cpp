// The dialogs' list of refusals: whole lines as long as they fit, the rest
// counted as "and N more", and the number of entries not extracted, which
// counts those skipped inside a refused directory too.
#include <gtest/gtest.h>

#include <string>

#include "ui/refusal_list.h"

namespace {

TEST(RefusalListTest, LinesAsLongAsTheyFitThenTheRestCounted) {
  RefusalList list = {};
  EXPECT_EQ(RefusalListText(&list), nullptr);

  AddToRefusalList(&list, "Can't extract \"a\": the name is refused.");
  AddToRefusalList(&list, nullptr);  // inside it
  EXPECT_EQ(std::string(RefusalListText(&list)), "Can't extract \"a\": the name is refused.\n\n2 entries were not extracted.");
  EXPECT_EQ(RefusalListText(&list), nullptr);  // used up

  const std::string line = "Can't extract \"" + std::string(80, 'x') + "\": a symbolic link stands in the way.";
  for (int i = 0; i < 500; ++i) AddToRefusalList(&list, line.c_str());
  std::string text = RefusalListText(&list);
  EXPECT_LT(text.size(), size_t(RefusalListSize));
  size_t kept = (RefusalListSize - 100) / (line.size() + 1);
  EXPECT_NE(text.find("\nand " + std::to_string(500 - kept) + " more\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 32), "\n500 entries were not extracted.");
  EXPECT_EQ(text.find(line + "\n" + line.substr(0, 20) + "and"), std::string::npos);  // no line cut
}

}  // namespace
