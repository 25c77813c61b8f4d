// Whole images to and from the block-compressed formats (FormatIds
// 400-418): four kernels cut an uncompressed source into the destination's
// blocks, gather each block's texels in its slot order and call the
// format's encoder; one calls the format's decoder per block and writes
// float RGBA texels. All five are converter kernels, so a conversion chain
// can end in a compressed format or start from one.
//
// Slots of a partial block outside the image hold slot 0's texel and
// alpha, so an encoder never meets an undefined value and a block depends
// only on the texels of the image.
#pragma once

#include "core/pixel/PixelConvImage.h"

#include <cstdint>

namespace qa::pixel {

/// Where one 32-bit little-endian texel of four 8-bit channels keeps R, G
/// and B ((texel & mask) x scale is the value in [0, 1]) and alpha
/// ((texel & alphaMask) >> alphaShift is the byte).
struct ChannelExtractLayout {
  uint32_t mask[3];
  float scale[3];
  uint32_t alphaMask;
  uint32_t alphaShift;
};

/// The four byte orders, named by their order in memory.
extern const ChannelExtractLayout kExtractBgra;
extern const ChannelExtractLayout kExtractRgba;
extern const ChannelExtractLayout kExtractAbgr;
extern const ChannelExtractLayout kExtractArgb;

/// Four 32-bit floats per source texel (R, G, B, A); a linear source into
/// an sRGB destination has R, G and B encoded first. descriptor unused.
void compressImageToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                           const void* descriptor, uint8_t clamp);

/// Three 32-bit floats per source texel; the encoder gets no alpha.
void compressRgbFloatToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                              const void* descriptor, uint8_t clamp);

/// Four-byte texels; descriptor is a ChannelExtractLayout. Never sRGB
/// encoded.
void compressPacked32ToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                              const void* descriptor, uint8_t clamp);

/// Three-byte texels read as the low 24 bits of a little-endian word;
/// descriptor is a ChannelExtractLayout whose alpha fields are not read.
void compressPacked24ToBlocks(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                              const void* descriptor, uint8_t clamp);

/// The compressed source decoded into four 32-bit floats per destination
/// texel. descriptor unused.
void decompressBlocksToFloat(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                             const void* descriptor, uint8_t clamp);

} // namespace qa::pixel
