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
struct TextureImage;
struct TextureObject;

/// Surface map-hook results.
constexpr int kSurfaceMapDone = 0;
constexpr int kSurfaceMapFailed = 2;

/// Maps the texture image \p surface stands for (bit 0 of \p access: for
/// writing) and points the surface's mapping fields at it. The first map of
/// an image locks the storage's memory (retried once) after telling the
/// plane's tracking of the access, with the context, to the machines of
/// the image's level, face and every layer; an image without GPU storage maps to its
/// own block without a lock. kSurfaceMapFailed, the image's map count
/// unchanged, for a surface without device resource or texture image, or
/// when the lock fails twice.
int mapTextureImageSurface(RenderSurface* surface, GlContext* ctx, void* request, uint32_t access);

/// The notice the first map of an image gives the tracking of the plane
/// it lives in, for a split storage without memory of its own: the
/// surfaces' (a read-and-write notice for a write, a read notice for a
/// read) or the pixel transfers' (a read-and-write notice for a read, a
/// read notice for a write; the last write's unmap tells of the
/// overwrite either way).
enum class ImageMapNotice : uint8_t { WritesReadWrite, ReadsReadWrite };

/// Maps \p image (face \p face of \p texture) for the CPU, bit 0 of
/// \p access for writing, and leaves the address in its mappedBase. A map
/// while the image is mapped only counts (the accesses add up); an image
/// in a block of its own (no GPU storage, or a system copy of the level)
/// maps to that block; the first map of an image in GPU memory resolves
/// the texture's fast clears, gives the plane's notice and locks the
/// memory, retried once, copying a split storage's stencil into the
/// texels. False, the count unchanged, without a storage or when the lock
/// fails twice.
bool mapTextureImage(GlContext* ctx, TextureObject& texture, uint32_t face, TextureImage& image, uint32_t access,
                     ImageMapNotice notice);

/// Ends one CPU mapping of \p image (face \p face of \p texture): a count
/// above 1 only goes down; the last one runs finishTextureImageMapping.
/// 1 when nothing more happened (also for an image that was not mapped),
/// else the unmap's result.
int releaseTextureImage(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage* image);

/// Ends the CPU mapping of the texture image \p surface stands for that
/// mapTextureImageSurface made through it (releaseTextureImage); nothing
/// for a surface that is not mapped or stands for no image.
void releaseTextureSurfaceImage(GlContext* ctx, RenderSurface* surface);

/// Ends every CPU mapping of \p image at once: the texture's memory is
/// unlocked (1 when it has none), the mapped bases of the image and of the
/// texture's first image are cleared, and a split storage's plane (the
/// machines of the image's level, face and layers) is told of the
/// overwrite unless the mapping was for reading only. The unlock's
/// result: 1 when it unlocked.
int finishTextureImageMapping(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage* image);

} // namespace qa
