// The summary step at the end of a run, when the package asks for it.
#pragma once

#include "extract/extraction_sink.h"
#include "format/format.h"

// Shows the run's counters when the header's FlagSummary is set; returns
// when the user has closed it.
void ShowSummary(const PackageHeader& header, const SinkCounters& counters);
