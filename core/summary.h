// The summary step at the end of a run, when the package asks for it.
#pragma once

#include "format/format.h"

struct EntryParser;

// Shows the parser's counters when the header's FlagSummary is set; returns
// when the user has closed it.
void ShowSummary(const PackageHeader& header, const EntryParser& parser);
