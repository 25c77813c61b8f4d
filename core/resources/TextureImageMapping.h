// The CPU mapping of texture images through the surfaces that render into
// them: the map hook of the texture-backed surface kinds. An image is
// mapped once; further maps through other surfaces over the same image
// only count, and all of them share the one mapping, each at its own
// layer.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;

/// Surface map-hook results.
constexpr int kSurfaceMapDone = 0;
constexpr int kSurfaceMapFailed = 2;

/// Maps the texture image \p surface stands for (bit 0 of \p access: for
/// writing) and points the surface's mapping fields at it. The first map of
/// an image locks the storage's memory (retried once) after telling the
/// plane's tracking of the access; an image without GPU storage maps to its
/// own block without a lock. kSurfaceMapFailed, the image's map count
/// unchanged, for a surface without device resource or texture image, or
/// when the lock fails twice.
int mapTextureImageSurface(RenderSurface* surface, GlContext* ctx, void* request, uint32_t access);

} // namespace qa
