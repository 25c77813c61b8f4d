//===- memory/TextureCalcPlanar.cpp - Multi-plane (YUV) layouts -----------===//
//
// A planar surface is one allocation of a first (luma) plane followed by its
// chroma planes, stacked below it, side by side, or packed. The arrangement
// fixes the pitch and rows handed to the common pitch and size step and the
// (x bytes, y rows) position of each plane, kept in the plane view of the
// texture info's offset area.
//
//===----------------------------------------------------------------------===//

#include "memory/TextureCalcFamilies.h"

namespace qa {

using namespace calc;

namespace {

uint32_t a16(uint32_t x) { return alignUp32(x, 16); }
uint32_t roundUp4(uint32_t x) { return alignUp32(x, 4); }

bool inSet(HvqFormat f, std::initializer_list<HvqFormat> set) {
  for (HvqFormat s : set)
    if (s == f)
      return true;
  return false;
}

bool isThreeEqualPlanes(HvqFormat f) { return inSet(f, {335, 358, 361, 363, 373}); }
bool isHalfHeightPlanes(HvqFormat f) { return inSet(f, {353, 355, 360, 362}); }
bool isSideBySideChroma(HvqFormat f) { return f == 354 || f == 356; }
bool isPackedPlanes(HvqFormat f) { return inSet(f, {351, 352, 385, 386}); }
bool isInterleavedHalfChroma(HvqFormat f) { return f >= 365 && f <= 369; }

void clearTiling(HvqTextureInfo &t) {
  using namespace HvqFlag;
  for (HvqFlagBit b : {tiledStencil, tiledWide, tiledTall, tiled4K, tiled64K})
    t.flags.clear(b);
}

bool hasByte12Tiling(const HvqTextureInfo &t) {
  return has(t, HvqFlag::tiledTall) || tiledResource(t);
}

/// Rows of the packed arrangements: the first plane and two subsampled
/// chroma planes as one run of bytes, counted in rows of the pitch.
uint32_t packedRows(HvqFormat f, uint64_t e, uint32_t h) {
  uint64_t chroma = f == 386 ? uint64_t(roundUp4(uint32_t(e))) * roundUp4(h) / 16
                             : uint64_t(roundUpEven(uint32_t(e))) * roundUpEven(h) / 4;
  uint64_t total = e * h + 2 * chroma;
  uint64_t rows = e ? (total + e - 1) / e : total;
  return roundUpEven(uint32_t(rows));
}

/// Rows of the first plane and of one chroma plane, for tile rounding.
void planeRowCounts(const HvqTextureInfo &t, uint32_t &g, uint32_t &c) {
  HvqFormat f = t.format;
  uint32_t h = t.baseHeight, h2 = ceilDiv(h, 2);
  if (isThreeEqualPlanes(f)) {
    g = a16(h);
    c = a16(h);
  } else if (isHalfHeightPlanes(f)) {
    g = a16(h);
    c = a16(h2);
  } else if (f == 359) {
    g = a16(h);
    c = a16(ceilDiv(h, 4));
  } else if (isSideBySideChroma(f)) {
    g = a16(h);
    c = a16(h) / 2;
  } else if (f == 364 || f == 370) {
    g = h;
    c = h;
  } else if (isInterleavedHalfChroma(f)) {
    g = h;
    c = has(t, HvqFlag::planesPerSlice) && (f == 365 || f == 366) ? 0 : h2;
  } else {
    g = h;
    c = 0;
  }
}

/// The tiling normalisation after the arrangement chose its candidates.
void normalisePlanarTiling(HvqTextureInfo &t) {
  using namespace HvqFlag;
  if (tiledResource(t)) {
    selectTileMode(t);
  } else if (has(t, tiledTall) || has(t, tiledWide) || has(t, tiledStencil)) {
    bool wide = !has(t, tiledTall) && has(t, tiledWide);
    bool stencil = !has(t, tiledTall) && !wide;
    t.tileMode = wide ? 1 : 2;
    for (HvqFlagBit b : {linear, tiledWide, tiledStencil, tiledTall})
      t.flags.clear(b);
    t.flags.set(wide ? tiledWide : stencil ? tiledStencil : tiledTall);
  } else if (!has(t, linear)) {
    t.flags.clear(pitchPlusTile);
  } else {
    t.tileMode = 0;
  }
  if (!hasByte12Tiling(t))
    t.flags.clear(pitchPlusTile);
}

} // namespace

void selectPlanarTileMode(HvqTextureInfo &t, uint32_t firstRows, bool checkFirst,
                          uint32_t chromaRows, bool checkChroma) {
  using namespace HvqFlag;
  const HvqGlobalContext &c = context();
  uint32_t m = c.planarTileRowAlign;
  if (c.wa.has(WaBit129_7) && ((t.format >= 353 && t.format <= 356) || t.format == 365 ||
                               t.format == 385))
    m = 2;
  if (tiledResource(t)) {
    bool large = has(t, tiled64K);
    int32_t first = t.type == 2 ? (large ? 43 : 8) : (large ? 68 : 33);
    t.tileMode = first + bitsPerElementStep(t.bitsPerPixel);
    t.flags.clear(large ? tiled4K : tiled64K);
    t.flags.clear(tiledTall);
    t.flags.clear(tiledWide);
    t.flags.clear(linear);
    return;
  }
  bool rowsFit = (!checkFirst || (m && firstRows % m == 0)) &&
                 (!checkChroma || (m && chromaRows % m == 0));
  if (has(t, tiledTall)) {
    if (rowsFit) {
      t.tileMode = 2;
      t.flags.clear(tiledWide);
      t.flags.clear(linear);
      return;
    }
    t.flags.clear(tiledTall);
  }
  if (has(t, tiledWide)) {
    if (rowsFit) {
      t.tileMode = 1;
      t.flags.clear(tiledTall);
      t.flags.clear(linear);
      return;
    }
    t.flags.clear(tiledWide);
  }
}

int32_t layoutPlanar(HvqTextureCalc &calc, HvqTextureInfo &t, HvqResourceRestrictions &restrictions) {
  using namespace HvqFlag;
  HvqResourceRestrictions r = restrictions;
  HvqFormat f = t.format;
  uint32_t h = t.baseHeight, h2 = ceilDiv(h, 2);
  uint64_t e = uint64_t(uint32_t(t.bitsPerPixel)) * t.baseWidth / 8;
  uint64_t pitch = e;
  uint64_t rows;
  t.flags.set(linear);
  t.tileMode = 0;

  bool perSlice = has(t, planesPerSlice) && (f == 365 || f == 366);
  if (perSlice) {
    uint32_t v = t.verticalAlignment;
    uint32_t first = alignPow2(h, v), chroma = alignPow2(h2, v);
    rows = 2 * (uint64_t(first) + chroma);
    t.arraySize = 2;
    if (renderFamily() <= 10)
      t.arraySpacingLod0 = 1;
    t.lockSlicePitch = 0;
    t.planeY[0] = 0;
    t.planeY[1] = first;
    t.planeY[2] = 2 * uint64_t(first);
    t.planeY[3] = 2 * uint64_t(first) + chroma;
  } else if (isThreeEqualPlanes(f)) {
    selectPlanarTileMode(t, a16(h), true, a16(h), true);
    rows = 3 * uint64_t(a16(h));
  } else if (isHalfHeightPlanes(f)) {
    selectPlanarTileMode(t, a16(h), true, a16(h2), true);
    rows = a16(h) + 2 * uint64_t(a16(h2));
  } else if (f == 359) {
    selectPlanarTileMode(t, a16(h), true, a16(ceilDiv(h, 4)), true);
    rows = a16(h) + 2 * uint64_t(a16(ceilDiv(h, 4)));
  } else if (isSideBySideChroma(f)) {
    selectPlanarTileMode(t, a16(h), true, 0, false);
    pitch = e + (e & 1);
    rows = a16(h) + a16(h) / 2;
  } else if (isPackedPlanes(f)) {
    clearTiling(t);
    rows = packedRows(f, e, h);
  } else if (f == 364) {
    clearTiling(t);
    rows = 2 * uint64_t(h);
  } else if (f == 370) {
    selectPlanarTileMode(t, h, true, 0, false);
    pitch = e + (e & 1);
    rows = 2 * uint64_t(h);
  } else if (isInterleavedHalfChroma(f)) {
    selectPlanarTileMode(t, h, true, 0, false);
    pitch = e + (e & 1);
    rows = roundUpEven(h + h2);
  } else {
    return 1;
  }

  normalisePlanarTiling(t);

  if (has(t, linear) && !has(t, bit16_4)) {
    for (uint32_t *v : {&r.renderPitchAlignment, &r.minPitch, &r.pitchAlignment,
                        &r.lockPitchAlignment})
      if (*v < 64)
        *v = 64;
    if (f == 351 || f == 352 || f == 364 || f == 385 || f == 386) {
      uint32_t factor = f == 386 ? 4 : 2;
      for (uint32_t *v : {&r.renderPitchAlignment, &r.minPitch, &r.pitchAlignment,
                          &r.lockPitchAlignment})
        *v *= factor;
    }
  }

  if (tiledResource(t)) {
    const HvqTileModeEntry &tile = tileEntry(t);
    uint32_t g, c;
    planeRowCounts(t, g, c);
    bool twoPlane = f >= 364 && f <= 370;
    if (twoPlane || (isSideBySideChroma(f) && has(t, planarTileAligned))) {
      rows = alignPow2(uint64_t(g), uint64_t(tile.heightRows)) +
             alignPow2(uint64_t(c), uint64_t(tile.heightRows));
      if (tile.widthBytes) {
        uint64_t tiles = (pitch + tile.widthBytes - 1) / tile.widthBytes;
        if (tiles & 1)
          pitch = (tiles + 1) * tile.widthBytes;
      }
      t.flags.set(separatePlanes);
    } else if (has(t, planarTileAligned)) {
      rows = alignPow2(uint64_t(g), uint64_t(tile.heightRows)) +
             2 * alignPow2(uint64_t(c), uint64_t(tile.heightRows));
      t.flags.set(separatePlanes);
    }
  }

  if (renderFamily() <= 13 && hasByte12Tiling(t)) {
    uint64_t bits = uint64_t(uint32_t(t.bitsPerPixel)) * t.baseWidth;
    if (bits > 131071 || (f == 365 && has(t, tiled4K) && bits > 64511))
      t.flags.clear(pitchPlusTile);
  }

  int32_t result = fillPitchAndSize(calc, t, pitch, rows, r);
  if (result != 0)
    return result;
  fillPlaneOffsets(t);

  if (t.arraySize >= 2 && !perSlice) {
    uint64_t total;
    if (!mulChecked(t.arraySize, t.size, total) ||
        total > getMaxAllocationSize(context(), t.flags))
      return 1;
    t.lockSlicePitch = t.size;
    t.size = total;
  }
  return 0;
}

void fillPlaneOffsets(HvqTextureInfo &t) {
  using namespace HvqFlag;
  HvqFormat f = t.format;
  if (has(t, planesPerSlice) && (f == 365 || f == 366))
    return;
  // Tile-aligned planes start on tile rows and columns. Each plane's rows
  // are rounded to whole tiles before the next plane is stacked below, as
  // the surface's rows are, so rounded planes never fall onto each other.
  bool twoPlane = f >= 364 && f <= 370;
  bool tileAligned = tiledResource(t) && (twoPlane || has(t, planarTileAligned));
  const HvqTileModeEntry &tile = tileEntry(t);
  auto rows = [&](uint64_t r) { return tileAligned ? alignPow2(r, uint64_t(tile.heightRows)) : r; };
  auto column = [&](uint64_t x) { return tileAligned ? alignPow2(x, uint64_t(tile.widthBytes)) : x; };
  uint32_t h = t.baseHeight, h2 = ceilDiv(h, 2);
  uint64_t first = rows(a16(h));
  uint64_t x2 = 0, y2 = 0, x3 = 0, y3 = 0;
  t.planeX[1] = 0;
  t.planeY[1] = 0;
  if (isThreeEqualPlanes(f)) {
    y2 = first;
    y3 = first + rows(a16(h));
  } else if (f == 353) {
    y3 = first;
    y2 = first + rows(a16(h2));
  } else if (isHalfHeightPlanes(f)) {
    y2 = first;
    y3 = first + rows(a16(h2));
  } else if (f == 354) {
    y3 = first;
    x2 = column(t.pitch / 2);
    y2 = first;
  } else if (f == 356) {
    y2 = first;
    x3 = column(t.pitch / 2);
    y3 = first;
  } else if (f == 359) {
    y2 = first;
    y3 = first + rows(a16(ceilDiv(h, 4)));
  } else if (twoPlane) {
    y2 = rows(h);
    y3 = y2;
  } else if (isPackedPlanes(f)) {
    uint64_t p = t.pitch;
    uint64_t chroma = f == 386 ? (p + 3) / 4 * 4 * roundUp4(h) / 16
                               : (p + (p & 1)) * roundUpEven(h) / 4;
    uint64_t v = uint64_t(h) * p + chroma;
    y2 = h;
    x3 = p ? v % p : 0;
    y3 = p ? v / p : 0;
    if (f == 385 || f == 386) {
      uint64_t sx = x2, sy = y2;
      x2 = x3;
      y2 = y3;
      x3 = sx;
      y3 = sy;
    }
  }
  t.planeX[2] = x2;
  t.planeY[2] = y2;
  t.planeX[3] = x3;
  t.planeY[3] = y3;
}

} // namespace qa
