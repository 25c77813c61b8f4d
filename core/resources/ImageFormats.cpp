// The image-format table, expanded from ImageFormats.def.
#include "core/resources/ImageFormats.h"

namespace qa {
namespace {

// Rows must stand in ascending code order from 1: the lookup goes by position and never compares a
// row's own code.
constexpr ImageFormatInfo kImageFormats[] = {
#define IMAGE_FORMAT(Code, InternalFormat, LayoutName, Class, ImageClass, Components, BytesPerTexel, Format, Type, \
                     InternalOnly)                                                                                  \
  {Code, InternalFormat, LayoutName, Class, ImageClass, Components, BytesPerTexel, Format, Type, InternalOnly},
#include "core/resources/ImageFormats.def"
};
// Keeps the highest accepted code inside the array.
static_assert(sizeof kImageFormats / sizeof kImageFormats[0] == kImageFormatCodeCount, "one row per code");

} // namespace

const ImageFormatInfo* imageFormatInfo(uint32_t code) {
  // Code 1 reads index 0 and code 42 index 41; 0 is refused before the unsigned subtraction could
  // wrap.
  return code >= 1 && code <= kImageFormatCodeCount ? &kImageFormats[code - 1] : nullptr;
}

} // namespace qa
