// The one row and texel walk of the converter's kernels: source.height
// rows of source.width texels, each image advancing by its own pixel
// stride within a row and its own row stride between rows (a negative row
// stride walks upwards). Offsets are 64-bit, so a large image never wraps.
#pragma once

#include "core/pixel/PixelConvImage.h"

#include <cstdint>

namespace qa::pixel {

/// Calls texel(in, out) for every texel pair of the two images.
template <class Texel>
[[gnu::always_inline]] inline void forEachTexel(const PixelConvImage& source, PixelConvImage& destination,
                                                Texel&& texel) {
  const int32_t width = source.width, height = source.height;
  const int64_t inStep = source.pixelStride, outStep = destination.pixelStride;
  const int64_t inRowStep = source.rowStride, outRowStep = destination.rowStride;
  const uint8_t* inBase = static_cast<const uint8_t*>(source.data);
  uint8_t* outBase = static_cast<uint8_t*>(destination.data);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = inBase + int64_t(row) * inRowStep;
    uint8_t* out = outBase + int64_t(row) * outRowStep;
    for (int32_t x = 0; x < width; ++x) {
      texel(in, out);
      in += inStep;
      out += outStep;
    }
  }
}

/// Calls rowOp(in, out) once per row pair of the two images.
template <class Row>
[[gnu::always_inline]] inline void forEachRow(const PixelConvImage& source, PixelConvImage& destination, Row&& rowOp) {
  const uint8_t* inBase = static_cast<const uint8_t*>(source.data);
  uint8_t* outBase = static_cast<uint8_t*>(destination.data);
  for (int32_t row = 0; row < source.height; ++row)
    rowOp(inBase + int64_t(row) * source.rowStride, outBase + int64_t(row) * destination.rowStride);
}

} // namespace qa::pixel
