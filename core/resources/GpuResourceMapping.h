//===- core/resources/GpuResourceMapping.h - CPU access to GPU resources --===//
//
// The CPU side of a GpuResource as the GL objects use it: mapping with the
// rule that work recorded in the context's open batch reaches the kernel
// before a synchronised map, unmapping, and the linear kind's detach.
//
// Map flags are the kernel layer's (device/KernelBuffer.h): 0 read-write,
// MapRead, MapWaitGpu (write), MapUnsynchronized, MapDiscard; the lock adds
// MapAperture for every allocation whose tiling class is not 3.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "memory/ResourceInfo.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct CommandBuffer;
struct GpuContextState;
struct KernelDevice;
struct TextureObject;

namespace resources {

/// What allocateBuffer is asked for beyond the size.
struct BufferAllocationRequest {
  /// Caller memory the buffer is placed in, or null; \p size bytes long.
  void* callerMemory;
  /// Map flags (MapRead, MapWaitGpu, MapUnsynchronized, MapDiscard) the
  /// buffer will be mapped with.
  uint32_t flags;
  /// The cache-policy row.
  uint32_t usage;
  /// Bit 0 set: the plain layout byte; clear: the aligned one.
  uint32_t alignmentChoice;
  /// Bit 0 set: a freed allocation must not be reused.
  uint32_t noReuse;
  /// The device's discard workaround applies: discard buffers lose the
  /// CPU-cached bit and take the uncached usage.
  bool discardWorkaround;
};

/// The description of a buffer-kind allocation of \p size bytes.
HvqResourceDesc describeBufferAllocation(uint64_t size, const BufferAllocationRequest& request);

/// Whether a freed allocation may be reused for the request: never for
/// caller memory or with noReuse, else as the allocation-reuse setting's
/// bit 0 says.
bool bufferAllocationMayReuse(const BufferAllocationRequest& request);

/// Creates the buffer-kind allocation describeBufferAllocation gives and
/// makes it \p resource's kernel buffer. False, the resource unchanged,
/// when the device refuses.
bool allocateBuffer(GpuResource& resource, KernelDevice& device, CommandBuffer* commands, uint64_t size,
                    const BufferAllocationRequest& request);

/// The GPU resource behind a texture's storage: the single resource of an
/// unsplit storage, else the alternate resource of \p plane's binding.
/// Plane -1 picks the plane the texture's format samples (depth and
/// colour 0, stencil-only 1, depth-stencil the texture's
/// depthStencilPlane). Null without storage or SurfRes for the plane.
GpuResource* getTextureGpuResource(const TextureObject* texture, int32_t plane);

/// The GPU resource a texture's levels are laid out in and their texels
/// reach the CPU through: the single resource of an unsplit storage, else
/// plane 0, which holds the depth with its stencil of depth-stencil
/// texels whichever plane the texture samples (plane 1 for stencil-only
/// formats). Null as getTextureGpuResource.
GpuResource* getTextureLevelResource(const TextureObject* texture);

/// Creates the persistent buffer \p desc describes on \p device and makes
/// it \p resource's kernel buffer; reuse of freed allocations follows the
/// allocation-reuse setting. False, the resource unchanged, when the device
/// refuses.
bool allocateFromDescription(GpuResource& resource, KernelDevice& device, CommandBuffer* commands,
                             HvqResourceDesc& desc);

/// Maps \p resource for the CPU. With \p gpu (the mapping context's
/// hardware half) a synchronised map of a buffer its open batch uses
/// submits that batch first: a read map when the batch writes the buffer,
/// any other map when the batch uses it at all; unsynchronised and discard
/// maps never submit. A map the kernel layer refuses for memory (10) is
/// retried once after a submission with a context. The address and pitch
/// stay in the resource. \p status, when given, receives the last map's
/// result, 1 when there is no kernel buffer. Null unless the map succeeded.
void* lockResource(GpuResource& resource, GpuContextState* gpu, uint32_t flags, int32_t* status);

/// Unmaps \p resource and clears its address. True, also without a kernel
/// buffer.
bool unlockResource(GpuResource& resource);

/// How the resource's CPU mapping lays out its rows: the allocation's
/// tiling as a RenderSurface::mappedTiling value (linear without a
/// description).
uint8_t mappedTilingOfResource(const GpuResource& resource);

/// The linear kind's detach: destroys a non-empty resource's kernel buffer
/// (unmapping it) through its device and leaves the resource empty.
void detachBuffer(GpuResource& resource, CommandBuffer* commands);

} // namespace resources
} // namespace qa
