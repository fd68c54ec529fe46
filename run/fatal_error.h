// The two ways a run ends early. FatalError closes the progress window,
// tells the user once and ends the run with exit code 1; EndRun ends it
// quietly with the code given (Cancel of a question: 1, a declined
// description: 0). Neither returns.
//
// How a run ends is chosen at link time: the programs link run_end_exit.cpp,
// which ends the process through the run-time exit routine (exit-time
// handlers run); the test and fuzz builds link run_end_unwind.cpp, which
// throws RunEnded (run/run_ended.h) back to whoever started the run.
#pragma once

#include <cstdint>

#include "run/messages.h"
#include "ui/title.h"

// message may be null. With withSystemText the text of the last platform
// error follows the message on a line of its own (or stands alone). With
// neither, nothing is shown and the exit code is still 1.
[[noreturn]] void FatalError(const char* message, bool withSystemText);
[[noreturn]] void EndRun(int exitCode);
// FatalError for a failed file-system operation, naming what failed where,
// with the system's reason for the last platform error:
// "Can't create "docs/report.txt": Permission denied.".
[[noreturn]] void FatalErrorOnPath(const char* operation, const char* path);
// The same with a reason of the caller's, where the system gives none (a
// short write: "Can't write "docs/report.txt": Disk full.").
[[noreturn]] void FatalErrorOnPathWithReason(const char* operation, const char* path, const char* reason);
// Ends the run with the failure a user-interface operation has just reported
// (UiFailed, ui/title.h); nothing when it reported none.
void EndOnUiFailure();

// FatalError with the system text of an error code taken earlier (a caller
// that settles other work first, which makes system calls of its own).
[[noreturn]] void FatalErrorWithCode(const char* message, bool withSystemText, uint32_t code);

// The link-time choice: ends the run with exitCode. message is what was
// shown ("" for a quiet end), for the unwinding form to hand back.
[[noreturn]] void LeaveRun(int exitCode, const char* message);
