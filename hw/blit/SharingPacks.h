//===- hw/blit/SharingPacks.h - Passes that fill a shared depth-stencil ---===//
//
// A float depth-stencil texture keeps its depth and its stencil on two
// planes, while the compute runtime it is shared with reads one buffer of
// eight-byte texels: the float depth in the first 32-bit word, the stencil
// in the second. Two internal blits per subresource fill that buffer: the
// depth pass writes each texel's first word from the depth plane, the
// stencil pass its second word from the stencil plane. This half says how
// each side of a pass is viewed, which channels it writes and which blit
// shader moves the values, all as data.
//
// The stencil destination keeps the depth the depth pass wrote: the
// stencil source is viewed with its value in green (the red channel reads
// zero), every pass shader then writes the stencil into green, and the
// pass writes green alone, so the first word of each texel is never
// touched by it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceStates.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

class GpuResource;

enum class SharingPackPass : uint8_t { Depth, Stencil };

/// The hardware formats the shared buffer is written as: two 32-bit
/// floats a texel for the depth pass, two 32-bit integers for the stencil
/// pass.
constexpr uint16_t kSharedDepthPassFormat = 133;
constexpr uint16_t kSharedStencilPassFormat = 135;

/// The views and write mask of one pass.
struct SharingPackViews {
  SurfaceViewParams source;
  SurfaceViewParams destination;
  bool disableAlpha, disableRed, disableGreen, disableBlue;
};

/// The views of \p pass writing into \p shared, for a stencil plane on a
/// multisample path when \p stencilFlag is set (only the stencil pass
/// reads it).
SharingPackViews sharingPackViews(SharingPackPass pass, bool stencilFlag, GpuResource* shared);

/// The blit shader of \p pass for a texture of \p samples samples (0 and 1
/// single-sampled) and target index \p targetIndex (0-11); the stencil
/// pass of a stencil plane on a multisample path takes its own shaders
/// (\p stencilFlag). -1 when the texture has no such pass: a sample count
/// other than 0, 1, 2, 4, 8 or 16, a buffer or multisample target index
/// with a single sample, or a target index past 11.
int32_t sharingPackShader(SharingPackPass pass, uint32_t samples, uint32_t targetIndex, bool stencilFlag);

/// Whether the stencil plane's tracking path keeps its stencil on a
/// multisample path (8 and 10): the stencil flag of the stencil pass.
bool sharingPackStencilFlag(int32_t stencilPath);

/// The rectangle of a pass over level \p level of \p destination: the
/// level's whole extent, each pixel reading the source texel at its own
/// position (the source's y at 0 for a one-dimensional source). The
/// level and layer come from the source state's minimum level and array
/// element, so the third and fourth source coordinates are 0.
BlitTransform sharingPackVertices(const SurfaceState& source, const SurfaceState& destination, uint32_t level);

} // namespace qa
