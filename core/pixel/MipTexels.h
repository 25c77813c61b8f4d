// The texel functions of the CPU mipmap generator: per surface format a
// fetch that turns one stored texel into four doubles, a store that writes
// four doubles back in the format (clamping and rounding as the format
// needs), and the filter that combines the 2, 4 or 8 fetched texels of one
// destination texel. The per-format table covers FormatIds 306 to 399.
#pragma once

#include "core/resources/HalfFloat.h"
#include "core/resources/PackedFloatCodec.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// One texel as R, G, B, A in double precision. A fetch writes all four:
/// components the format lacks are 0, alpha 1.
struct TexelQuad {
  double r, g, b, a;
};
using MipColour = TexelQuad;

/// The shape of the level loop: 1D, 2D (or one cube face), 3D, 1D array,
/// 2D or cube-map array.
using MipLevelKind = uint32_t;
constexpr MipLevelKind kMipKind1D = 0;
constexpr MipLevelKind kMipKind2D = 1;
constexpr MipLevelKind kMipKind3D = 2;
constexpr MipLevelKind kMipKind1DArray = 3;
constexpr MipLevelKind kMipKind2DArray = 4;

/// Source texels per destination texel of \p kind (2, 4, 8, 2, 4).
constexpr uint32_t mipSampleCount(MipLevelKind kind) {
  return kind == kMipKind3D ? 8 : (kind == kMipKind2D || kind == kMipKind2DArray) ? 4 : 2;
}

using TexelFetchFn = void (*)(GlContext* ctx, const void* texel, TexelQuad* out);
using TexelStoreFn = void (*)(GlContext* ctx, const TexelQuad* in, void* texel);
/// \p samples holds mipSampleCount(kind) quads in fetch order.
using TexelFilterFn = void (*)(TexelQuad* out, const TexelQuad* samples, MipLevelKind kind);

/// A whole destination row of \p width texels at once, for the formats
/// whose filter is the per-component mean: \p rows holds \p rowCount (1,
/// 2 or 4) source rows in fetch order (the row, the one below, then the
/// same two of the far slice), each at least 2 * width texels wide. The
/// result is bit for bit what fetch, filter and store give texel by texel.
using MipRowFilterFn = void (*)(const uint8_t* const* rows, uint32_t rowCount, int32_t width, uint8_t* out);

/// The three callbacks of one format, and the row filter of the formats
/// that have one: it applies to texels of rowTexelBytes bytes only.
struct MipTexelFunctions {
  TexelFetchFn fetch;
  TexelStoreFn store;
  TexelFilterFn filter;
  MipRowFilterFn filterRow = nullptr;
  uint32_t rowTexelBytes = 0;
};

/// The per-component mean, in double precision, unclamped and unrounded.
void averageTexelQuads(TexelQuad* out, const TexelQuad* samples, MipLevelKind kind);
/// The mean of R, G and B taken in linear light (alpha as it is), the
/// result encoded back to sRGB, unrounded.
void averageTexelsSrgb(TexelQuad* out, const TexelQuad* samples, MipLevelKind kind);

/// The R11G11B10F texel word (R bits 0-10, G 11-21, B 22-31).
void fetchR11G11B10FTexel(GlContext* ctx, const void* texel, TexelQuad* out);
void storeR11G11B10FTexel(GlContext* ctx, const TexelQuad* in, void* texel);

/// The shared-exponent word of R, G, B, red in bits 0-8.
void storeRgb9e5Texel(GlContext* ctx, const TexelQuad* in, void* texel);

/// The byte path of the decoded S3TC and FXT1 chains (four bytes a
/// texel): each byte the mean of the source bytes rounded half up, which
/// is (sum + n / 2) / n in integers for the kind's n texels.
const MipTexelFunctions& byteMeanTexelFunctions();

/// FormatIds the table covers.
constexpr uint32_t kFirstCpuMipFormat = 306;
constexpr uint32_t kLastCpuMipFormat = 399;

/// The callbacks of surface format \p formatId; null outside 306 to 399.
const MipTexelFunctions* cpuMipTexelFunctions(uint32_t formatId);

} // namespace qa
