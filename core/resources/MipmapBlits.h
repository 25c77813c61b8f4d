//===- core/resources/MipmapBlits.h - Mip levels drawn on the GPU ---------===//
//
// The levels above a texture's base level, each drawn from the level
// before it by one bilinear internal blit per layer: the rectangle covers
// the whole destination level and samples the whole source level, so every
// texel of level L is the filtered average of the 2 x 2 texels (or
// depths) of level L - 1 under it. Refusals ask for the CPU path: they
// draw nothing and record no GL error.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;
struct TextureObject;

/// A SurfaceState of the whole of \p resource from its layout: level 0's
/// size and pitch, its tiling, array pitch, alignments and sample count,
/// in hardware format \p surfaceFormat, first layer and level 0, no aux.
/// False, with \p out untouched, when the resource has no allocation or
/// the allocation no layout.
bool buildResourceSurfaceState(const GpuResource* resource, uint32_t surfaceFormat, BlitSurfaceDesc& out);

/// Draws levels baseLevel + 1 to baseLevel + levelCount - 1 of face
/// \p face, every layer, in increasing level order. True when every level
/// was drawn (nothing to draw for a level count of 1); false, before
/// anything is drawn, for a level count below 1, a target other than 2D,
/// rectangle, cube map, 1D array and 2D array, a block-compressed base
/// level or one with stencil bits, a colour format without a render format
/// (luminance-alpha is drawn on 2D textures), or a level without a render
/// surface;
/// false, with the levels drawn so far kept, when a blit is refused.
/// Depth-only levels are drawn through the depth buffer.
bool generateMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
                           int32_t levelCount);

/// The same for a 3D texture: every slice s of a level of depth D is one
/// blit sampling the whole level before it, linearly in all three
/// directions, at depth (s + 0.5) / D, which lies between the two slices
/// it comes from (on the one slice of a level of depth 1). True when every
/// level was drawn; false, before anything is drawn, for a level count
/// below 1, a run past the chain of level 0, a texture that is not 3D, a
/// format the colour blits do not draw, or a level without a render
/// surface; false, with the levels drawn so far kept, when a blit is
/// refused.
bool generate3DMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t baseLevel, int32_t levelCount);

} // namespace qa
