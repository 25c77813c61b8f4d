// Where a texel lies in a CPU mapping of a texture's storage, computed
// from the tiled layouts' definition: 4 KiB tiles of 8 rows of 512 bytes
// (wide), or of eight 16-byte columns of 32 rows (tall). An image's offset
// counts as rows and bytes of the row pitch. A texel of up to 16 bytes is
// contiguous; a row of a tiled image is not.
#pragma once

#include <cstdint>

namespace qa::test {

inline uint8_t* mappedTexel(uint8_t* base, uint64_t offset, uint32_t pitch, uint8_t tiling, int32_t x, int32_t y,
                            uint32_t bytes) {
  const uint64_t linear = offset + uint64_t(y) * pitch + uint64_t(x) * bytes;
  if (pitch == 0)
    return base + linear;
  const uint64_t row = linear / pitch, byte = linear % pitch;
  switch (tiling) {
  case 1:
    return base + ((row / 8) * (pitch / 512) + byte / 512) * 4096 + (row % 8) * 512 + byte % 512;
  case 2:
    return base + ((row / 32) * (pitch / 128) + byte / 128) * 4096 + (byte % 128) / 16 * 512 + (row % 32) * 16 +
           byte % 16;
  default:
    return base + linear;
  }
}

} // namespace qa::test
