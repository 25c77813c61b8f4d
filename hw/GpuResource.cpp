//===- hw/GpuResource.cpp - The driver's handle on one device allocation --===//
#include "hw/GpuResource.h"

#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kAccessMask = 0xF;
/// Allocation usage of the linear buffers createLinearBufferResource makes.
constexpr uint32_t kLinearBufferUsage = 45;
/// Write, with the kernel layer's default and read-only-path flags: a fresh
/// buffer no batch uses is mapped without waiting.
constexpr uint32_t kLinearBufferLockCode = 770;

/// True when the context's batch that is not submitted yet uses \p buffer.
bool usedByOpenBatch(const GpuContextState& gpu, const KernelBuffer& buffer) {
  if (!gpu.commandBuffer)
    return false;
  const ContextSlot* use = findContextSlot(buffer, gpu.indirectState.hardwareContextIndex);
  if (!use)
    return false;
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  return use->firstMark > submitted || use->lastBatchSerial > submitted;
}

/// The kernel-layer flags of a lock: the access bits and whether the map
/// waits, skips the wait or replaces the backing.
uint32_t kernelFlagsFor(const GpuContextState& gpu, const KernelBuffer& buffer, uint32_t code) {
  const uint32_t access = code & (kMapAccessRead | kMapAccessWrite);
  uint32_t flags = (code & ~kAccessMask) | access;
  if (code & kMapAccessDiscard) {
    flags |= MapUnsynchronized;
    if (isBufferBusy(gpu, buffer, true))
      flags |= MapDiscard;
    return flags;
  }
  if (code & kMapAccessUnsynchronised)
    return flags | MapUnsynchronized;
  const bool readOnly = access == kMapAccessRead;
  if (!isBufferBusy(gpu, buffer, !readOnly))
    flags |= MapUnsynchronized;
  return flags;
}

} // namespace

const ContextSlot* findContextSlot(const KernelBuffer& buffer, uint32_t slotIndex) {
  const ContextSlotTable& table = buffer.contextSlots;
  if (const ContextSlot* own = findOwnContextSlot(table, slotIndex))
    return own;
  // Without storage of its own the key's uses are not stamped anywhere once
  // the table ran out of memory (the inline record belongs to another
  // context); otherwise it has no record.
  static const ContextSlot kAlwaysInUse{UINT64_MAX, UINT64_MAX};
  return table.outOfMemory.load() ? &kAlwaysInUse : nullptr;
}

bool completedSerial(const GpuContextState& gpu, uint64_t& serial) {
  const uint64_t* status = gpu.indirectState.statusMapping;
  if (!status)
    return false;
  serial = status[1];
  return true;
}

bool isBufferBusy(const GpuContextState& gpu, const KernelBuffer& buffer, bool forWriting) {
  uint64_t completed = 0;
  if (!completedSerial(gpu, completed))
    return false;
  const ContextSlot* use = findContextSlot(buffer, gpu.indirectState.hardwareContextIndex);
  if (!use)
    return false;
  if (use->lastBatchSerial > completed)
    return true;
  return forWriting && use->firstMark > completed;
}

void GpuResource::dispose(KernelPort* commands, GpuResource*& holder) {
  releaseDeviceBuffer(commands);
  holder = nullptr;
  delete this;
}

void* GpuResource::mapWithFlags(KernelPort* port, uint32_t kernelFlags, int32_t* result) {
  void* address = nullptr;
  int32_t mapped = 0;
  if (port) {
    address = port->mapBuffer(kernelBuffer, kernelFlags, &mapped);
  } else {
    mapped = mapBuffer(*kernelBuffer->device, kernelBuffer, kernelFlags, &address, nullptr, nullptr);
    if (mapped != 0)
      address = nullptr;
  }
  if (result)
    *result = mapped;
  mappedAddress = address;
  mappedPitch = address && kernelBuffer->resourceInfo ? uint32_t(getPitch(*kernelBuffer->resourceInfo)) : 0;
  return address;
}

void* GpuResource::lock(GpuContextState& gpu, uint32_t code, int32_t* result) {
  if (!kernelBuffer || !gpu.commandBuffer) {
    if (result)
      *result = 7;
    return nullptr;
  }
  if (mappedAddress)
    unlock(gpu.commandBuffer);
  const uint32_t flags = kernelFlagsFor(gpu, *kernelBuffer, code);
  // A wait or a replaced backing must see this context's recorded work at
  // the kernel, or the wait misses it and the old backing keeps it.
  const bool waitsOrReplaces = (flags & MapUnsynchronized) == 0 || (flags & MapDiscard) != 0;
  if (waitsOrReplaces && usedByOpenBatch(gpu, *kernelBuffer))
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  return mapWithFlags(gpu.commandBuffer, flags, result);
}

bool GpuResource::unlock(KernelPort* commands) {
  if (kernelBuffer && mappedAddress) {
    if (commands)
      commands->unmapBuffer(kernelBuffer);
    else
      unmapBuffer(*kernelBuffer->device, *kernelBuffer);
  }
  mappedAddress = nullptr;
  return true;
}

bool GpuResource::allocateBuffer(IndirectStateManager& manager, uint64_t size, const void* data, uint32_t flags,
                                 uint32_t usage, uint32_t, bool shareable) {
  if (!manager.port)
    return false;
  KernelPort& port = *manager.port;
  kernelBuffer = port.createPersistentBuffer(size, usage, PersistentBufferRole::State, flags);
  if (!kernelBuffer)
    return false;
  if (shareable)
    port.markShared(kernelBuffer);
  if (!data)
    return true;
  // The kernel layer has no client-memory buffers: the block holds a copy.
  void* bytes = port.mapBuffer(kernelBuffer, MapUnsynchronized);
  if (!bytes) {
    port.destroyBuffer(kernelBuffer);
    kernelBuffer = nullptr;
    return false;
  }
  std::memcpy(bytes, data, size);
  port.unmapBuffer(kernelBuffer);
  return true;
}

bool LinearBufferResource::releaseDeviceBuffer(KernelPort* commands) {
  if (!kernelBuffer)
    return true;
  unlock(commands);
  if (commands)
    commands->destroyBuffer(kernelBuffer);
  else
    destroyBuffer(*kernelBuffer->device, nullptr, kernelBuffer);
  kernelBuffer = nullptr;
  return false;
}

bool LinearBufferResource::allocateInternal(KernelPort& port, uint64_t size, uint32_t accessFlags,
                                            uint32_t usageKind) {
  *this = LinearBufferResource{};
  kernelBuffer = port.createPersistentBuffer(size, usageKind, PersistentBufferRole::State, accessFlags);
  return kernelBuffer != nullptr;
}

void* LinearBufferResource::mapInternal(KernelPort& port) {
  if (!kernelBuffer)
    return nullptr;
  if (mappedAddress)
    return mappedAddress;
  return mapWithFlags(&port, kMapDefault, nullptr);
}

void* createLinearBufferResource(GpuContextState& gpu, GpuResource*& out, uint64_t size) {
  out = new (std::nothrow) LinearBufferResource;
  if (!out)
    return nullptr;
  if (!gpu.commandBuffer)
    return nullptr;
  out->kernelBuffer =
      gpu.commandBuffer->createPersistentBuffer(size, kLinearBufferUsage, PersistentBufferRole::State, 0);
  if (!out->kernelBuffer)
    return nullptr;
  void* address = out->lock(gpu, kLinearBufferLockCode, nullptr);
  if (!address)
    out->dispose(gpu.commandBuffer, out);
  return address;
}

} // namespace qa
