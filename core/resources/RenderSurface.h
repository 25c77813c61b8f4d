// The image record behind a framebuffer attachment: a renderbuffer's
// storage (or the stencil half of packed depth-stencil storage), or one
// image of a texture. Framebuffer slots hold these records, never the
// renderbuffer or texture itself; a slot's reference is taken on the
// record's owner.
//
// The surface keeps the shape of its storage (format, size, the sample
// count asked for and the count allocated). An allocated renderbuffer
// surface also owns a SurfaceStorage of its format's kind, which carries
// the hardware allocation block with the image's kernel buffer and the
// hooks allocation, mapping and release go through; on the tracked path
// (RenderSurfaceTracking.h) its image is held by its SurfRes instead.
// Texture images get surfaces with storages of their own on the
// single-allocation path (getTextureImageRenderSurface), or storage-less
// ones that follow a plane of a split storage.
#pragma once

#include "core/resources/TextureObject.h"

#include <cstdint>

namespace qa {

struct FramebufferState;
struct GlContext;
struct GpuResource;
struct PixelFormatDescriptor;
struct Renderbuffer;
struct RenderSurface;
struct RenderSurfaceHardware;
struct SurfRes;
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
  /// The texture's changeCount when the image was attached.
  uint32_t textureStamp;
  /// The surface's entry in its texture's renderSurfaces list while linked
  /// (linked is then 1), and the surface it belongs to.
  TextureListNode listNode;
  uint8_t linked;
  RenderSurface* surface;
};

/// RenderSurface::mappedTiling: rows in order, 512-byte by 8-row tiles,
/// 128-byte by 32-row tiles of 16-byte columns.
constexpr uint8_t kMappedLinear = 0;
constexpr uint8_t kMappedWideTiles = 1;
constexpr uint8_t kMappedTallTiles = 2;

/// The mappedTiling of an allocation the memory layer describes with
/// getTilingMode's value (0 wide, 1 tall, 3 linear).
constexpr uint8_t mappedTilingOf(uint32_t tilingMode) {
  return tilingMode == 0 ? kMappedWideTiles : tilingMode == 1 ? kMappedTallTiles : kMappedLinear;
}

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
  /// The CPU mapping: the address of the image's first texel, the address
  /// and offset the mapping was made at and the row pitch; null and 0
  /// while unmapped.
  void* mappedPointer;
  void* mappedBase;
  uint32_t mappedOffset;
  uint32_t mappedPitch;
  /// How the mapped bytes are laid out: the mapping is the allocation's
  /// own memory, so a tiled allocation maps tiled (kMappedLinear while
  /// unmapped).
  uint8_t mappedTiling;
  /// The GPU wrote the surface since the last resolve.
  uint8_t renderPending;
  /// A depth or stencil preparation is due before the next use.
  uint8_t preparePending;
  /// The storage of the single-allocation path, owned; null otherwise.
  SurfaceStorage* storage;
  SurfaceAllocateHook allocateHook;
  SurfaceMapHook mapHook;
  SurfaceReleaseHook releaseHook;
  /// The compression tracking of a surface without storage (window-system
  /// buffers), or null; and the events its subresource wants (event k when
  /// bit k - 2 is set), or null for none.
  SurfRes* auxSurfRes;
  const uint32_t* eventMask;
  /// The plane of its texture's split storage a storage-less texture
  /// surface follows (1 the stencil plane); -1 chosen by the format.
  int32_t planeIndex;
  /// Whether the surface is listed in its texture's resolve list (rendered
  /// since the texture saw it) and render list (texture written since the
  /// surface saw it).
  uint8_t inResolveList;
  uint8_t inRenderList;
  /// The CPU pixel path wrote the depth or stencil since the storage last
  /// synchronised with it; guards the surface's entry in its texture's
  /// list of CPU-written surfaces.
  uint8_t cpuWritten;
  /// What the draw's surface phases read of the surface and the prepared
  /// records of its storage (RenderSurfaceStates.h); owned, null until a
  /// draw first reads the surface.
  RenderSurfaceHardware* hardware;

  /// The answer of glGetRenderbufferParameteriv for pname: 0 with *out
  /// set, or GL_INVALID_ENUM with *out untouched. Format sizes are 0 while
  /// nothing is allocated; split depth-stencil storage answers its depth
  /// from the main surface and its stencil from the stencil surface.
  uint32_t queryParameter(uint32_t pname, int32_t* out) const;

  /// The FormatId the surface's pixels are stored in: a texture image's is
  /// its texture's format (the surface's own field when the texture or its
  /// format is missing), a renderbuffer's its storage format; -1 for a
  /// surface of neither.
  int32_t getFormatId() const;
};

/// A zero-filled surface of a renderbuffer (windowSystem as given) with
/// the renderbuffer allocate and release hooks; null when out of memory.
RenderSurface* createRenderbufferSurface(Renderbuffer* owner, uint32_t name, bool windowSystem);

/// Drops the surface's allocation (the storage's GPU memory goes through
/// its release hook): afterwards it holds nothing and reports no allocated
/// samples; its size and requested count stay.
void releaseSurfaceAllocation(RenderSurface* surface);

