// The format converter's image record and kernel call. A kernel converts
// source.height rows of source.width texels from the source image into the
// destination image, each image advancing by its own pixel stride within a
// row and its own row stride between rows; kernels keep no state, never
// allocate and never fail.
#pragma once

#include "core/resources/FormatInfo.h"

#include <cstdint>

namespace qa {
struct GlContext;
} // namespace qa

namespace qa::pixel {

struct PixelConvImage {
  /// FormatId of the data.
  int16_t format;
  int32_t width;
  int32_t height;
  /// Bytes from one row to the next; may be negative. For a block-compressed
  /// image, one row of blocks.
  int32_t rowStride;
  /// Bytes from one texel to the next; for a block-compressed image, one
  /// block.
  int32_t pixelStride;
  /// 1: a kernel writing this image encodes R, G and B with the sRGB
  /// transfer function; 0: linear.
  uint8_t colourSpace;
  void* data;
};

/// kernel(context, source, destination, descriptor, clamp). descriptor is
/// the static record the kernel's table cell gives it (its type is the
/// kernel's to know) or null; clamp 1 asks floating-point channels to be
/// clamped to [0, 1] where the kernel's family honours it.
using PixelConvKernel = void (*)(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                                 const void* descriptor, uint8_t clamp);

} // namespace qa::pixel
