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
  /// IEEE binary16 components.
  Half,
  /// The GL_RGB9_E5 word (mantissas under one exponent) and the
  /// GL_R11F_G11F_B10F word of unsigned small floats.
  SharedExponent,
  PackedFloat,
};
constexpr uint32_t kEncodingCount = 14;

enum class Variant : uint8_t { Plain, LuminanceCopy, LuminanceSum };
constexpr uint32_t kVariantCount = 3;

/// Int twins serve the layouts of the integer classes.
enum class Twin : uint8_t { Plain, Int };

#define CONVERSION_KERNEL(Name, Source, Destination, Variant, Twin)                                             \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL

/// One-component half floats into half floats: the texel bytes copied
/// row by row when nothing could change them (no clamp, a linear
/// destination, one component to the same channel, both images two
/// bytes per texel and equal row strides), otherwise convertHalfToHalf.
void convertHalfToHalfByCopy(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                             const void* descriptor, uint8_t clamp);

/// How the luminance expansion kernels store a texel.
enum class LuminanceWriter : uint8_t { Packed16x3, Packed16x4, Packed32x4, Float };
constexpr uint32_t kLuminanceWriterCount = 4;

/// The luminance expansion kernels: luminance (and alpha) components read
/// as unit values (signed types bounded below at -1), luminance copied into
/// green and blue, clamped to [0, 1] for the signed and float types (into
/// packed words always, into floats when the clamp flag is 1: a negative
/// luminance clears red, green and blue, a NaN fills them), sRGB-encoded
/// into an sRGB destination, and stored as rounded fields of the
/// descriptor's masks or as floats.
#define LUMINANCE_KERNEL(Name, Component, Writer)                                                                 \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);
#include "core/pixel/LuminanceKernels.def"
#undef LUMINANCE_KERNEL

/// How the packed-field kernels store a texel: the luminance writers, the
/// byte of three fields, and floats with red replaced by the luminance
/// sum.
enum class PackedFieldWriter : uint8_t { LuminanceFloat, Packed8x3, Packed16x3, Packed16x4, Packed32x4, Float };
constexpr uint32_t kPackedFieldWriterCount = 6;

/// The packed-field kernels: one packed word per texel split from its
/// least significant field up through the descriptor's source masks (the
/// top field of a four-field word only for a source count above 3), each
/// field divided by its mask in single precision, sRGB-encoded into an sRGB
/// destination and stored through the writer. Only LuminanceFloat reads
/// the clamp flag: red, green and blue summed into red, then, with the
/// flag 1, every channel clamped to [0, 1].
#define PACKED_FIELD_KERNEL(Name, Reader, Writer)                                                                 \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);
#include "core/pixel/PackedFieldKernels.def"
#undef PACKED_FIELD_KERNEL

/// RGB bytes into the padded RGBX 8_8_8_8_REV word (red in the low byte),
/// by one of three paths chosen once per call: into an sRGB destination,
/// the bytes as unit values encoded and rounded into the fields of the
/// descriptor (the padding takes red); otherwise, for the descriptor of
/// its own cell (source channels 0, 1, 2, destination channels 0, 2, 1,
/// 0), the bytes in place under a padding byte of 255; for any other
/// descriptor, a byte shuffle of the (0, 0, 0, 255) quad through the
/// channels, field 0 the most significant byte.
void convertRgbUnsignedByteToPacked32x4(GlContext* context, const PixelConvImage& source,
                                        PixelConvImage& destination, const void* descriptor, uint8_t clamp);

} // namespace qa::pixel
