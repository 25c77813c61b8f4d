//===- hw/blit/StencilCopyStates.h - Views and shaders of stencil copies --===//
//
// A stencil storage keeps beside its image a single-sampled companion that
// the stencil copies read and write as 8-bit colour. The copies between
// the two are unscaled and write red only; this half says how each image
// is viewed, the rectangle and which shader moves the bytes.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

/// The hardware format stencil is copied as: 8-bit unsigned integers.
constexpr uint32_t kStencilCopyFormat = 323;

/// A stencil image's sample count and sizes.
struct StencilImageSizes {
  uint32_t samples;
  uint32_t levelZeroWidth, levelZeroHeight;
  uint32_t baseWidth, baseHeight;
};

/// Turns \p state, an image's SurfaceState, into its stencil view:
/// format 323; the level-0 sizes with \p levelZeroSizes, else the base
/// sizes. With \p expandSamples the view is one single-sampled image over
/// all samples (2 samples span 2 x 1 pixels, 4 span 2 x 2, 8 span 4 x 2)
/// and \p quarterWidth, when given, receives a quarter of the level-0
/// width; otherwise the view keeps the image's sample count. Under
/// \p levelZeroSizes a tile mode of 1 becomes 3.
void describeStencilView(SurfaceState& state, const StencilImageSizes& sizes, bool expandSamples,
                         bool levelZeroSizes, uint32_t* quarterWidth);

/// Makes \p state a single-sampled view.
void viewSingleSampled(SurfaceState& state);

/// The rectangle of a stencil copy onto a \p width x \p height view: the
/// source read at the same texels (its y at 0 when \p sourceIsOneDimensional),
/// with \p srcZ and \p srcW in all three vertices.
BlitTransform stencilCopyVertices(uint32_t width, uint32_t height, bool sourceIsOneDimensional, float srcZ,
                                  float srcW);

/// The shader of a copy between an image and its companion: into the
/// image, the channel-0 broadcast; into the companion, channel 0 to red.
uint32_t storageStencilCopyShader(bool toPrimary, bool sourceIsOneDimensional);
/// The shader that takes sample 0 of a multisampled image of \p samples
/// into its companion.
uint32_t companionStencilResolveShader(uint32_t samples);

} // namespace qa
