// The depth steps: client component types to and from the 16-bit depth
// layout and the float depth layout, filling those slots of the depth
// tables (DepthIndexKernels.h).
//
// A step walks each row as units of its destination component (2 bytes
// into 16-bit depth and half floats, 4 into float depth and 32-bit types,
// 1 into bytes): k = destination pixelStride / unit size units per texel,
// k × width units a row, the source advancing pixelStride / k bytes and
// the destination pixelStride / k bytes a unit. An 8-byte float-depth
// texel is therefore two units, each converted. Every scale, bound and
// rounding is the step's own; a NaN fails every comparison and takes the
// upper bound. The descriptor and the clamp flag are not read.
#pragma once

#include "core/pixel/PixelConvImage.h"

namespace qa::pixel {

#define DEPTH_STEP(Name)                                                                                          \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);
#include "core/pixel/DepthSteps.def"
#undef DEPTH_STEP

/// Single precision to half by truncation: bits below the half's
/// precision are dropped; a finite magnitude of 65536 or more, and an
/// infinity, give the half infinity of the sign; a NaN 0x7C01 with its
/// sign; below the half denormals a zero of the sign.
uint16_t narrowFloatToHalfTruncating(float value);

} // namespace qa::pixel
