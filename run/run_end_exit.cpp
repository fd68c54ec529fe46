// The programs' way to end a run early: the process ends.
#include "run/fatal_error.h"
#include "platform/platform.h"

void LeaveRun(int exitCode, const char*) { PlatformExit(exitCode); }
