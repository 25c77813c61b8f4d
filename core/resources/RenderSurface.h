// The image record behind a framebuffer attachment: a renderbuffer's
// storage (or the stencil half of packed depth-stencil storage), or one
// image of a texture. Framebuffer slots hold these records, never the
// renderbuffer or texture itself; a slot's reference is taken on the
// record's owner.
//
// The surface keeps the shape of its storage (format, size, the sample
// count asked for and the count allocated). An allocated renderbuffer
// surface also owns a SurfaceStorage of its format's kind, which carries
// the hardware allocation block and the hooks allocation, mapping and
// release go through; the GPU memory itself is not allocated yet.
#pragma once

#include <cstdint>

namespace qa {

struct FramebufferState;
struct GlContext;
struct GpuResource;
struct PixelFormatDescriptor;
struct Renderbuffer;
struct RenderSurface;
struct TextureObject;
class SurfaceStorage;

/// The texture image a texture surface stands for.
struct TextureAttachment {
  int32_t level;
  int32_t face;
  int32_t layer;
  TextureObject* texture;
  uint32_t textureName;
  uint32_t textureTarget;
  uint8_t layered;
};

/// No hardware surface layout (window-system storage sets one).
constexpr uint16_t kNoSurfaceFormatId = 0xFFFF;

/// The hooks a surface's storage forwards allocation, CPU mapping and
/// release to.
using SurfaceAllocateHook = bool (*)(RenderSurface* surface, void* screen,
                                     FramebufferState* framebuffer, const void* request,
                                     uint32_t flags, GpuResource** out);
using SurfaceMapHook = int (*)(RenderSurface* surface, GlContext* ctx, void* request,
                               uint32_t access);
using SurfaceReleaseHook = int (*)(GlContext* ctx, RenderSurface* surface);

struct RenderSurface {
  /// Null for a renderbuffer surface.
  TextureAttachment* textureLink;
  /// 1 for a texture image.
  uint8_t isTexture;
  /// 1 for the surfaces behind a window-system framebuffer.
  uint8_t windowSystem;
  /// The renderbuffer the surface belongs to and its name.
  Renderbuffer* owner;
  uint32_t renderbufferName;
  uint16_t formatId;
  int32_t width;
  int32_t height;
  /// The sample count exactly as the storage call passed it.
  int32_t requestedSamples;
  /// The sample count of the allocation; 0 while nothing is allocated.
  int32_t allocatedSamples;
  /// The GL internal format and the stored format of the allocation.
  uint32_t internalFormat;
  const PixelFormatDescriptor* format;
  /// 1 while the surface holds an allocation.
  uint8_t allocated;
  /// Set for storage taken from an external image.
  uint8_t externallyShared;
  /// The GPU wrote the surface since the last resolve.
  uint8_t renderPending;
  /// A depth or stencil preparation is due before the next use.
  uint8_t preparePending;
  /// The storage of the single-allocation path, owned; null otherwise.
  SurfaceStorage* storage;
  SurfaceAllocateHook allocateHook;
  SurfaceMapHook mapHook;
  SurfaceReleaseHook releaseHook;
  /// Whether the surface is listed in its texture's resolve list (rendered
  /// since the texture saw it) and render list (texture written since the
  /// surface saw it).
  uint8_t inResolveList;
  uint8_t inRenderList;
};

/// A zero-filled surface of a renderbuffer (windowSystem as given); null
/// when out of memory.
RenderSurface* createRenderbufferSurface(Renderbuffer* owner, uint32_t name, bool windowSystem);

/// Drops the surface's allocation: afterwards it holds nothing and reports
/// no allocated samples; its size and requested count stay.
void releaseSurfaceAllocation(RenderSurface* surface);

/// Fixes the surface's storage: the stored format and internal format, the
/// size and the sample count (after clamping and rounding). False when the
/// surface cannot hold it.
bool allocateSurfaceStorage(RenderSurface* surface, const PixelFormatDescriptor* format,
                            uint32_t internalFormat, int32_t width, int32_t height,
                            int32_t samples);

/// Frees a surface, its storage and whatever it still holds (null:
/// nothing).
void destroyRenderSurface(RenderSurface* surface);

} // namespace qa
