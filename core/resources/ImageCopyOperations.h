// The copy operations image copies hand their regions to: a layer of one
// texture level into a layer of another, between a renderbuffer surface
// and a texture level, and between renderbuffer surfaces (colour, or the
// depth and stencil parts).
//
// Every operation hands its call to an observer a test installs (without
// one it keeps nothing). The copies are drawn by the GPU where both sides
// lie in single allocations (ImageCopyOnGpu.h); else they move the bytes
// themselves through CPU mappings of the two allocations, element by
// element (a compression block counts as one element). The depth and
// stencil region copy only records its call.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;
struct TextureObject;

enum class ImageCopyCall : uint8_t {
  TextureLayer,
  RenderbufferToTexture,
  TextureToRenderbuffer,
  SurfaceRegion,
  DepthStencilRegion,
};

/// One recorded call: the objects, the source and destination positions,
/// the size in source texels, the border flag and, for calls with a
/// texture, the texture's sampled depth-stencil plane at the time.
struct ImageCopyRecord {
  ImageCopyCall call;
  const void* source;
  const void* destination;
  /// The depth and stencil surfaces of a depth-stencil blit (null when
  /// that part is skipped).
  const void* sourceStencil;
  const void* destinationStencil;
  int32_t sourceFace, sourceLevel, sourceX, sourceY, sourceLayer;
  int32_t destinationFace, destinationLevel, destinationX, destinationY, destinationLayer;
  /// In 64 bits: a blit's extent is the difference of two application
  /// coordinates, which GL does not bound.
  int64_t width, height;
  bool border;
  uint8_t depthStencilPlane;
};

/// Receives every call of the operations below, on the calling thread.
using ImageCopyObserver = void (*)(const ImageCopyRecord& call);

/// Installs the observer of the operations' calls (null for none, the
/// default). Installed before any context exists: it is read unlocked.
void setImageCopyObserver(ImageCopyObserver observer);

/// Copies width x height source texels of one layer or face. False when a
/// storage's memory cannot be mapped (nothing copied).
bool copyImageTextureLayer(GlContext* ctx, TextureObject* source, uint32_t sourceFace, uint32_t sourceLevel,
                           int32_t sourceX, int32_t sourceY, uint32_t sourceLayer, TextureObject* destination,
                           RenderSurface** destinationSurfaces, uint32_t destinationFace,
                           uint32_t destinationLevel, int32_t destinationX, int32_t destinationY,
                           uint32_t destinationLayer, int32_t width, int32_t height, bool border);

/// The renderbuffer forms move the bytes the same way, between a
/// renderbuffer surface's allocation and a texture image (or two
/// renderbuffer surfaces, logged as a surface region); nothing moves when
/// the element sizes differ or a side has no device allocation. False when
/// a mapping fails.
bool copyImageRenderbufferToTexture(GlContext* ctx, RenderSurface* source, int32_t sourceX, int32_t sourceY,
                                    TextureObject* destination, RenderSurface** destinationSurfaces,
                                    uint32_t face, uint32_t level, int32_t destinationX, int32_t destinationY,
                                    uint32_t layer, int32_t width, int32_t height);

bool copyImageTextureToRenderbuffer(GlContext* ctx, TextureObject* source, RenderSurface** sourceSurfaces,
                                    int32_t formatId, uint32_t face, uint32_t level, int32_t sourceX,
                                    int32_t sourceY, uint32_t layer, RenderSurface* destination,
                                    int32_t destinationX, int32_t destinationY, int32_t width, int32_t height,
                                    bool border);

bool copyImageSurfaceRegion(GlContext* ctx, RenderSurface* source, int32_t sourceX, int32_t sourceY,
                            RenderSurface* destination, int32_t destinationX, int32_t destinationY, int32_t width,
                            int32_t height);

/// The depth part (when both depth surfaces are given) and the stencil
/// part (when both stencil surfaces are) of a rectangle copy, each a
/// region blit (blitDepthStencilRegion: pending depth clears stored first)
/// cut to the destination rectangle, so that the pixels around it, every
/// sample of them, are kept.
void copyImageDepthStencilRegion(GlContext* ctx, const int32_t sourceRect[4], const int32_t destinationRect[4],
                                 GLenum filter, uint32_t flag, RenderSurface* sourceDepth,
                                 RenderSurface* destinationDepth, RenderSurface* sourceStencil,
                                 RenderSurface* destinationStencil, uint32_t maskKind);

} // namespace qa
