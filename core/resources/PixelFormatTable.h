// The pixel-format descriptor table: one record per way the driver stores an
// internal format (GL-visible base format, component type, bit counts,
// compression block) together with the surface layout (FormatId) and the
// hardware surface format numbers that surface states carry.
//
// The table is constant data with process-long addresses: texture images,
// renderbuffers, render surfaces and window-system buffers keep pointers to
// its rows, and code that needs a particular format names its row.
#pragma once

#include <cstdint>

namespace qa {

/// baseInternalFormat of the rows that have none: the compressed rows, a
/// few formats that are never colour targets, and the placeholder.
constexpr uint16_t kNoBaseInternalFormat = 28;

/// formatId of the rows that have no surface layout (the stencil planes).
constexpr int16_t kNoPixelFormatId = -1;

struct PixelFormatDescriptor {
  /// What texturing returns (GL_LUMINANCE for depth, GL_RED_INTEGER for
  /// stencil).
  uint16_t baseFormat;
  /// GL_UNSIGNED_NORMALIZED, GL_SIGNED_NORMALIZED, GL_FLOAT, GL_INT,
  /// GL_UNSIGNED_INT, or 0 (most compressed rows).
  uint16_t componentType;
  /// The GL base internal format, or kNoBaseInternalFormat.
  uint16_t baseInternalFormat;
  /// The GL compressed internal format of a compressed row, else 0.
  uint16_t compressedFormat;
  uint8_t redBits;
  uint8_t greenBits;
  uint8_t blueBits;
  uint8_t sharedExponentBits;
  uint8_t alphaBits;
  uint8_t luminanceBits;
  uint8_t intensityBits;
  uint8_t depthBits;
  uint8_t stencilBits;
  /// Bits of one pixel; 0 for compressed rows.
  uint8_t bitsPerPixel;
  /// The compression block; 0 x 0 x 0 for uncompressed rows.
  uint8_t blockWidth;
  uint8_t blockHeight;
  uint8_t blockDepth;
  /// The surface layout (306-436), or kNoPixelFormatId.
  int16_t formatId;
  /// The hardware surface format surface states carry.
  uint16_t surfaceFormat;
  /// The same layout without sRGB encoding; surfaceFormat in other rows.
  uint16_t linearSurfaceFormat;
};

/// The rows by name, in table order.
enum class PixelFormatRow : uint16_t {
#define PIXEL_FORMAT(Row, Name, ...) Name = Row,
#include "core/resources/PixelFormatTable.def"
#undef PIXEL_FORMAT
};

constexpr uint32_t kPixelFormatRowCount = 194;

/// The table; built into the program's constant data.
extern const PixelFormatDescriptor pixelFormatTable[kPixelFormatRowCount];

/// The row a format is stored in when code names it.
constexpr const PixelFormatDescriptor* pixelFormat(PixelFormatRow row) {
  return &pixelFormatTable[static_cast<uint16_t>(row)];
}

/// The descriptor of a surface or attachment that has no format.
inline constexpr const PixelFormatDescriptor* placeholderPixelFormat =
    pixelFormat(PixelFormatRow::Placeholder);

/// The first row stored in surface layout \p formatId; null when no row
/// is.
const PixelFormatDescriptor* pixelFormatOfLayout(int16_t formatId);

/// True for the block-compressed rows.
constexpr bool isCompressedPixelFormat(const PixelFormatDescriptor& d) {
  return d.blockWidth != 0;
}

} // namespace qa
