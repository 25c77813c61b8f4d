// Mip levels of block-compressed textures drawn on the GPU. A compressed
// format cannot be rendered to, so the levels are drawn, each from the one
// before, into a scratch chain of 32-bit float RGBA whose level k has the
// size of the texture's level k + 1; the CPU then reads every drawn level
// back and encodes it into the texture's blocks. Refusals ask for the CPU
// path: they draw nothing and record no GL error.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// Generates levels baseLevel + 1 to baseLevel + levelCount - 1 of face
/// \p face, every layer, through one scratch chain (mapped once per layer).
/// False, before anything is drawn, for a level count below 1, a target
/// other than 2D, rectangle, cube map and 2D array, a base level that is
/// not block-compressed or whose blocks the CPU cannot encode, or levels
/// outside the texture's single GPU allocation. False with
/// GL_OUT_OF_MEMORY recorded when the scratch chain cannot be allocated;
/// false when a draw, the read-back or an encoding fails (levels encoded
/// before stay). The scratch chain is released on every path.
bool generateCompressedMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
                                     int32_t levelCount);

/// The same for a 3D texture, through a 3D chain mapped once: slice s of
/// a level of depth D is one blit sampling the whole level before it at
/// depth (s + 0.5) / D, and every slice is encoded. Refused as above, and
/// for a run past the chain of level 0.
bool generateCompressed3DMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t baseLevel,
                                       int32_t levelCount);

} // namespace qa
