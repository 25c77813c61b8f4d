// Whole images of one FormatId rewritten as another through the format
// converter, for the transfers that lay out their own rows and swap their
// own bytes: texture level rows and framebuffer reads.
//
// Between a client layout and a colour surface the conversion follows
// the route tables (no pixel-transfer stage and no byte swap: the caller
// has done both); between client depth layouts and the depth surfaces it
// takes the depth steps by component type, depth-stencil words their
// rotations, and stencil values convert as colour indices to and from the
// 8-bit index surface's layout. A client stencil layout of bytes stands
// for the stencil bytes of a depth-stencil texel. The conversion runs in
// the calling thread's current context, whose chain and scratch it uses.
#pragma once

#include "core/pixel/PixelConvImage.h"

#include <cstdint>

namespace qa {

using pixel::PixelConvImage;

/// Whether convertImageByPixels can convert \p source pixels into
/// \p destination pixels: every stage the pair needs exists.
bool canConvertFormats(FormatId source, FormatId destination);

/// Converts the source's width × height pixels into the destination's
/// first width × height. \p clampColour clamps floating-point channels to
/// [0, 1] where the kernels honour the flag. False, nothing written, for a
/// pair canConvertFormats refuses, without a current context, or when the
/// chain's scratch cannot be made (GL_OUT_OF_MEMORY recorded).
bool convertImageByPixels(const PixelConvImage& source, const PixelConvImage& destination, bool clampColour);

} // namespace qa
