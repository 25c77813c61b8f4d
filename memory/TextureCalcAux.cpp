//===- memory/TextureCalcAux.cpp - Auxiliary surface preparation ----------===//
//
// An auxiliary texture info starts as a copy of its main surface. Before it
// is laid out, hierarchical-depth, control and separate-stencil surfaces are
// rewritten into the plain surface the common layout places: their own
// format, element size, sizes and tiling.
//
//===----------------------------------------------------------------------===//

#include "memory/TextureCalcFamilies.h"

namespace qa {

using namespace calc;

namespace {

/// Leaves tall tiling as the only tiling of the surface.
void keepTallTilingOnly(HvqTextureInfo &t) {
  using namespace HvqFlag;
  t.flags.clear(linear);
  t.flags.clear(tiledStencil);
  t.flags.clear(tiledWide);
  t.flags.set(tiledTall);
  t.flags.clear(tiled4K);
  t.flags.clear(tiled64K);
}

// Checks the main surface against restriction row 11 before anything is rewritten. A zero width or
// height fails, while an arraySize of 0 passes and is later counted as one slice.
bool hierDepthFits(const HvqTextureInfo &t, int32_t family) {
  const HvqResourceRestrictions &r = context().restrictions[11];
  if (t.baseWidth == 0 || t.baseWidth > r.maxWidth)
    return false;
  if (t.baseHeight == 0 || t.baseHeight > r.maxHeight)
    return false;
  if (t.type == 3 ? t.depth > r.maxDepth : t.depth > 1)
    return false;
  // Type 4 takes six slices per array element, so its limit is a sixth of the row's: a
  // maxArraySize of 2048 admits 341. Type 3 admits one element at most.
  uint32_t maxArray = t.type == 4 ? r.maxArraySize / 6 : t.type == 3 ? 1 : r.maxArraySize;
  if (t.arraySize > maxArray)
    return false;
  // Types 1 and 3 are refused above family 11, so the type 3 branch further down that uses
  // mipHeight is reached by family 11 alone.
  return !(family > 11 && (t.type == 1 || t.type == 3));
}

// Folds the slices and mip levels of the depth surface into one single-level, 8-bit 2D surface. A
// refusal returns before t is changed; after that, type, maxLod, samples and baseHeight must keep
// their old values until the sums that read them are done.
int32_t prepareHierDepth(HvqTextureInfo &t) {
  int32_t family = renderFamily();
  if (!hierDepthFits(t, family))
    return 1;
  uint32_t slices = 0;
  if (t.type == 1 || t.type == 2)
    slices = t.arraySize ? t.arraySize : 1;
  else if (t.type == 4)
    slices = (t.arraySize ? t.arraySize : 1) * 6;
  else if (t.type == 3)
    slices = t.depth;
  uint32_t rowAlign = family > 14 ? 16 : 8;
  uint32_t samples = family <= 11 ? t.samples : 1;
  uint32_t height = t.baseHeight;
  uint32_t levels = t.maxLod < 14 ? t.maxLod : 14;
  t.baseWidth = alignMipWidth(uint32_t(t.baseWidth), 16, samples);
  uint32_t u = alignMipHeight(height, rowAlign, samples);
  uint32_t c = alignMipHeight(uint32_t(mipDimension(height, 1, has(t, HvqFlag::roundUpMipSizes))),
                              rowAlign, samples);
  if (family <= 10) {
    if (t.type == 3) {
      uint64_t sum = 0;
      for (uint32_t i = 0; i <= levels; ++i) {
        uint32_t o = slices >> i;
        // Depth halves per level but never drops below one slice. Height 64, depth 4, maxLod 2,
        // one sample and rowAlign 8 give 64*4 + 32*2 + 16*1 = 336, stored as 168 rows.
        sum += uint64_t(alignMipHeight(height >> i, rowAlign, samples)) * (o ? o : 1);
      }
      t.baseHeight = uint32_t(sum / 2);
    } else {
      // Height 100 with one slice, one sample and rowAlign 8 gives (104 + 96 + 56) / 2 = 128 rows.
      // The 64-bit product keeps a large slice count from wrapping before the halving.
      t.baseHeight = alignUp32(uint32_t(uint64_t(slices) * (u + 12 * rowAlign + c) / 2), 8);
    }
    // The slices are already part of baseHeight, so a larger array size would count them twice.
    t.arraySize = 1;
  } else if (t.type == 3) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i <= levels; ++i) {
      uint32_t o = slices >> i;
      sum += uint64_t(alignMipHeight(mipHeight(t, i), rowAlign, samples)) * (o ? o : 1);
    }
    t.baseHeight = uint32_t(sum / 2);
    t.arraySize = 0;
  } else {
    t.arraySize = slices;
    uint32_t below = 0;
    if (t.maxLod != 0) {
      uint32_t column = 0;
      for (uint32_t i = 2; i <= levels; ++i)
        column += alignMipHeight(mipHeight(t, i), rowAlign, samples);
      // LOD 1 and the column of LODs 2 and up share the same rows, so the taller one counts. Small
      // levels can make that the column: height 16, maxLod 4 and rowAlign 8 give 8 against 8 + 8 +
      // 8 = 24, hence (16 + 24) / 2 = 20 rows.
      below = c > column ? c : column;
    }
    t.baseHeight = (u + below) / 2;
    t.horizontalAlignment = 16;
    t.verticalAlignment = rowAlign / 2;
  }
  t.bitsPerPixel = 8;
  t.depth = 1;
  t.format = 341;
  t.maxLod = 0;
  t.samples = 1;
  t.msaaLayout = 0;
  t.type = Resource2D;
  keepTallTilingOnly(t);
  return 0;
}

