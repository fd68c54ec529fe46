// What run_end_unwind.cpp throws when a run ends early, in the test and fuzz
// builds: the exit code the program would have had and the message shown.
#pragma once

#include <string>

struct RunEnded {
  int exitCode;
  std::string message;
};
