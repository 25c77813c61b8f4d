//===- core/resources/TextureClearOnGpu.h - Texture clears drawn by the GPU
//===//
//
// The GPU path of glClearTexImage and glClearTexSubImage: the region of one
// level, layer by layer (cube faces and 3D slices counted as layers), drawn
// with the constant-colour blit shader whose constants hold the clear
// value. The texture's own SurfaceState, pointed at the level and the
// layer, is the destination, viewed through the unsigned-integer format of
// the texel's size: the value arrives packed into the texel's bytes and is
// stored bit for bit, so that the GPU leaves exactly the texels the CPU
// path would. Refusals draw nothing and record no GL error; the caller
// then clears on the CPU.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// Clears texels [x, x + width) x [y, y + height) of layers z to
/// z + depth - 1 of \p level (faces for a cube map, layer-faces for a
/// cube-map array, one row per layer for a 1D array, whose y and height
/// are then 0 and 1; a single layer for the other targets, whatever z and
/// depth) to the packed texel \p texel, whose bytes fill one stored texel;
/// every sample of a multisample texture's texels is drawn.
/// Colour texels are drawn as constant colour; a depth-only format is
/// drawn as constant depth (the texel's depth) into the layer bound as the
/// depth buffer. The region lies within the stored level. True when every
/// layer was drawn. False, before anything is drawn, for a storage split
/// into planes (their clears belong to the planes' trackings), a view, a
/// texture without GPU storage, a 1D, buffer or external target, a level
/// kept in system memory, a stencil, depth-stencil or block-compressed
/// format, a texel size without an integer format, or a surface state
/// that cannot be made current; false, with the layers drawn
/// before kept, when a draw is refused or a depth layer's depth-buffer
/// commands cannot be built.
bool clearTextureRegionOnGpu(GlContext* ctx, TextureObject* texture, int32_t width, int32_t height, int32_t depth,
                             uint32_t level, int32_t x, int32_t y, int32_t z, const uint8_t* texel);

/// The draws of clearTextureRegionOnGpu for a texture whose storage is one
/// GPU allocation; the same region rules and refusals.
bool clearUntrackedTextureRegion(GlContext* ctx, TextureObject* texture, int32_t width, int32_t height, int32_t depth,
                                 uint32_t level, int32_t x, int32_t y, int32_t z, const uint8_t* texel);

} // namespace qa
