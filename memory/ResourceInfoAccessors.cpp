//===- memory/ResourceInfoAccessors.cpp - Queries of a laid-out resource --===//
//
// Field reads of the main surface, the sample-, stencil- and control-aware
// mip sizes, pitches and alignments, the auxiliary-part offsets, and the
// subresource queries, which go through the calculator of the info's
// global context.
//
//===----------------------------------------------------------------------===//

#include "memory/ResourceInfoAccessors.h"

#include "memory/TextureCalcFamilies.h"

namespace qa {

using namespace calc;

//===-- Plain queries -----------------------------------------------------===//

HvqResourceType getResourceType(const HvqResourceInfo &info) { return info.main.type; }
HvqFormat getResourceFormat(const HvqResourceInfo &info) { return info.main.format; }
int32_t getBitsPerPixel(const HvqResourceInfo &info) { return info.main.bitsPerPixel; }
uint64_t getBaseWidth(const HvqResourceInfo &info) { return info.main.baseWidth; }
uint64_t getBaseWidth64(const HvqResourceInfo &info) { return info.main.baseWidth; }
uint32_t getBaseHeight(const HvqResourceInfo &info) { return info.main.baseHeight; }
uint32_t getDepth(const HvqResourceInfo &info) { return info.main.depth; }
uint32_t getMaxLod(const HvqResourceInfo &info) { return info.main.maxLod; }
uint32_t getArraySize(const HvqResourceInfo &info) { return info.main.arraySize; }
uint32_t getBaseAlignment(const HvqResourceInfo &info) { return info.main.baseAlignment; }
uint64_t getPitch(const HvqResourceInfo &info) { return info.main.pitch; }
uint32_t getNumSamples(const HvqResourceInfo &info) { return info.main.samples; }
uint32_t getSampleLayout(const HvqResourceInfo &info) { return info.main.msaaLayout; }
uint64_t getMainSurfaceSize(const HvqResourceInfo &info) { return info.main.size; }
uint64_t getRenderSlicePitch(const HvqResourceInfo &info) { return info.main.renderSlicePitch; }
uint64_t getAuxSurfaceInfoValue(const HvqResourceInfo &info) { return info.aux.pitch; }
uint32_t getLaidOutAlt(const HvqResourceInfo &info) {
  return info.main.flags.has(HvqFlag::laidOutAlt) ? 1 : 0;
}
// planeX shares storage with renderSlicePitch and lodOffset, so the answer is a plane offset for
// planar surfaces only. On other surfaces plane 0 reads renderSlicePitch and plane 2 reads
// lodOffset[1]. The bound keeps the index inside the four entries.
uint64_t getPlaneXOffset(const HvqResourceInfo &info, uint32_t plane) {
  return plane < 4 ? info.main.planeX[plane] : 0;
}
// planeY begins at entry 4 of the offset area, so plane 1 reads entry 5, which a mipmapped surface
// uses as lodOffset[4].
uint64_t getPlaneOffsetEntry(const HvqResourceInfo &info, uint32_t plane) {
  return plane < 4 ? info.main.planeY[plane] : 0;
}

void getResourceFlags(HvqResourceFlags &out, const HvqResourceInfo &info) {
  // The block is plain bytes: one copy, not a repacking through its words.
  out = info.main.flags;
}

void copyResourceFlags(HvqResourceInfo &info, const HvqResourceFlags &flags) {
  info.main.flags.setWords(flags.usageFlags(), flags.layoutFlags(), flags.extraFlags());
}

// The setters run no layout again: after setBaseWidth, getBaseWidth answers the new width while
// getTotalSize still answers the size laid out before. A caller that edits a clone must keep the
// dependent fields consistent itself.
void setPitch(HvqResourceInfo &info, uint64_t pitch) { info.main.pitch = pitch; }
void setBaseWidth(HvqResourceInfo &info, uint64_t width) { info.main.baseWidth = width; }
void setBaseHeight(HvqResourceInfo &info, uint32_t height) { info.main.baseHeight = height; }
void setDepth(HvqResourceInfo &info, uint32_t depth) { info.main.depth = depth; }
void setResourceType(HvqResourceInfo &info, HvqResourceType type) { info.main.type = type; }
void setArraySize(HvqResourceInfo &info, uint32_t arraySize) { info.main.arraySize = arraySize; }
void setMaxLod(HvqResourceInfo &info, uint32_t maxLod) { info.main.maxLod = maxLod; }

//===-- Sizes and tiling --------------------------------------------------===//

uint64_t getTotalSize(const HvqResourceInfo &info) { return info.main.size + info.aux.size; }
// aux.size enters the sum without a test of separateAux, so an info without an auxiliary surface
// has to hold 0 there.
uint64_t getAllocationSize(const HvqResourceInfo &info) { return getTotalSize(info); }

// The order of the tests decides when several tiling flags are set: stencil wins over wide, wide
// over tall. A surface with none of the three counts as linear.
uint32_t getTilingMode(const HvqResourceInfo &info) {
  const HvqTextureInfo &t = info.main;
  if (has(t, HvqFlag::tiledStencil))
    return 2;
  if (has(t, HvqFlag::tiledWide))
    return 0;
  if (has(t, HvqFlag::tiledTall))
    return 1;
  return 3;
}

namespace {

bool auxIsCompressedControl(const HvqResourceInfo &info) {
  return compressedControlSurface(info.aux);
}

} // namespace

// Takes the mip's width, aligns it, then converts the aligned value. With a compressed control
// surface the alignment comes from the auxiliary info, while the width and sample count still come
// from the main surface.
uint32_t getMipWidth(const HvqResourceInfo &info, uint32_t lod) {
  const HvqTextureInfo &t = info.main;
  uint32_t w = mipWidth(t, lod);
  bool auxCcs = auxIsCompressedControl(info);
  uint32_t align = auxCcs ? info.aux.horizontalAlignment : t.horizontalAlignment;
  uint32_t r = alignMipWidth(w, align, mipSamples(t));
  // Separate stencil: the tile correction doubles the width, then the horizontal sample factor is
  // divided out, 2 for 2 or 4 samples and 4 for 8 or 16. An aligned width of 64 with stencil
  // tiling and 8 samples becomes 128, then 32.
  if (has(t, HvqFlag::separateStencil)) {
    if (has(t, HvqFlag::tiledStencil))
      r *= 2;
    if (t.samples == 2 || t.samples == 4)
      r /= 2;
    else if (t.samples == 8 || t.samples == 16)
      r /= 4;
  }
  // The divisor depends on the main surface's pixel size: an aligned width of 1024 gives 128 at 32
  // bits, 256 at 64 bits and 512 at 128 bits. Other pixel sizes keep the aligned width.
  if (auxCcs) {
    if (t.bitsPerPixel == 64)
      r /= 4;
    else if (t.bitsPerPixel == 128)
      r /= 2;
    else if (t.bitsPerPixel == 32)
      r /= 8;
  }
  return r;
}

uint32_t getMipHeight(const HvqResourceInfo &info, uint32_t lod) {
  const HvqTextureInfo &t = info.main;
  uint32_t h = mipHeight(t, lod);
  bool auxCcs = auxIsCompressedControl(info);
  uint32_t align = auxCcs ? info.aux.verticalAlignment : t.verticalAlignment;
  uint32_t r = alignMipHeight(h, align, mipSamples(t));
  // Counterpart of the width correction: stencil tiling halves the rows where it doubles the
  // columns. The vertical sample factor is 2 for 4 or 8 samples and 4 for 16; 2 samples leave the
  // height alone, since they widen the surface only.
  if (has(t, HvqFlag::separateStencil)) {
    if (has(t, HvqFlag::tiledStencil))
      r /= 2;
    if (t.samples == 4 || t.samples == 8)
      r /= 2;
    else if (t.samples == 16)
      r /= 4;
  }
  // Unlike the width, the height is divided by 16 whatever the pixel size.
  if (auxCcs)
    r /= 16;
  return r;
}

namespace {

// The two answers the layout queries share with their accessors, inline
// in both.

inline uint32_t arrayPitchOf(const HvqResourceInfo &info) {
  const HvqTextureInfo &t = info.main;
  // Above family 11 the pitch of compressed formats is counted in block rows: 256 rows of 4-row
  // blocks give 64. A block height of 0 is taken as 1 to avoid dividing by zero.
  if (renderFamily() > 11 && isCompressed(t)) {
    uint32_t bh = formatBlockDims(t.format).height;
    uint32_t q = t.arrayPitchRows / (bh ? bh : 1);
    // The division can leave a value that is no multiple of the tile height, so tiled 3D surfaces
    // are rounded up again: 36 block rows with 32-row tiles become 64.
    if (t.type == 3 && !has(t, HvqFlag::linear))
      q = alignUp32(q, tileEntry(t).heightRows);
    return q;
  }
  return has(t, HvqFlag::hierDepth) ? t.arrayPitchRows * 2 : t.arrayPitchRows;
}

inline uint32_t pitchInTilesOf(const HvqResourceInfo &info) {
  const HvqTextureInfo &t = info.main;
  uint32_t tw = tileEntry(t).widthBytes;
  // A tile width of 0 means there are no tiles to count, and returning here also avoids dividing
  // by it.
  if (tw == 0)
    return 0;
  uint32_t factor = 1;
  // Interleaved samples widen each row, so the horizontal sample factor is taken out of the pitch.
  // A pitch of 4096 bytes with 128-byte tiles is 32 tiles, or 16 with 4 interleaved samples.
  if (interleavedSamples(t) && t.samples > 1) {
    if (t.samples == 2 || t.samples == 4)
      factor = 2;
    else if (t.samples == 8 || t.samples == 16)
      factor = 4;
  }
  return uint32_t(divideByPow2OrAny(divideByPow2OrAny(t.pitch, tw), factor));
}

} // namespace

uint32_t getArrayPitch(const HvqResourceInfo &info) { return arrayPitchOf(info); }

// The auxiliary value is returned as stored, without the block-row conversion or the hierDepth
// doubling that the main surface's value goes through.
uint32_t getAuxAwareArrayPitch(const HvqResourceInfo &info) {
  return has(info.main, HvqFlag::separateAux) ? info.aux.arrayPitchRows : arrayPitchOf(info);
}

uint32_t getPitchInTiles(const HvqResourceInfo &info) { return pitchInTilesOf(info); }

uint32_t getAuxAwarePitchInTiles(const HvqResourceInfo &info) {
  if (!has(info.main, HvqFlag::separateAux))
    return pitchInTilesOf(info);
  // Uses the auxiliary surface's own tile width, which may differ from the main one, and applies
  // no sample factor.
  uint32_t tw = tileEntry(info.aux).widthBytes;
  return tw ? uint32_t(divideByPow2OrAny(info.aux.pitch, tw)) : 0;
}

uint32_t getHorizontalAlignment(const HvqResourceInfo &info) {
  const HvqTextureInfo &t = info.main;
  // Up to family 11, and for tiled resources, the stored alignment is the answer. Otherwise it is
  // converted to blocks: 16 pixels with 4-pixel-wide blocks give 4.
  if (renderFamily() <= 11 || tiledResource(t))
    return t.horizontalAlignment;
  uint32_t bw = formatBlockDims(t.format).width;
  return bw > 1 ? uint32_t(divideByPow2OrAny(t.horizontalAlignment, bw)) : t.horizontalAlignment;
}

uint32_t getVerticalAlignment(const HvqResourceInfo &info) {
  const HvqTextureInfo &t = info.main;
  if (renderFamily() <= 11 || tiledResource(t))
    return t.verticalAlignment;
  uint32_t bh = formatBlockDims(t.format).height;
  return bh > 1 ? uint32_t(divideByPow2OrAny(t.verticalAlignment, bh)) : t.verticalAlignment;
}

uint32_t getAuxAwareHorizontalAlignment(const HvqResourceInfo &info) {
  return has(info.main, HvqFlag::separateAux) ? info.aux.horizontalAlignment
                                              : getHorizontalAlignment(info);
}

uint32_t getAuxAwareVerticalAlignment(const HvqResourceInfo &info) {
  return has(info.main, HvqFlag::separateAux) ? info.aux.verticalAlignment
                                              : getVerticalAlignment(info);
}

uint64_t getAuxOffset(const HvqResourceInfo &info, uint32_t kind) {
  const HvqTextureInfo &t = info.main;
  // The auxiliary surface directly follows the main one, so kinds 0 and 2 start at the same byte
  // and differ only in size. With a main size of 65536 and sizeBeforeExtraBlock 8192, kind 1 is at
  // 73728.
  if (has(t, HvqFlag::separateAux)) {
    if (kind == 0 || kind == 2)
      return t.size;
    if (kind == 1)
      return has(t, HvqFlag::hierDepthPad) ? t.size + info.aux.sizeBeforeExtraBlock : 0;
    return 0;
  }
  // Without a separate auxiliary surface the extra block is the last 8 bytes of the main surface,
  // which matches the 8 that getAuxSize answers.
  if (kind == 1 && has(t, HvqFlag::hierDepth) && has(t, HvqFlag::hierDepthPad))
    return t.size - 8;
  return 0;
}

uint64_t getAuxSize(const HvqResourceInfo &info, uint32_t kind) {
  switch (kind) {
  case 2:
    return info.aux.size;
  case 0:
    return info.aux.sizeBeforeExtraBlock;
  case 1:
    if (has(info.main, HvqFlag::hierDepth) && !has(info.main, HvqFlag::separateAux))
      return 8;
    return info.aux.extraBlockSize;
  default:
    return 0;
  }
}

uint64_t getAuxSizeForState(const HvqResourceInfo &info, uint32_t kind) {
  return getAuxSize(info, kind);
}

//===-- Surface-state layouts ---------------------------------------------===//

// One call instead of a dozen: a binding encodes a surface state on every
// change, and the accessors inline here, reading the flags and the global
// context once.

void getSurfaceStateLayout(const HvqResourceInfo &info, HvqSurfaceStateLayout &out) {
  getResourceFlags(out.flags, info);
  out.baseWidth = getBaseWidth(info);
  out.baseHeight = getBaseHeight(info);
  out.pitch = getPitch(info);
  out.numSamples = getNumSamples(info);
  out.horizontalAlignment = getHorizontalAlignment(info);
  out.verticalAlignment = getVerticalAlignment(info);
  out.arrayPitch = arrayPitchOf(info);
}

// Without separateAux the offset is 0 and both pitches fall back to the main surface's values.
void getAuxStateLayout(const HvqResourceInfo &info, HvqAuxStateLayout &out) {
  out.auxOffset = getAuxOffset(info, 0);
  out.auxAwarePitchInTiles = getAuxAwarePitchInTiles(info);
  out.auxAwareArrayPitch = getAuxAwareArrayPitch(info);
}

//===-- Subresource offsets -----------------------------------------------===//

namespace {

HvqTextureCalc *calculatorOf(const HvqResourceInfo &info) {
  // The info's own context comes first, the global one is the fallback. Callers must handle null,
  // which they turn into result 1.
  HvqGlobalContext *ctx = info.globalContext ? info.globalContext : hvqGlobalContext();
  return ctx ? ctx->textureCalc : nullptr;
}

} // namespace

int32_t getSubresourceOffset(HvqResourceInfo &info, HvqOffsetRequest &req) {
  HvqTextureCalc *calc = calculatorOf(info);
  if (!calc)
    return 1;
  if (!has(info.main, HvqFlag::separatePlanes))
    return computeSubresourceOffsets(*calc, info.main, req);
  int32_t mainResult = 0;
  // Render and lock offsets come from the main surface. The standard-layout bit is masked for this
  // call because that part is answered from the plane copies, and restored because the test below
  // and the caller still need it.
  if (req.requestFlags & (HvqWantRenderOffset | HvqWantLockOffset)) {
    uint8_t saved = req.requestFlags;
    req.requestFlags = uint8_t(saved & ~HvqWantStdLayoutOffset);
    mainResult = computeSubresourceOffsets(*calc, info.main, req);
    req.requestFlags = saved;
  }
  if (req.requestFlags & HvqWantStdLayoutOffset) {
    int32_t result = getPlanarSubresourceOffset(info, req);
    return result != 0 ? result : mainResult;
  }
  // A refused lock or render part is reported, never answered as success.
  return mainResult;
}

int32_t getPlanarSubresourceOffset(HvqResourceInfo &info, HvqOffsetRequest &req) {
  HvqTextureCalc *calc = calculatorOf(info);
  if (!calc)
    return 1;
  uint32_t n = uint32_t(getPlaneCount(info.main.format));
  // stdOffset is an input here as well as the output, so the marker is read before anything
  // overwrites it.
  bool whole = req.stdOffset == HvqWholeResource;
  if (req.plane > 3 || (!whole && req.plane == 0))
    return 1;
  // A two-plane format's third copy repeats its second: no plane 3 exists.
  if (n >= 2 && req.plane > n)
    return 1;
  HvqOffsetRequest copies[4] = {};
  // All three plane copies are computed whichever plane was asked for, so a failure in one refuses
  // the request. Index k matches the plane number; entry 0 stays zeroed, which makes both pitches
  // 0 for a plane 0 request.
  for (uint32_t k = 1; k <= 3; ++k) {
    copies[k] = req;
    copies[k].requestFlags = uint8_t(req.requestFlags & ~(HvqWantRenderOffset | HvqWantLockOffset));
    copies[k].plane = 0;
    if (computeSubresourceOffsets(*calc, info.planes[k - 1], copies[k]) != 0)
      return 1;
  }
  const HvqOffsetRequest &chosen = copies[req.plane];
  req.stdRowPitch = chosen.stdRowPitch;
  req.stdDepthPitch = chosen.stdDepthPitch;
  if (whole) {
    uint64_t total = chosen.stdOffset;
    // Stopping at n leaves out the repeated third copy of a two-plane format: planes of 4096 and
    // 2048 bytes total 6144.
    if (req.plane == 0)
      for (uint32_t k = 1; k <= n && k <= 3; ++k)
        total += copies[k].stdOffset;
    req.stdOffset = total;
    return 0;
  }
  uint64_t offset = chosen.stdOffset;
  // The planes lie one after another, so the sizes of the earlier ones are added: offset 256 in
  // plane 3 after planes of 4096 and 1024 bytes gives 5376. The marker has to be set again because
  // copies[k].stdOffset already holds a result.
  for (uint32_t k = 1; k < req.plane; ++k) {
    HvqOffsetRequest size = copies[k];
    size.stdOffset = HvqWholeResource;
    if (computeSubresourceOffsets(*calc, info.planes[k - 1], size) != 0)
      return 1;
    offset += size.stdOffset;
  }
  req.stdOffset = offset;
  return 0;
}

} // namespace qa
