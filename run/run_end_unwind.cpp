// The test and fuzz builds' way to end a run early: back to the caller that
// started it, which catches RunEnded and resets the stages.
#include "run/fatal_error.h"
#include "run/run_ended.h"

void LeaveRun(int exitCode, const char* message) { throw RunEnded{exitCode, message}; }