/// Fixes the surface's storage: the stored format and internal format, the
/// size and the sample count (after clamping and rounding). False when the
/// surface cannot hold it.
bool allocateSurfaceStorage(RenderSurface* surface, const PixelFormatDescriptor* format,
                            uint32_t internalFormat, int32_t width, int32_t height,
                            int32_t samples);

/// Drops the surface's reference on its compression tracking; the surface
/// then follows none and wants no events.
void releaseAuxSurface(RenderSurface* surface);

/// The resource a surface's image lives in: its storage's device resource,
/// else the one its tracking gives accesses; null without one.
GpuResource* surfaceImageResource(const RenderSurface* surface);

/// The layout of what a surface stores: its storage's format, else the
/// surface's own.
const PixelFormatDescriptor* surfaceStoredFormat(const RenderSurface* surface);

/// Frees a surface, its storage and whatever it still holds, GPU memory
/// included (null: nothing). The compression tracking is not released:
/// callers release it first (releaseAuxSurface).
void destroyRenderSurface(RenderSurface* surface);

/// A surface standing for one image of a texture (target is the attach
/// call's texture target or cube face), without storage, mapped through
/// its texture image (mapTextureImageSurface); null when out of memory.
RenderSurface* createTextureRenderSurface(TextureObject* texture, uint32_t name, uint32_t target,
                                          int32_t face, int32_t level, int32_t layer,
                                          bool layered);
/// Points a texture surface handed back by a framebuffer slot at another
/// image and resets its state as at creation; the surface must not be
/// linked.
RenderSurface* retargetTextureRenderSurface(RenderSurface* surface, TextureObject* texture,
                                            uint32_t name, uint32_t target, int32_t face,
                                            int32_t level, int32_t layer, bool layered);

/// The surface with a storage of one image of a texture on the
/// single-allocation path (level, face, layer; layered: the whole level):
/// made on first use and kept in the image's surface table (a layer
/// outside the table gets a transient surface its attachment destroys),
/// described from the image, with the depth and stencil companions of a
/// packed depth-stencil image, its storage state sharing the texture's
/// allocation at the image's offset (a cube face's offset from face 0's
/// first level, else 0). Slot 11 or 12 binds a packed image's depth or
/// stencil companion; the main surface is returned. Null without an error
/// for an image that cannot be rendered; null with GL_OUT_OF_MEMORY when
/// something cannot be made.
RenderSurface* getTextureImageRenderSurface(GlContext* ctx, TextureObject* texture, int32_t level, int32_t face,
                                            int32_t layer, bool layered, int32_t slot);

/// The surface a framebuffer slot takes of a texture image's surface: the
/// depth (slot 11) or stencil (slot 12) companion of a packed depth-stencil
/// image, which may be missing (null); \p surface itself otherwise.
RenderSurface* textureImageSlotSurface(RenderSurface* surface, int32_t slot);

/// Points the surface's storage state at the texture's allocation (the
/// single resource, else the resource of the plane its format is read
/// through; none: true, nothing bound) at \p offset, a depth image's
/// stencil companion alongside. A single-sampled stencil image, and a
/// depth or stencil image bound for the first time, is listed in its
/// texture's render list (the framebuffer is then checked again). False
/// when the state's record cannot be made.
bool bindTextureResource(RenderSurface* surface, GlContext* ctx, TextureObject* texture, uint64_t offset,
                         int32_t level);

/// The FormatId of the multi-planar (YUV) layout of the texture behind a
/// texture surface, 0 when it has none or the surface is no texture's.
uint16_t getYuvLayoutFormat(const RenderSurface* surface);
/// The texture behind the surface has a multi-planar layout.
bool hasYuvLayout(const RenderSurface* surface);
/// The texture behind the surface has the primary multi-planar layout,
/// the one colour attachment 0 may render.
bool isAttachmentPrimaryYuvLayout(const RenderSurface* surface);

/// Registers a texture surface with its texture: one reference on the
/// texture (and its view chain), and the surface at the front of the
/// texture's renderSurfaces list under surfaceListMutex. Then the surface
/// follows the plane (1 for the stencil slot, else 0) of the texture's
/// split storage: a reference on its SurfRes and the event mask of the
/// machine of its image; a plane changed outside the tracking is told so.
/// False, the surface staying linked, when the storage has no such plane
/// or the plane no machine for the image.
bool linkToTexture(RenderSurface* surface, GlContext* ctx, bool stencilSlot);
/// Whether the surface has no storage and follows the depth plane of its
/// texture's split depth-stencil storage.
bool followsDepthPlane(const RenderSurface* surface);
/// Undoes linkToTexture: leaves the list, drops the plane's reference and
/// the texture's (the texture may be destroyed). Nothing for a surface
/// that is not linked.
void unlinkFromTexture(RenderSurface* surface, GlContext* ctx);
/// After the texture replaced or released its planes: the surface drops
/// the plane it followed and follows the current one (its own plane, or
/// for -1 the one the texture's format is read through). False when there
/// is none to follow.
bool rebindPlaneSurfRes(RenderSurface* surface, GlContext* ctx);

} // namespace qa
