// The texel store helpers of the CPU conversion path: one destination
// texel from an RGBA quad, by destination FormatId. Each helper only reads
// the quad and writes the components the destination layout has; a
// FormatId it does not encode (a stencil or compressed layout, 0xFFF, any
// id outside the 68 layouts below) is left unwritten.
//
// There are two sets of four, identical in behaviour: the loops that write
// into system memory call the first set, those that write into a mapped
// GPU surface the second (the names ending in 2), so that each residency
// keeps its own copies in the instruction stream.
//
// The layouts: unsigned-normalised 8- and 16-bit red, red-green and RGBA;
// half and float red, red-green, (float) RGB and RGBA; the signed and
// unsigned integer layouts of 8, 16 and 32 bits; the depth-stencil words
// 304 (GL_UNSIGNED_INT_24_8) and 305 (GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
// the colour-index byte 1.
#pragma once

#include <cstdint>

namespace qa::pixel {

/// A float quad. Normalised destinations take trunc(clamp(c, 0, 1) ×
/// (2^n − 1)), NaN 0; half destinations encodeHalfTruncated; float
/// destinations the floats; the signed and unsigned 8- and 16-bit and the
/// signed 32-bit integer destinations truncateToSigned32's low bits; the
/// unsigned 32-bit, depth-stencil and colour-index destinations
/// truncateToLow32's low bits.
void storeTexelFromFloat(int32_t format, void* texel, const float* quad);

/// An integer quad: the low bits of each component into integer,
/// normalised, depth-stencil and index destinations; float destinations
/// each component read as an unsigned 32-bit value; half destinations
/// encodeHalfTruncated of each component's bits read as a float.
void storeTexelFromInteger(int32_t format, void* texel, const int32_t* quad);

/// A quad of stencil indices: as storeTexelFromInteger, except that the
/// colour-index byte keeps only the low 7 bits of red.
void storeTexelFromIndex(int32_t format, void* texel, const int32_t* quad);

/// A depth-stencil quad (depth, stencil, 0, 1) of whole numbers: as
/// storeTexelFromInteger, except that normalised destinations store 0 for
/// 0 and all ones for any other value, and FormatId 304 takes the two
/// folded into its 24/8 word, (depth << 8) | stencil byte.
void storeTexelFromUnitInteger(int32_t format, void* texel, const int32_t* quad);

void storeTexelFromFloat2(int32_t format, void* texel, const float* quad);
void storeTexelFromInteger2(int32_t format, void* texel, const int32_t* quad);
void storeTexelFromIndex2(int32_t format, void* texel, const int32_t* quad);
void storeTexelFromUnitInteger2(int32_t format, void* texel, const int32_t* quad);

/// The destination layouts the loops convert into without a store helper
/// per texel: any other layout, or one of a FormatId the helpers do not
/// encode, is Other.
enum class DirectLayout : uint8_t { Other, RedHalf, RgbaHalf, RgbaUnorm8 };

/// Which direct layout \p format is.
DirectLayout directLayoutOf(int32_t format);

/// \p v truncated toward zero to 64 bits, its low 32 bits; NaN and
/// magnitudes of 2^63 or more give the 64-bit minimum, whose low bits are 0.
uint32_t truncateToLow32(float v);

/// \p v truncated toward zero to a signed 32-bit value; NaN and values
/// outside the 32-bit range give −2^31.
int32_t truncateToSigned32(float v);

/// \p v as a half with its mantissa truncated: below the half denormal
/// range a zero of the sign, denormals below 2^−14, a finite magnitude of
/// 2^16 or more and an infinity the infinity of the sign, a NaN a NaN.
uint16_t encodeHalfTruncated(float v);

} // namespace qa::pixel
