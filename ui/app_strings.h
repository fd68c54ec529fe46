// The string table of the extractor (ids in resources/resource_ids.h).
// The core loads its strings with LoadAppString, which the user interface
// provides: from the program's resources on Windows (ui/win32), from the
// table compiled in elsewhere (ui/app_strings.cpp, with AppString).
#pragma once

#include <cstdint>

// Copies string id into buffer (capacity bytes with terminator), cut to fit,
// as a resource string load does; "" for an unknown id.
void LoadAppString(uint32_t id, char* buffer, uint32_t capacity);

// The compiled-in table: the text of string id, or "" for an unknown id.
// Never null. Not in the Windows dialog program.
const char* AppString(uint32_t id);
