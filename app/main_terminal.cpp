// The terminal extractor: `extractor PACKAGE` extracts PACKAGE beside it;
// with no argument the program treats its own file as the package.
#include <cstdio>
#include <cstring>

#include "core/driver.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: extractor [PACKAGE]\n");
    return 2;
  }
  const char* package = argc == 2 ? argv[1] : nullptr;
  if (package != nullptr && std::strlen(package) >= OwnPathSize) {
    std::fprintf(stderr, "extractor: package path too long (at most %u bytes)\n",
                 unsigned(OwnPathSize - 1));
    return 2;
  }
  return RunExtractor(package, nullptr);
}
