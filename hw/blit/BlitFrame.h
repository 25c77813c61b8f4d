//===- hw/blit/BlitFrame.h - Where an internal blit's rectangle lands -----===//
//
// Before the engine writes anything it settles the geometry of the blit:
// the three vertices in the destination's (and the source's) own frame
// when a surface is stored rotated or a caller asks for a flip, and the
// scissor in that frame clamped to what the raster unit takes. These are
// pure computations on the request.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

/// A surface stored rotated by r quarter turns maps a point (x, y) of a
/// W x H frame to r 0: (x, y); r 1: (y, W - x); r 2: (W - x, H - y);
/// r 3: (H - y, x). A flipped frame turns the other way (r 1 and 3 swap)
/// and then mirrors y in the frame's rotated height (H for r 0 and 2, W
/// for r 1 and 3).
struct BlitFrame {
  double width;
  double height;
  uint32_t rotation;
  bool flipY;
};

/// The frame of \p state (its width, height and rotation) as drawn with
/// \p flipY.
BlitFrame blitSurfaceFrame(const BlitSurfaceDesc& state, bool flipY);

/// Maps (\p x, \p y) into \p frame.
void mapIntoBlitFrame(const BlitFrame& frame, double& x, double& y);

/// True for the shader ids whose source coordinates are normalised (0-5 and
/// 7-18); the others address their source in texels.
bool blitShaderSamplesNormalised(uint32_t shaderId);

/// The vertices the engine draws: \p in unchanged when neither frame is
/// rotated or flipped, else each position mapped into the destination's
/// frame and each (srcX, srcY) into the source's (a unit frame for the
/// normalised ids, the source's size otherwise, a unit unrotated frame
/// without a source); srcZ and srcW are copied.
BlitTransform placeBlitVertices(const BlitTransform& in, const BlitSurfaceDesc* srcState,
                                const BlitSurfaceDesc& dstState, uint32_t shaderId, bool srcFlipY, bool dstFlipY);

/// A scissor box after rotation, in 64 bits: the application chooses the
/// box, so its corners may lie far outside any surface.
struct BlitScissorBox {
  int64_t x, y, width, height;
};

/// The smallest box that holds both corners (x, y) and (x + width,
/// y + height) of \p rect mapped into the destination's frame.
BlitScissorBox placeBlitScissor(const BlitRect& rect, const BlitSurfaceDesc& dstState, bool dstFlipY);

/// The scissor-rectangle record: inclusive corners.
struct BlitScissorRecord {
  uint16_t x0, y0, x1, y1;
};
static_assert(sizeof(BlitScissorRecord) == 8, "the raster unit reads four 16-bit corners");

/// The largest corner coordinate the raster unit takes.
constexpr int64_t kBlitScissorMax = 0x3FFF;

/// The record of \p box: an empty extent on an axis gives that axis the
/// empty pair (1, 0), otherwise each corner is clamped to 0..0x3FFF.
BlitScissorRecord clampBlitScissor(const BlitScissorBox& box);

/// A SurfaceState stored a quarter turn away (rotation 1 or 3) as the
/// engine binds it: width and height exchanged, rotation 0. Other
/// rotations are left as they are.
void unrotateBlitOperand(BlitSurfaceDesc& state);

} // namespace qa
