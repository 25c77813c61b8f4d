//===- hw/IndirectStateManager.cpp - Batches and state heaps of a context -===//
#include "hw/IndirectStateManager.h"

#include "core/context/DriverMutexes.h"
#include "core/context/Settings.h"
#include "hw/BindlessHeaps.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "hw/SystemKernel.h"
#include "hw/TemplateCacheControl.h"
#include "hw/TemplateStorage.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kStatusBufferBytes = 4096;
constexpr uint32_t kStatusBufferUsage = 6;
constexpr uint32_t kNullSurfaceBytes = 16;
constexpr uint32_t kNullSurfaceFormat = 0x0D7;
constexpr uint32_t kSurfaceRetryStep = 4096;

void setBits(uint32_t& dword, uint32_t low, uint32_t width, uint32_t value) {
  const uint32_t mask = (width == 32 ? ~0u : ((1u << width) - 1)) << low;
  dword = (dword & ~mask) | ((value << low) & mask);
}

uint32_t sampleCountCode(uint32_t samples) {
  switch (samples) {
  case 2: return 1;
  case 4: return 2;
  case 8: return 3;
  case 16: return 4;
  default: return 0;
  }
}

void initHeap(IndirectStateBuffer& heap, IndirectStateManager* owner, uint32_t kind, int32_t size, int32_t percent,
              uint32_t headroom) {
  heap = IndirectStateBuffer{};
  heap.owner = owner;
  heap.kind = kind;
  heap.size = uint32_t(size);
  heap.limit = heapRewindLimit(heap.size, uint32_t(percent), headroom);
}

uint32_t rewoundUse(const IndirectStateBuffer& heap) {
  return heap.kind == kHeapSurfaceState ? 0 : kHeapReservedBytes;
}

/// On platforms with the workaround the null depth buffer of every context
/// uses depth format code 5 instead of the template's 3: bits 2 to 4 of
/// byte 6 of the template, which are dword 1 bits 20:18. Every context stores
/// the same value, so the write is idempotent.
void applyDepthBufferFormatWorkaround(const WaTable* wa) {
  constexpr uint32_t kWorkaroundDepthFormat = 5;
  if (!wa || !wa->has(WaBit58_2))
    return;
  setBits(mutableCommandTemplate(TemplateId::DepthBufferCommand)[1], 18, 3, kWorkaroundDepthFormat);
}

} // namespace

IndirectStateManager::~IndirectStateManager() {
  destroyBindlessHandleHeap(bindlessSurfaceHeap);
  destroyBindlessHandleHeap(bindlessSamplerHeap);
  for (IndirectStateBuffer* heap : {&surfaceState, &gatherTable, &bindingTable, &dynamicState})
    releaseKernelBufferRecord(*heap);
}

void IndirectStateManager::init() {
  const SettingsValues& s = settings();
  static_cast<IndirectStateFields&>(*this) = IndirectStateFields{};
  batchReady = false;
  allocationFailed = false;
  submissionDisabled = uint32_t(s.OGL_disableKMD);
  currentSegment = &segment;
  initHeap(dynamicState, this, kHeapDynamicState, s.OGL_indirectStateDynamicBufferSize,
           s.OGL_indirectStateDynamicBufferPercentUseLimit, kDynamicStateHeadroom);
  initHeap(bindingTable, this, kHeapBindingTable, s.OGL_indirectStateBindingTableBufferSize,
           s.OGL_indirectStateBindingTableBufferPercentUseLimit, kBindingTableHeadroom);
  initHeap(gatherTable, this, kHeapGatherTable, s.OGL_indirectStateGatherTableBufferSize,
           s.OGL_indirectStateGatherTableBufferPercentUseLimit, kGatherTableHeadroom);
  surfaceState = IndirectStateBuffer{};
  surfaceState.owner = this;
  surfaceState.kind = kHeapSurfaceState;
  clearBindlessHandleHeap(bindlessSurfaceHeap);
  clearBindlessHandleHeap(bindlessSamplerHeap);
  initBindlessHandleHeap(bindlessSurfaceHeap, this, 64, 64, 0xFFFFF, kBindlessHeapClassCount, kBindlessHeapClasses,
                         kBindlessHeapTag);
  initBindlessHandleHeap(bindlessSamplerHeap, this, 16, 32, 0xFFFFFFF, kBindlessHeapClassCount, kBindlessHeapClasses,
                         kBindlessHeapTag);
  std::memcpy(nullSurfaceState, commandTemplate(TemplateId::SurfaceStateSampling), sizeof(nullSurfaceState));
}

