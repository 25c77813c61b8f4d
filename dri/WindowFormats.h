// The pixel-format descriptors the DRI layer names by FormatId: the window
// colour formats, the float colour formats, the depth and stencil formats
// of framebuffer configurations, the formats of DRI2 buffers and those of
// DRI images.
//
// Until the texture layer's full descriptor table exists, these records
// carry the fields the DRI layer reads and are found by FormatId only.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// The kind of a descriptor's components.
enum class ComponentKind : uint8_t { UnsignedNormalized, Float, Depth, Stencil, Luminance };

/// One internal-format record, as far as the DRI layer reads it.
struct PixelFormatDescriptor {
  uint32_t formatId;
  GLenum baseFormat;
  ComponentKind componentKind;
  /// Bits per pixel of the stored format.
  uint8_t bitCount;
  uint8_t redBits, greenBits, blueBits, alphaBits;
};

/// FormatIds of the descriptors above.
enum : uint32_t {
  FormatL8 = 307,
  FormatR5G6B5 = 314,
  FormatRGBA4444 = 315,
  FormatXBGR8888 = 319,
  FormatXRGB8888 = 320,
  FormatABGR8888 = 322,
  FormatARGB8888 = 323,
  FormatRGBA32F = 343,
  FormatRGBA16F = 349,
  FormatR11G11B10F = 350,
  FormatR8 = 352,
  FormatRG88 = 353,
  FormatDepth24 = 432,
  FormatDepth32F = 434,
  FormatStencil8 = 436,
};

/// The descriptor with this FormatId, or null when the DRI layer has none.
const PixelFormatDescriptor* findPixelFormat(uint32_t formatId);

}  // namespace qa
