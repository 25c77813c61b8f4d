// Expansion of the paletted formats (GL_PALETTE4_RGB8_OES ...
// GL_PALETTE8_RGB5_A1_OES) into ordinary texels, one mip level at a time.
//
// The data is the palette (16 entries for 4-bit indices, 256 for 8-bit)
// followed by the indices of level 0, level 1 and so on, each level row by
// row without padding. Two 4-bit indices share a byte, the even texel in
// the high nibble. Decoded texels are the palette entries copied byte for
// byte: 3 bytes for RGB8, 4 for RGBA8, 2 for the 16-bit entries (which keep
// their stored byte order).
#pragma once

#include <cstdint>

namespace qa::pixel {

/// The GL enums of the ten paletted formats.
constexpr uint32_t kGlPalette4Rgb8Oes = 0x8B90;
constexpr uint32_t kGlPalette4Rgba8Oes = 0x8B91;
constexpr uint32_t kGlPalette4R5G6B5Oes = 0x8B92;
constexpr uint32_t kGlPalette4Rgba4Oes = 0x8B93;
constexpr uint32_t kGlPalette4Rgb5A1Oes = 0x8B94;
constexpr uint32_t kGlPalette8Rgb8Oes = 0x8B95;
constexpr uint32_t kGlPalette8Rgba8Oes = 0x8B96;
constexpr uint32_t kGlPalette8R5G6B5Oes = 0x8B97;
constexpr uint32_t kGlPalette8Rgba4Oes = 0x8B98;
constexpr uint32_t kGlPalette8Rgb5A1Oes = 0x8B99;

/// The palette's size in bytes (entries x entry bytes); 0 for a format
/// that is not paletted.
uint32_t getPaletteSize(uint32_t format);

/// The index bytes of one width x height level: (width x height + 1) / 2
/// for 4-bit indices, width x height for 8-bit, 0 for a format that is not
/// paletted.
uint64_t getPalettedLevelSize(uint32_t format, uint32_t width, uint32_t height);

/// Decodes mip level `level` of an image whose level 0 is width x height;
/// each later level halves the size (never below 1). Returns a newly
/// allocated, zero-filled buffer (free it with std::free) of the level's
/// texels, entry bytes apart, with room for 3 bytes per texel for the RGB8
/// and R5_G6_B5 palettes and 4 for the others. Texels whose indices lie
/// past data + imageSize are not written. Null for a format that is not
/// paletted, a size that does not fit or a failed allocation.
uint8_t* decodePalettedLevel(uint32_t level, uint32_t format, uint32_t width, uint32_t height, uint64_t imageSize,
                             const uint8_t* data);

}  // namespace qa::pixel
