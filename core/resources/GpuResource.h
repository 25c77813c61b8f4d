//===- core/resources/GpuResource.h - Surface kinds of GPU resources ------===//
//
// The three GpuResource kinds above the hardware half's linear buffers:
// render surfaces of window-system drawables and renderbuffers, auxiliary
// (compression) surfaces, and the image resources of the blit and
// pixel-transfer paths; with their creation operations (allocate, import
// by name, descriptor or external image, auxiliary allocation, views).
//
// Render-surface and image resources carry the allocation client (whose
// presence marks the device buffer as owned), the usage flags and the
// orientation kind: kinds 1 and 3 hand the two dimensions to the device in
// swapped order.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/GpuResource.h"

#include <cstdint>

namespace qa {

struct KernelDevice;
struct SurfaceBufferOwner;
struct SurfaceFormatRecord;

namespace resources {

/// Fields the render-surface and image kinds add.
class SurfaceResource : public GpuResource {
public:
  /// The screen-level allocation client given to the device; owned buffer
  /// when set.
  SurfaceBufferOwner* allocationClient = nullptr;
  /// Usage flags given to the device at creation.
  uint32_t allocationFlags = 0;
  /// Orientation kind.
  int32_t kind = 0;
};

/// Kept by its SurfaceStorage: disposing of it clears the holder but does
/// not free it.
class RenderSurfaceResource : public SurfaceResource {
public:
  void dispose(KernelPort* commands, GpuResource*& holder) override;
  /// Destroys the kernel buffer only when there is an allocation client;
  /// the field is cleared either way. True when the buffer was left to its
  /// other owner.
  bool releaseDeviceBuffer(KernelPort* commands) override;
};

class AuxSurfaceResource : public GpuResource {
public:
  /// Destroys the kernel buffer when present and clears the field.
  bool releaseDeviceBuffer(KernelPort* commands) override;
};

class ImageResource : public SurfaceResource {
public:
  /// As the linear kind, but the kernel layer gets no command buffer when
  /// there is an allocation client.
  bool releaseDeviceBuffer(KernelPort* commands) override;
};

/// The two sizes as the device takes them for an orientation kind.
struct DeviceSizes {
  uint32_t first;
  uint32_t second;
};
DeviceSizes deviceSizesForKind(int32_t kind, uint32_t size1, uint32_t size2);

/// Records the kind and allocation client, then creates the surface buffer
/// (sizes swapped for kinds 1 and 3) with \p lastLod and \p arraySize; on
/// success stores the kernel buffer and the flags.
bool allocate(SurfaceResource& resource, KernelDevice& device, SurfaceBufferOwner* client, uint32_t flags,
              uint32_t size1, uint32_t size2, int32_t kind, uint32_t lastLod, uint32_t arraySize,
              const SurfaceFormatRecord* format);

SurfaceBufferOwner* getAllocationClient(const SurfaceResource& resource);

/// With \p externalImage, wraps that kernel buffer; otherwise opens the
/// shared surface \p name (a PRIME descriptor when \p byDescriptor) of the
/// given size and bits per pixel. Stores the client and the kernel buffer
/// (null on failure); true when one was obtained.
bool importSurface(SurfaceResource& resource, KernelDevice& device, SurfaceBufferOwner* client, uint32_t width,
                   uint32_t height, uint32_t bitsPerPixel, uint32_t name, bool byDescriptor,
                   KernelBuffer* externalImage);

/// Creates the kernel buffer of an auxiliary surface.
bool allocateAuxSurface(AuxSurfaceResource& resource, KernelDevice& device, SurfaceBufferOwner* client,
                        uint32_t flags, uint32_t width, uint32_t height, const SurfaceFormatRecord* format);

/// \p view shares \p parent's kernel buffer at the parent's offset plus
/// \p offset, unmapped. Always true.
bool initView(RenderSurfaceResource& view, const GpuResource& parent, uint64_t offset);

/// A surface's external handle: kind 0 is a global name where 0 means
/// none; any other kind a descriptor where a negative value means none.
bool externalHandlePresent(uint32_t handleKind, int64_t handle);

} // namespace resources
} // namespace qa
