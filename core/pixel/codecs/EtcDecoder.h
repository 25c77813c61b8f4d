// Decoding of the ETC1, ETC2 and EAC block formats into ordinary texels.
//
// These formats are never stored on the GPU: an upload decodes the whole
// image on the CPU and stores the texels under an uncompressed (or S3TC)
// format. Blocks are 4 x 4 texels in row-major block order with no padding
// between block rows; 8 bytes per block, 16 for the two-channel EAC formats
// and for the RGBA8 ETC2 EAC formats (the EAC block first).
//
// Decoded texel layouts:
//   ETC1, RGB8 and sRGB8 ETC2              3 bytes: R, G, B
//   R11 EAC                                2 bytes: R as uint16
//   signed R11 EAC                         6 bytes: R as int16, two int16 zeros
//   RG11 EAC                               4 bytes: R, G as uint16
//   signed RG11 EAC                        6 bytes: R, G as int16, an int16 zero
//   punch-through and RGBA8 ETC2 (+ sRGB)  4 bytes: R, G, B, A
// The sRGB forms decode exactly as their linear forms do; 16-bit values are
// stored in host byte order.
#pragma once

#include <cstdint>

namespace qa::pixel {

/// GL_ETC1_RGB8_OES, which the core-profile header does not define.
constexpr uint32_t kGlEtc1Rgb8Oes = 0x8D64;

/// Decodes a width x height image of one of the eleven ETC1, ETC2 and EAC
/// internal formats. Reads exactly ceil(width / 4) x ceil(height / 4)
/// blocks from data. Returns a zero-filled, newly allocated buffer (free it
/// with std::free) of *paddedWidth x *paddedHeight texels, the width and
/// height rounded up to multiples of 4, rows top to bottom without padding,
/// and its size in *totalBytes. Returns null, with the outputs untouched,
/// for any other format, when the size does not fit or the allocation
/// fails. An empty image gives a one-byte buffer and a total of 0.
uint8_t* decodeEtcImage(uint32_t width, uint32_t height, const uint8_t* data, uint32_t internalFormat,
                        uint64_t* totalBytes, uint32_t* paddedWidth, uint32_t* paddedHeight);

// The block decoders. Each decodes the 4 x 4 texels of one block into
// image, a buffer of rowTexels texels per row and bytesPerTexel bytes per
// texel, with the block's top-left texel at (x, y).

/// The RGB part of every ETC1 and ETC2 format except the punch-through
/// ones: individual, differential, T, H and planar modes. Writes bytes 0-2
/// of each texel.
void decodeEtc2RgbBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x, uint32_t y,
                        uint32_t bytesPerTexel);

/// A block of the punch-through alpha formats, whose differential bit is the
/// opaque bit. Writes bytes 0-3 of each texel.
void decodeEtc2PunchthroughBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x,
                                 uint32_t y, uint32_t bytesPerTexel);

/// An 11-bit EAC block, written as a 16-bit value (unsigned, or signed when
/// isSigned) at byte channelOffset of each texel.
void decodeEacBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x, uint32_t y,
                    uint32_t bytesPerTexel, uint32_t channelOffset, bool isSigned);

/// An 8-bit EAC alpha block, written to byte 3 of each texel.
void decodeEacAlphaBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x, uint32_t y,
                         uint32_t bytesPerTexel);

}  // namespace qa::pixel
