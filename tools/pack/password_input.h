// The password that locks a package, as the user gives it: the first line
// of a file, one line of standard input, or typed twice on the terminal with
// echo off. The password rules (1 to 512 characters, not all white space)
// are the extractor's; the key is made from the password as it does.
#pragma once

#include <string>

#include "tools/pack/package_writer.h"

// The first line of the file, its line end (LF or CR LF) left out; "-"
// reads standard input up to the first line end only. Ends the process when
// the file cannot be read or the rules refuse the password.
PackKey PasswordKeyFromFile(const std::string& path);

// Asks on the terminal, twice, until two entries match and the rules take
// them (three tries). False when the process has no terminal; Ctrl-C or
// Ctrl-D ends it with "pack: cancelled" and status 1.
bool PasswordKeyFromTerminal(PackKey* key);
