// The extraction driver: the whole run as one straight sequence of steps.
#pragma once

#include <cstdint>

#include "core/package.h"

// The whole run. packagePath names the file that carries the package (shorter
// than OwnPathSize); null means the running executable itself. Returns 0
// after the last file (and the summary); every other end leaves the process.
int RunExtractor(const char* packagePath);

// Key, IV and parser set up for the payload pass.
void PrepareDecryption();
