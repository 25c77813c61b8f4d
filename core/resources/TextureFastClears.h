// The colour fast clears that wait in a texture's memory. A fast clear of
// a colour texture image leaves its blocks marked in the surface's aux
// and its texels unwritten; the resolve stores the clear colour into the
// texels the aux still marks. Anything that reads or writes the texels
// past the surface's render-target state (sampling, a CPU map, an upload,
// a copy, a texture clear, mipmap generation) has the resolve run first,
// else a read sees the old texels and a later resolve overwrites a write.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;
struct TextureObject;
struct TextureStorage;

/// The sampling sync of a colour texture image's storage: the resolve of
/// a pending fast clear of \p surface (its aux cleared from the surface's
/// states, the surface off its record), through the context's batch. The
/// surface has already left its texture's resolve list. Nothing for a
/// surface without a fast clear waiting. Always 1.
int resolveColorFastClearHook(GlContext* ctx, RenderSurface* surface, uint32_t unused);

/// Whether \p surface holds a fast clear not yet resolved.
bool colorFastClearPending(const RenderSurface* surface);

/// Resolves every pending fast clear of the surfaces of \p storage (null:
/// nothing) but \p kept (null: none), each taken off the storage's resolve
/// list first.
void resolveTextureFastClears(GlContext* ctx, TextureStorage* storage, const RenderSurface* kept = nullptr);
/// The same for \p texture's storage (null texture: nothing).
void resolveTextureFastClears(GlContext* ctx, TextureObject* texture);

} // namespace qa
