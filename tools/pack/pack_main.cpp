// pack: builds a package from a stub and a directory tree (grows with the
// entry stream; for now a minimal command line).
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "pack: not yet\n");
  return 2;
}
