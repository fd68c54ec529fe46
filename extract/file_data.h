// File data: after a FileRecord and its dataSize come dataSize bytes. The
// first is the compression flag (0 stored, anything else bzip2); the rest is
// the content as is, or one complete bzip2 stream. A skipped file's bytes
// are consumed unread.
#pragma once

#include <cstdint>

// Consumes min(count, remaining) bytes of the current file's data from data
// and returns that number; finishes the file when its data is complete.
uint32_t ConsumeFileData(const uint8_t* data, uint32_t count);
