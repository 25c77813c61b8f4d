//===- hw/blit/PackedStencilCopy.h - Stencil of packed depth-stencil ------===//
//
// A packed depth-stencil texture keeps its stencil in one channel of each
// texel; rendering reaches it through a separate 8-bit stencil image. The
// copies between the two reinterpret the packed image so that the stencil
// byte lands in a channel, and write back only that channel. This half
// says how the packed image is viewed, which shader moves the bytes and
// which channel is written, by the packed image's surface layout.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The channel of the packed image that holds the stencil.
enum class PackedStencilChannel : uint8_t { Red, Green, Alpha };

/// One copy between a packed image and its separate stencil: the format
/// the packed image is viewed as, the shader, and the channel of the packed
/// image that is written (a copy into the separate stencil writes red).
struct PackedStencilCopyPlan {
  uint32_t packedFormat;
  uint32_t shaderId;
  PackedStencilChannel channel;
};

/// The copy of the packed image of layout \p formatId into the separate
/// stencil; false for a layout that has no stencil row (nothing to draw).
bool planPackedStencilIntoSeparate(int32_t formatId, bool packedIsOneDimensional, PackedStencilCopyPlan& out);

/// The copy of a separate stencil of \p samples back into the packed image
/// of layout \p formatId; false for a layout without a stencil row or a
/// sample count no shader replicates (other than 1, 4, 8).
bool planPackedStencilFromSeparate(int32_t formatId, uint32_t samples, bool separateIsOneDimensional,
                                   PackedStencilCopyPlan& out);

/// The surface layouts whose stencil lives elsewhere: their copies do
/// nothing.
bool packedLayoutHasNoStencilCopy(int32_t formatId);

} // namespace qa
