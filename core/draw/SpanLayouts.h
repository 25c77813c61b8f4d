// The packed pixel layouts of the span colour families, shared by the
// colour stages and the accumulation operations.
#pragma once

#include "core/context/SpanState.h"

#include <cstdint>

namespace qa {

/// The field layout of one packed family; width 0 marks a channel it does
/// not store.
struct PackedLayout {
  uint32_t shift[4];
  uint32_t width[4];
  uint32_t pixelBytes;

  constexpr uint32_t fieldMask(uint32_t c) const { return width[c] ? ((1u << width[c]) - 1) << shift[c] : 0; }
  constexpr uint32_t maximum(uint32_t c) const { return width[c] ? (1u << width[c]) - 1 : 0; }
};

constexpr PackedLayout kRgb10A2Layout = {{20, 10, 0, 30}, {10, 10, 10, 2}, 4};
constexpr PackedLayout kRgb565Layout = {{11, 5, 0, 0}, {5, 6, 5, 0}, 2};
constexpr PackedLayout kRgba8Layout = {{0, 8, 16, 24}, {8, 8, 8, 8}, 4};
constexpr PackedLayout kBgra8Layout = {{16, 8, 0, 24}, {8, 8, 8, 8}, 4};

/// The pixel bits of the channels a colour mask (red, green, blue, alpha
/// flags) lets through, in \p layout.
constexpr uint32_t packedWriteBits(const PackedLayout& layout, const uint8_t mask[4]) {
  uint32_t bits = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (mask[c])
      bits |= layout.fieldMask(c);
  return bits;
}

constexpr const PackedLayout& layoutOf(SpanColourFamily family) {
  return family == SpanColourFamily::Rgb10A2 ? kRgb10A2Layout
         : family == SpanColourFamily::Rgb565 ? kRgb565Layout
         : family == SpanColourFamily::Rgba8  ? kRgba8Layout
                                              : kBgra8Layout;
}

} // namespace qa
