// The click position inside a server-side image map, in the image's own pixels.
#pragma once

#include <cstdint>

// offset pixels into a displayed extent of extent pixels, for an image extent pixels wide: the
// ratio is rounded to single precision, the product kept at full precision and truncated, so
// 70 of 100 gives 69 (0.7 in single precision lies just below 0.7).
inline int32_t ImageMapPosition(int32_t offset, int32_t extent, int32_t size) {
  const float ratio = static_cast<float>(offset) / static_cast<float>(extent);
  return static_cast<int32_t>(static_cast<long double>(size) * static_cast<long double>(ratio));
}