bool IndirectStateManager::attachKernelCommandBuffer(KernelPort* kernelPort, const WaTable* wa) {
  port = kernelPort;
  waTable = wa;
  if (!port)
    return false;
  const bool opened = port->submitCommandBuffer(commandBufferSizes().kernelCommandBufferSize);
  const bool begun = opened && beginBatch();
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t* surface = msaaNullSurfaces[i];
    std::memcpy(surface, commandTemplate(TemplateId::SurfaceStateSampling), 64);
    setBits(surface[0], 12, 2, 3);
    setBits(surface[0], 29, 3, 1);
    setBits(surface[4], 0, 3, 2);
    setBits(surface[4], 3, 3, i + 1);
  }
  applyDepthBufferFormatWorkaround(waTable);
  return begun && allocateBuffers();
}

bool IndirectStateManager::allocateBuffers() {
  statusBuffer = port->createPersistentBuffer(kStatusBufferBytes, kStatusBufferUsage, PersistentBufferRole::Status, 0);
  if (!statusBuffer)
    return false;
  statusMapping = static_cast<uint64_t*>(port->mapBuffer(statusBuffer, kMapDefault));
  if (!statusMapping)
    return false;
  statusMapping[0] = 0;
  if (!allocateStateBuffers() || !allocateInternalVertexBuffer() || !allocateNullSurface())
    return false;
  submissionDisabled = uint32_t(settings().OGL_disableKMD);
  return true;
}

bool IndirectStateManager::allocateHeap(IndirectStateBuffer& heap, bool mapped) {
  heap.buffer = port->createPersistentBuffer(heap.size, heap.kind, PersistentBufferRole::State, 0);
  if (!heap.buffer)
    return false;
  heap.capacity = heap.size;
  heap.used = rewoundUse(heap);
  heap.nearlyFull = false;
  if (!mapped)
    return true;
  heap.mapping = static_cast<uint8_t*>(port->mapBuffer(heap.buffer, kMapDefault));
  return heap.mapping != nullptr;
}

void IndirectStateManager::releaseKernelBufferRecord(IndirectStateBuffer& heap) {
  releaseBuffer(heap.buffer, heap.mapping);
  heap.mapping = nullptr;
  heap.capacity = 0;
  heap.used = 0;
}

bool IndirectStateManager::allocateStateBuffers() {
  const bool lockInternal = settings().OGL_enableLockInternalBuffers != 0;
  if (allocateHeap(dynamicState, true) && allocateHeap(bindingTable, lockInternal) &&
      allocateHeap(gatherTable, lockInternal))
    return true;
  releaseKernelBufferRecord(bindingTable);
  releaseKernelBufferRecord(gatherTable);
  return false;
}

bool IndirectStateManager::allocateInternalVertexBuffer() {
  const SettingsValues& s = settings();
  const uint32_t requested = uint32_t(s.OGL_internalVertexBufferSize);
  if (internalVertexSize != requested) {
    const InternalVertexSizing sizing = internalVertexSizing(requested, uint32_t(s.OGL_internalVertexBufferPercentUseLimit));
    internalVertexSize = sizing.size;
    internalVertexLimit = sizing.limit;
  }
  internalVertexUsed = 0;
  internalVertexBuffer =
      port->createPersistentBuffer(internalVertexSize, kBufferObjectUsageKind, PersistentBufferRole::State, 0);
  if (internalVertexBuffer)
    internalVertexMapping = static_cast<uint8_t*>(port->mapBuffer(internalVertexBuffer, kMapDefault));
  if (internalVertexMapping)
    return true;
  if (internalVertexSize) {
    internalVertexSize = 65536;
    internalVertexLimit = 0;
  }
  return false;
}

