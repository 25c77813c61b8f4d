//===- core/glsl_fe/types/ImageFormats.h - The image format table ---------===//
//
// The driver's image formats, indexed by the image format code that a GLSL
// "layout(format)" qualifier stores in a type's imageFormat byte (0 = none).
// The qualifier checks read the names for their messages and the classes to
// match a format with an image type; the GL image-unit code and the
// internal-format query read the GL columns.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_GLSL_FE_TYPES_IMAGEFORMATS_H
#define QA_CORE_GLSL_FE_TYPES_IMAGEFORMATS_H

#include <cstdint>

namespace qa {

/// Image format classes.
enum class ImageFormatClass : uint8_t {
  None = 0,
  Float = 1,
  UnsignedNormalized = 2,
  SignedNormalized = 3,
  SignedInteger = 4,
  UnsignedInteger = 5,
};

/// One row of the image format table.
struct ImageFormat {
  const char *name;
  ImageFormatClass formatClass;
  uint32_t glImageClass;
  /// (bytes per texel << 8) | component count.
  uint32_t sizeCode;
  uint32_t glFormat;
  uint32_t glType;
  uint32_t reserved;
};

/// Number of image format codes (0..42).
constexpr uint32_t kImageFormatCount = 43;

/// Codes of the five size classes of the image load/store extension
/// (size1x8, size1x16, size1x32, size2x32, size4x32), which name no row:
/// the image declaration check maps them to a format by the image's class.
constexpr uint32_t kFirstImageSizeClassCode = kImageFormatCount;
constexpr uint32_t kImageSizeClassCount = 5;

/// The row of \p code; row 0 (no format) for a code out of range.
const ImageFormat &getImageFormat(uint32_t code);

/// The code of the layout word \p name ("rgba32f", ..., "size4x32"), or 0
/// when it names no format.
uint32_t findImageFormatCode(const char *name);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_IMAGEFORMATS_H
