//===- memory/SubresourceOffsets.cpp - Lock, render and standard offsets --===//
//
// The three answers of a subresource-offset request, computed from a laid-out
// texture info: the base offset of the subresource (level offset plus slice,
// face, depth-slice or plane term), its CPU-access form, its tile-relative
// form for the GPU, and its place in the standard tile-by-tile layout of a
// tiled-resource surface.
//
//===----------------------------------------------------------------------===//

#include "memory/SubresourceOffsets.h"

#include "memory/TextureCalcFamilies.h"

namespace qa {

using namespace calc;

namespace {

uint32_t sliceCount(const HvqTextureInfo &t) { return t.arraySize ? t.arraySize : 1; }

/// Families 9 to 11 place volumes and cut omitted LOD 0s their own way.
bool legacyFamily() {
  int32_t family = renderFamily();
  return family >= 9 && family <= 11;
}

/// Depth of the volume's tile: depth slices are grouped into slabs of this
/// many slices, each slab one run of tiles.
uint32_t volumeTileDepth(const HvqTextureInfo &t) {
  if (t.type != 3 || has(t, HvqFlag::linear))
    return 1;
  uint32_t d = tileEntry(t).depth;
  return d ? d : 1;
}

/// Whether the request names a subresource the texture has.
bool requestInRange(const HvqTextureInfo &t, const HvqOffsetRequest &req) {
  if (req.plane > 3 || req.lod > MaxLodEntry || t.tileMode < 0 || t.tileMode > 72)
    return false;
  if (req.lod > t.maxLod || req.arraySlice >= sliceCount(t))
    return false;
  if (t.type == 4 && req.cubeFace > 5)
    return false;
  uint32_t depth = t.type == 3 ? mipDepth(t, req.lod) : 1;
  if (req.depthSlice >= depth)
    return false;
  if (isPlanarFormat(t.format)) {
    if (req.plane > uint32_t(getPlaneCount(t.format)))
      return false;
  } else if (req.plane != 0 && !has(t, HvqFlag::separatePlanes)) {
    return false;
  }
  // The older families drop the tile rows of LOD 0 from such surfaces.
  if (has(t, HvqFlag::omitLod0) && renderFamily() == 11 && tileEntry(t).tileSize != 0 &&
      req.lod == 0)
    return false;
  return true;
}

uint64_t planarBaseOffset(const HvqTextureInfo &t, const HvqOffsetRequest &req) {
  if (has(t, HvqFlag::planesPerSlice)) {
    uint32_t entry = 0;
    if (req.arraySlice == 0)
      entry = req.plane >= 2 ? 2 : 0;
    else if (req.arraySlice == 1)
      entry = req.plane >= 2 ? 3 : req.plane == 1 ? 1 : 0;
    return t.pitch * t.planeY[entry];
  }
  uint64_t x = uint32_t(t.planeX[req.plane]);
  uint64_t y = uint32_t(t.planeY[req.plane]);
  return uint64_t(req.arraySlice) * t.lockSlicePitch + x + t.pitch * y;
}

/// The byte offset of the subresource; \p tilePlane receives the depth slice
/// inside its tile for volumes whose tiles are several slices deep.
uint64_t subresourceBaseOffset(const HvqTextureInfo &t, const HvqOffsetRequest &req,
                               uint32_t &tilePlane) {
  tilePlane = 0;
  bool render = req.requestFlags & HvqWantRenderOffset;
  uint64_t d = render ? t.renderSlicePitch : t.lockSlicePitch;
  uint32_t tileDepth = volumeTileDepth(t);
  d *= tileDepth;
  if (renderFamily() > 10 && t.samples > 1 && !interleavedSamples(t) &&
      !has(t, HvqFlag::tiled64K))
    d *= t.samples;

  uint64_t offset;
  if (isPlanarFormat(t.format)) {
    offset = planarBaseOffset(t, req);
  } else {
    switch (t.type) {
    case 1:
    case 2:
      offset = t.lodOffset[req.lod] + d * req.arraySlice;
      break;
    case 4:
      offset = d * (req.cubeFace + 6 * uint64_t(req.arraySlice)) + t.lodOffset[req.lod];
      break;
    case 3:
      if (legacyFamily()) {
        offset = legacyVolumeSliceOffset(t, req.lod, req.depthSlice, !render);
      } else {
        // A slab of tileDepth slices shares each tile, so the slice pitch
        // steps from slab to slab.
        offset = t.lodOffset[req.lod] + d * (req.depthSlice / tileDepth);
        tilePlane = req.depthSlice % tileDepth;
      }
      break;
    default:
      offset = 0;
      break;
    }
  }
  if (has(t, HvqFlag::inlineAuxPlane)) {
    if (req.inlinePlane == 1)
      offset += t.auxPlaneOffset0;
    else if (req.inlinePlane == 2)
      offset += t.auxPlaneOffset1;
  }
  return offset;
}

void computeLockOffset(const HvqTextureInfo &t, HvqOffsetRequest &req) {
  uint32_t tilePlane;
  uint64_t base = subresourceBaseOffset(t, req, tilePlane);
  if (isPlanarFormat(t.format)) {
    req.lockOffset = base;
    uint64_t pitch = t.pitch;
    if (req.plane >= 2) {
      HvqFormat f = t.format;
      if (f == 351 || f == 352 || f == 364 || f == 385)
        pitch /= 2;
      else if (f == 386)
        pitch /= 4;
    }
    req.lockPitch = uint32_t(pitch);
    return;
  }
  switch (t.type) {
  case 1:
  case 2:
  case 4:
    req.lockOffset = base;
    break;
  case 3:
    req.lockOffset = base;
    req.lockDepthPitch = uint32_t(t.lockSlicePitch);
    break;
  default:
    req.lockOffset = 0;
    break;
  }
  req.lockPitch = uint32_t(t.pitch);
}

void computeRenderOffset(HvqTextureCalc &calc, HvqTextureInfo &t, HvqOffsetRequest &req) {
  uint32_t tilePlane;
  uint64_t b = subresourceBaseOffset(t, req, tilePlane);
  const HvqTileModeEntry &tile = tileEntry(t);
  uint32_t x = 0, y = 0, z = 0;
  if (tile.tileSize != 0) {
    bool tail = inMipTail(t, req.lod);
    if (tail)
      b -= calc.getMipTailSlotOffset(t, req.lod);
    if (has(t, HvqFlag::separatePlanes)) {
      req.renderOffset = b;
    } else {
      // A one-dimensional surface has no pitch: all of it is one tile row.
      uint64_t q = t.pitch ? b / t.pitch : 0;
      uint64_t s = t.pitch ? b % t.pitch : b;
      uint64_t rowsPerTileRow = uint64_t(tile.heightRows) * (tile.depth ? tile.depth : 1);
      uint64_t q0 = rowsPerTileRow ? q - q % rowsPerTileRow : q;
      uint64_t column = tile.widthBytes ? s / tile.widthBytes : 0;
      y = uint32_t(q - q0);
      x = uint32_t(s - column * tile.widthBytes);
      z = tilePlane;
      req.renderOffset = q0 * t.pitch + column * tile.tileSize;
    }
    if (tail && !isPlanarFormat(t.format)) {
      calc.getMipTailSlotPosition(t, req.lod, x, y, z);
      z += tilePlane;
    }
  } else {
    req.renderOffset = b & ~uint64_t(3);
    uint64_t rest = b & 3;
    x = uint32_t(t.pitch ? rest % t.pitch : rest);
    y = uint32_t(t.pitch ? rest / t.pitch : 0);
  }
  req.renderX = x;
  req.renderY = y;
  req.renderZ = z;
}

uint64_t tilesAcross(uint64_t extent, uint64_t tileExtent) {
  return tileExtent ? (extent + tileExtent - 1) / tileExtent : 0;
}

void computeStdLayoutOffset(HvqTextureCalc &calc, HvqTextureInfo &t, HvqOffsetRequest &req) {
  bool whole = req.stdOffset == HvqWholeResource;
  uint64_t faces = t.type == 4 ? 6 : 1;
  uint64_t n = faces * (whole ? t.arraySize : req.arraySlice);
  uint64_t tileBytes = has(t, HvqFlag::tiled64K) ? 65536 : has(t, HvqFlag::tiled4K) ? 4096 : 0;
  const HvqTileModeEntry &tile = tileEntry(t);
  BlockDims block = formatBlockDims(t.format);
  uint32_t elementBytes = uint32_t(t.bitsPerPixel) / 8;
  uint64_t extentW = elementBytes ? uint64_t(block.width) * (tile.widthBytes / elementBytes) : 0;
  uint64_t extentH = uint64_t(block.height) * tile.heightRows;
  uint64_t extentD = uint64_t(block.depth) * tile.depth;

  uint32_t last = req.lod;
  if (n != 0)
    last = t.maxLod < t.mipTailStartLod ? t.maxLod : t.mipTailStartLod;
  if (last > MaxLodEntry)
    last = MaxLodEntry;
  bool roundUp = has(t, HvqFlag::roundUpMipSizes);
  uint64_t offset = 0, levelBytes = 0, mark = 0;
  for (uint32_t i = 0; i <= last; ++i) {
    uint64_t x = tilesAcross(mipDimension(t.baseWidth, i, roundUp), extentW);
    uint64_t y = tilesAcross(mipDimension(t.baseHeight, i, roundUp), extentH);
    uint64_t z = tilesAcross(mipDimension(t.depth, i, roundUp), extentD);
    if (t.mipTailStartLod >= i)
      offset += levelBytes;
    uint64_t b = y * x * tileBytes;
    if (i == req.lod) {
      mark = offset;
      req.stdRowPitch = x * tileBytes;
      req.stdDepthPitch = b;
    }
    levelBytes = z * b;
  }
  if (whole || req.lod < t.mipTailStartLod)
    offset = n * (offset + levelBytes) + mark;
  else
    offset = offset + n * (offset + levelBytes) + calc.getMipTailSlotOffset(t, req.lod);
  // Depth slices step by whole slabs of the requested level's tiles.
  if (extentD)
    offset += (req.depthSlice / extentD) * req.stdDepthPitch;
  req.stdOffset = offset;
}

} // namespace

int32_t computeSubresourceOffsets(HvqTextureCalc &calc, HvqTextureInfo &t,
                                  HvqOffsetRequest &req) {
  if (!requestInRange(t, req))
    return 1;
  if (req.requestFlags & HvqWantLockOffset) {
    uint8_t saved = req.requestFlags;
    req.requestFlags = uint8_t(saved & ~HvqWantRenderOffset);
    computeLockOffset(t, req);
    req.requestFlags = saved;
  }
  if (req.requestFlags & HvqWantRenderOffset)
    computeRenderOffset(calc, t, req);
  if (req.requestFlags & HvqWantStdLayoutOffset)
    computeStdLayoutOffset(calc, t, req);
  return 0;
}

} // namespace qa