bool IndirectStateManager::allocateNullSurface() {
  nullSurfaceBuffer =
      port->createPersistentBuffer(kNullSurfaceBytes, kBufferObjectUsageKind, PersistentBufferRole::State, 0);
  KernelBufferLayout layout;
  if (!nullSurfaceBuffer || !port->bufferLayout(nullSurfaceBuffer, layout))
    return false;
  std::memcpy(nullSurfaceState, commandTemplate(TemplateId::SurfaceStateSampling), sizeof(nullSurfaceState));
  uint32_t* s = nullSurfaceState;
  setBits(s[0], 18, 10, kNullSurfaceFormat);
  setBits(s[0], 29, 3, 1);
  setBits(s[0], 28, 1, 0);
  setBits(s[0], 12, 2, layout.tileMode);
  setBits(s[1], 0, 15, uint32_t(layout.arrayPitch / 4));
  setBits(s[3], 0, 18, uint32_t(layout.pitch - 1));
  setBits(s[2], 0, 14, uint32_t(layout.width - 1));
  setBits(s[2], 16, 14, layout.height - 1);
  setBits(s[3], 21, 11, 0);
  setBits(s[5], 0, 8, 0);
  setBits(s[4], 3, 3, sampleCountCode(layout.samples));
  nullSurfaceMapping = static_cast<uint8_t*>(port->mapBuffer(nullSurfaceBuffer, kMapDefault));
  if (!nullSurfaceMapping)
    return false;
  std::memset(nullSurfaceMapping, 0, sizeof(uint64_t));
  return true;
}

bool IndirectStateManager::beginBatch() {
  CommandBuffer& cb = port->commandBuffer();
  const CommandBufferSizes& sizes = commandBufferSizes();
  const uint32_t n = cb.batchSize;
  // A batch buffer the kernel layer could not replace leaves the old size
  // behind without memory.
  if (!cb.batchCpu || n < kMinimumBatchBufferBytes) {
    batchReady = false;
    return false;
  }
  uint8_t* start = cb.batchCpu + cb.usedBytes;
  uint32_t surfaceRequest = surfaceState.capacity;
  if (n != segment.sizedFor || surfaceRequest == 0) {
    BatchSplit split;
    if (!splitBatchBuffer(n, sizes, split))
      return false;
    segment.sizedFor = n;
    segment.capacity = split.commandCapacity;
    surfaceRequest = split.surfaceStateRequest;
  }
  segment.buf = start;
  segment.len = 0;
  segment.nearlyFull = false;
  uint8_t* surfaces = port->allocateSurfaceStateBuffer(surfaceRequest);
  while (!surfaces && surfaceRequest >= kMinimumSurfaceStateBytes + kSurfaceRetryStep) {
    surfaceRequest -= kSurfaceRetryStep;
    surfaces = port->allocateSurfaceStateBuffer(surfaceRequest);
  }
  if (!surfaces) {
    batchReady = false;
    return false;
  }
  surfaceState.mapping = surfaces;
  surfaceState.capacity = surfaceRequest;
  surfaceState.used = 0;
  surfaceState.nearlyFull = false;
  gpuWorkStarted = false;
  std::memset(segment.buf, 0, kBatchHeaderBytes);
  segment.len = kBatchHeaderBytes;
  batchReady = true;
  return true;
}

void IndirectStateManager::padBatch() {
  uint32_t end = segment.len + kBatchTailBytes;
  end = (end + 15) & ~15u;
  std::memset(segment.buf + segment.len, 0, end - segment.len);
  segment.len = end;
}

void IndirectStateManager::fillBatchHeader() {
  uint32_t* header = reinterpret_cast<uint32_t*>(segment.buf);
  const uint32_t surfaceKiB = (surfaceState.used + 1023) / 1024;
  setBits(header[1], BatchHeaderFields::kSurfaceKiBShift, 10, surfaceKiB);
  if (resourceStreamer)
    header[2] |= BatchHeaderFields::kResourceStreamerBit;
  if (preemption3dEnabled || gpgpuPreemptionMode)
    header[2] |= BatchHeaderFields::kPreemptionBit;
}

