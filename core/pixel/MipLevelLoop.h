// The CPU mipmap level loop: each level of a chain from the one before it,
// through the texel functions of the chain's format. It knows no layout of
// its own; the levels it walks are linear images in memory.
#pragma once

#include "core/pixel/MipTexels.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// One level of a chain: rows rowPitch bytes apart, slices (depth slices
/// or layers) slicePitch bytes apart.
struct MipLevelView {
  uint8_t* data;
  int64_t rowPitch;
  int64_t slicePitch;
};

/// The size of level 0 of a chain; for the 1D kinds height is ignored,
/// for the 1D and 2D kinds depth, and for the array kinds depth is the
/// layer count, the same at every level.
struct MipChainShape {
  MipLevelKind kind;
  int32_t width;
  int32_t height;
  int32_t depth;
  uint32_t texelBytes;
};

/// The size of level \p k of a chain of \p shape, as the loop takes it.
void mipLevelSize(const MipChainShape& shape, uint32_t k, int32_t& width, int32_t& height, int32_t& depth);

/// Fills levels 1 to count - 1 of \p levels, each from its predecessor: a
/// destination texel combines the 2, 4 or 8 texels at twice its position
/// (an odd row, column or slice at the end of a level does not contribute;
/// a dimension of 1 repeats its one texel), fetched, filtered and stored by
/// \p functions.
void generateMipLevelsCpu(GlContext* ctx, const MipChainShape& shape, const MipLevelView* levels, uint32_t count,
                          const MipTexelFunctions& functions);

} // namespace qa
