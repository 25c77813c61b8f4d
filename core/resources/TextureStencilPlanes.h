// The stencil of a single-sampled depth-stencil texture is kept twice.
// Its depth plane holds each level's whole texels, depth with stencil,
// as CPU transfers and mappings read and write them; its stencil plane
// holds the 8-bit stencil that draws render into and stencil texturing
// samples. The copies here keep the two in step around CPU access: the
// stencil plane's bytes go into the level's texels before the CPU reads
// or rewrites part of the level, and the level's stencil goes back into
// the stencil plane after the CPU wrote it. Depth bytes are never touched.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureImage;
struct TextureObject;

/// Whether \p texture's storage is split with a stencil plane beside the
/// depth plane that holds its levels' depth-stencil texels.
bool hasSplitStencilPlane(const TextureObject& texture);

/// The direction of a copy between the level's texels and the stencil
/// plane.
enum class StencilPlaneCopy : uint8_t {
  /// The stencil plane's bytes into the stencil byte of each texel.
  IntoLevel,
  /// Each texel's stencil byte into the stencil plane.
  IntoStencilPlane,
};

/// Copies the stencil of every layer of \p image (a level of \p texture,
/// laid out by its subresource layout) between the depth plane, mapped by
/// the caller at \p levelBase with \p levelTiling (a RenderSurface
/// mappedTiling value), and the stencil plane, which this call maps. True
/// when copied and when there is nothing to copy (a texture without a
/// split stencil plane, an image without GPU places); false when the
/// stencil plane cannot be mapped or placed, nothing then copied.
bool copyStencilPlane(GlContext* ctx, TextureObject& texture, const TextureImage& image, uint8_t* levelBase,
                      uint8_t levelTiling, StencilPlaneCopy direction);

} // namespace qa
