// The software pixel converter as the read path calls it: an image of one
// FormatId layout rewritten as another, pixel by pixel on the CPU.
//
// This is its least form: it converts the plain layouts (one element per
// component, types GL_BYTE to GL_FLOAT) of the colour classes, and depth
// and stencil layouts, each into its own kind, which covers the common
// surface layouts and client formats. Depth also converts from and into
// 24-bit depth in 32-bit words. Packed colour types, luminance and
// intensity and colour indices have no conversion here yet: convertImage
// refuses them and converts nothing.
#pragma once

#include "core/resources/FormatInfo.h"

#include <cstdint>

namespace qa {

/// One side of a conversion.
struct PixelConvImage {
  FormatId format;
  int32_t width;
  int32_t height;
  /// Bytes from one row (pixel) to the next; a negative row stride walks
  /// towards lower addresses.
  int64_t rowStride;
  int64_t pixelStride;
  /// 0 linear; a read copies the source's, so stored values come back as
  /// they are.
  uint32_t colourSpace;
  uint8_t* data;
};

/// Whether convertImage can convert \p source pixels into \p destination
/// pixels.
bool canConvertFormats(FormatId source, FormatId destination);

/// Converts the source's width × height pixels into the destination's
/// first width × height. \p clampColour clamps non-integer colour to
/// [0, 1] on the way. False, nothing written, for a pair canConvertFormats
/// refuses.
bool convertImage(const PixelConvImage& source, const PixelConvImage& destination, bool clampColour);

} // namespace qa
