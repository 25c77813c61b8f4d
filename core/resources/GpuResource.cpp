//===- core/resources/GpuResource.cpp - Surface kinds of GPU resources ----===//
#include "core/resources/GpuResource.h"

#include "device/KernelBuffer.h"
#include "hw/KernelPort.h"

namespace qa::resources {
namespace {

/// The device's last argument of surface creation for single-sampled
/// surfaces.
constexpr uint32_t kSingleSample = 1;

void destroyKernelBuffer(KernelPort* commands, KernelBuffer* buffer) {
  if (commands)
    commands->destroyBuffer(buffer);
  else
    destroyBuffer(*buffer->device, nullptr, buffer);
}

} // namespace

void RenderSurfaceResource::dispose(KernelPort* commands, GpuResource*& holder) {
  releaseDeviceBuffer(commands);
  holder = nullptr;
}

bool RenderSurfaceResource::releaseDeviceBuffer(KernelPort* commands) {
  KernelBuffer* buffer = kernelBuffer;
  if (buffer && mappedAddress)
    unlock(commands);
  kernelBuffer = nullptr;
  if (!buffer || !allocationClient)
    return buffer != nullptr;
  destroyKernelBuffer(commands, buffer);
  return false;
}

bool AuxSurfaceResource::releaseDeviceBuffer(KernelPort* commands) {
  if (!kernelBuffer)
    return true;
  unlock(commands);
  destroyKernelBuffer(commands, kernelBuffer);
  kernelBuffer = nullptr;
  return true;
}

bool ImageResource::releaseDeviceBuffer(KernelPort* commands) {
  if (!kernelBuffer)
    return true;
  unlock(allocationClient ? nullptr : commands);
  destroyKernelBuffer(allocationClient ? nullptr : commands, kernelBuffer);
  kernelBuffer = nullptr;
  return false;
}

DeviceSizes deviceSizesForKind(int32_t kind, uint32_t size1, uint32_t size2) {
  if (kind == 1 || kind == 3)
    return {size2, size1};
  return {size1, size2};
}

bool allocate(SurfaceResource& resource, KernelDevice& device, SurfaceBufferOwner* client, uint32_t flags,
              uint32_t size1, uint32_t size2, int32_t kind, uint32_t lastLod, uint32_t arraySize,
              const SurfaceFormatRecord* format) {
  resource.kind = kind;
  resource.allocationClient = client;
  const DeviceSizes sizes = deviceSizesForKind(kind, size1, size2);
  KernelBuffer* buffer =
      createSurfaceBuffer(device, client, flags, sizes.first, sizes.second, lastLod, arraySize, format, kSingleSample);
  if (!buffer)
    return false;
  resource.kernelBuffer = buffer;
  resource.allocationFlags = flags;
  return true;
}

SurfaceBufferOwner* getAllocationClient(const SurfaceResource& resource) { return resource.allocationClient; }

bool importSurface(SurfaceResource& resource, KernelDevice& device, SurfaceBufferOwner* client, uint32_t width,
                   uint32_t height, uint32_t bitsPerPixel, uint32_t name, bool byDescriptor,
                   KernelBuffer* externalImage) {
  KernelBuffer* buffer = nullptr;
  if (externalImage) {
    buffer = wrapKernelBuffer(device, *externalImage, nullptr);
  } else {
    const SharedHandle handle = {name, byDescriptor ? 1u : 0u};
    buffer = openSharedSurface(device, handle, width, height, bitsPerPixel, HvqFormat(0));
  }
  resource.allocationClient = client;
  resource.kernelBuffer = buffer;
  return buffer != nullptr;
}

bool allocateAuxSurface(AuxSurfaceResource& resource, KernelDevice& device, SurfaceBufferOwner* client,
                        uint32_t flags, uint32_t width, uint32_t height, const SurfaceFormatRecord* format) {
  resource.kernelBuffer = createSurfaceBuffer(device, client, flags, width, height, 0, 0, format, kSingleSample);
  return resource.kernelBuffer != nullptr;
}

bool initView(RenderSurfaceResource& view, const GpuResource& parent, uint64_t offset) {
  view.kernelBuffer = parent.kernelBuffer;
  view.offset = parent.offset + offset;
  view.mappedAddress = nullptr;
  view.mappedPitch = 0;
  return true;
}

bool externalHandlePresent(uint32_t handleKind, int64_t handle) {
  return handleKind == 0 ? handle != 0 : handle >= 0;
}

} // namespace qa::resources
