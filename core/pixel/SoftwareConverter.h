// The pixel-by-pixel stand-in for the converter's kernel families that the
// route tables do not describe yet (integer repacks, half floats, depth
// and stencil): an image of one FormatId layout rewritten as another.
//
// It converts the plain layouts (one element per component, types GL_BYTE
// to GL_FLOAT) of the colour classes, and depth and stencil layouts, each
// into its own kind. Depth also converts from and into 24-bit depth in
// 32-bit words. Packed colour types, luminance and intensity and colour
// indices it refuses and converts nothing.
#pragma once

#include "core/pixel/PixelConvImage.h"

#include <cstdint>

namespace qa {

using pixel::PixelConvImage;

/// Whether convertImageByPixels can convert \p source pixels into \p destination
/// pixels.
bool canConvertFormats(FormatId source, FormatId destination);

/// Converts the source's width × height pixels into the destination's
/// first width × height. \p clampColour clamps non-integer colour to
/// [0, 1] on the way. False, nothing written, for a pair canConvertFormats
/// refuses.
bool convertImageByPixels(const PixelConvImage& source, const PixelConvImage& destination, bool clampColour);

} // namespace qa
