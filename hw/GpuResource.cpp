//===- hw/GpuResource.cpp - Linear GPU buffers of the hardware side -------===//
#include "hw/GpuResource.h"

namespace qa {

bool allocateGpuResourceBuffer(GpuResource& resource, KernelPort& port, uint64_t size, uint32_t accessFlags,
                               uint32_t usageKind) {
  resource = GpuResource{};
  resource.buffer = port.createPersistentBuffer(size, usageKind, PersistentBufferRole::State, accessFlags);
  if (!resource.buffer)
    return false;
  resource.size = size;
  resource.accessFlags = accessFlags;
  resource.usageKind = usageKind;
  return true;
}

void* mapGpuResource(GpuResource& resource, KernelPort& port) {
  if (!resource.buffer)
    return nullptr;
  if (!resource.mapping)
    resource.mapping = port.mapBuffer(resource.buffer, kMapDefault);
  return resource.mapping;
}

void unmapGpuResource(GpuResource& resource, KernelPort& port) {
  if (resource.buffer && resource.mapping)
    port.unmapBuffer(resource.buffer);
  resource.mapping = nullptr;
}

void releaseGpuResource(GpuResource& resource, KernelPort& port) {
  unmapGpuResource(resource, port);
  if (resource.buffer)
    port.destroyBuffer(resource.buffer);
  resource = GpuResource{};
}

} // namespace qa
