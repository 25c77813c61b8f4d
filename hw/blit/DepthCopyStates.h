//===- hw/blit/DepthCopyStates.h - Views and shaders of depth copies ------===//
//
// A depth storage may keep beside its image a 32-bit float copy of the
// depth that the sampling paths read. The copies between the two are
// unscaled and write red only; this half says how each image is viewed,
// the rectangle and which shader moves the values.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

/// The hardware format the depth image is viewed as by the copies.
constexpr uint32_t kDepthImageCopyFormat = 133;
/// The hardware format of the float copy.
constexpr uint32_t kDepthFloatCopyFormat = 216;

/// The shader of a copy between a depth image of \p samples samples and
/// its float copy: one that samples a single-sampled image, or one that
/// fetches each sample of a multisampled one.
uint32_t depthCopyShader(uint32_t samples);

/// The rectangle of a depth copy over a \p width x \p height surface: the
/// positions in pixels, the source read in coordinates normalised to the
/// image (srcZ 0, srcW 1), or at texels when the image has more than one
/// sample.
BlitTransform depthCopyVertices(uint32_t width, uint32_t height, uint32_t samples);

} // namespace qa
