// The string table of the extractor (ids in resources/resource_ids.h).
#pragma once

#include <cstdint>

// The text of string id, or "" for an unknown id. Never null.
const char* AppString(uint32_t id);
// Copies string id into buffer (capacity bytes with terminator), cut to fit,
// as a resource string load does.
void LoadAppString(uint32_t id, char* buffer, uint32_t capacity);
