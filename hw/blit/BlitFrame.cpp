//===- hw/blit/BlitFrame.cpp - Where an internal blit's rectangle lands ---===//
#include "hw/blit/BlitFrame.h"

#include <algorithm>

namespace qa {
namespace {

/// A flipped frame turns the other way round.
constexpr uint32_t kFlippedRotation[4] = {0, 3, 2, 1};

constexpr BlitFrame kUnitFrame{1.0, 1.0, 0, false};

bool frameIsIdentity(const BlitFrame& frame) { return frame.rotation == 0 && !frame.flipY; }

int64_t clampScissorCorner(int64_t v) { return std::clamp<int64_t>(v, 0, kBlitScissorMax); }

/// The inclusive pair of one axis: empty extents give (1, 0).
void clampScissorAxis(int64_t origin, int64_t extent, uint16_t& lo, uint16_t& hi) {
  const int64_t first = origin;
  const int64_t last = origin + extent - 1;
  if (first > last) {
    lo = 1;
    hi = 0;
    return;
  }
  lo = uint16_t(clampScissorCorner(first));
  hi = uint16_t(clampScissorCorner(last));
}

} // namespace

BlitFrame blitSurfaceFrame(const BlitSurfaceDesc& state, bool flipY) {
  const uint32_t rotation = state.get(SurfaceField::Rotation) & 3;
  return {double(state.widthMinusOne()) + 1.0, double(state.get(SurfaceField::HeightMinusOne)) + 1.0,
          flipY ? kFlippedRotation[rotation] : rotation, flipY};
}

void mapIntoBlitFrame(const BlitFrame& frame, double& x, double& y) {
  const double w = frame.width;
  const double h = frame.height;
  const double px = x;
  const double py = y;
  switch (frame.rotation & 3) {
  case 0:
    break;
  case 1:
    x = py;
    y = w - px;
    break;
  case 2:
    x = w - px;
    y = h - py;
    break;
  default:
    x = h - py;
    y = px;
    break;
  }
  if (frame.flipY)
    y = ((frame.rotation & 1) ? w : h) - y;
}

bool blitShaderSamplesNormalised(uint32_t shaderId) { return shaderId <= 18 && shaderId != 6; }

BlitTransform placeBlitVertices(const BlitTransform& in, const BlitSurfaceDesc* srcState,
                                const BlitSurfaceDesc& dstState, uint32_t shaderId, bool srcFlipY, bool dstFlipY) {
  const BlitFrame dst = blitSurfaceFrame(dstState, dstFlipY);
  BlitFrame src = kUnitFrame;
  if (srcState) {
    src = blitSurfaceFrame(*srcState, srcFlipY);
    if (blitShaderSamplesNormalised(shaderId))
      src.width = src.height = 1.0;
  } else {
    src.flipY = srcFlipY;
  }
  if (frameIsIdentity(dst) && frameIsIdentity(src))
    return in;
  BlitTransform out = in;
  for (BlitVertex& v : out.vertices) {
    double x = v.posX, y = v.posY;
    mapIntoBlitFrame(dst, x, y);
    v.posX = float(x);
    v.posY = float(y);
    double s = v.srcX, t = v.srcY;
    mapIntoBlitFrame(src, s, t);
    v.srcX = float(s);
    v.srcY = float(t);
  }
  return out;
}

BlitScissorBox placeBlitScissor(const BlitRect& rect, const BlitSurfaceDesc& dstState, bool dstFlipY) {
  const BlitFrame frame = blitSurfaceFrame(dstState, dstFlipY);
  // Corners are integers of at most 33 bits and the frame at most 15: a
  // double holds every mapped value exactly.
  double x0 = double(rect.x), y0 = double(rect.y);
  double x1 = double(int64_t(rect.x) + rect.width), y1 = double(int64_t(rect.y) + rect.height);
  mapIntoBlitFrame(frame, x0, y0);
  mapIntoBlitFrame(frame, x1, y1);
  const int64_t left = int64_t(std::min(x0, x1)), right = int64_t(std::max(x0, x1));
  const int64_t top = int64_t(std::min(y0, y1)), bottom = int64_t(std::max(y0, y1));
  return {left, top, right - left, bottom - top};
}

BlitScissorRecord clampBlitScissor(const BlitScissorBox& box) {
  BlitScissorRecord record{};
  clampScissorAxis(box.x, box.width, record.x0, record.x1);
  clampScissorAxis(box.y, box.height, record.y0, record.y1);
  return record;
}

void unrotateBlitOperand(BlitSurfaceDesc& state) {
  const uint32_t rotation = state.get(SurfaceField::Rotation);
  if ((rotation & 1) == 0)
    return;
  const uint32_t width = state.widthMinusOne();
  state.setWidthMinusOne(state.get(SurfaceField::HeightMinusOne));
  state.set(SurfaceField::HeightMinusOne, width);
  state.set(SurfaceField::Rotation, 0);
}

} // namespace qa
