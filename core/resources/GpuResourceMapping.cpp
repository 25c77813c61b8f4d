// Mapping, unmapping and detaching GPU resources for CPU access.
#include "core/resources/GpuResourceMapping.h"

#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureObject.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/SurfRes.h"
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

// The allocation-reuse setting's bit for buffer allocations.
constexpr int32_t kReuseBufferAllocations = 0x1;

// The buffer description's constant parts: the raw byte format and the
// linear layout byte.
constexpr HvqFormat kRawByteFormat = 341;
constexpr uint8_t kLinearLayoutByte = 0x08;
// Discard buffers are aligned so that the kernel layer can swap their
// backing.
constexpr uint32_t kDiscardAlignment = 0x40000;
// Usages of CPU-read data, which are CPU cached; the uncached usage that
// replaces them under the discard workaround.
constexpr uint32_t kReadbackUsage = 48;
constexpr uint32_t kStagingUsage = 45;
constexpr uint32_t kUncachedUsage = 36;
// Layout-hint bytes: the plain and the aligned layout, and the no-reuse mark.
constexpr uint32_t kPlainLayoutHint = 8;
constexpr uint32_t kAlignedLayoutHint = 40;
constexpr uint32_t kNoReuseLayoutHint = 8u << 8;

// Byte positions of the access flags in the flag block: the buffer byte
// (always 2) takes the read mark, the write byte and the no-wait byte
// carry the other map flags for the kernel layer.
constexpr uint8_t kBufferByte = 3;
constexpr uint8_t kWriteByte = 2;
constexpr uint8_t kNoWaitByte = 16;
constexpr uint8_t kBufferByteBase = 2;
constexpr uint8_t kAccessMark = 16;
constexpr uint8_t kUnsynchronisedMark = 4;

} // namespace

HvqResourceDesc describeBufferAllocation(uint64_t size, const BufferAllocationRequest& request) {
  HvqResourceDesc desc{};
  desc.type = ResourceBuffer;
  desc.format = kRawByteFormat;
  desc.width = size;
  desc.height = 1;
  desc.depth = 1;
  desc.arraySize = 1;
  desc.flags.bytes[10] = kLinearLayoutByte;
  desc.usage = request.usage;
  HvqResourceFlags& flags = desc.flags;
  if (request.usage == kReadbackUsage || request.usage == kStagingUsage)
    flags.set(HvqFlag::cpuCached);
  flags.bytes[kBufferByte] = uint8_t(kBufferByteBase | ((request.flags & MapRead) ? kAccessMark : 0));
  if (request.flags & MapWaitGpu)
    flags.bytes[kWriteByte] |= kAccessMark;
  if (request.flags & MapDiscard)
    flags.bytes[kNoWaitByte] |= kAccessMark;
  if (request.flags & MapUnsynchronized)
    flags.bytes[kNoWaitByte] |= kUnsynchronisedMark;
  if (request.flags & MapDiscard) {
    desc.baseAlignment = kDiscardAlignment;
    if (request.discardWorkaround) {
      flags.clear(HvqFlag::cpuCached);
      desc.usage = kUncachedUsage;
    }
  }
  desc.layoutHint = (request.alignmentChoice & 1u) ? kPlainLayoutHint : kAlignedLayoutHint;
  if (request.noReuse & 1u)
    desc.layoutHint |= kNoReuseLayoutHint;
  if (request.callerMemory) {
    flags.set(HvqFlag::externalMemory);
    desc.sysMemAddress = reinterpret_cast<uintptr_t>(request.callerMemory);
    desc.sysMemSize = size;
  }
  return desc;
}

bool bufferAllocationMayReuse(const BufferAllocationRequest& request) {
  return (request.noReuse & 1u) == 0 && !request.callerMemory &&
         (settings().OGL_enableAllocationReuse & kReuseBufferAllocations) != 0;
}

bool allocateBuffer(GpuResource& resource, KernelDevice& device, CommandBuffer* commands, uint64_t size,
                    const BufferAllocationRequest& request) {
  HvqResourceDesc desc = describeBufferAllocation(size, request);
  KernelBuffer* buffer = createPersistentBuffer(device, commands, desc, bufferAllocationMayReuse(request));
  if (!buffer)
    return false;
  resource.kernelBuffer = buffer;
  return true;
}

GpuResource* getTextureGpuResource(const TextureObject* texture, int32_t plane) {
  const TextureStorage* storage = texture ? texture->storage : nullptr;
  if (!storage)
    return nullptr;
  if (storage->resource)
    return storage->resource;
  if (plane < 0) {
    const PixelFormatDescriptor* format = texture->format;
    const bool stencilOnly = format && format->stencilBits != 0 && format->depthBits == 0;
    const bool depthStencil = format && format->stencilBits != 0 && format->depthBits != 0;
    plane = stencilOnly ? 1 : depthStencil ? texture->depthStencilPlane : 0;
  }
  if (plane > 1 || !storage->planes[plane])
    return nullptr;
  return storage->planes[plane]->binding.altResource();
}

GpuResource* getTextureLevelResource(const TextureObject* texture) {
  const PixelFormatDescriptor* format = texture ? texture->format : nullptr;
  const bool stencilOnly = format && format->stencilBits != 0 && format->depthBits == 0;
  return getTextureGpuResource(texture, stencilOnly ? 1 : 0);
}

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

uint8_t mappedTilingOfResource(const GpuResource& resource) {
  const HvqResourceInfo* info = resource.kernelBuffer ? resource.kernelBuffer->resourceInfo : nullptr;
  return info ? qa::mappedTilingOf(getTilingMode(*info)) : kMappedLinear;
}

} // namespace qa::resources
