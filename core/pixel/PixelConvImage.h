// The format converter's contract: the image record every kernel reads and
// writes, the kernel call, the per-cell descriptor of the generic kernels
// and one cell of a route table.
//
// A kernel converts source.height rows of source.width texels from the
// source image into the destination image, each image advancing by its
// own pixel stride within a row and its own row stride between rows (a
// negative row stride walks upwards). Kernels of the route tables never
// read the destination's width and height, keep no state, never allocate
// and never fail; a pair that cannot be converted runs
// unsupportedConversionKernel, which leaves its destination untouched.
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
  /// block; 1 for a bitmap layout.
  int32_t pixelStride;
  /// 1: a kernel writing this image encodes R, G and B with the sRGB
  /// transfer function; any other value: linear.
  uint8_t colourSpace;
  void* data;
};

/// What the generic kernels read per cell: the source components and the
/// channels (0 R, 1 G, 2 B, 3 A) they go to, the destination components
/// and the channels they come from, and for packed words the all-ones
/// value of each field, field 0 the most significant.
struct PixelConvDescriptor {
  uint16_t srcCount;
  uint16_t dstCount;
  uint16_t srcChannel[4];
  uint16_t srcMask[4];
  uint16_t dstChannel[4];
  uint16_t dstMask[4];
};

static_assert(sizeof(PixelConvDescriptor) == 36, "a descriptor is 18 16-bit fields");

/// kernel(context, source, destination, descriptor, clamp). descriptor is
/// the record the kernel's cell or stage gives it (a PixelConvDescriptor
/// for the generic kernels) or null; clamp exactly 1 asks floating-point
/// channels to be clamped to [0, 1] where the kernel's family honours it.
using PixelConvKernel = void (*)(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                                 const void* descriptor, uint8_t clamp);

/// One cell of a route table: the kernel, its descriptor and the layout it
/// produces when that is not the column's format (kNoFormatId otherwise),
/// where the route continues.
struct PixelRouteEntry {
  int32_t next;
  PixelConvKernel kernel;
  const PixelConvDescriptor* descriptor;
};

/// Does nothing: the kernel of every pair without a conversion.
void unsupportedConversionKernel(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                                 const void* descriptor, uint8_t clamp);

/// Copies source.height rows of the source's row bytes ((width + 7) / 8
/// for a bitmap layout, width × bytes per texel otherwise); only the
/// source's format and size are read. The identity of byte-identical
/// layouts.
void copyPixelRows(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                   const void* descriptor, uint8_t clamp);

/// The address \p bytes past \p data.
inline void* advanceBytes(void* data, int64_t bytes) { return static_cast<uint8_t*>(data) + bytes; }
inline const void* advanceBytes(const void* data, int64_t bytes) {
  return static_cast<const uint8_t*>(data) + bytes;
}

} // namespace qa::pixel
