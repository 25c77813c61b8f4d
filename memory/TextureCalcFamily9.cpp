//===- memory/TextureCalcFamily9.cpp - Layout of families 9 to 11 ---------===//
//
// The older families place mip levels in the same two columns as later ones
// but with plain-shift level heights, an array pitch of LOD 0 + LOD 1 + 12
// alignment rows, no mip tail, and volumes whose depth slices of LOD i sit
// 2^i to a row. One-dimensional textures and cube maps use the 2D layout.
//
//===----------------------------------------------------------------------===//

#include "memory/TextureCalcFamilies.h"

namespace qa {

using namespace calc;

namespace {

/// Plain-shift level heights aligned and scaled to the rows the layout counts.
bool ccsFastClearSurface(const HvqTextureInfo &t) {
  return has(t, HvqFlag::controlSurface) && has(t, HvqFlag::ccsFastClear);
}

/// Control surfaces laid out in their own compressed rows and columns
/// (family 11; the older families convert theirs beforehand).
bool scaledControlSurface(const HvqTextureInfo &t) {
  return renderFamily() == 11 && (compressedControlSurface(t) || ccsFastClearSurface(t));
}

/// Plain-shift level heights aligned and scaled to the rows the layout
/// counts. Control surfaces count the rows their array pitch and pitch
/// count, so their levels stay inside them.
uint32_t legacyScaledHeight(const HvqTextureInfo &t, uint32_t lod) {
  uint32_t h = lod < 32 ? t.baseHeight >> lod : 0;
  uint32_t s = alignMipHeight(h, t.verticalAlignment, mipSamples(t));
  if (isCompressed(t))
    return s / blockHeightOf(t);
  if (has(t, HvqFlag::separateStencil))
    return s / 2;
  if (scaledControlSurface(t))
    return compressedControlSurface(t) ? s / 32 : s / 16;
  return s;
}

/// The control-surface width rule: one control element covers several
/// surface elements, by element size.
uint32_t controlSurfaceWidth(const HvqTextureInfo &t, uint32_t w) {
  bool fast = !compressedControlSurface(t);
  switch (t.bitsPerPixel) {
  case 64:
    return fast ? w / 8 : w / 4;
  case 128:
    return fast ? w / 4 : w / 2;
  case 32:
    return fast ? w / 16 : w / 8;
  default:
    return w;
  }
}

/// The third-level widening of ASTC 5-wide blocks on some configurations.
bool widensThirdLevel(const HvqTextureInfo &t) {
  if (!(context().wa.has(WaBit176_5) || has(t, HvqFlag::omitLod0)))
    return false;
  if (!hasSpecialBlock(t.format) || formatBlockDims(t.format).width != 5)
    return false;
  uint32_t w = uint32_t(t.baseWidth);
  uint32_t half = (w >> 1) % 10;
  return w == 1 || (half >= 1 && half <= 5);
}

/// Pitch of the legacy 2D layout, with the width scaling of the family.
uint64_t legacyPitch(const HvqTextureInfo &t, const HvqResourceRestrictions &r, bool family11) {
  using namespace HvqFlag;
  uint32_t samples = mipSamples(t);
  uint32_t w = uint32_t(t.baseWidth);
  uint32_t width = alignMipWidth(w, t.horizontalAlignment, samples);
  if (t.maxLod > 1) {
    uint32_t third = alignMipWidth(w >> 2, t.horizontalAlignment, samples);
    if (family11 && widensThirdLevel(t))
      third += 15;
    uint32_t twoLevels = alignMipWidth(w >> 1, t.horizontalAlignment, samples) + third;
    if (twoLevels > width)
      width = twoLevels;
  }
  if (isCompressed(t))
    width /= blockWidthOf(t);
  else if (has(t, separateStencil))
    width *= 2;
  else if (family11 && (compressedControlSurface(t) || ccsFastClearSurface(t)))
    width = controlSurfaceWidth(t, width);
  else if (has(t, arrayPack4))
    width = uint32_t(uint64_t(width) * t.arraySize / 4);
  else if (has(t, arrayPack3))
    width = uint32_t(uint64_t(width) * t.arraySize / 3);
  uint64_t p = uint64_t(width) * uint32_t(t.bitsPerPixel) / 8;
  if (p < r.minPitch)
    p = r.minPitch;
  return alignPow2(p, uint64_t(r.pitchAlignment));
}

/// Slice count of the 2D layout; packed arrays as on later families.
uint64_t legacySliceCount(HvqTextureInfo &t) {
  using namespace HvqFlag;
  bool noSamples = t.samples == 0;
  if (noSamples)
    t.samples = 1;
  uint64_t n = t.arraySize ? t.arraySize : 1;
  if (t.type == 4)
    n *= 6;
  if (!interleavedSamples(t) && !noSamples)
    n *= t.samples;
  if (has(t, arrayPack4) || has(t, arrayPack3)) {
    uint32_t w = uint32_t(t.baseWidth);
    HvqFormat f = t.format;
    bool packable = f == 23 || f == 24 || f == 25 || f == 26 || f == 130 || f == 133;
    bool widthFits = (has(t, arrayPack4) && w % 16 == 0) || (has(t, arrayPack3) && w % 12 == 0);
    if (n <= 2 && n == t.arraySize && packable && widthFits)
      return 4;
    t.flags.clear(arrayPack4);
    t.flags.clear(arrayPack3);
  }
  return n;
}

/// Tiled pitch and rows, with the compression-block rounding of 64 KiB
/// sized tall-tiled surfaces.
void alignToTiles(HvqTextureInfo &t, uint64_t &p, uint64_t &rows) {
  const HvqTileModeEntry &tile = tileEntry(t);
  if (tile.tileSize == 0)
    return;
  p = alignPow2(p, uint64_t(tile.widthBytes));
  rows = alignPow2(rows, uint64_t(tile.heightRows));
  if (!has(t, HvqFlag::tiledTall) || !(has(t, HvqFlag::size64K) || has(t, HvqFlag::align64K)))
    return;
  uint32_t across = 0, down = 0;
  getCompressionBlockInTiles(t, across, down);
  if (down)
    rows = alignUp64(rows, uint64_t(tile.heightRows) * down);
  if (across)
    p = alignUp64(p, uint64_t(tile.widthBytes) * across);
}

int32_t finishLegacy2D(HvqTextureCalc &calc, HvqTextureInfo &t, uint64_t p, uint64_t rows,
                       const HvqResourceRestrictions &r) {
  alignToTiles(t, p, rows);
  t.flags.set(HvqFlag::laidOut);
  t.flags.clear(HvqFlag::laidOutAlt);
  rows += extraTailRows(t, p);
  int32_t result = fillPitchAndSize(calc, t, p, rows + (rows & 1), r);
  if (result == 0) {
    calc.fillArrayPitchAndMipOffsets(t);
    t.reservedLod = -1;
  }
  return result;
}

} // namespace

//===-- Families 9 to 11: shared slots ------------------------------------===//

uint32_t HvqTextureCalcF11::computeSliceRows(HvqTextureInfo &t) {
  uint32_t s0 = legacyScaledHeight(t, 0);
  if (t.maxLod == 0)
    return s0;
  uint32_t s1 = legacyScaledHeight(t, 1);
  uint32_t column = 0;
  for (uint32_t i = 2; i <= t.maxLod && i <= MaxLodEntry; ++i)
    column += legacyScaledHeight(t, i);
  return s0 + alignUp32(s1 > column ? s1 : column, t.verticalAlignment);
}

uint64_t HvqTextureCalcF11::getMipOffset(HvqTextureInfo &t, uint32_t lod) {
  if (lod == 0)
    return 0;
  uint64_t x = 0;
  if (lod >= 2) {
    uint32_t w1 = alignMipWidth(uint32_t(t.baseWidth) >> 1, t.horizontalAlignment, mipSamples(t));
    if (isCompressed(t)) {
      w1 /= blockWidthOf(t);
      if (widensThirdLevel(t))
        w1 += 3;
    } else if (has(t, HvqFlag::separateStencil)) {
      w1 *= 2;
    } else if (scaledControlSurface(t)) {
      w1 = controlSurfaceWidth(t, w1);
    }
    x = uint64_t(w1) * uint32_t(t.bitsPerPixel) / 8;
  }
  uint64_t y = 0;
  for (uint32_t i = 0; i < lod && i <= MaxLodEntry; ++i)
    if (i != 1)
      y += legacyScaledHeight(t, i);
  return x + y * t.pitch;
}

void HvqTextureCalcF11::fillArrayPitchAndMipOffsets(HvqTextureInfo &t) {
  using namespace HvqFlag;
  if (t.arraySize > 1 || t.type == 4 || has(t, arrayPack4) || has(t, arrayPack3)) {
    uint64_t q = t.arrayPitchRows;
    if (isCompressed(t))
      q /= blockHeightOf(t);
    else if (has(t, separateStencil))
      q /= 2;
    else if (compressedControlSurface(t))
      q /= 32;
    else if (ccsFastClearSurface(t))
      q /= 16;
    t.lockSlicePitch = q * t.pitch;
    t.renderSlicePitch = t.lockSlicePitch;
  } else {
    t.lockSlicePitch = 0;
    t.renderSlicePitch = 0;
  }
  for (uint32_t i = 0; i <= t.maxLod && i <= MaxLodEntry; ++i)
    t.lodOffset[i] = getMipOffset(t, i);
}

//===-- Family 11 2D layout -----------------------------------------------===//

int32_t HvqTextureCalcF11::layout2D(HvqTextureInfo &t, HvqResourceRestrictions &r) {
  using namespace HvqFlag;
  uint64_t n = legacySliceCount(t);
  bool omit = has(t, omitLod0);
  uint64_t rows;
  if (n <= 1) {
    t.arrayPitchRows = 0;
    rows = computeSliceRows(t);
  } else {
    uint32_t samples = mipSamples(t);
    uint32_t h0 = alignMipHeight(t.baseHeight, t.verticalAlignment, samples);
    uint32_t h1 = alignMipHeight(t.baseHeight >> 1, t.verticalAlignment, samples);
    uint32_t w = t.maxLod != 0 ? h0 + h1 + 12 * t.verticalAlignment : h0;
    uint32_t q = omit ? w - h0 : w;
    if (has(t, tileAlignedArrayPitch) && context().sku.has(FtrBit97_3))
      q = alignPow2(q, tileEntry(t).heightRows);
    if (isCompressed(t)) {
      uint32_t b = blockHeightOf(t);
      if (b % 4 != 0) {
        uint32_t unit = (b & 1) ? 4 * b : 2 * b;
        w = alignUp32(w, unit);
        q = alignUp32(q, unit);
      }
      t.arrayPitchRows = q;
      w /= b;
      q /= b;
    } else {
      t.arrayPitchRows = q;
      if (has(t, separateStencil))
        q /= 2;
      else if (compressedControlSurface(t))
        q /= 32;
      else if (ccsFastClearSurface(t))
        q /= 16;
    }
    rows = (omit ? uint64_t(w - q) : 0) + n * q;
  }
  uint64_t p = legacyPitch(t, r, true);
  int32_t result = finishLegacy2D(*this, t, p, rows, r);
  const HvqTileModeEntry &tile = tileEntry(t);
  if (result != 0 || !omit || tile.tileSize == 0)
    return result;
  // The surface starts at the tile row that holds LOD 1; LOD 0 is not kept.
  uint64_t tileRow = uint64_t(tile.heightRows) * t.pitch;
  if (tileRow == 0)
    return result;
  uint64_t cut = tileRow * (t.lodOffset[1] / tileRow);
  t.size -= cut;
  t.lodOffset[0] = 0;
  for (uint32_t i = 1; i <= t.maxLod && i <= MaxLodEntry; ++i)
    t.lodOffset[i] -= cut;
  return result;
}

//===-- Families 9 and 10 -------------------------------------------------===//

int32_t HvqTextureCalcF9::layout2D(HvqTextureInfo &t, HvqResourceRestrictions &r) {
  using namespace HvqFlag;
  uint64_t n = legacySliceCount(t);
  uint64_t rows;
  if (n <= 1) {
    rows = computeSliceRows(t);
  } else {
    uint32_t samples = mipSamples(t);
    uint32_t h0 = alignMipHeight(t.baseHeight, t.verticalAlignment, samples);
    uint32_t h1 = alignMipHeight(t.baseHeight >> 1, t.verticalAlignment, samples);
    uint32_t q = h0;
    if (t.maxLod != 0 || has(t, depthSurface) || has(t, hierDepth) || has(t, separateStencil))
      q = h0 + h1 + 12 * t.verticalAlignment;
    else
      t.arraySpacingLod0 = 1;
    if (isCompressed(t))
      q /= blockHeightOf(t);
    else if (has(t, separateStencil))
      q /= 2;
    rows = n * q;
  }
  uint64_t p = legacyPitch(t, r, false);
  return finishLegacy2D(*this, t, p, rows, r);
}

void HvqTextureCalcF9::fillArrayPitchAndMipOffsets(HvqTextureInfo &t) {
  using namespace HvqFlag;
  if (t.arraySize > 1 || t.type == 4 || has(t, arrayPack4) || has(t, arrayPack3)) {
    uint32_t samples = mipSamples(t);
    uint64_t q = alignMipHeight(t.baseHeight, t.verticalAlignment, samples);
    if (!t.arraySpacingLod0)
      q += alignMipHeight(t.baseHeight >> 1, t.verticalAlignment, samples) +
           12 * uint64_t(t.verticalAlignment);
    if (isCompressed(t))
      q /= blockHeightOf(t);
    else if (has(t, separateStencil))
      q /= 2;
    if (t.samples > 1 && !interleavedSamples(t))
      q *= t.samples;
    t.lockSlicePitch = q * t.pitch;
    t.renderSlicePitch = t.lockSlicePitch;
  } else {
    t.lockSlicePitch = 0;
    t.renderSlicePitch = 0;
  }
  for (uint32_t i = 0; i <= t.maxLod && i <= MaxLodEntry; ++i)
    t.lodOffset[i] = getMipOffset(t, i);
}

//===-- Legacy volumes ----------------------------------------------------===//

namespace {

uint32_t volumeLevelWidth(const HvqTextureInfo &t, uint32_t lod, bool stencilDoubles) {
  uint32_t w = uint32_t(mipDimension(uint32_t(t.baseWidth), lod, false));
  w = alignPow2(w, t.horizontalAlignment);
  if (isCompressed(t))
    return w / blockWidthOf(t);
  if (has(t, HvqFlag::separateStencil))
    return stencilDoubles ? w * 2 : w;
  if (compressedControlSurface(t) || ccsFastClearSurface(t))
    return controlSurfaceWidth(t, w);
  return w;
}

uint32_t volumeLevelRows(const HvqTextureInfo &t, uint32_t lod, bool stencilHalves) {
  uint32_t v = t.verticalAlignment;
  uint32_t h = uint32_t(mipDimension(t.baseHeight, lod, false));
  uint32_t rows = alignPow2(h > v ? h : v, v);
  if (isCompressed(t))
    return rows / blockHeightOf(t);
  if (has(t, HvqFlag::separateStencil))
    return stencilHalves ? rows / 2 : rows;
  if (compressedControlSurface(t))
    return rows / 32;
  if (ccsFastClearSurface(t))
    return rows / 16;
  return rows;
}

uint32_t slicesPerRow(uint32_t lod) { return lod < 31 ? 1u << lod : 1u << 31; }

} // namespace

int32_t HvqTextureCalcF11::layout3D(HvqTextureInfo &t, HvqResourceRestrictions &r) {
  uint32_t levels = t.maxLod < MaxLodEntry ? t.maxLod : MaxLodEntry;
  uint64_t p = 0, rows = 0;
  for (uint32_t i = 0; i <= levels; ++i) {
    uint32_t d = uint32_t(mipDimension(t.depth, i, false));
    uint32_t across = slicesPerRow(i) < d ? slicesPerRow(i) : d;
    uint64_t row = uint64_t(uint32_t(t.bitsPerPixel)) * volumeLevelWidth(t, i, true) * across / 8;
    if (row > p)
      p = row;
    rows += uint64_t(volumeLevelRows(t, i, true)) * ceilDiv(d, slicesPerRow(i));
  }
  if (p < r.minPitch)
    p = r.minPitch;
  p = alignPow2(p, uint64_t(r.pitchAlignment));
  const HvqTileModeEntry &tile = tileEntry(t);
  if (tile.tileSize != 0) {
    p = alignPow2(p, uint64_t(tile.widthBytes));
    rows = alignPow2(rows, uint64_t(tile.heightRows));
  }
  if (isPaddedFormat(t.format))
    rows += extraTailRows(t, p);
  int32_t result = fillPitchAndSize(*this, t, p, rows + (rows & 1), r);
  if (result != 0)
    return result;
  // Entry i of the offset area holds the byte offset of LOD i.
  uint64_t offset = 0;
  for (uint32_t i = 0; i <= levels; ++i) {
    t.offsetArea[i] = offset;
    uint32_t d = uint32_t(mipDimension(t.depth, i, false));
    offset += uint64_t(volumeLevelRows(t, i, true)) * ceilDiv(d, slicesPerRow(i)) * t.pitch;
  }
  t.lockSlicePitch = uint64_t(volumeLevelRows(t, 0, true)) * t.pitch;
  return 0;
}

uint64_t legacyVolumeSliceOffset(const HvqTextureInfo &t, uint32_t lod, uint32_t z,
                                 bool lockForm) {
  if (lod > MaxLodEntry)
    return 0;
  bool stencilScaled = !lockForm || has(t, HvqFlag::tiledStencil);
  uint32_t perRow = slicesPerRow(lod);
  uint64_t rows = volumeLevelRows(t, lod, stencilScaled);
  uint64_t width = volumeLevelWidth(t, lod, stencilScaled);
  return t.offsetArea[lod] + uint64_t(z / perRow) * rows * t.pitch +
         uint64_t(z % perRow) * width * uint32_t(t.bitsPerPixel) / 8;
}

} // namespace qa
