// The texel writers of the CPU conversion path: one destination texel from
// an RGBA quad, by destination FormatId. The float writer takes a quad of
// floats, the integer writer one of 32-bit integers; both only read it.
// A FormatId the writers do not encode is left unwritten.
#pragma once

#include <cstdint>

namespace qa::pixel {

/// Normalised destinations take trunc(clamp(c, 0, 1) × (2^n − 1)), NaN 0;
/// half destinations the half with the float's mantissa truncated
/// (infinity past the half range, NaN kept); float destinations the
/// floats; integer destinations each component truncated toward zero,
/// its low bits stored (NaN and magnitudes of 2^63 or more give 0).
void storeTexelFromFloat(int32_t format, void* texel, const float* quad);

/// Integer and normalised destinations store each component's low bits,
/// float destinations each component as an unsigned 32-bit value, half
/// destinations the half of each component's bits read as a float.
void storeTexelFromInteger(int32_t format, void* texel, const int32_t* quad);

/// A depth-stencil quad (depth, stencil, 0, 1) into \p format: as
/// storeTexelFromInteger, but normalised destinations store all ones for a
/// non-zero element and 0 for zero; FormatId 1 takes the depth word,
/// FormatId 305 the depth word and the stencil word, and FormatId 304 the
/// 24/8 word (depth << 8) | stencil byte.
void storeTexelFromDepthStencil(int32_t format, void* texel, const int32_t* quad);

/// The low 32 bits of \p v truncated toward zero to 64 bits; 0 for NaN and
/// magnitudes of 2^63 or more.
uint32_t truncateToLow32(float v);

} // namespace qa::pixel
