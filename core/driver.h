// The extraction driver: the whole run as one straight sequence of steps.
#pragma once

#include <cstdint>

#include "core/package.h"

// The whole run. packagePath names the file that carries the package (shorter
// than OwnPathSize); null means the running executable itself. The tree is
// recreated in outputDirectory, or when it is null beside the package.
// Returns 0 after the last file (and the summary); every other end leaves
// the process.
int RunExtractor(const char* packagePath, const char* outputDirectory);

// Key, IV and parser set up for the payload pass; the output root is the
// directory part of rootSource.
void PrepareDecryption(const char* rootSource);
