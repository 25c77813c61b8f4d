// The stencil of a depth-stencil texture is kept twice. The texture's
// depth-stencil texels hold it beside the depth, as CPU transfers and
// mappings read and write them and as sampling reads a multisample
// texture; a stencil allocation holds it as 8-bit stencil, the stencil
// buffer that draws render into. A single-sampled texture's stencil
// allocation is the stencil plane of its split storage (which stencil
// texturing samples too); a multisample texture's is its separate
// stencil, made when the texture is first attached to a framebuffer.
//
// The copies here keep the two in step on the CPU: the stencil
// allocation's bytes go into the texels' stencil byte before the CPU
// reads or rewrites part of a level, and before a multisample texture
// drawn into is sampled; the texels' stencil goes into the stencil
// allocation after the CPU wrote the level and when a separate stencil is
// made. Depth bytes are never touched.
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
/// that is not an array (its base size and samples, 8-bit stencil, as a
/// stencil buffer lays it out) and fills it from the texels: once, the
/// texture's storage then keeps it until its memory goes. True when the
/// texture has one or needs none; false when it cannot be made (draws then
/// bind no stencil over the texture).
bool ensureSeparateStencil(GlContext* ctx, TextureObject& texture);

/// The direction of a copy between a level's texels and the stencil
/// allocation.
enum class StencilPlaneCopy : uint8_t {
  /// The stencil allocation's bytes into the stencil byte of each texel.
  IntoLevel,
  /// Each texel's stencil byte into the stencil allocation.
  IntoStencilPlane,
};

/// Copies the stencil of every layer and sample of \p image (a level of
/// \p texture, laid out by its subresource layout) between the texels,
/// mapped by the caller at \p levelBase with \p levelTiling (a
/// RenderSurface mappedTiling value), and the stencil allocation, which
/// this call maps. True when copied and when there is nothing to copy (no
/// stencil allocation, an image without GPU places); false when the
/// stencil allocation cannot be mapped or placed, nothing then copied.
bool copyStencilPlane(GlContext* ctx, TextureObject& texture, const TextureImage& image, uint8_t* levelBase,
                      uint8_t levelTiling, StencilPlaneCopy direction);

/// copyStencilPlane for level 0 of a multisample texture, mapping its
/// texels itself: before the texture drawn into is sampled
/// (IntoLevel). False when a mapping fails.
bool syncSeparateStencil(GlContext* ctx, TextureObject& texture, StencilPlaneCopy direction);

} // namespace qa
