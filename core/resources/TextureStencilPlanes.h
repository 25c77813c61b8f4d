// A depth-stencil texture keeps parts of its texels twice. The texels
// themselves hold depth and stencil side by side, as CPU transfers and
// mappings read and write them and as sampling reads a multisample
// texture. Beside them:
//  - a stencil allocation holds the stencil as 8-bit stencil, the stencil
//    buffer draws render into: the stencil plane of a single-sampled
//    texture's split storage (which stencil texturing samples too), or
//    the separate stencil of a multisample texture;
//  - a float depth with stencil keeps its depth as 32-bit float depth
//    that the depth buffer lays over, since no depth buffer can lie over
//    its 8-byte texels: the depth copy of a multisample texture, the
//    float depth plane (over every level and layer) of a single-sampled
//    one's split storage, which depth sampling reads too.
// The multisample texture's allocations (over each of its layers) are
// made when it is first attached to a framebuffer, the split storage's
// planes with the storage.
//
// The copies here keep the two in step on the CPU: an allocation's values
// go into the texels before the CPU reads or rewrites part of a level and
// before a multisample texture drawn into is sampled; the texels' values
// go into the allocations after the CPU wrote the level and when a
// multisample texture's allocations are made. Each copy moves only its
// part of the texels.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;
struct TextureImage;
struct TextureObject;

/// The stencil allocation of \p texture beside its depth-stencil texels:
/// the stencil plane of a split storage, the separate stencil of a
/// multisample one; null for any other texture.
GpuResource* textureStencilAllocation(const TextureObject& texture);

/// Makes the separate stencil of a multisample depth-stencil texture
/// (its base size, layers and samples, 8-bit stencil, as a stencil
/// buffer lays it out) and, for a float depth with stencil, its
/// depth copy, each filled from the texels: once, the texture's storage
/// then keeps them until its memory goes. True when the texture has them
/// or needs none; false when one cannot be made (draws then bind no
/// stencil, or no depth, over the texture).
bool ensureSeparateDepthStencil(GlContext* ctx, TextureObject& texture);

/// The direction of a copy between a level's texels and an allocation
/// beside them.
enum class BesideTexelsCopy : uint8_t {
  /// The allocation's values into their part of each texel.
  IntoTexels,
  /// That part of each texel into the allocation.
  OutOfTexels,
};

/// Copies the stencil (and the float depth) of every layer and
/// sample of \p image (a level of \p texture, laid out by its subresource
/// layout) between the texels, mapped by the caller at \p levelBase with
/// \p levelTiling (a RenderSurface mappedTiling value), and the
/// allocations beside them, which this call maps. True when copied and
/// when there is nothing to copy (no allocation beside the texels, an
/// image without GPU places); false when an allocation cannot be mapped
/// or placed, nothing then copied into it.
bool copyStencilPlane(GlContext* ctx, TextureObject& texture, const TextureImage& image, uint8_t* levelBase,
                      uint8_t levelTiling, BesideTexelsCopy direction);

/// Fills \p copy, an allocation laid out as the texels of \p texture's
/// split float depth-stencil storage, on the GPU: for every subresource
/// of the float depth plane, in order, one pass writes each texel's first
/// 32-bit word with its float depth; then for every subresource of the
/// stencil plane one pass writes the second word with its stencil. The
/// passes are written into the context's batch; the caller flushes it
/// before an outside reader reads \p copy. True when every pass was
/// written, and for a texture without such planes; false at the first
/// pass that cannot be (a side not described, no blit shader for the
/// texture's samples and target), the later ones then not written.
bool packDepthStencilForSharing(GlContext* ctx, TextureObject& texture, GpuResource& copy);

/// copyStencilPlane for level 0 of a multisample texture, mapping its
/// texels itself: before the texture drawn into is sampled (IntoTexels).
/// False when a mapping fails.
bool syncSeparateDepthStencil(GlContext* ctx, TextureObject& texture, BesideTexelsCopy direction);

} // namespace qa
