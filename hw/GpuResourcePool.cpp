//===- hw/GpuResourcePool.cpp - Per-stage upload pools --------------------===//
#include "hw/GpuResourcePool.h"

#include "hw/CommandTemplates.h"

#include <cstring>

namespace qa {

void GpuResourcePool::init() {
  current = nullptr;
  writeOffset = 0;
  uploadWords[0] = uploadWords[1] = 0;
  generation = 0;
  for (LinearBufferResource& resource : resources)
    resource = LinearBufferResource{};
  inUse = 0;
  std::memset(usage, 0, sizeof(usage));
  usageWords[0] = usageWords[1] = 0;
  std::memcpy(surfaceImage, commandTemplate(TemplateId::SurfaceStateRawBuffer), sizeof(surfaceImage));
}

void GpuResourcePool::releaseAll(KernelPort& port) {
  for (uint32_t i = 0; i < inUse && i < kResourceCount; ++i) {
    resources[i].releaseDeviceBuffer(&port);
  }
  inUse = 0;
  std::memset(usage, 0, sizeof(usage));
  usageWords[0] = usageWords[1] = 0;
  current = nullptr;
  writeOffset = 0;
  uploadWords[0] = uploadWords[1] = 0;
}

void GpuResourcePool::destroy() {
  current = nullptr;
  for (uint32_t i = kResourceCount; i-- > 0;)
    resources[i] = LinearBufferResource{};
}

} // namespace qa
