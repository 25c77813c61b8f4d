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

#include <cstdint>

namespace qa {

class GpuResource;
struct CommandBuffer;
struct GpuContextState;
struct HvqResourceDesc;
struct KernelDevice;

namespace resources {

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

/// The linear kind's detach: destroys a non-empty resource's kernel buffer
/// (unmapping it) through its device and leaves the resource empty.
void detachBuffer(GpuResource& resource, CommandBuffer* commands);

} // namespace resources
} // namespace qa
