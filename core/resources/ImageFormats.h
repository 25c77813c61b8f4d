// The image-format table of image units (ImageFormats.def): for each
// image-format code 1-42, the sized internal format, the layout qualifier
// a shader declares it with, its class and the description of one texel.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// One row of the image-format table.
struct ImageFormatInfo {
  uint32_t code;
  GLenum internalFormat;
  const char* layoutName;
  /// 1 float, 2 unsigned normalised, 3 signed normalised, 4 signed
  /// integer, 5 unsigned integer.
  uint32_t formatClass;
  GLenum imageClass;
  uint32_t components;
  uint32_t bytesPerTexel;
  GLenum format;
  GLenum type;
  /// Only the driver's own passes bind the format.
  uint8_t internalOnly;
};

constexpr uint32_t kImageFormatCodeCount = 42;

/// The row of image-format code 1-42; null for any other code.
const ImageFormatInfo* imageFormatInfo(uint32_t code);

} // namespace qa
