// The extraction driver: the whole run as one straight sequence of steps.
#pragma once

#include <cstdint>

constexpr uint32_t OwnPathSize = 260;
// Full path of the file that carries the package (the running executable,
// or the package named on the command line of the terminal extractor).
extern char OwnPath[OwnPathSize];

// The whole run. packagePath names the file that carries the package (shorter
// than OwnPathSize); null means the running executable itself. Returns 0
// after the last file (and the summary); every other end leaves the process.
int RunExtractor(const char* packagePath);

// Key, IV and parser set up for the payload pass.
void PrepareDecryption();
