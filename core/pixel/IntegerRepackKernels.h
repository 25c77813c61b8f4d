// The integer repack kernels: integer client layouts and integer surfaces
// converted as integers, one member per pair of a source and a
// destination encoding.
//
// Per texel the four channels start as (0, 0, 0, 1); the source fills
// them (plain components through the descriptor's source channels,
// component 0 last; a packed word split from its least significant field
// up through the source masks), each channel is saturated into the
// destination's range (a plain destination's component range, a packed
// destination's 0 to each field's mask), comparing in the source's
// signedness, and the destination takes them (plain components at its
// width through the destination channels, a packed word joined field 0
// first, field 0 the most significant). Values are never scaled; the
// context, the clamp flag and the images' format and colour space are not
// read. Destination components beyond the descriptor's count, such as the
// fourth of a padded texel, keep their bytes.
#pragma once

#include "core/pixel/PixelConvImage.h"

namespace qa::pixel {

/// How an integer component or packed integer word is stored.
enum class IntegerEncoding : uint8_t {
  S8,
  U8,
  S16,
  U16,
  S32,
  U32,
  Packed8x3,
  Packed16x3,
  Packed16x4,
  Packed32x4,
};
constexpr uint32_t kIntegerEncodingCount = 10;

#define REPACK_KERNEL(Name, Source, Destination)                                                                  \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);
#include "core/pixel/IntegerRepackKernels.def"
#undef REPACK_KERNEL

} // namespace qa::pixel
