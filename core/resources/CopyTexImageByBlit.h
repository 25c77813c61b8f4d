//===- core/resources/CopyTexImageByBlit.h - Framebuffer copies on the GPU -===//
//
// The GPU path of glCopyTexImage* and glCopyTexSubImage*: the rectangle of
// the read surface drawn into one layer of a texture level by one region
// blit, which converts the texels as sampling and rendering would and
// resolves a multisampled read surface by averaging. The core offers every
// copy here first and copies on its own path when the offer is refused;
// a refusal draws nothing and records no GL error.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;
struct TextureObject;

/// Copies the \p width x \p height rectangle at (x, y) of the colour read
/// surface \p readSurface to (dstX, dstY) of layer \p layer (a 3D slice or
/// array layer; 0 otherwise) of face \p face, level \p level. The
/// rectangle lies within both. True when the blit was written. False,
/// with nothing drawn, under "OGL_enableCopyTexImageOpt" 0, for a
/// destination that is block-compressed, depth, stencil, sRGB, bordered,
/// without a render format, of a base format other than red, red-green,
/// RGB and RGBA (alpha, luminance and intensity texels take other
/// channels than the draw writes), a level kept in system memory or a
/// storage split into planes; for a target other than 2D, rectangle, 2D
/// array, cube map and 3D;
/// for an sRGB read surface or one whose integer-ness differs from the
/// destination's; and when the blit is refused. The texture's copy-source
/// layout takes the read surface's (three channels, four, or neither)
/// unless the destination is block-compressed or a colour format without
/// a render format: those refusals leave the texture as it was.
bool copyTexImageByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                        int32_t width, int32_t height, int32_t dstX, int32_t dstY, int32_t layer,
                        RenderSurface* readSurface);

/// Copies the \p width x \p height rectangle at (x, y) of the read
/// framebuffer's depth surface \p depthSurface and stencil surface
/// \p stencilSurface to (dstX, dstY) of layer \p layer of face \p face,
/// level \p level of a depth, stencil or depth-stencil texture: each part
/// the destination holds is one region blit through its depth buffer or
/// its stencil viewed as integer colour, from a read surface whose format
/// matches the texture's as a framebuffer blit requires
/// (blitDepthStencilFormatsMatch), a multisampled one resolved. True when
/// every part was written. False, with nothing drawn, under
/// "OGL_enableCopyTexImageOpt" 0, for a destination without depth and
/// stencil, bordered, of a target other than 2D, rectangle, 2D array and
/// cube map, or without GPU memory for the level, and for a part whose
/// read surface is missing or does not match. False also when a blit is refused, the depth part
/// perhaps written: the caller's own copy then writes every part again.
bool copyDepthStencilTexImageByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level,
                                    int32_t x, int32_t y, int32_t width, int32_t height, int32_t dstX,
                                    int32_t dstY, int32_t layer, RenderSurface* depthSurface,
                                    RenderSurface* stencilSurface);

} // namespace qa