void prepareMultisampleControl(HvqTextureInfo &t) {
  if (t.samples == 2 || t.samples == 4) {
    t.bitsPerPixel = 8;
    t.format = 107;
  } else if (t.samples == 8) {
    t.bitsPerPixel = 32;
    t.format = 192;
  } else {
    t.bitsPerPixel = 64;
    t.format = 346;
  }
  // Alignments already present are kept. Otherwise they are chosen with the new format and the
  // original sample count, which is reset only afterwards.
  if (t.horizontalAlignment == 0 && t.verticalAlignment == 0)
    selectAlignment(t);
  t.samples = 1;
  keepTallTilingOnly(t);
}

int32_t prepareColourControl(HvqTextureInfo &t) {
  using namespace HvqFlag;
  int32_t family = renderFamily();
  bool wideElement = t.bitsPerPixel == 32 || t.bitsPerPixel == 64 || t.bitsPerPixel == 128;
  // Families 11 and up keep the size and format and only record flags. Since bit12_7 bars later
  // families from this branch, ccsFastClear can become true for family 11 alone.
  if ((family > 11 && !has(t, bit12_7)) || family == 11) {
    if (wideElement) {
      t.flags.assign(controlSurfaceCompressed,
                     has(t, tiledTall) || has(t, tiled4K) || has(t, tiled64K));
      t.flags.assign(ccsFastClear, has(t, bit12_7));
    }
  } else if (family <= 10 && t.maxLod == 0 && t.arraySize <= 1 && wideElement) {
    uint32_t rowBytes = uint32_t(uint64_t(uint32_t(t.bitsPerPixel)) * t.baseWidth / 8);
    uint32_t m = context().wa.has(WaBit154_7) ? 2 : 1;
    if (has(t, tiledTall)) {
      // A 1920 x 1080 surface of 32 bits has 7680-byte rows: with m = 1 this gives 7680 / 32 = 240
      // wide and 9 * 4 = 36 high. With m = 2 the row grows to 8192 bytes and the width to 256.
      t.baseWidth = alignPow2(rowBytes, 512 * m) / 32;
      t.baseHeight = ceilDiv(t.baseHeight, 128) * 4;
    } else {
      t.baseWidth = alignPow2(rowBytes, 1024 * m) / 64;
      t.baseHeight = ceilDiv(t.baseHeight, 64) * 4;
    }
    t.bitsPerPixel = 8;
    t.format = 107;
  } else {
    return 1;
  }
  // Must come last, because the branches above still read the main surface's tiling bits.
  keepTallTilingOnly(t);
  return 0;
}

void prepareSeparateStencil(HvqTextureInfo &t) {
  using namespace HvqFlag;
  if (t.baseWidth == 0)
    t.baseWidth = 1;
  if (t.baseHeight == 0)
    t.baseHeight = 1;
  int32_t family = renderFamily();
  for (HvqFlagBit b : {linear, tiledStencil, tiledWide, tiledTall, tiled4K, tiled64K})
    t.flags.clear(b);
  // All six tiling bits were cleared first, so exactly one remains set.
  t.flags.set(family >= 11 && family <= 14 ? tiledStencil : tiledTall);
}

} // namespace

// The order of the tests decides: hierarchical depth wins over control, and a multisampled control
// surface never reaches the colour path. A single-sample control surface that is linear or
// stencil-tiled passes through unchanged unless separateStencil is also set.
int32_t prepareAuxTexture(HvqTextureCalc &calc, HvqTextureInfo &t) {
  using namespace HvqFlag;
  if (!extentFitsLayout(t))
    return 1;
  if (has(t, hierDepth))
    return prepareHierDepth(t);
  if (has(t, controlSurface) && t.samples >= 2) {
    prepareMultisampleControl(t);
    return 0;
  }
  if (has(t, controlSurface) && !has(t, linear) && !has(t, tiledStencil))
    return prepareColourControl(t);
  if (has(t, separateStencil)) {
    prepareSeparateStencil(t);
    return 0;
  }
  if (has(t, tiledResourceAlignment) && !has(t, controlSurface))
    return 1;
  return 0;
}

} // namespace qa
