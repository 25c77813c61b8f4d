//===- core/glsl_fe/types/ImageFormats.cpp - The image format table -------===//

#include "core/glsl_fe/types/ImageFormats.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa {

namespace {

constexpr ImageFormat kImageFormats[] = {
#define IMAGE_FORMAT(code, name, formatClass, glClass, bytes, components, format, type)                     \
  {name, ImageFormatClass(formatClass), glClass, (bytes << 8) | components, format, type, 0},
#include "core/glsl_fe/types/ImageFormats.def"
#undef IMAGE_FORMAT
};
static_assert(sizeof kImageFormats / sizeof kImageFormats[0] == kImageFormatCount, "image format count");

} // namespace

const ImageFormat &getImageFormat(uint32_t code) { return kImageFormats[code < kImageFormatCount ? code : 0]; }

/// The layout word of a code: the table's name, except that the word of the
/// 16-bit unsigned normalised RGBA format is "rgba16" while its name in
/// messages keeps the table's spelling.
static const char *getLayoutWord(uint32_t code) {
  static constexpr uint32_t kRgba16 = 8;
  return code == kRgba16 ? "rgba16" : kImageFormats[code].name;
}

uint32_t findImageFormatCode(const char *name) {
  static const char *const kSizeClassWords[kImageSizeClassCount] = {"size1x8", "size1x16", "size1x32", "size2x32",
                                                                   "size4x32"};
  for (uint32_t code = 1; code < kImageFormatCount; ++code)
    if (std::strcmp(getLayoutWord(code), name) == 0)
      return code;
  for (uint32_t i = 0; i < kImageSizeClassCount; ++i)
    if (std::strcmp(kSizeClassWords[i], name) == 0)
      return kFirstImageSizeClassCode + i;
  return 0;
}

} // namespace qa
