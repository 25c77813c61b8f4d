//===- hw/KernelPort.cpp - The kernel layer behind a live context ---------===//
#include "hw/KernelPort.h"

#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"

namespace qa {

// Carries the batch code's port calls to the kernel layer, each time with the one device and
// command buffer the port was built on. The port holds both by reference, so they must outlive it.
// Persistent buffers are created from a description built here, and their layout is later read
// back from the resource info. The kernel layer's result codes become plain booleans or pointers
// on the way out: nonzero means success for a submission or relocation, zero for a map.
HvqResourceDesc describeLinearBuffer(uint64_t bytes, uint32_t usageKind, PersistentBufferRole role) {
  HvqResourceDesc desc = {};
  desc.type = ResourceBuffer;
  desc.format = 341;
  desc.width = bytes;
  desc.height = 1;
  desc.depth = 1;
  desc.arraySize = 1;
  desc.usage = usageKind;
  desc.flags.bytes[3] = 0x10;
  // A status buffer carries one flag more than a state buffer: 0x0A is 0x02 plus 0x08.
  desc.flags.bytes[8] = role == PersistentBufferRole::Status ? 0x0A : 0x02;
  desc.flags.bytes[10] = 0x08;
  return desc;
}

uint32_t getResourceTileMode(const HvqResourceInfo& info) {
  HvqResourceFlags flags;
  getResourceFlags(flags, info);
  return resourceTileModeOfFlags(flags);
}

bool KernelCommandBufferPort::submitCommandBuffer(uint32_t nextBatchSize) {
  return qa::submitCommandBuffer(commands, nullptr, nullptr, nextBatchSize) != 0;
}

void KernelCommandBufferPort::discardBatch() { qa::discardBatch(commands); }

uint8_t* KernelCommandBufferPort::allocateSurfaceStateBuffer(uint32_t bytes) {
  return qa::allocateSurfaceStateBuffer(commands, bytes);
}

KernelBuffer* KernelCommandBufferPort::createPersistentBuffer(uint64_t bytes, uint32_t usageKind,
                                                              PersistentBufferRole role, uint32_t accessFlags) {
  HvqResourceDesc desc = describeLinearBuffer(bytes, usageKind, role);
  return qa::createPersistentBuffer(device, &commands, desc, int(accessFlags));
}

// The raw code goes to the caller on failure too, since the null pointer alone cannot tell a
// failed map from lack of memory.
void* KernelCommandBufferPort::mapBuffer(KernelBuffer*& buffer, uint32_t flags, int32_t* result) {
  void* pointer = nullptr;
  const int mapped = qa::mapBuffer(device, buffer, flags, &pointer, nullptr, &commands);
  if (result)
    *result = mapped;
  return mapped == 0 ? pointer : nullptr;
}

int32_t KernelCommandBufferPort::unmapBuffer(KernelBuffer* buffer) { return qa::unmapBuffer(device, *buffer); }

bool KernelCommandBufferPort::bufferLayout(KernelBuffer* buffer, KernelBufferLayout& layout) {
  // On this path the layout is left untouched, so a caller must not read it after false.
  if (!buffer || !buffer->resourceInfo)
    return false;
  const HvqResourceInfo& info = *buffer->resourceInfo;
  layout.width = getBaseWidth64(info);
  layout.height = getBaseHeight(info);
  layout.pitch = getPitch(info);
  layout.arrayPitch = getRenderSlicePitch(info);
  layout.tileMode = getResourceTileMode(info);
  layout.samples = getNumSamples(info);
  return true;
}

void KernelCommandBufferPort::destroyBuffer(KernelBuffer* buffer) { qa::destroyBuffer(device, &commands, buffer); }

bool KernelCommandBufferPort::relocateSurfaceState(uint32_t surfaceOffset, KernelBuffer* target, uint32_t delta,
                                                   bool write) {
  // The null test has to come first, because the target is dereferenced to make the call.
  return target && emitSurfaceStateRelocation(commands, surfaceOffset, *target, delta, write) != 0;
}

void KernelCommandBufferPort::noopBufferHook() { qa::noopBufferHook(device, &commands); }

void KernelCommandBufferPort::markShared(KernelBuffer* buffer) {
  if (buffer && buffer->bo)
    Drm.drm_zarel_bo_disable_reuse(buffer->bo);
}

} // namespace qa
