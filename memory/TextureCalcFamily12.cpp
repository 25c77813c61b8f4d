//===- memory/TextureCalcFamily12.cpp - Layout of families 12 and later ---===//
//
// Mip levels of a 2D slice form two columns: LOD 0 on top, LOD 1 below it at
// the left, LOD 2 and later stacked below LOD 0 to the right of LOD 1. Arrays,
// cube faces, non-interleaved samples and volume depth slices repeat that
// slice at the array pitch. On tiled-resource surfaces the levels from the
// mip-tail start share one tile. One-dimensional textures are a single row
// of levels.
//
//===----------------------------------------------------------------------===//

#include "memory/TextureCalcFamilies.h"

namespace qa {

using namespace calc;

namespace {

/// How level heights turn into the rows the layout counts: the aligned
/// height, in block rows for compressed formats, halved for stencil tiling,
/// a sixteenth for compressed control surfaces.
struct RowScale {
  uint32_t align, samples, divisor;
  explicit RowScale(const HvqTextureInfo &t)
      : align(t.verticalAlignment), samples(mipSamples(t)),
        divisor(isCompressed(t)                  ? blockHeightOf(t)
                : tiledStencilSurface(t)         ? 2
                : compressedControlSurface(t)    ? 16
                                                 : 1) {}
  uint32_t operator()(uint32_t height) const {
    return alignMipHeight(height, align, samples) / divisor;
  }
};

/// A width in elements scaled to the columns the layout counts.
uint32_t scaledWidth(const HvqTextureInfo &t, uint32_t w) {
  using namespace HvqFlag;
  if (isCompressed(t))
    return ceilDiv(w, blockWidthOf(t));
  if (tiledStencilSurface(t))
    return w * 2;
  if (compressedControlSurface(t)) {
    switch (t.bitsPerPixel) {
    case 64:
      return w >> 2;
    case 128:
      return w >> 1;
    case 32:
      return w >> 3;
    default:
      return w;
    }
  }
  if (has(t, arrayPack4))
    return uint32_t(uint64_t(w) * t.arraySize / 4);
  if (has(t, arrayPack3))
    return uint32_t(uint64_t(w) * t.arraySize / 3);
  return w;
}

/// Bits per element of the pitch: compressed control surfaces count bytes.
uint32_t pitchBits(const HvqTextureInfo &t) {
  return compressedControlSurface(t) ? 8 : uint32_t(t.bitsPerPixel);
}

/// LOD k's position is the tail's when the tail starts earlier.
uint32_t placedLod(const HvqTextureInfo &t, uint32_t lod) {
  return tiledResource(t) && t.mipTailStartLod < lod ? t.mipTailStartLod : lod;
}

bool packableFormat(HvqFormat f) {
  return f == 23 || f == 24 || f == 25 || f == 26 || f == 130 || f == 133;
}

/// Packed arrays survive only for small arrays of a few formats whose width
/// divides into the packing; the slice count then becomes 4.
uint64_t applyArrayPacking(HvqTextureInfo &t, uint64_t n) {
  using namespace HvqFlag;
  bool pack4 = has(t, arrayPack4), pack3 = has(t, arrayPack3);
  if (!pack4 && !pack3)
    return n;
  uint32_t w = uint32_t(t.baseWidth);
  bool widthFits = (pack4 && w % 16 == 0) || (pack3 && w % 12 == 0);
  if (n <= 2 && n == t.arraySize && packableFormat(t.format) && widthFits)
    return 4;
  t.flags.clear(arrayPack4);
  t.flags.clear(arrayPack3);
  return n;
}

} // namespace

//===-- Slice rows and array pitch ----------------------------------------===//

uint32_t HvqTextureCalcDefault::computeSliceRows(HvqTextureInfo &t) {
  RowScale scaled(t);
  uint32_t s0 = scaled(mipHeight(t, 0));
  if (!tiledResource(t)) {
    if (t.maxLod == 0)
      return s0;
    uint32_t s1 = scaled(mipHeight(t, 1));
    uint32_t column = 0;
    for (uint32_t i = 2; i <= t.maxLod && i <= MaxLodEntry; ++i)
      column += scaled(mipHeight(t, i));
    return s0 + alignPow2(s1 > column ? s1 : column, t.verticalAlignment);
  }
  if (t.mipTailStartLod == 0 || t.maxLod == 0)
    return s0;
  uint32_t tileRows = tileEntry(t).heightRows;
  uint32_t s1 = 0, column = 0;
  for (uint32_t i = 1; i <= t.maxLod && i <= MaxLodEntry; ++i) {
    uint32_t rows = i == t.mipTailStartLod ? tileRows : scaled(mipHeight(t, i));
    if (i == 1)
      s1 = rows;
    else
      column += rows;
    if (i == t.mipTailStartLod)
      break;
  }
  return alignPow2(s0 + (s1 > column ? s1 : column), tileRows);
}

uint32_t HvqTextureCalcDefault::arrayPitchRowsFor(HvqTextureInfo &t) {
  const HvqTileModeEntry &tile = tileEntry(t);
  uint32_t p = t.verticalAlignment;
  if ((t.type == 3 && !has(t, HvqFlag::linear)) ||
      (has(t, HvqFlag::tileAlignedArrayPitch) && context().sku.has(FtrBit97_3)))
    p = tile.heightRows;
  uint32_t last = t.maxLod;
  if (tiledResource(t) && t.mipTailStartLod < last)
    last = t.mipTailStartLod;
  uint32_t samples = mipSamples(t);
  uint32_t q = alignMipHeight(mipHeight(t, 0), t.verticalAlignment, samples);
  if (last != 0) {
    uint32_t h1 = alignMipHeight(mipHeight(t, 1), t.verticalAlignment, samples);
    uint32_t column = 0;
    for (uint32_t i = 2; i <= last && i <= MaxLodEntry; ++i)
      column += alignMipHeight(mipHeight(t, i), t.verticalAlignment, samples);
    q += h1 > column ? h1 : column;
  }
  if (p)
    q = alignUp32(q, p);
  t.arrayPitchRows = q;
  return q;
}

uint32_t HvqTextureCalcDefault::alignSliceRows(HvqTextureInfo &t, uint32_t rows,
                                               uint32_t slices) {
  if (t.type == 3 && !has(t, HvqFlag::linear))
    return alignPow2(rows, tileEntry(t).heightRows);
  return rows;
}

//===-- 2D layout ---------------------------------------------------------===//

int32_t HvqTextureCalcDefault::layout2D(HvqTextureInfo &t, HvqResourceRestrictions &r) {
  using namespace HvqFlag;
  if (t.samples == 0)
    t.samples = 1;
  if (tiledResource(t))
    computeMipTailStartLod(t);
  const HvqTileModeEntry &tile = tileEntry(t);

  uint64_t n = t.arraySize ? t.arraySize : 1;
  if (t.type == 4)
    n *= 6;
  else if (t.type == 3)
    n *= t.depth;
  if (!interleavedSamples(t) && !has(t, tiled64K))
    n *= t.samples;
  if (tiledResource(t) && tile.depth != 0)
    n = (n + tile.depth - 1) / tile.depth;
  n = applyArrayPacking(t, n);

  uint64_t rows;
  if (n <= 1) {
    t.arrayPitchRows = 0;
    rows = computeSliceRows(t);
  } else {
    uint32_t q = arrayPitchRowsFor(t);
    if (isCompressed(t))
      q = alignSliceRows(t, ceilDiv(q, blockHeightOf(t)), uint32_t(n));
    else if (tiledStencilSurface(t))
      q /= 2;
    else if (compressedControlSurface(t))
      q >>= 4;
    rows = n * q;
  }

  uint32_t samples = mipSamples(t);
  uint32_t w = uint32_t(t.baseWidth);
  uint32_t width = alignMipWidth(w, t.horizontalAlignment, samples);
  if (t.maxLod > 1 && (!tiledResource(t) || t.mipTailStartLod > 1)) {
    uint32_t twoLevels = alignMipWidth(w >> 1, t.horizontalAlignment, samples) +
                         alignMipWidth(w >> 2, t.horizontalAlignment, samples);
    if (twoLevels > width)
      width = twoLevels;
  }
  width = scaledWidth(t, width);

  uint64_t pitch = uint64_t(width) * pitchBits(t) / 8;
  if (pitch < r.minPitch)
    pitch = r.minPitch;
  pitch = alignPow2(pitch, uint64_t(r.pitchAlignment));
  if (tile.tileSize != 0) {
    pitch = alignPow2(pitch, uint64_t(tile.widthBytes));
    rows = alignPow2(rows, uint64_t(tile.heightRows));
  }
  t.flags.set(laidOut);
  t.flags.clear(laidOutAlt);
  rows += extraTailRows(t, pitch);
  int32_t result = fillPitchAndSize(*this, t, pitch, rows + (rows & 1), r);
  if (result == 0)
    fillArrayPitchAndMipOffsets(t);
  return result;
}

int32_t HvqTextureCalcDefault::layout3D(HvqTextureInfo &t, HvqResourceRestrictions &r) {
  return layout2D(t, r);
}

int32_t HvqTextureCalcDefault::layoutCube(HvqTextureInfo &t, HvqResourceRestrictions &r) {
  return layout2D(t, r);
}

//===-- Slice pitches and mip offsets -------------------------------------===//

void HvqTextureCalcDefault::fillArrayPitchAndMipOffsets(HvqTextureInfo &t) {
  using namespace HvqFlag;
  if (t.arraySize > 1 || t.type == 3 || t.type == 4 || has(t, arrayPack4) ||
      has(t, arrayPack3)) {
    uint64_t q = arrayPitchRowsFor(t);
    if (isCompressed(t)) {
      q /= blockHeightOf(t);
      if (t.type == 3 && !has(t, linear))
        q = alignPow2(q, uint64_t(tileEntry(t).heightRows));
    } else if (tiledStencilSurface(t)) {
      q /= 2;
    } else if (compressedControlSurface(t)) {
      q /= 16;
    }
    t.lockSlicePitch = q * t.pitch;
    t.renderSlicePitch = t.lockSlicePitch;
  } else {
    t.lockSlicePitch = 0;
    t.renderSlicePitch = 0;
  }
  uint32_t last = t.maxLod < MaxLodEntry ? t.maxLod : MaxLodEntry;
  mipOffsets(t, last, t.lodOffset);
}

uint64_t HvqTextureCalcDefault::getMipOffset(HvqTextureInfo &t, uint32_t lod) {
  uint64_t offsets[MaxLodEntry + 1];
  uint32_t last = lod < MaxLodEntry ? lod : MaxLodEntry;
  mipOffsets(t, last, offsets);
  return offsets[last];
}

void HvqTextureCalcDefault::mipOffsets(HvqTextureInfo &t, uint32_t last, uint64_t *out) {
  uint64_t x = 0;
  if (placedLod(t, last) >= 2) {
    uint32_t w1 = alignMipWidth(mipWidth(t, 1), t.horizontalAlignment, mipSamples(t));
    x = uint64_t(scaledWidth(t, w1)) * pitchBits(t) / 8;
  }
  // Rows above each level's placement: LOD 0 and LOD 2 onwards stack in
  // one column, LOD 1 sits beside them.
  RowScale scaled(t);
  uint64_t rowsAbove[MaxLodEntry + 1];
  rowsAbove[0] = 0;
  for (uint32_t level = 1; level <= last; ++level)
    rowsAbove[level] = rowsAbove[level - 1] + (level == 2 ? 0 : scaled(mipHeight(t, level - 1)));
  uint32_t depth = tileEntry(t).depth;
  // Rows times pitch reaches past 4 GiB on large surfaces (16384 rows of
  // 128-bit texels is 2^32 bytes): the row term is 64-bit.
  uint64_t rowBytes = t.pitch * (depth ? depth : 1);
  for (uint32_t i = 0; i <= last; ++i) {
    uint32_t placed = placedLod(t, i);
    uint64_t offset = (placed >= 2 ? x : 0) + rowsAbove[placed] * rowBytes;
    if (inMipTail(t, i))
      offset += getMipTailSlotOffset(t, i);
    out[i] = offset;
  }
}

//===-- Mip tail ------------------------------------------------------------===//

uint32_t HvqTextureCalcDefault::getMipTailSlotOffset(HvqTextureInfo &t, uint32_t lod) {
  return mipTailSlotOffset(mipTailShape(t), mipTailSlot(t, lod));
}

void HvqTextureCalcDefault::getMipTailSlotPosition(HvqTextureInfo &t, uint32_t lod, uint32_t &x,
                                                   uint32_t &y, uint32_t &z) {
  mipTailSlotPosition(mipTailShape(t), mipTailSlot(t, lod), x, y, z);
}

void computeMipTailStartLod(HvqTextureInfo &t) {
  t.mipTailStartLod = UINT32_MAX;
  if (!tiledResource(t) || t.maxLod == 0 || has(t, HvqFlag::noMipTail))
    return;
  if (t.type < 1 || t.type > 4)
    return;
  BlockDims block;
  if (isCompressed(t))
    block = formatBlockDims(t.format);
  const HvqTileModeEntry &tile = tileEntry(t);
  bool roundUp = has(t, HvqFlag::roundUpMipSizes);
  for (uint32_t i = 0; i <= t.maxLod; ++i) {
    uint32_t w = ceilDiv(uint32_t(mipDimension(uint32_t(t.baseWidth), i, roundUp)), block.width);
    uint32_t h = ceilDiv(uint32_t(mipDimension(t.baseHeight, i, roundUp)), block.height);
    uint32_t d = ceilDiv(uint32_t(mipDimension(t.depth, i, roundUp)), block.depth);
    bool fits = w <= tile.mipTailMaxWidth;
    if (t.type != 1)
      fits = fits && h <= tile.mipTailMaxHeight;
    if (t.type == 3)
      fits = fits && d <= tile.mipTailMaxDepth;
    if (fits) {
      t.mipTailStartLod = i;
      return;
    }
  }
}

//===-- 1D layout ---------------------------------------------------------===//

namespace {

uint32_t levelWidth1D(const HvqTextureInfo &t, uint32_t lod) {
  uint32_t w = alignMipWidth(mipWidth(t, lod), t.horizontalAlignment, mipSamples(t));
  return isCompressed(t) ? w / blockWidthOf(t) : w;
}

} // namespace

int32_t HvqTextureCalcDefault::layout1D(HvqTextureInfo &t, HvqResourceRestrictions &r) {
  using namespace HvqFlag;
  t.flags.set(linear);
  t.flags.clear(tiledStencil);
  t.flags.clear(tiledWide);
  t.flags.clear(tiledTall);
  uint64_t n = t.arraySize ? t.arraySize : 1;
  if (tiledResource(t))
    computeMipTailStartLod(t);

  uint64_t total = levelWidth1D(t, 0);
  if (t.maxLod != 0 && (!tiledResource(t) || t.mipTailStartLod != 0)) {
    for (uint32_t i = 1; i <= t.maxLod && i <= MaxLodEntry; ++i) {
      if (tiledResource(t) && i == t.mipTailStartLod) {
        total += tileEntry(t).widthBytes;
        break;
      }
      total += levelWidth1D(t, i);
    }
  }
  t.arrayPitchRows = n == 1 ? 0 : uint32_t(alignPow2(total, uint64_t(t.horizontalAlignment)));
  t.pitch = 0;

  // Slices sit at the aligned slice pitch, so an array spans that pitch per
  // slice, not only the packed level widths.
  uint64_t perSlice = n == 1 ? total : t.arrayPitchRows;
  uint64_t bytes;
  int32_t result = 1;
  if (mulChecked(perSlice, uint32_t(t.bitsPerPixel) / 8, bytes) && mulChecked(bytes, n, bytes) &&
      bytes <= (uint64_t(1) << 62)) {
    uint64_t s = alignUp64(bytes, 4096);
    if (s <= getMaxAllocationSize(context(), t.flags)) {
      t.size = s;
      t.lockSlicePitch = uint64_t(t.arrayPitchRows) * uint32_t(t.bitsPerPixel) / 8;
      t.renderSlicePitch = t.lockSlicePitch;
      for (uint32_t k = 0; k <= t.maxLod && k <= MaxLodEntry; ++k)
        t.lodOffset[k] = getMipOffset1D(t, k);
      result = 0;
    }
  }
  if (combineBaseAlignment(t, r) != 0)
    result = 1;
  return result;
}

uint64_t getMipOffset1D(HvqTextureInfo &t, uint32_t lod) {
  uint32_t placed = placedLod(t, lod);
  uint64_t elements = 0;
  for (uint32_t i = 0; i < placed && i <= MaxLodEntry; ++i)
    elements += levelWidth1D(t, i);
  uint64_t offset = elements * (uint32_t(t.bitsPerPixel) >> 3);
  if (inMipTail(t, lod))
    offset += mipTailSlotOffset(mipTailShape(t), mipTailSlot(t, lod));
  return offset;
}

} // namespace qa
