//===- hw/blit/StencilRawCopy.h - Whole stencil images as 32-bit texels ---===//
//
// A stencil image copied into a multisampled one without a companion is
// copied whole: both images are viewed as plain two-dimensional surfaces
// of four stencil bytes per texel, sized so that the samples of each pixel
// are spread over the view, and one shader moves the bytes into the
// destination's sample layout. This half picks, from the two sample
// counts, the views' sizes, the shader and its two constants.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

/// The hardware format both views take: four stencil bytes per texel.
constexpr uint32_t kStencilRawTexelFormat = 203;

/// One stencil image as its resource describes it.
struct StencilRawImage {
  uint32_t samples;
  /// Level-0 width and height, and the base width, in pixels.
  uint32_t width;
  uint32_t height;
  uint32_t baseWidth;
};

/// The copy as it is drawn: each view's size in bytes across (width) and
/// rows (height), the shader id and the constants it reads from srcZ and
/// srcW.
struct StencilRawCopyPlan {
  uint32_t srcWidth, srcHeight;
  uint32_t dstWidth, dstHeight;
  uint32_t shaderId;
  uint32_t srcZ, srcW;
};

/// The plan of copying \p src whole into \p dst; false when no shader
/// moves the samples between the two counts (a single-sampled source into
/// a single-sampled destination or into a count other than 2, 4, 8, 16).
/// A multisampled source into a single-sampled image gets an id that has
/// no template, so the draw fails.
bool planStencilRawCopy(const StencilRawImage& src, const StencilRawImage& dst, StencilRawCopyPlan& out);

/// The three vertices of a plan: positions equal source coordinates in
/// four-byte texels over the destination view, (w/4, h) (w/4, 0) (0, 0),
/// and srcZ and srcW the plan's constants.
BlitTransform stencilRawCopyVertices(const StencilRawCopyPlan& plan);

} // namespace qa
