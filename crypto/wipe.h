// Wiping of key material: zeroes written through a volatile pointer, so the
// compiler cannot drop them as dead stores.
#pragma once

#include <cstddef>
#include <cstdint>

inline void WipeSecret(void* data, size_t size) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
  while (size-- > 0) *bytes++ = 0;
}
