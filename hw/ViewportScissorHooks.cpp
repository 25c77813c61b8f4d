//===- hw/ViewportScissorHooks.cpp - Viewport and scissor hooks -----------===//
#include "hw/ViewportScissorHooks.h"

#include "hw/GpuContextState.h"
#include "hw/detail/ShadowFields.h"

#include <algorithm>
#include <cstdint>

namespace qa {
namespace {

using shadow::asBits;
using shadow::floatsDiffer;

// A viewport entry of the clip-viewport image: sixteen floats.
constexpr uint32_t kClipViewportDwords = 16;
// Dword offsets inside one entry. Offsets 2, 5, 6 and 7 have no name here, and writeViewport
// leaves those dwords as they are.
enum ClipViewportField : uint32_t {
  kM00 = 0, kM11 = 1, kM30 = 3, kM31 = 4,
  kGuardXMin = 8, kGuardXMax = 9, kGuardYMin = 10, kGuardYMax = 11,
  kExtentXMin = 12, kExtentXMax = 13, kExtentYMin = 14, kExtentYMax = 15,
};
/// The guard band reaches this many pixels either side of the origin.
constexpr float kGuardBandPixels = 16385.0f;
/// The scissor input of a viewport whose scissor test is off.
constexpr int32_t kUnscissoredExtent = 16384;

ShadowStateBlock& block(GpuContextState& gpu) { return *gpu.hardware.shadow; }

uint32_t viewportCount(const ShadowStateBlock& shadow) {
  // Bounds every per-viewport loop by the array size, whatever count the shadow block holds.
  return std::min(shadow.viewportCount, kShadowViewportCount);
}

struct Orientation {
  bool windowSystem;
  bool yFlipped;
  float height;
};

/// One viewport's transform, guard band and extents.
void writeViewport(uint32_t* entry, const ViewportRect& v, const Orientation& o) {
  // For a flipped window-system viewport of 0, 0, 800 x 600 in a framebuffer 600 high: a = 400,
  // m11 = -300, m30 = 400 and c = 600 - 300 = 300.
  const float a = v.width / 2;
  const float e = v.height / 2;
  const float m11 = o.yFlipped ? -e : e;
  const float m30 = v.x + a;
  const float c = o.windowSystem ? o.height - (v.y + e) : v.y + e;
  entry[kM00] = asBits(a);
  entry[kM11] = asBits(m11);
  entry[kM30] = asBits(m30);
  entry[kM31] = asBits(c);
  entry[kExtentXMin] = asBits(v.x);
  entry[kExtentXMax] = asBits(v.x + v.width - 1);
  // Mirroring swaps the edges: the viewport's top row becomes the minimum. With height 600, y =
  // 100 and a viewport height of 200, the extent is 300 to 499, both inclusive.
  entry[kExtentYMin] = asBits(o.windowSystem ? o.height - (v.y + v.height) : v.y);
  entry[kExtentYMax] = asBits(o.windowSystem ? o.height - v.y - 1 : v.y + v.height - 1);
  float guard[4] = {0, 0, 0, 0};
  // A viewport without width or height has no guard band to divide out.
  if (m11 != 0 && a != 0) {
    // Solves m11 * g + c = -16385 and +16385 for g. A negative m11 reverses which result is
    // smaller, hence the swap below: with m11 = -300 and c = 300, j is about 55.6 and k about
    // -53.6, so k becomes the minimum.
    const float j = (-kGuardBandPixels - c) / m11;
    const float k = (kGuardBandPixels - c) / m11;
    guard[0] = (-kGuardBandPixels - m30) / a;
    guard[1] = (kGuardBandPixels - m30) / a;
    guard[2] = o.yFlipped ? k : j;
    guard[3] = o.yFlipped ? j : k;
  }
  entry[kGuardXMin] = asBits(guard[0]);
  entry[kGuardXMax] = asBits(guard[1]);
  entry[kGuardYMin] = asBits(guard[2]);
  entry[kGuardYMax] = asBits(guard[3]);
}

// The stored order is width, height, x, y, not the order of ViewportRect; updateHwViewport must
// store it the same way.
bool inputsDiffer(const float (&last)[4], const ViewportRect& v) {
  return floatsDiffer(last[0], v.width) || floatsDiffer(last[1], v.height) || floatsDiffer(last[2], v.x) ||
         floatsDiffer(last[3], v.y);
}

/// The exclusive end of a box that starts at \p start with \p size, without
/// overflow.
int32_t boxEnd(int32_t start, int32_t size) {
  // The sum of two 32-bit values fits in 64 bits, so only the result needs clamping: start 10 with
  // size 2147483647 ends at 2147483647 instead of wrapping negative.
  const int64_t end = int64_t(start) + int64_t(size);
  return int32_t(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
}

/// A scissor range on one axis, clipped to [0, limit); false when nothing
/// of it is left.
bool clipRange(int64_t minimum, int64_t end, int64_t limit, uint32_t& first, uint32_t& last) {
  // With limit 8, the range -5 to 10 becomes first 0, last 7, while 20 to 30 collapses to 8 and 8
  // and is refused. A limit of 0 refuses every range.
  end = std::min(end, limit);
  minimum = std::clamp<int64_t>(minimum, 0, limit);
  if (end <= 0 || minimum >= end)
    return false;
  first = uint32_t(minimum);
  last = uint32_t(end - 1);
  return true;
}

/// The rectangle {x min | y min << 16, x max | y max << 16} of one input.
void scissorRectangle(const ScissorInput& in, bool windowSystem, int64_t width, int64_t height, uint32_t rect[2]) {
  uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool kept;
  if (!in.enabled) {
    kept = clipRange(0, width, width, x0, x1) && clipRange(0, height, height, y0, y1);
  } else if (windowSystem) {
    // Mirroring turns the exclusive end into the start: in height 600, y from 100 to 300 becomes
    // 300 to 500, stored as 300 to 499.
    kept = clipRange(in.x0, in.x1, width, x0, x1) && clipRange(height - in.y1, height - in.y0, height, y0, y1);
  } else {
    kept = clipRange(in.x0, in.x1, width, x0, x1) && clipRange(in.y0, in.y1, height, y0, y1);
  }
  // A refused axis leaves its outputs unwritten and the && may skip y after x succeeded, so all
  // four values are replaced together.
  if (!kept) {
    x0 = y0 = 1;
    x1 = y1 = 0;
  }
  rect[0] = (x0 & 0xFFFF) | (y0 & 0xFFFF) << 16;
  rect[1] = (x1 & 0xFFFF) | (y1 & 0xFFFF) << 16;
}

} // namespace

void updateHwViewport(GpuContextState& gpu, const ViewportGlState& gl) {
  ShadowStateBlock& shadow = block(gpu);
  const bool w = gl.windowSystemFramebuffer;
  // The two conditions cancel out: a lower-left origin flips only on the window system's
  // framebuffer, an upper-left origin only on other framebuffers.
  const bool y = gl.upperLeftOrigin != w;
  gpu.hardware.windowSystemFramebuffer = w;
  bool all = w != bool(shadow.viewportFlags[kLastWindowSystem]) || y != bool(shadow.viewportFlags[kLastYFlipped]);
  shadow.viewportFlags[kLastWindowSystem] = w;
  shadow.viewportFlags[kLastYFlipped] = y;

  const float width = float(gl.framebufferWidth);
  const float height = float(gl.framebufferHeight);
  const bool heightChanged = floatsDiffer(shadow.viewportFloats[kLastFramebufferHeight], height);
  if (heightChanged || floatsDiffer(shadow.viewportFloats[kLastFramebufferWidth], width)) {
    // Both sizes must be stored before updateHwScissorRects runs, because it reads them, and the
    // window-system flag set above, from the context rather than from gl.
    shadow.viewportFloats[kLastFramebufferHeight] = height;
    shadow.viewportFloats[kLastFramebufferWidth] = width;
    // The framebuffer height enters a transform only through the window-system mirroring, and the
    // width enters none, so other size changes leave the viewports alone.
    all |= heightChanged && w;
    updateHwScissorRects(gpu);
  }

  const Orientation orientation{w, y, height};
  for (uint32_t i = 0; i < viewportCount(shadow); ++i) {
    const ViewportRect& v = gl.viewports[i];
    float (&last)[4] = shadow.viewportInputs[i];
    if (!all && !inputsDiffer(last, v))
      continue;
    last[0] = v.width;
    last[1] = v.height;
    last[2] = v.x;
    last[3] = v.y;
    // The entries follow two leading dwords of the image, which are not touched here.
    writeViewport(&shadow.clipViewport[2 + i * kClipViewportDwords], v, orientation);
    gpu.hardware.dirty.pipelineDirty |= kPipelineDirtyClipViewport;
  }
}

void updateHwScissor(GpuContextState& gpu, const ViewportGlState& gl) {
  HardwareContext& hw = gpu.hardware;
  for (uint32_t i = 0; i < viewportCount(*hw.shadow); ++i) {
    const ScissorBox& box = gl.scissors[i];
    hw.scissorInputs[i] = ((gl.scissorEnableMask >> i) & 1u)
                              ? ScissorInput{box.x, box.y, boxEnd(box.x, box.width), boxEnd(box.y, box.height), 1}
                              : ScissorInput{0, 0, kUnscissoredExtent, kUnscissoredExtent, 0};
  }
  updateHwScissorRects(gpu);
}

void updateHwScissorRects(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& shadow = *hw.shadow;
  const int64_t width = int64_t(shadow.viewportFloats[kLastFramebufferWidth]);
  const int64_t height = int64_t(shadow.viewportFloats[kLastFramebufferHeight]);
  for (uint32_t i = 0; i < viewportCount(shadow); ++i) {
    uint32_t rect[2];
    scissorRectangle(hw.scissorInputs[i], hw.windowSystemFramebuffer, width, height, rect);
    uint32_t* stored = &shadow.scissor[2 + 2 * i];
    // Comparing the packed words keeps the dirty bit down when different inputs clip to the same
    // rectangle.
    if (stored[0] == rect[0] && stored[1] == rect[1])
      continue;
    stored[0] = rect[0];
    stored[1] = rect[1];
    hw.dirty.pipelineDirty |= kPipelineDirtyScissor;
  }
}

} // namespace qa
