// The description block's text: a bzip2 stream that must decompress to at
// most T bytes, of which at most the cap are shown, with a note after them.
//
// Input: T (u32, little-endian), then the compressed bytes.
#include <cstdlib>
#include <cstring>

#include "core/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t textSize = LoadLe32(data);
  char* text = DecompressDescription(data + 4, uint32_t(size - 4), textSize);
  if (text != nullptr) {
    // Never more than T bytes, nor more than the cap and its note.
    size_t length = std::strlen(text);
    if (length > textSize && length != MaxDescriptionSize + std::strlen(DescriptionCutNote)) std::abort();
    if (length > MaxDescriptionSize + std::strlen(DescriptionCutNote)) std::abort();
    std::free(text);
  }
  return 0;
}