bool IndirectStateManager::submitBatch() {
  CommandBuffer& cb = port->commandBuffer();
  const SettingsValues& s = settings();
  bool result = true;
  if (batchReady) {
    padBatch();
    if (segment.len <= cb.remainingBytes - cb.usedBytes)
      cb.usedBytes += segment.len;
    fillBatchHeader();
    if (submissionDisabled) {
      port->discardBatch();
      if (s.OGL_disableKMD)
        port->noopBufferHook();
    } else {
      const bool grow = segment.nearlyFull || surfaceState.nearlyFull;
      result = port->submitCommandBuffer(grow ? commandBufferSizes().kernelCommandBufferSize : 0);
    }
  } else if (!cb.batchCpu) {
    // The last batch buffer could not be replaced: ask again (nothing is
    // submitted, the batch is empty).
    port->submitCommandBuffer(0);
  }
  submissionDisabled = uint32_t(s.OGL_disableKMD);
  // A failed execution is the kernel layer's to report (the batch's fences
  // fail and a robust context sees the lost work); only a batch or heap
  // that cannot be had is an allocation failure here.
  if (!beginBatch()) {
    result = false;
    allocationFailed = true;
  }
  if (!resetStateBuffers())
    result = false;
  if (!discardInternalVertexBuffer())
    result = false;
  if (s.OGL_nullHardware && statusMapping)
    statusMapping[0] = cb.lastSubmittedSerial.load();
  cb.lastSubmittedSerial = cb.BatchSerial;
  cb.lastFlushedSerial = cb.BatchSerial;
  ++submittedBatches;
  return result;
}

bool IndirectStateManager::rewindHeap(IndirectStateBuffer& heap) {
  heap.used = rewoundUse(heap);
  heap.nearlyFull = false;
  if (!heap.buffer)
    return false;
  if (heap.mapping)
    port->unmapBuffer(heap.buffer);
  heap.mapping = static_cast<uint8_t*>(port->mapBuffer(heap.buffer, kMapDiscard));
  return heap.mapping != nullptr;
}

bool IndirectStateManager::resetStateBuffers() {
  bool ok = true;
  // A heap whose mapping was lost is retried at every rewind.
  if (dynamicState.used > dynamicState.limit || dynamicState.nearlyFull || !dynamicState.mapping)
    ok = rewindHeap(dynamicState);
  const bool lockInternal = settings().OGL_enableLockInternalBuffers != 0;
  for (IndirectStateBuffer* heap : {&bindingTable, &gatherTable}) {
    if (lockInternal && (heap->used > heap->limit || heap->nearlyFull || !heap->mapping)) {
      ok = rewindHeap(*heap) && ok;
    } else {
      heap->used = rewoundUse(*heap);
      heap->nearlyFull = false;
    }
  }
  if (!ok)
    allocationFailed = true;
  return ok;
}

void IndirectStateManager::resetSurfaceStateBuffer() {
  surfaceState.used = 0;
  surfaceState.nearlyFull = false;
}

bool IndirectStateManager::discardInternalVertexBuffer() {
  if (internalVertexUsed <= internalVertexLimit && internalVertexMapping)
    return true;
  internalVertexUsed = 0;
  if (!internalVertexBuffer) {
    allocationFailed = true;
    return false;
  }
  if (internalVertexMapping)
    port->unmapBuffer(internalVertexBuffer);
  internalVertexMapping = static_cast<uint8_t*>(port->mapBuffer(internalVertexBuffer, kMapDiscard));
  if (!internalVertexMapping)
    allocationFailed = true;
  return internalVertexMapping != nullptr;
}

bool IndirectStateManager::append(const void* data, uint32_t bytes) {
  if (!batchReady || batchRoom() < bytes)
    return false;
  std::memcpy(segment.buf + segment.len, data, bytes);
  segment.len += bytes;
  return true;
}

uint32_t IndirectStateManager::batchOffsetOf(const void* at) const {
  return uint32_t(static_cast<const uint8_t*>(at) - port->commandBuffer().batchCpu);
}

