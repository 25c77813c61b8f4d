// The packed pixel layouts of the span colour families, shared by the
// colour stages and the accumulation operations, and the float layouts
// the float family writes.
#pragma once

#include "core/context/SpanState.h"
#include "core/resources/PixelFormatTable.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// The field layout of one packed family; width 0 marks a channel it does
/// not store.
struct PackedLayout {
  uint32_t shift[4];
  uint32_t width[4];
  uint32_t pixelBytes;

  constexpr uint32_t fieldMask(uint32_t c) const { return width[c] ? ((1u << width[c]) - 1) << shift[c] : 0; }
  constexpr uint32_t maximum(uint32_t c) const { return width[c] ? (1u << width[c]) - 1 : 0; }
};

// Inline, so that every translation unit sees one object: layouts are
// told apart by address (packedPixelLayoutOf).
inline constexpr PackedLayout kRgb10A2Layout = {{20, 10, 0, 30}, {10, 10, 10, 2}, 4};
inline constexpr PackedLayout kRgb565Layout = {{11, 5, 0, 0}, {5, 6, 5, 0}, 2};
inline constexpr PackedLayout kRgba8Layout = {{0, 8, 16, 24}, {8, 8, 8, 8}, 4};
inline constexpr PackedLayout kBgra8Layout = {{16, 8, 0, 24}, {8, 8, 8, 8}, 4};

/// The pixel bits of the channels a colour mask (red, green, blue, alpha
/// flags) lets through, in \p layout.
constexpr uint32_t packedWriteBits(const PackedLayout& layout, const uint8_t mask[4]) {
  uint32_t bits = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (mask[c])
      bits |= layout.fieldMask(c);
  return bits;
}

constexpr const PackedLayout& layoutOf(SpanColourFamily family) {
  return family == SpanColourFamily::Rgb10A2 ? kRgb10A2Layout
         : family == SpanColourFamily::Rgb565 ? kRgb565Layout
         : family == SpanColourFamily::Rgba8  ? kRgba8Layout
                                              : kBgra8Layout;
}

/// The 10-10-10-2 layout with red in the low bits.
inline constexpr PackedLayout kRgb10A2RedLowLayout = {{0, 10, 20, 30}, {10, 10, 10, 2}, 4};

constexpr bool samePackedLayout(const PackedLayout& a, const PackedLayout& b) {
  for (uint32_t c = 0; c < 4; ++c)
    if (a.width[c] != b.width[c] || (a.width[c] && a.shift[c] != b.shift[c]))
      return false;
  return a.pixelBytes == b.pixelBytes;
}

/// The packed layout of a colour surface's \p format, or nullptr when it
/// is none of the packed families' layouts or the red-low 10-10-10-2 one.
inline const PackedLayout* packedPixelLayoutOf(const PixelFormatDescriptor* format) {
  if (format == pixelFormat(PixelFormatRow::Rgba8))
    return &kRgba8Layout;
  if (format == pixelFormat(PixelFormatRow::Rgba8Bgra))
    return &kBgra8Layout;
  if (format == pixelFormat(PixelFormatRow::Rgb565))
    return &kRgb565Layout;
  if (format == pixelFormat(PixelFormatRow::Rgb10A2))
    return &kRgb10A2RedLowLayout;
  if (format == pixelFormat(PixelFormatRow::Rgb10A2Bgra))
    return &kRgb10A2Layout;
  return nullptr;
}

/// The 8-bit layouts of sRGB-encoded surfaces without alpha: the fourth
/// byte holds no channel.
inline constexpr PackedLayout kRgbx8Layout = {{0, 8, 16, 0}, {8, 8, 8, 0}, 4};
inline constexpr PackedLayout kBgrx8Layout = {{16, 8, 0, 0}, {8, 8, 8, 0}, 4};

/// The packed layout of an sRGB-encoded colour surface's \p format (its
/// bytes, whatever they encode), or nullptr for every other format.
inline const PackedLayout* srgbPixelLayoutOf(const PixelFormatDescriptor* format) {
  if (format == pixelFormat(PixelFormatRow::Srgb8Alpha8))
    return &kRgba8Layout;
  if (format == pixelFormat(PixelFormatRow::Srgb8Alpha8Bgra))
    return &kBgra8Layout;
  if (format == pixelFormat(PixelFormatRow::Srgb8Rgbx))
    return &kRgbx8Layout;
  if (format == pixelFormat(PixelFormatRow::Srgb8Bgrx))
    return &kBgrx8Layout;
  return nullptr;
}

/// How a float colour surface stores a pixel: `slots` components of
/// `componentBytes` bytes (2 for halves, 4 for floats), of which the first
/// `channels` are red, green, blue and alpha in that order; a slot past
/// them (the fourth of an RGBX layout) holds no channel.
struct FloatPixelLayout {
  uint32_t componentBytes;
  uint32_t slots;
  uint32_t channels;
};

/// The float layout of \p format, or false when it is not one component
/// per channel of 16 or 32 float bits from red on (packed, shared-exponent,
/// luminance, intensity, alpha-only, depth and every non-float format).
inline bool floatPixelLayoutOf(const PixelFormatDescriptor& format, FloatPixelLayout& layout) {
  if (format.componentType != GL_FLOAT || format.sharedExponentBits || format.luminanceBits ||
      format.intensityBits || format.depthBits || format.stencilBits)
    return false;
  const uint32_t width = format.redBits;
  if (width != 16 && width != 32)
    return false;
  const uint32_t bits[4] = {format.redBits, format.greenBits, format.blueBits, format.alphaBits};
  uint32_t channels = 0;
  while (channels < 4 && bits[channels] == width)
    ++channels;
  for (uint32_t c = channels; c < 4; ++c)
    if (bits[c])
      return false;
  const uint32_t slots = format.bitsPerPixel / width;
  if (slots * width != format.bitsPerPixel || slots < channels || slots > 4)
    return false;
  layout = FloatPixelLayout{width / 8, slots, channels};
  return true;
}

} // namespace qa
