// Mipmap generation behind glGenerateMipmap and automatic generation
// (generateMipmaps, declared with the format helpers its callers use), and
// the definition of one mip level from a template image.
#pragma once

#include "core/resources/FormatUtilities.h"

#include <cstdint>

namespace qa {

struct TextureImage;

/// Makes \p image a mip level shaped like \p templateImage: the given
/// sizes, their floor(log2), the template's formats, internal format, ES
/// type, border and sample fields, and \p chainLength levels from here.
void defineMipLevel(TextureImage& image, const TextureImage& templateImage, int32_t height, int32_t width,
                    int32_t depth, int32_t heightBlocks, int32_t widthBlocks, int32_t chainLength);

} // namespace qa
