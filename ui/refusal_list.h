// The refusals of a run, for the one box that lists them at its end: as
// many whole lines as fit, then "and N more" for the rest, then the number
// of entries not extracted (refused, or inside a refused directory).
#pragma once

#include <cstdint>

constexpr uint32_t RefusalListSize = 4096;

struct RefusalList {
  char text[RefusalListSize];
  uint32_t used;          // bytes of the lines kept
  uint32_t leftOut;       // refusals whose lines did not fit
  uint32_t notExtracted;  // entries not extracted
};

// An entry not extracted: its refusal line, or null for one skipped quietly.
void AddToRefusalList(RefusalList* list, const char* refusal);
// The box's text: the lines, "and N more", and "N entries were not
// extracted." (null when no entry is missing). The list is used up.
const char* RefusalListText(RefusalList* list);
