// The origin of the package carried to what comes out of it. A package that
// came from the internet carries the record of where it came from (on
// Windows its Zone.Identifier stream, "the Mark of the Web": platform.h);
// what it holds came from there too, so every file extracted gets the same
// record before it is moved into place, as Windows' own extraction of
// archives does. SmartScreen and Office's Protected View then treat the
// files as they would the package. Without a record, files get none.
#pragma once

#include <cstdint>

// The most of a record that is carried; a longer one is cut at its last line
// end within this (the zone is the first line after the section's name).
constexpr uint32_t OriginRecordCapacity = 64 << 10;

// Reads the package's record once, before any file is written. A record
// that exists and cannot be read ends the run.
void ReadPackageOrigin(const char* packagePath);
// Gives the file at `path` the package's record (nothing when it has none).
// False when it cannot be written, the reason in PlatformLastError.
bool MarkWithPackageOrigin(const char* path);
// Back to no record (tests that run the stages without a package).
void ForgetPackageOrigin();
