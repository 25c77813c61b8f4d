//===- memory/TextureCalcFamilies.h - Calculator classes and helpers ------===//
//
// Private to the memory library: the five calculator classes (one per group
// of render-core families) and the small arithmetic and lookup helpers that
// every layout step shares. Layout code reads the global context through
// hvqGlobalContext(); it is set before any calculator exists.
//
// Arithmetic conventions: alignUp rounds to any multiple (with a remainder),
// alignPow2 masks (correct for powers of two only, used where the hardware
// rule masks). Mip arithmetic is 32-bit; pitches, sizes and offsets are
// 64-bit, and products that reach a size are checked.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_TEXTURECALCFAMILIES_H
#define QA_MEMORY_TEXTURECALCFAMILIES_H

#include "memory/GlobalContext.h"
#include "memory/MipTail.h"
#include "memory/TextureCalc.h"

#include <cstdint>
#include <initializer_list>

namespace qa {
namespace calc {

inline const HvqGlobalContext &context() { return *hvqGlobalContext(); }
inline int32_t renderFamily() { return int32_t(context().platform.eRenderCoreFamily); }

inline bool has(const HvqTextureInfo &t, HvqFlagBit f) { return t.flags.has(f); }
inline bool tiledResource(const HvqTextureInfo &t) {
  return has(t, HvqFlag::tiled4K) || has(t, HvqFlag::tiled64K);
}
/// Depth and separate-stencil surfaces keep their samples inside each row.
inline bool interleavedSamples(const HvqTextureInfo &t) {
  return has(t, HvqFlag::depthSurface) || has(t, HvqFlag::separateStencil);
}
/// The sample count handed to the sample-aware mip alignment.
inline uint32_t mipSamples(const HvqTextureInfo &t) {
  return interleavedSamples(t) ? t.samples : 1;
}
inline bool compressedControlSurface(const HvqTextureInfo &t) {
  return has(t, HvqFlag::controlSurface) && has(t, HvqFlag::controlSurfaceCompressed);
}
inline bool tiledStencilSurface(const HvqTextureInfo &t) {
  return has(t, HvqFlag::separateStencil) && has(t, HvqFlag::tiledStencil);
}

inline uint32_t alignUp32(uint32_t x, uint32_t a) {
  if (a == 0)
    return x;
  if ((a & (a - 1)) == 0)
    return (x + a - 1) & ~(a - 1);
  uint32_t r = x % a;
  return r ? x + (a - r) : x;
}
inline uint64_t alignUp64(uint64_t x, uint64_t a) {
  if (a == 0)
    return x;
  uint64_t r = x % a;
  return r ? x + (a - r) : x;
}
inline uint32_t alignPow2(uint32_t x, uint32_t a) { return a ? (x + a - 1) & ~(a - 1) : x; }
inline uint64_t alignPow2(uint64_t x, uint64_t a) { return a ? (x + a - 1) & ~(a - 1) : x; }
inline uint32_t ceilDiv(uint32_t x, uint32_t a) { return a ? uint32_t((uint64_t(x) + a - 1) / a) : x; }
inline uint32_t roundUpEven(uint32_t x) { return x + (x & 1u); }
/// x / d for d > 0. Tile widths, sample factors and block sizes are powers
/// of two, whose division is a shift: the surface-state accessors run on
/// every binding, where a 64-bit division costs more than the rest.
inline uint64_t divideByPow2OrAny(uint64_t x, uint32_t d) {
  return (d & (d - 1)) == 0 ? x >> __builtin_ctz(d) : x / d;
}

/// a * b, or false when the product does not fit in 64 bits.
inline bool mulChecked(uint64_t a, uint64_t b, uint64_t &out) {
  return !__builtin_mul_overflow(a, b, &out);
}

/// Block dimensions of a compressed format (1 x 1 x 1 otherwise).
struct BlockDims {
  uint32_t width = 1, height = 1, depth = 1;
};
// Inline: the accessors of every surface-state build read one field of it.
inline BlockDims formatBlockDims(HvqFormat format) {
  BlockDims b;
  if (format < 1 || format >= HvqFormatCount)
    return b;
  const HvqFormatEntry &e = context().formats[format];
  b.width = e.blockWidth;
  b.height = e.blockHeight;
  b.depth = e.blockDepth;
  return b;
}
inline bool isCompressed(const HvqTextureInfo &t) { return isCompressedFormat(t.format); }
/// Block sizes as divisors (never 0).
inline uint32_t blockWidthOf(const HvqTextureInfo &t) {
  uint32_t w = formatBlockDims(t.format).width;
  return w ? w : 1;
}
inline uint32_t blockHeightOf(const HvqTextureInfo &t) {
  uint32_t h = formatBlockDims(t.format).height;
  return h ? h : 1;
}

/// The highest LOD whose offset the offset area can hold.
inline constexpr uint32_t MaxLodEntry = 14;
/// The format entry's special-block bit.
bool hasSpecialBlock(HvqFormat format);

/// The tile-mode row of the texture; a zero row for modes outside the table.
inline const HvqTileModeEntry &tileEntry(const HvqTextureInfo &t) {
  static const HvqTileModeEntry None{};
  if (t.tileMode < 0 || uint32_t(t.tileMode) >= HvqTileModeCount)
    return None;
  return context().tileModes[t.tileMode];
}

/// Size of a mip level in one dimension from the base size.
uint64_t mipDimension(uint64_t base, uint32_t lod, bool roundUp);
inline uint32_t mipWidth(const HvqTextureInfo &t, uint32_t lod) {
  return uint32_t(mipDimension(t.baseWidth, lod, has(t, HvqFlag::roundUpMipSizes)));
}
inline uint32_t mipHeight(const HvqTextureInfo &t, uint32_t lod) {
  return uint32_t(mipDimension(t.baseHeight, lod, has(t, HvqFlag::roundUpMipSizes)));
}
inline uint32_t mipDepth(const HvqTextureInfo &t, uint32_t lod) {
  return uint32_t(mipDimension(t.depth, lod, has(t, HvqFlag::roundUpMipSizes)));
}

/// The mip-tail description of a texture for the slot tables.
MipTailShape mipTailShape(const HvqTextureInfo &t);
/// The tail slot of \p lod (at or after the tail start).
uint32_t mipTailSlot(const HvqTextureInfo &t, uint32_t lod);
/// True when \p lod lies in the texture's mip tail.
inline bool inMipTail(const HvqTextureInfo &t, uint32_t lod) {
  return tiledResource(t) && lod >= t.mipTailStartLod;
}

/// The row of a tile-mode group for an element size: 8 bits (and any size
/// not listed) first, then 16, 32, 64 and 128.
int32_t bitsPerElementStep(int32_t bits);
/// Picks one tiling from the candidate bits, in order of preference
/// (tiled-resource, tall, wide, stencil, linear) and sets its tile mode.
void selectTileMode(HvqTextureInfo &t);

/// Stores the texture's allocation alignment: its own combined with the
/// restrictions' (a non-multiple combination multiplies); 1 on overflow.
int32_t combineBaseAlignment(HvqTextureInfo &t, const HvqResourceRestrictions &r);

/// The padded-format and 48/96-bit tail rows: the surface always ends with
/// at least 16 spare bytes and one spare row.
uint32_t extraTailRows(const HvqTextureInfo &t, uint64_t pitch);

} // namespace calc

/// Families 12 and later (also every family without a class of its own).
class HvqTextureCalcDefault : public HvqTextureCalc {
public:
  uint32_t computeSliceRows(HvqTextureInfo &tex) override;
  void fillArrayPitchAndMipOffsets(HvqTextureInfo &tex) override;
  uint64_t getMipOffset(HvqTextureInfo &tex, uint32_t lod) override;
  uint32_t getMipTailSlotOffset(HvqTextureInfo &tex, uint32_t lod) override;
  void getMipTailSlotPosition(HvqTextureInfo &tex, uint32_t lod, uint32_t &x, uint32_t &y,
                              uint32_t &z) override;
  uint32_t alignSliceRows(HvqTextureInfo &tex, uint32_t rows, uint32_t slices) override;
  int32_t layout1D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override;
  int32_t layout2D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override;
  int32_t layout3D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override;
  int32_t layoutCube(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override;

private:
  uint32_t arrayPitchRowsFor(HvqTextureInfo &tex);
  /// Offsets of LODs 0 to \p last into \p out.
  void mipOffsets(HvqTextureInfo &tex, uint32_t last, uint64_t *out);
};

/// Render-core family 12.
class HvqTextureCalcF12 final : public HvqTextureCalcDefault {};
/// Render-core family 13.
class HvqTextureCalcF13 final : public HvqTextureCalcDefault {};

/// Render-core family 11: no mip tail, legacy volumes, 1D and cube maps
/// through the 2D layout.
class HvqTextureCalcF11 : public HvqTextureCalc {
public:
  uint32_t computeSliceRows(HvqTextureInfo &tex) override;
  void fillArrayPitchAndMipOffsets(HvqTextureInfo &tex) override;
  uint64_t getMipOffset(HvqTextureInfo &tex, uint32_t lod) override;
  uint32_t getMipTailSlotOffset(HvqTextureInfo &tex, uint32_t lod) override { return 0; }
  void getMipTailSlotPosition(HvqTextureInfo &tex, uint32_t lod, uint32_t &x, uint32_t &y,
                              uint32_t &z) override {}
  uint32_t alignSliceRows(HvqTextureInfo &tex, uint32_t rows, uint32_t slices) override {
    return 0;
  }
  int32_t layout1D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override {
    return layout2D(tex, restrictions);
  }
  int32_t layout2D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override;
  int32_t layout3D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override;
  int32_t layoutCube(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override {
    return layout2D(tex, restrictions);
  }
};

/// Render-core families 9 and 10: family 11's calculator with the older
/// array pitch.
class HvqTextureCalcF9 final : public HvqTextureCalcF11 {
public:
  void fillArrayPitchAndMipOffsets(HvqTextureInfo &tex) override;
  int32_t layout2D(HvqTextureInfo &tex, HvqResourceRestrictions &restrictions) override;
};

/// The legacy volume placement (families 9 to 11): byte offset of depth
/// slice \p z of \p lod.
uint64_t legacyVolumeSliceOffset(const HvqTextureInfo &tex, uint32_t lod, uint32_t z,
                                 bool lockForm);

} // namespace qa

#endif // QA_MEMORY_TEXTURECALCFAMILIES_H
