// Mapping, unmapping and detaching GPU resources for CPU access.
#include "core/resources/GpuResourceMapping.h"

#include "core/context/Settings.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "memory/ResourceInfoAccessors.h"

namespace qa::resources {
namespace {

// Kernel-layer answers of a map.
constexpr int32_t kMapNothingToMap = 1;
constexpr int32_t kMapOutOfMemory = 10;
// The tiling class whose maps need no aperture.
constexpr uint32_t kTilingClassDirect = 3;
// The allocation-reuse setting's bit for persistent buffers.
constexpr int32_t kReusePersistentBuffers = 0x10;

/// True when \p gpu's open batch uses \p buffer in a way the map must not
/// overtake: its writes for a read map, any use otherwise.
bool openBatchConflicts(const GpuContextState& gpu, const KernelBuffer& buffer, uint32_t flags) {
  const ContextSlot* use = findContextSlot(buffer, gpu.indirectState.hardwareContextIndex);
  if (!use)
    return false;
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  if (use->lastBatchSerial > submitted)
    return true;
  return (flags & MapRead) == 0 && use->firstMark > submitted;
}

int32_t mapOnce(GpuResource& resource, GpuContextState* gpu, uint32_t flags) {
  void* address = nullptr;
  uint64_t pitch = 0;
  CommandBuffer* commands = gpu ? &gpu->commandBuffer->commandBuffer() : nullptr;
  const int32_t result =
      mapBuffer(*resource.kernelBuffer->device, resource.kernelBuffer, flags, &address, &pitch, commands);
  if (result == 0) {
    resource.mappedAddress = address;
    resource.mappedPitch = uint32_t(pitch);
  }
  return result;
}

} // namespace

bool allocateFromDescription(GpuResource& resource, KernelDevice& device, CommandBuffer* commands,
                             HvqResourceDesc& desc) {
  const int reuse = (settings().OGL_enableAllocationReuse & kReusePersistentBuffers) != 0;
  KernelBuffer* buffer = createPersistentBuffer(device, commands, desc, reuse);
  if (!buffer)
    return false;
  resource.kernelBuffer = buffer;
  return true;
}

void* lockResource(GpuResource& resource, GpuContextState* gpu, uint32_t flags, int32_t* status) {
  if (!resource.kernelBuffer) {
    if (status)
      *status = kMapNothingToMap;
    return nullptr;
  }
  if (gpu && !gpu->commandBuffer)
    gpu = nullptr;
  KernelBuffer& buffer = *resource.kernelBuffer;
  uint32_t kernelFlags = flags;
  if (!buffer.resourceInfo || getTilingMode(*buffer.resourceInfo) != kTilingClassDirect)
    kernelFlags |= MapAperture;
  // A synchronised map waits only for submitted work: what the open batch
  // recorded has to reach the kernel first, or the CPU overtakes it.
  const bool synchronised = (flags & (MapUnsynchronized | MapDiscard)) == 0;
  if (gpu && synchronised && openBatchConflicts(*gpu, buffer, flags))
    submitBatchForTextureAccess(*gpu, FlushBindings{});
  int32_t result = mapOnce(resource, gpu, kernelFlags);
  if (result == kMapOutOfMemory && gpu) {
    // Submitting releases the open batch's hold on memory and apertures.
    submitBatchForTextureAccess(*gpu, FlushBindings{});
    result = mapOnce(resource, gpu, kernelFlags);
  }
  if (status)
    *status = result;
  return result == 0 ? resource.mappedAddress : nullptr;
}

bool unlockResource(GpuResource& resource) {
  if (!resource.kernelBuffer)
    return true;
  unmapBuffer(*resource.kernelBuffer->device, *resource.kernelBuffer);
  resource.mappedAddress = nullptr;
  return true;
}

void detachBuffer(GpuResource& resource, CommandBuffer* commands) {
  if (resource.isEmpty())
    return;
  destroyBuffer(*resource.kernelBuffer->device, commands, resource.kernelBuffer);
  resource.kernelBuffer = nullptr;
  resource.mappedAddress = nullptr;
}

} // namespace qa::resources
