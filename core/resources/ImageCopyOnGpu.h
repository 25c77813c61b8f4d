//===- core/resources/ImageCopyOnGpu.h - Image copies drawn by the GPU ----===//
//
// The GPU path of glCopyImageSubData between two texture levels: one
// layer, face or slice of the source level fetched texel for texel into
// the destination level by one internal blit, both levels viewed through
// the unsigned-integer format of the texel's size so that the bits move
// unchanged, whatever the two formats. A refusal draws nothing and records
// no GL error; the caller then copies on the CPU.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;
struct RenderSurface;
struct TextureObject;

/// Copies the \p width x \p height texels at (srcX, srcY) of layer
/// \p srcZ (the face for a cube map, the slice for a 3D texture) of face
/// \p srcFace, level \p srcLevel of \p source to (dstX, dstY) of layer
/// \p dstZ of face \p dstFace, level \p dstLevel of \p destination. The
/// regions lie within both levels. True when the blit was written. False,
/// with nothing drawn, when a texture's storage is not one GPU allocation
/// or the level is kept in system memory, for targets other than 2D,
/// rectangle, 3D, cube map and 2D array, for depth, stencil, signed-integer
/// and block-compressed formats, for texels of different sizes or a size
/// without an integer format, and when the blit is refused.
bool copyTextureToTextureOnGpu(GlContext* ctx, TextureObject* source, uint32_t srcFace, uint32_t srcLevel, int32_t srcX,
                               int32_t srcY, int32_t srcZ, TextureObject* destination, uint32_t dstFace,
                               uint32_t dstLevel, int32_t dstX, int32_t dstY, int32_t dstZ, int32_t width,
                               int32_t height);

/// The surface of image \p face, \p level of a 2D or rectangle texture
/// whose storage is one GPU allocation holding the level, for a region copy
/// with a renderbuffer; null otherwise (the surfaces of a face, layer or
/// slice past the first cannot be drawn into yet).
RenderSurface* textureImageForSurfaceCopy(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level);

/// Copies the \p width x \p height texels at (srcX, srcY) of \p source's
/// image, of format \p sourceFormat, to (dstX, dstY) of \p destination's,
/// of format \p destinationFormat, bit for bit by one raw region blit:
/// renderbuffers, or a texture image from textureImageForSurfaceCopy. True when the blit was written. False, with
/// nothing drawn, for a depth, stencil, signed-integer or block-compressed
/// side, a multisampled one, texels of different sizes, and when the blit
/// is refused.
bool copySurfaceRegionOnGpu(GlContext* ctx, RenderSurface* source, const PixelFormatDescriptor* sourceFormat,
                            int32_t srcX, int32_t srcY, RenderSurface* destination,
                            const PixelFormatDescriptor* destinationFormat, int32_t dstX, int32_t dstY, int32_t width,
                            int32_t height);

} // namespace qa
