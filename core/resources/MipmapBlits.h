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
/// Depth-only levels of a tracked storage are drawn through the depth
/// buffer; an untracked storage (one allocation the texture's own
/// SurfaceState describes) goes to generateMipmapsInUntrackedTexture.
bool generateMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
                           int32_t levelCount);

/// The same for an untracked storage, layer by layer (face by face for a
/// cube map's call per face), each layer through all its levels. Every draw views the allocation through copies of the
/// texture's cached SurfaceState with only the level and array fields
/// rewritten: the source is the whole of level L - 1 (every layer of an
/// array, a cube as a cube sampled along the face's directions), the
/// destination level L of the one layer or face drawn. Colour formats keep
/// the texture's format; 32-bit float depth is drawn as a 32-bit float red
/// channel and 16-bit depth as a 16-bit normalised one, the other channels
/// left alone; 24-bit depth, which no colour format holds as one value, is
/// drawn through the depth buffer. Refused as generateMipmapsByBlit, and
/// for levels outside the allocation, a depth texel width other than 16
/// and 32 bits, and a texture without a cached SurfaceState.
bool generateMipmapsInUntrackedTexture(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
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
/// An untracked storage goes to generate3DMipmapsInUntrackedTexture.
bool generate3DMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t baseLevel, int32_t levelCount);

/// The same for an untracked storage: source and destination are one
/// SurfaceState of the whole allocation as a volume of level 0's depth in
/// the texture's format, the source reading level L - 1, the destination
/// writing slice s of level L. Refused as generate3DMipmapsByBlit, and for
/// levels outside the allocation.
bool generate3DMipmapsInUntrackedTexture(GlContext* ctx, TextureObject* texture, uint32_t baseLevel,
                                         int32_t levelCount);

} // namespace qa
