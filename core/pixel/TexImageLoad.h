// Moving application texels into one level of a texture: the whole image
// of the image-definition calls and a region of it for the sub-image
// calls. Both end in gfxTexImageLoad, which describes the transfer as a
// pixel operation of kind TexImg, lets the path choice decide, maps the
// two sides and runs the transfer once per array layer or 3D slice.
//
// The software path runs the format converter as its executor, with the
// pixel transfer, and the small CPU conversion path its conversion loops;
// any other path whose transfer stays on the CPU runs the converter too,
// so the pixel transfer applies to every upload.
// The GPU paths have no executors yet: they run on the CPU too (a plain
// row copy for the direct-copy path, the software converter for the
// others), with the chosen path traced.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelStoreState;
struct TextureImage;
struct TextureObject;

/// Loads the whole image of level \p level of face \p face. Sizes include
/// the border, which is never stored: the border texels are skipped in
/// the client image. \p formatKind and \p typeKind are the reduced client
/// format class and type code. A zero size leaves the level without
/// storage; a null \p data leaves it allocated with undefined contents
/// unless a non-empty unpack buffer is bound (then read from its offset 0)
/// and no framebuffer copy is in progress on the texture.
/// GL_OUT_OF_MEMORY, the image reset to the empty one, when the level
/// cannot be given storage.
void loadTextureImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t width,
                      int32_t height, int32_t depth, int32_t border, uint32_t formatKind, uint32_t typeKind,
                      const void* data);

/// Loads the region at (x, y, z) of width x height x depth texels of an
/// existing level; offsets are relative to the stored image (without
/// border). A bordered image's region is clipped to the stored image, the
/// part outside it skipped in the client image. With
/// \p ignoreUnpackBuffer the data is a client pointer even while an
/// unpack buffer is bound.
void loadTextureSubImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                         int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t formatKind,
                         uint32_t typeKind, const void* data, bool ignoreUnpackBuffer);

/// The load core: the region of level \p level of face \p face from
/// \p data (a client pointer, or an offset into the unpack buffer when it
/// is the source) laid out by \p store, which the caller has made the
/// context's active record. Records no error: a transfer whose sides
/// cannot be mapped after one new choice of path transfers nothing.
void gfxTexImageLoad(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                     int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t formatKind, uint32_t typeKind,
                     const PixelStoreState& store, const void* data, bool ignoreUnpackBuffer);

/// A region of one level the CPU writes: texels x, y, z on, width x
/// height x depth of them (a 1D array's layers are its rows).
struct CpuWrittenRegion {
  int32_t x, y, z, width, height, depth;
};

/// Before the CPU writes \p region into level \p image of face \p face in
/// the level's GPU memory: each written image's tracking drops what it
/// recorded when the region covers the whole image (nothing recorded may
/// come back over the write), else draws it first, so the write lands
/// over it. A level in its own system-memory copy is not the tracked
/// memory: nothing then.
void settleImagesBeforeCpuWrite(GlContext* ctx, TextureObject& texture, uint32_t face, const TextureImage& image,
                                const CpuWrittenRegion& region);
/// Before the CPU reads \p region of the level: each read image's tracking
/// draws what it recorded, so the read finds it in the memory.
void settleImagesBeforeCpuRead(GlContext* ctx, TextureObject& texture, uint32_t face, const TextureImage& image,
                               const CpuWrittenRegion& region);
/// After that write: each written image's tracking learns its memory
/// changed.
void noteImagesCpuWritten(GlContext* ctx, TextureObject& texture, uint32_t face, const TextureImage& image,
                          const CpuWrittenRegion& region);

/// The empty image a level becomes when its storage cannot be had: no
/// size, GL_RGBA, no client type, the placeholder format; the level keeps
/// its number.
void resetTextureImageToEmpty(TextureImage& image);

} // namespace qa
