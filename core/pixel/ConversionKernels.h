// The generated conversion kernels: one per-texel scheme instantiated per
// source encoding, destination encoding and luminance variant.
//
// Per texel the working texel (R, G, B, A) = (0, 0, 0, 1) in double
// precision receives the source components through the descriptor's
// source channels (component 0 last, so it wins a shared channel), the
// variant (LuminanceCopy spreads R over G and B, LuminanceSum puts
// R + G + B into R), the clamp to [0, 1] where the kernel has one, the
// sRGB encoding of R, G and B into a destination whose colourSpace is 1,
// and the stores, which bound each value before scaling it and round to
// nearest, ties to even, by adding 1.5 × 2^23 in single precision (8- and
// 16-bit components) or 1.5 × 2^52 in double (32-bit components and
// packed words). Results are specified to the bit: the kernels build
// without value-changing float optimisations.
#pragma once

#include "core/pixel/PixelConvImage.h"

namespace qa::pixel {

/// How a component or a packed word is stored.
enum class Encoding : uint8_t {
  Snorm8,
  Unorm8,
  Snorm16,
  Unorm16,
  Snorm32,
  Unorm32,
  Float32,
  Packed8x3,
  Packed16x3,
  Packed16x4,
  Packed32x4,
};
constexpr uint32_t kEncodingCount = 11;

enum class Variant : uint8_t { Plain, LuminanceCopy, LuminanceSum };
constexpr uint32_t kVariantCount = 3;

/// Int twins serve the layouts of the integer classes.
enum class Twin : uint8_t { Plain, Int };

#define CONVERSION_KERNEL(Name, Source, Destination, Variant, Twin)                                             \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL

} // namespace qa::pixel
