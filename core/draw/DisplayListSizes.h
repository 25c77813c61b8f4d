// The sizes of what a display list copies, worked out in 64 bits: images,
// captured arrays, payloads and the extents read from a buffer. No size
// ever wraps: one that passes the largest area the list store reserves is
// refused, and the encoder then records the list as out of memory (or, for
// an extent, the read as outside its buffer), never copying into an area
// shorter than the data.
#pragma once

#include "core/context/NeighbourServices.h"

#include <cstdint>

namespace qa {

/// The largest area the list store reserves.
constexpr uint64_t kLargestListArea = uint64_t(1) << 62;

/// a x b into out; false when the product passes kLargestListArea.
constexpr bool listSizeProduct(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out) && out <= kLargestListArea;
}

/// a + b into out; false when the sum passes kLargestListArea.
constexpr bool listSizeSum(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out) && out <= kLargestListArea;
}

/// value rounded up to a multiple of alignment (at least 1); value is at
/// most kLargestListArea, so the result cannot wrap.
constexpr uint64_t listSizeRoundUp(uint64_t value, uint64_t alignment) {
  const uint64_t a = alignment > 0 ? alignment : 1;
  return (value + a - 1) / a * a;
}

/// count items of itemBytes each, taken up to a multiple of 4 (the areas
/// of captured arrays and of payloads kept outside their node).
constexpr bool listItemsBytes(uint64_t itemBytes, uint64_t count, uint64_t& out) {
  uint64_t bytes = 0;
  if (!listSizeProduct(itemBytes, count, bytes))
    return false;
  out = listSizeRoundUp(bytes, 4);
  return true;
}

/// The layout of a client image and of its copy in a list.
struct ListImageSizes {
  /// A row of the copy, padded to the copy's alignment; an image of the
  /// copy (rows x height); the whole copy (images x depth).
  uint64_t copyRow = 0;
  uint64_t slice = 0;
  uint64_t total = 0;
  /// The client image's row and image strides under the unpack state.
  uint64_t sourceRow = 0;
  uint64_t sourceSlice = 0;
};

/// For a w x h x d image of texel bytes per pixel, or of one-bit pixels,
/// under unpack: row length L (the width when not positive), image height
/// (the height when not positive), the client rows aligned to the unpack
/// alignment and the copy's rows to copyAlignment. False when a size passes
/// kLargestListArea or a row stride passes 2^31 - 1 (rows are stepped with
/// 32-bit pitches).
bool listImageSizes(uint64_t w, uint64_t h, uint64_t d, uint64_t texel, bool oneBit, uint64_t copyAlignment,
                    const PixelStoreState& unpack, ListImageSizes& out);

/// The bytes from an image's client address to the end of its last pixel
/// under unpack: with R the client row stride and H the image height,
/// H x R x (d + skip images - 1) + R x (h + skip rows - 1) + the bytes of
/// (w + skip pixels) pixels. False when it passes kLargestListArea.
bool listClientImageEnd(uint64_t w, uint64_t h, uint64_t d, uint64_t texel, bool oneBit,
                        const PixelStoreState& unpack, uint64_t& out);

/// Whether extent bytes from offset lie inside a buffer of size bytes.
constexpr bool listExtentInside(uint64_t offset, uint64_t extent, uint64_t size) {
  return offset <= size && extent <= size - offset;
}

} // namespace qa
