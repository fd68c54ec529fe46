// The summary at the end of a run, when the package asks for it.
#pragma once

#include <cstdint>

// Kilobytes shown for a byte count: rounded to the nearest kilobyte, a
// remainder of exactly 512 rounding down, and any nonzero amount below 1024
// showing 1.
uint32_t KilobytesShown(uint32_t bytes);

// Shows the counters when FlagSummary is set; returns when the user closes it.
void ShowSummary();