uint32_t IndirectStateManager::batchRoom() const {
  // The closing commands, the tail and the padding always fit behind the
  // last command.
  const uint32_t reserved = kBatchClosingBytes + kBatchTailBytes + 16;
  if (!batchReady || segment.len + reserved >= segment.capacity)
    return 0;
  return segment.capacity - segment.len - reserved;
}

namespace {

/// The context's own slot of \p table, made when missing; null when its
/// storage cannot be had. The inline slot the table then hands out stands
/// for other contexts too, and a stamp there could make one of them take a
/// buffer its unsubmitted batch uses for idle.
ContextSlot* ownContextSlot(ContextSlotTable& table, uint32_t key) {
  // Every buffer holds the first contexts' slots itself: no lookup, on the
  // path of every relocation.
  if (key < ContextSlotTable::SlotsPerBlock)
    return &table.inlineSlots[key];
  ContextSlot& slot = getContextSlot(table, key);
  const bool shared = key >= ContextSlotTable::SlotsPerBlock && &slot == &table.inlineSlots[key & 15];
  return shared ? nullptr : &slot;
}

} // namespace

// Inline: every relocation a command carries comes through here.
inline void IndirectStateManager::recordUse(CommandBuffer& cb, KernelBuffer* buffer, bool write) {
  ContextSlot* slot = ownContextSlot(buffer->contextSlots, hardwareContextIndex);
  const uint64_t current = cb.BatchSerial + 1;
  const uint64_t submitted = cb.lastSubmittedSerial.load();
  // Without a slot the buffer counts again at every use: a flush that comes
  // early is safe, one that comes late is not.
  const bool inBatch = slot && (slot->firstMark > submitted || slot->lastBatchSerial > submitted);
  if (!inBatch && !buffer->isImported && buffer->resourceInfo)
    cb.batchApertureBytes += getTotalSize(*buffer->resourceInfo);
  if (slot && write)
    slot->lastBatchSerial = current;
  else if (slot)
    slot->firstMark = current;
  buffer->batchUseFlag.store(0, std::memory_order_relaxed);
}

void IndirectStateManager::recordBufferUseInBatch(KernelBuffer* buffer, bool write) {
  if (buffer && port)
    recordUse(port->commandBuffer(), buffer, write);
}

bool IndirectStateManager::relocateAndRecordUse(KernelPort& relocator, const void* at, KernelBuffer* target,
                                                uint32_t delta, bool write) {
  if (!port)
    return false;
  CommandBuffer& cb = port->commandBuffer();
  const uint32_t offset = uint32_t(static_cast<const uint8_t*>(at) - cb.batchCpu);
  if (!relocator.relocate(offset, target, delta, write))
    return false;
  recordUse(cb, target, write);
  return true;
}

// Beside the relocation it makes, so that the two are one call on the path
// of every address a command carries.
bool referenceBuffer(GpuContextState& gpu, uint32_t* address, KernelBuffer* target, uint32_t delta, bool write) {
  return target && gpu.commandBuffer &&
         gpu.indirectState.relocateAndRecordUse(*gpu.commandBuffer, address, target, delta, write);
}

bool IndirectStateManager::isBufferInBatch(KernelBuffer* buffer) const {
  if (!buffer || !port)
    return false;
  const ContextSlot* slot = ownContextSlot(buffer->contextSlots, hardwareContextIndex);
  const uint64_t submitted = port->commandBuffer().lastSubmittedSerial.load();
  return slot && (slot->firstMark > submitted || slot->lastBatchSerial > submitted);
}

bool IndirectStateManager::takeAllocationFailure() {
  const bool failed = allocationFailed;
  allocationFailed = false;
  return failed;
}

void IndirectStateManager::releaseBuffer(KernelBuffer*& buffer, void* mapping) {
  if (!buffer || !port)
    return;
  if (mapping)
    port->unmapBuffer(buffer);
  port->destroyBuffer(buffer);
  buffer = nullptr;
}

