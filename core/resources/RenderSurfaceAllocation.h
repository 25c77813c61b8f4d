// The GPU memory of a surface storage on the single-allocation path: the
// kernel buffer of a renderbuffer image (colour, depth or stencil), its CPU
// mapping and its release. The storage's state block holds the buffer's
// GpuResource, and the storage's device resource points at it.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;
struct RenderbufferShareRecord;
struct KernelBuffer;
struct KernelDevice;
struct PixelFormatDescriptor;
struct RenderSurface;
struct SurfaceBufferOwner;
struct SurfaceStorageState;

/// The kernel-layer usage of a storage's buffer: depth, stencil or colour.
constexpr uint32_t kSurfaceUsageDepth = 4100;
constexpr uint32_t kSurfaceUsageStencil = 4112;
constexpr uint32_t kSurfaceUsageColor = 4098;

/// Gives the surface's storage a kernel buffer of the surface's size,
/// sample count and format on \p device (through the context layer's
/// hardware operations), replacing the buffer it held. Without a device,
/// or with a device that gives no surface memory, nothing happens;
/// surfaces without a storage have their memory elsewhere. False when
/// the state block or the buffer cannot be made: the storage then holds
/// no buffer. \p out, when given, receives the
/// resource.
bool allocateStorageBuffer(RenderSurface* surface, KernelDevice* device, GpuResource** out);

/// Makes and destroys the kernel buffers of storages: usage, size, samples
/// and bits per pixel as createSurfaceBuffer takes them; null when refused.
/// The driver uses the kernel layer's own; tests of contexts without a
/// kernel swap in theirs (the previous pair is returned).
struct SurfaceBufferOps {
  KernelBuffer* (*allocate)(KernelDevice& device, uint32_t usage, uint32_t width,
                            uint32_t height, uint32_t bitsPerPixel, uint32_t samples);
  void (*destroy)(KernelBuffer* buffer);
};
SurfaceBufferOps setSurfaceBufferOps(SurfaceBufferOps ops);

/// The kernel-layer usage of an image of \p format: depth, stencil or
/// colour.
uint32_t surfaceUsageOf(const PixelFormatDescriptor* format);

/// A resource on a new kernel buffer of the usage, size, sample count and
/// bits per pixel (through the context layer's hardware operations); null
/// when the device or the memory refuses, with nothing left behind.
GpuResource* createSurfaceResource(KernelDevice* device, uint32_t usage, uint32_t width, uint32_t height,
                                   uint32_t bitsPerPixel, uint32_t samples);
/// createSurfaceResource for an array of \p layers layers (one layer: the
/// same call).
GpuResource* createLayeredSurfaceResource(KernelDevice* device, uint32_t usage, uint32_t width, uint32_t height,
                                          uint32_t bitsPerPixel, uint32_t samples, uint32_t layers);
/// Unmaps and frees a resource from createSurfaceResource with its kernel
/// buffer (null: nothing).
void destroySurfaceResource(GpuResource* resource);

/// Whether the levels of depth-only textures of target \p targetIndex (a
/// `TextureTargetIndex`) keep hierarchical-depth buffers: 2D, rectangle
/// and 2D multisample, whose levels are one layer each.
bool texturesKeepHizBuffers(uint32_t targetIndex);
/// Gives a depth-only image, single-sampled or multisampled, its
/// hierarchical-depth buffer on \p device: a renderbuffer's, or one level
/// of a texture whose target keeps them (the surface of that level). A
/// buffer made for another size is replaced, its pending clear dropped.
/// Without one (another kind of image, or the device refused) the image is
/// cleared and read as it is.
void attachHizBuffer(RenderSurface& surface, KernelDevice* device);
/// Frees a storage state's hierarchical-depth buffer, dropping a fast
/// clear still pending in it.
void releaseHizBuffer(SurfaceStorageState& state);

/// Gives the surface's storage its single-sample companion when it has
/// none: a one-sample image of the surface's size and format and of the
/// storage's usage (depth, stencil or colour) on \p device, which the
/// stencil copies read and write as 8-bit colour. The companion, or null
/// when the storage has no state block or the device refused (the storage
/// then stays without one). It is freed with the storage's allocations.
GpuResource* allocateSingleSampleCompanion(KernelDevice* device, RenderSurface* surface);

/// Gives the surface's storage a buffer of its own on the memory of
/// \p source (an external image's buffer), replacing the buffer it held.
/// Without a device that gives surface memory nothing happens; false when
/// the buffer cannot be made.
bool importStorageBuffer(RenderSurface* surface, KernelDevice* device, KernelBuffer& source);

/// Maps the storage's buffer, or for a tracked surface without storage the
/// tracking's resource, for the CPU (bit 0 of \p access: read only) and
/// records the address and row pitch in the surface: 0, 2 when there
/// is nothing to map, 4 when the kernel layer cannot map it now.
int mapStorageBuffer(RenderSurface* surface, GlContext* ctx, uint32_t access);

/// Ends the mapping mapStorageBuffer made and clears the surface's mapping
/// fields; nothing when the surface is not mapped.
void unmapStorageBuffer(RenderSurface* surface);

/// Fills what the compute-API sharing table returns for a renderbuffer
/// surface: the PRIME descriptor and memory description of its buffer, its
/// internal format (twice; the renderbuffer's packed format for a packed
/// depth-stencil half) and whether the context's GPU work may still use
/// the buffer (either serial of its use record newer than the completed
/// one). False when the surface has no buffer or the export fails; the
/// storage's device resource is the state's resource afterwards.
bool describeForSharing(RenderSurface* surface, GlContext* ctx, RenderbufferShareRecord& out);

/// The buffer a window-system render surface is imported from: handle
/// kind 0 a global name (0: none), any other kind a PRIME descriptor (a
/// negative one: none). With an external image its buffer is wrapped
/// instead of opening the handle.
struct RenderSurfaceHandle {
  uint32_t handleKind;
  int64_t handle;
  KernelBuffer* externalImage;
};

/// The render-surface resource of a window-system surface with a storage:
/// without a handle a buffer of \p flags (plus 0x10000000 for the second
/// variant), \p width and \p height (handed to the device swapped for
/// kinds 1 and 3) made for \p client; with one the shared buffer opened
/// (or the external image wrapped) at that size. The resource becomes the
/// storage state's and the storage's device resource (the one it held
/// before is freed). A made buffer then records the sample configuration
/// of \p samples. False, with no resource left and the storage as it was,
/// when no buffer was had.
bool allocateRenderSurfaceResource(GlContext* ctx, SurfaceBufferOwner* client, uint32_t flags, uint32_t width,
                                   uint32_t height, int32_t kind, uint32_t samples, RenderSurface* surface,
                                   const RenderSurfaceHandle& handle, bool secondVariant);

/// Frees the allocations the surface's storage state holds: nothing
/// without a main resource; otherwise the main resource is unmapped and
/// destroyed with its kernel buffer (the state's other allocations are
/// made by no path yet). The storage keeps its state block and no longer
/// has a device resource. Always true.
bool releaseStorageStateAllocations(GlContext* ctx, RenderSurface* surface);

} // namespace qa
