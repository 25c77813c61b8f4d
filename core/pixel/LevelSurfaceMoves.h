// Moving texture levels from their system-memory copies into the texture's
// GPU surface before the GPU reads them: the storage check that samplers,
// framebuffer completeness and sharing run for the levels they need.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureImage;
struct TextureObject;

/// Writes \p image's system-memory copy (face \p face) into the GPU
/// surface through a CPU map of the storage, row by row where the pitches
/// differ, then frees the copy and makes the surface record the image's
/// active one, with the level's surface bit set. False, the level left in
/// system memory, without a copy or when the surface cannot be mapped.
bool copyLevelSystemCopyToSurface(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage& image);

/// copyLevelSystemCopyToSurface for a level of a depth-stencil format:
/// the copy's whole texels go into the plane the levels live in, and their
/// stencil (and a float depth) on into the planes beside it that depth
/// and stencil buffers draw into, so that draws and sampling see the
/// level as it was specified. Nothing without a copy; the level stays in
/// its copy when the surface cannot be mapped.
void flushDepthStencilSystemCopy(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage& image);

/// Every level of \p levelMask not yet in the surface, on every face, is
/// moved into it; the mask is then the faces' surface levels. A
/// depth-stencil level moves whole into the plane its levels live in.
void flushPendingLevelsToSurface(GlContext* ctx, TextureObject* texture, uint32_t levelMask);

/// The storage check of a mutable texture. A GPU storage made for another
/// level-0 size or internal format than the texture has now is released;
/// without one the storage is allocated (a second attempt after a failed
/// first), then the levels of \p levelMask are flushed into it. A first
/// storage of a 1D array whose level 0 is larger than the single-level
/// size, made while only level 0 is defined and asked for, holds level 0
/// alone (single-level mode); a later mask with a level above 0 regrows
/// it. False when no storage could be had.
bool validateLevelStorage(GlContext* ctx, TextureObject* texture, uint32_t levelMask);

/// Gives level \p level of face \p face storage before its texels are
/// written. A level with storage keeps it (one in the surface that also
/// has a copy goes back to the copy). A level not marked for the surface
/// gets a system-memory copy (never for the multisample targets: false);
/// a marked one gets its place in the GPU surface, which is allocated
/// first when the texture has none; an allocation that fails other than
/// outright falls back to a copy. False when no storage could be had.
bool ensureTextureLevelStorage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level);

/// Ends single-level mode: level 0 of every face is read out of the
/// storage into its system-memory copy, the storage is released and one
/// of the whole chain made, and each level 0 moves into it from its copy.
/// False, with the texture's levels in their copies (the next check
/// allocates again), when level 0 cannot be read out or the new storage
/// cannot be had.
bool regrowTextureStorage(GlContext* ctx, TextureObject* texture);

/// Makes room for level \p level of face \p face beyond a single-level
/// storage: regrowTextureStorage.
bool extendTextureLevelChain(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level);

/// Takes level \p level of face \p face out of the GPU surface: its active
/// record becomes its system-memory copy (null without one). Once no level
/// of any face lives in the surface, the surface itself is released.
void releaseLevelSurfaceUse(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level);

/// Before a level is specified again: takes it out of the surface and
/// frees its system-memory copy; the level has no storage after.
void releaseTextureLevel(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level);

/// Before a texture's storage is released: every level above 0 that lives
/// in the surface is read back into a system-memory copy of its own, then
/// every level leaves the surface, which is released. Level 0 is never
/// saved (it is the one being specified again); a depth-stencil level is
/// read whole from the plane its levels live in. A copy that
/// cannot be allocated or a surface that cannot be mapped stops the moves
/// there; false then.
bool moveLevelsToSystemCopies(GlContext* ctx, TextureObject* texture);

} // namespace qa