void IndirectStateManager::destroy() {
  for (GpuResource*& kernel : internalKernels) {
    if (kernel && port)
      kernel->releaseDeviceBuffer(port);
    delete kernel;
    kernel = nullptr;
  }
  if (port) {
    releaseKernelBufferRecord(dynamicState);
    releaseKernelBufferRecord(bindingTable);
    releaseKernelBufferRecord(gatherTable);
    releaseBindlessHandleHeapBuffer(bindlessSurfaceHeap);
    releaseBindlessHandleHeapBuffer(bindlessSamplerHeap);
    releaseBuffer(statusBuffer, statusMapping);
    releaseBuffer(internalVertexBuffer, internalVertexMapping);
    releaseBuffer(nullSurfaceBuffer, nullSurfaceMapping);
  }
  statusMapping = nullptr;
  internalVertexMapping = nullptr;
  nullSurfaceMapping = nullptr;
  surfaceState.mapping = nullptr;
  batchReady = false;
  shaderPlatform = nullptr;
  if (systemKernelHeld) {
    systemKernelHeld = 0;
    releaseSystemKernelReference(this);
  }
  // The port goes with the command buffer; nothing of the manager's own is
  // left to release through it.
  port = nullptr;
}

void IndirectStateManager::acquireSystemKernelOnce() {
  constexpr uint32_t kMidThreadPreemption = 3;
  constexpr uint32_t kPreemptionRoutine = 2;
  if (gpgpuPreemptionMode != kMidThreadPreemption || systemKernelHeld)
    return;
  // A back end that answers success without a description leaves no
  // system kernel: holding a reference then would drop one that another
  // context counted.
  DriverMutexLock lock(contextCountMutex);
  if (acquireSystemKernel(*this, kPreemptionRoutine) == 1 && currentSystemKernel())
    systemKernelHeld = 1;
}

SystemKernel* IndirectStateManager::systemKernel() const {
  return systemKernelHeld ? currentSystemKernel() : nullptr;
}

void constantDeliveryFlags(int32_t cb2cr, uint32_t resourceStreamer, uint32_t flags[6]) {
  const uint32_t r = resourceStreamer ? 1 : 0;
  uint32_t f0 = 0, f1 = 0, f4 = 0, f5 = 0;
  switch (cb2cr) {
  case -1:
  case 4: f0 = 1; f1 = r; f5 = r; break;
  case 1: f0 = 1; f4 = 1; break;
  case 2: f0 = 1; break;
  case 3: f0 = 1; f5 = r; break;
  default: break;
  }
  flags[0] = f0;
  flags[1] = f1;
  flags[2] = f4 ? 1 : f1;
  flags[3] = f5 ? f1 : 1;
  flags[4] = f4;
  flags[5] = f5;
}

bool createGpuBufferFromMemory(GpuResource*& out, IndirectStateManager& manager, uint32_t kind, uint32_t length,
                               const void* source) {
  constexpr uint32_t kGeneralUsage = 39;
  constexpr uint32_t kLargeSystemUsage = 65;
  constexpr uint32_t kInstructionSlack = 512;
  out = nullptr;
  if (kind > kGpuBufferLargeSystem || !manager.port)
    return false;
  const WaTable* wa = manager.waTable;
  uint64_t size = length;
  uint32_t flags = 0;
  uint32_t usage = kGeneralUsage;
  switch (kind) {
  case kGpuBufferKernelInstructions:
    size += kInstructionSlack;
    flags = wa && wa->has(WaBit127_5) ? 2 : 0;
    break;
  case kGpuBufferScratch: flags = wa && wa->has(WaBit127_4) ? 4 : 0; break;
  case kGpuBufferLargeSystem:
    flags = 8;
    usage = kLargeSystemUsage;
    break;
  default: break;
  }
  LinearBufferResource* resource = new (std::nothrow) LinearBufferResource;
  if (!resource)
    return false;
  KernelPort& port = *manager.port;
  if (!resource->allocateInternal(port, size, flags, usage)) {
    delete resource;
    return false;
  }
  if (source) {
    void* mapping = resource->mapInternal(port);
    if (!mapping) {
      resource->releaseDeviceBuffer(&port);
      delete resource;
      return false;
    }
    std::memcpy(mapping, source, length);
    resource->unlock(&port);
  }
  out = resource;
  return true;
}

} // namespace qa
