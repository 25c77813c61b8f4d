//===- device/CommandBuffer.cpp - Batches, submission and fences ----------===//

#include "device/CommandBuffer.h"

#include "device/KernelBuffer.h"

#include "core/context/Settings.h"

#include <GL/glcorearb.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <syslog.h>
#include <unistd.h>

namespace qa {

namespace {

// Commands are written straight into a mapped batch object, and submitCommandBuffer turns that
// batch into kernel work: it reads flags from the batch head, closes the batch, executes it,
// settles the pending fences and allocates the next batch. Two throttles share submitSerial and
// lastWaitedSerial, one counting batches and one counting frames, so a wait done by one can spare
// the other. Fence nodes sit in a list guarded by fenceMutex, while each node's state has its own
// mutex and condition for waiters on other threads. Where both locks are needed, fenceMutex is
// taken first.
constexpr uint32_t BatchSlack = 4100;
constexpr uint32_t BatchBufferEndCommand = 0x05000000;
constexpr uint32_t StateBaseAddressHeader = 0x61010011;
constexpr uint32_t ExecRender = 0x1;
constexpr uint32_t ExecResourceStreamer = 0x8000;
constexpr uint32_t ExecPreemption = 0x40000;
constexpr uint64_t UnboundedWait = 0x7FFFFFFFFFFFFFFFull;

void logLine(const char *Text) { syslog(LOG_USER | LOG_DEBUG, "%s", Text); }

// Drops the reference and clears the caller's pointer, so releasing the same field twice does
// nothing the second time. The teardown paths rely on this.
void release(DrmBo *&Bo) {
  if (Bo)
    Drm.drm_zarel_bo_unreference(Bo);
  Bo = nullptr;
}

void closeFd(int32_t &Fd) {
  if (Fd >= 0)
    close(Fd);
  Fd = -1;
}

/// Drops one reference on a node; the last one frees it with its batch.
void unreferenceNode(FenceNode *Node) {
  // fetch_sub gives the count before the decrement, so 1 means this was the last holder. The batch
  // may already be null here when releaseAllFences dropped it earlier.
  if (Node->referenceCount.fetch_sub(1) != 1)
    return;
  release(Node->batchObject);
  delete Node;
}

// The caller must keep the node alive through the call, by a reference or the list, because the
// condition is notified after the mutex is let go.
void setNodeState(FenceNode &Node, int32_t State) {
  {
    std::lock_guard<std::mutex> Guard(Node.mutex);
    Node.state = State;
  }
  Node.condition.notify_all();
}

// Call with fenceMutex held. A missing neighbour means the node is at that end, so the list's head
// or tail is updated instead. The list's reference goes last and may free the node, so callers
// must not touch it afterwards.
void unlinkNode(CommandBuffer &Buffer, FenceNode *Node) {
  (Node->previous ? Node->previous->next : Buffer.fenceHead) = Node->next;
  (Node->next ? Node->next->previous : Buffer.fenceTail) = Node->previous;
  Node->next = Node->previous = nullptr;
  unreferenceNode(Node);
}

/// Pending fences learn their batch's fate; only the newest node stays in
/// the list.
void advanceFences(CommandBuffer &Buffer, bool Executed) {
  std::lock_guard<std::mutex> Guard(*Buffer.fenceMutex);
  // Nodes already signalled keep their state; only pending ones take the batch's outcome, and
  // setNodeState wakes their waiters.
  for (FenceNode *N = Buffer.fenceHead; N; N = N->next)
    if (N->state == FencePending)
      setNodeState(*N, Executed ? FenceSubmitted : FenceFailed);
  // Unlinking drops just the list's reference, so a node still held by a FenceRef lives on with
  // its batch and can be waited for.
  while (Buffer.fenceHead && Buffer.fenceHead != Buffer.fenceTail)
    unlinkNode(Buffer, Buffer.fenceHead);
}

// Expects batchSize to be set already, since the whole size becomes free room again. The batch
// object stays, while the surface-state buffer is dropped and must be allocated anew for each
// batch.
void resetBatchState(CommandBuffer &Buffer) {
  Buffer.remainingBytes = Buffer.batchSize;
  Buffer.usedBytes = 0;
  Buffer.reserved0 = 0;
  Buffer.surfaceStateCpu = nullptr;
  Buffer.surfaceStateMapping = nullptr;
  Buffer.surfaceStateSize = 0;
  Buffer.surfaceStateUsed = 0;
  Buffer.relocationCount = 0;
  if (Buffer.batchObject)
    Drm.drm_zarel_gem_bo_clear_relocs(Buffer.batchObject, 0);
  release(Buffer.surfaceStateObject);
  Buffer.batchApertureBytes = 0;
}

/// A mapped "osklCmdBuff" object of Size bytes, or null.
DrmBo *allocateMappedObject(CommandBuffer &Buffer, uint32_t Size) {
  KernelDevice &Device = *Buffer.device;
  DrmBo *Bo = Drm.drm_zarel_bo_alloc(Device.bufferManager, "osklCmdBuff", Size, 4096);
  if (!Bo)
    return nullptr;
  if (Drm.drm_zarel_bo_use_48b_address_range)
    Drm.drm_zarel_bo_use_48b_address_range(Bo, 0);
  // With this setting bit the object is kept out of the library's reuse cache, so a released batch
  // is not handed out again.
  if (settings().OGL_osklBoReuseStrategy & 0x8)
    Drm.drm_zarel_bo_disable_reuse(Bo);
  if (Device.wa.has(WaBit138_0)) {
    uint32_t Caching[2] = {Bo->Handle, 1};
    Drm.drmIoctl(int(Device.fd), KernelSetCachingRequest, Caching);
  }
  // A mapping that reports success but leaves no address counts as a failure too, because callers
  // write through Virtual without further checks.
  if (Drm.drm_zarel_bo_map(Bo, 1) != 0 || !Bo->Virtual) {
    Drm.drm_zarel_bo_unreference(Bo);
    return nullptr;
  }
  return Bo;
}

/// Ends the batch and writes the state-base-address command over its head.
void closeBatch(CommandBuffer &Buffer) {
  // No room check is needed for the end command: allocateBatchBuffer makes the object BatchSlack
  // bytes larger than the batchSize that writers may fill.
  std::memcpy(Buffer.batchCpu + Buffer.usedBytes, &BatchBufferEndCommand, 4);
  Buffer.usedBytes += 4;
  const uint32_t SurfaceBase = Buffer.surfaceStateObject ? uint32_t(presumedOffset(*Buffer.surfaceStateObject)) : 0;
  // Dword 4, at byte 16, holds the surface-state address with its low bit set. The relocation
  // below names the same byte with delta 1, so that bit survives when the kernel patches in the
  // final address.
  const uint32_t Sba[StateBaseAddressDwords] = {
      StateBaseAddressHeader, 1, 0, 0, SurfaceBase + 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0};
  std::memcpy(Buffer.batchCpu, Sba, sizeof(Sba));
  // Without a surface-state buffer there is nothing to point the base at.
  if (Buffer.surfaceStateObject)
    Drm.drm_zarel_bo_emit_reloc(Buffer.batchObject, 16, Buffer.surfaceStateObject, 1, 16, 0);
  // An end command in the first dword makes the batch stop at once: it still goes through
  // submission, but none of its commands run.
  if (settings().OGL_nullHardware)
    std::memcpy(Buffer.batchCpu, &BatchBufferEndCommand, 4);
}

// Must run before closeBatch, which writes 76 bytes over the dwords read here. For example, a
// second dword of 0xC00 has 3 in its size field and adds 3072 bytes to surfaceStateUsed, and a
// third dword of 6 sets both optional flags, giving 0x48001.
uint32_t readHeaderFlags(CommandBuffer &Buffer) {
  uint32_t Header[3];
  std::memcpy(Header, Buffer.batchCpu, sizeof(Header));
  Buffer.surfaceStateUsed += int32_t(((Header[1] >> 10) & 0x3FF) * 1024);
  uint32_t Flags = ExecRender;
  if (Header[2] & 0x2)
    Flags |= ExecResourceStreamer;
  if (Header[2] & 0x4)
    Flags |= ExecPreemption;
  return Flags;
}

int execute(CommandBuffer &Buffer, uint32_t Flags) {
  const int Used = int(Buffer.usedBytes);
  // The fence-capable path is taken only when both entry points exist, since the choice between
  // them depends on whether there is a hardware context. The older calls that follow cannot carry
  // fences and leave both descriptors alone.
  if (Drm.drm_zarel_gem_bo_context_fence_exec && Drm.drm_zarel_bo_mrb_fence_exec) {
    // The previous batch's out fence is closed first, because the call stores a new descriptor in
    // the same field.
    closeFd(Buffer.outFenceFd);
    int *Out = Buffer.requestOutFence ? &Buffer.outFenceFd : nullptr;
    const int Result =
        Buffer.hardwareContext
            ? Drm.drm_zarel_gem_bo_context_fence_exec(Buffer.batchObject, Buffer.hardwareContext, Used,
                                                      Flags, Buffer.inFenceFd, Out)
            : Drm.drm_zarel_bo_mrb_fence_exec(Buffer.batchObject, Used, nullptr, 0, 0, Flags,
                                              Buffer.inFenceFd, Out);
    // The in fence belongs to one submission only; clearing it keeps the next batch from passing
    // the same descriptor again.
    Buffer.inFenceFd = -1;
    return Result;
  }
  if (Buffer.hardwareContext && Drm.drm_zarel_gem_bo_context_exec)
    return Drm.drm_zarel_gem_bo_context_exec(Buffer.batchObject, Buffer.hardwareContext, Used, Flags);
  if (Drm.drm_zarel_bo_mrb_exec)
    return Drm.drm_zarel_bo_mrb_exec(Buffer.batchObject, Used, nullptr, 0, 0, Flags);
  // A negative error makes executeBatch count the batch as lost, just like a refusal by the
  // kernel.
  return -ENOSYS;
}

/// The group throttle after a successful submission.
void throttleGroup(CommandBuffer &Buffer) {
  ++Buffer.submitSerial;
  // The first batch of a group is the one waited for once the group is full. With a limit of 8,
  // the submission of batch 8 waits for batch 1, batch 9 opens the next group, and batch 16 waits
  // for batch 9.
  if (Buffer.batchesInGroup == 0) {
    Drm.drm_zarel_bo_reference(Buffer.batchObject);
    Buffer.throttleObject = Buffer.batchObject;
    Buffer.throttleSerial = uint32_t(Buffer.submitSerial);
  }
  if (int32_t(++Buffer.batchesInGroup) < Buffer.throttleLimit)
    return;
  // The wait is skipped when throttleFrame has already waited for this batch or a later one.
  if (Buffer.throttleObject && Buffer.throttleSerial > Buffer.lastWaitedSerial) {
    waitForBufferObject(Buffer.throttleObject, GpuWaitTimeoutNs);
    Buffer.lastWaitedSerial = Buffer.throttleSerial;
  }
  release(Buffer.throttleObject);
  Buffer.batchesInGroup = 0;
}

bool executeBatch(CommandBuffer &Buffer) {
  if (Buffer.robust && contextLayerHooks().pollContextResetStatus)
    contextLayerHooks().pollContextResetStatus(false);
  const uint32_t Flags = readHeaderFlags(Buffer);
  closeBatch(Buffer);
  Drm.drm_zarel_bo_unmap(Buffer.batchObject);
  if (Buffer.surfaceStateObject)
    Drm.drm_zarel_bo_unmap(Buffer.surfaceStateObject);
  // The length passed to the kernel is rounded up to a multiple of 8, so 132 bytes become 136. The
  // slack behind the batch leaves room for the padding.
  Buffer.usedBytes = (Buffer.usedBytes + 7) & ~7u;
  const int Result = execute(Buffer, Flags);
  // Done on success and failure alike, so that the batch no longer holds its relocation targets
  // while fences or throttles keep the object itself alive.
  Drm.drm_zarel_gem_bo_clear_relocs(Buffer.batchObject, 0);
  if (Result != 0) {
    // The count is read by getCommandBufferResetStats, which is how the context learns of the
    // loss. A failed batch takes no part in throttling and does not replace lastSubmittedObject.
    Buffer.lostBatches.fetch_add(1);
    return false;
  }
  throttleGroup(Buffer);
  release(Buffer.lastSubmittedObject);
  // This extra reference outlives the one submitCommandBuffer drops, and throttleFrame later moves
  // it into the frame ring.
  Drm.drm_zarel_bo_reference(Buffer.batchObject);
  Buffer.lastSubmittedObject = Buffer.batchObject;
  return true;
}

/// A reference on the node's batch while the node is submitted, taken
/// under the node's lock: releaseAllFences may drop the node's own
/// reference as soon as the lock is let go. Null otherwise.
DrmBo *referenceSubmittedBatch(FenceNode &Node) {
  if (Node.state != FenceSubmitted || !Node.batchObject)
    return nullptr;
  Drm.drm_zarel_bo_reference(Node.batchObject);
  return Node.batchObject;
}

/// The answer of a wait whose node is submitted: the GPU wait's outcome on
/// Batch, a reference the wait drops.
uint32_t waitSubmitted(FenceNode &Node, DrmBo *Batch, bool Bounded, int64_t RemainingNs) {
  // A wait without a limit still gives the GPU only GpuWaitTimeoutNs. Running out of that time
  // marks the fence failed, whereas a bounded wait that expires leaves it submitted so it can be
  // waited for again.
  const int Result = waitForBufferObject(Batch, Bounded ? RemainingNs : GpuWaitTimeoutNs);
  release(Batch);
  if (Result == 0) {
    setNodeState(Node, FenceSignalled);
    return GL_CONDITION_SATISFIED;
  }
  if (Result == -ETIME && Bounded)
    return GL_TIMEOUT_EXPIRED;
  setNodeState(Node, FenceFailed);
  return GL_WAIT_FAILED;
}

uint32_t pollFence(FenceNode &Node) {
  int32_t State;
  DrmBo *Batch;
  {
    std::lock_guard<std::mutex> Guard(Node.mutex);
    State = Node.state;
    Batch = referenceSubmittedBatch(Node);
  }
  if (State == FenceSubmitted && !Batch)
    State = FenceReleased;
  switch (State) {
  case FenceSubmitted: {
    // Without the wait entry point the busy query stands in, its answer mapped to the same
    // results: busy becomes -ETIME, idle becomes 0.
    const int Result = Drm.drm_zarel_gem_bo_wait ? Drm.drm_zarel_gem_bo_wait(Batch, 0)
                                                 : (Drm.drm_zarel_bo_busy(Batch) ? -ETIME : 0);
    release(Batch);
    if (Result == -ETIME)
      return GL_TIMEOUT_EXPIRED;
    setNodeState(Node, Result == 0 ? FenceSignalled : FenceFailed);
    return Result == 0 ? GL_ALREADY_SIGNALED : GL_WAIT_FAILED;
  }
  // A pending fence is reported as not yet reached; polling does not submit the batch.
  case FencePending:
    return GL_TIMEOUT_EXPIRED;
  case FenceFailed:
    return GL_WAIT_FAILED;
  default:
    return GL_ALREADY_SIGNALED;
  }
}

} // namespace

CommandBuffer *createCommandBuffer(KernelDevice &Device, uint32_t, bool Robust) {
  auto *Buffer = new (std::nothrow) CommandBuffer();
  if (!Buffer)
    return nullptr;
  const SettingsValues &S = settings();
  Buffer->device = &Device;
  Buffer->fenceMutex = new (std::nothrow) std::mutex;
  Buffer->frameRingSize = S.OGL_throttleFrameLimit > 0 ? uint32_t(S.OGL_throttleFrameLimit) : 3;
  Buffer->throttleLimit = S.OGL_throttleCmdBufLimit > 0 ? S.OGL_throttleCmdBufLimit : 8;
  // Zero initialisation would leave descriptor 0, which is a valid one. Both are set to -1 before
  // any failure path, since destroyCommandBuffer closes whatever is not negative.
  Buffer->inFenceFd = -1;
  Buffer->outFenceFd = -1;
  Buffer->requestOutFence = true;
  Buffer->frameRing = new (std::nothrow) FrameRingEntry[Buffer->frameRingSize]();
  Buffer->robust = Robust;
  // Taken before anything can fail into destroyCommandBuffer, which always gives this reference
  // back.
  retainKernelDevice(Device);
  if (Buffer->frameRing) {
    // Only 1 turns kernel contexts off; the unset value (-1) counts as 0.
    // The setting is read, never written: contexts are made on several
    // threads at once.
    if (S.OGL_disableHwContexts == 1) {
      logLine("KMD context support disabled");
    } else if (Drm.drm_zarel_gem_context_create && Drm.drm_zarel_gem_context_destroy &&
               Drm.drm_zarel_gem_bo_context_exec) {
      Buffer->hardwareContext = Drm.drm_zarel_gem_context_create(Device.bufferManager);
      if (!Buffer->hardwareContext)
        logLine("KMD context support not available");
    } else {
      logLine("Libdrm context support not available");
    }
  }
  // A missing hardware context is not an error, as execute has paths without one. Only the mutex,
  // the ring and the first batch are required.
  if (Buffer->fenceMutex && Buffer->frameRing && allocateBatchBuffer(*Buffer, DefaultBatchSize)) {
    resetBatchState(*Buffer);
    // Three tenths of the device's budget: a budget of 1000 MB gives a limit of about 300 MB.
    Buffer->batchApertureLimit = uint64_t(float(Device.memoryBudget) * 0.3f);
    return Buffer;
  }
  destroyCommandBuffer(Device, Buffer);
  return nullptr;
}

// Also cleans up after a creation that stopped halfway, so the ring, the mutex and each object may
// be null. The device reference is dropped only after the buffer objects and the context, which
// were made from its buffer manager.
int destroyCommandBuffer(KernelDevice &Device, CommandBuffer *Buffer) {
  release(Buffer->lastSubmittedObject);
  release(Buffer->throttleObject);
  for (uint32_t I = 0; Buffer->frameRing && I < Buffer->frameRingSize; ++I)
    release(Buffer->frameRing[I].object);
  Buffer->frameRingIndex = 0;
  Buffer->batchesInGroup = 0;
  closeFd(Buffer->inFenceFd);
  closeFd(Buffer->outFenceFd);
  if (Buffer->hardwareContext)
    Drm.drm_zarel_gem_context_destroy(Buffer->hardwareContext);
  Buffer->hardwareContext = nullptr;
  release(Buffer->batchObject);
  release(Buffer->surfaceStateObject);
  if (Buffer->fenceMutex)
    releaseAllFences(*Buffer);
  releaseKernelDevice(&Device);
  delete[] Buffer->frameRing;
  delete Buffer->fenceMutex;
  delete Buffer;
  return 1;
}

// Overwrites batchObject without releasing it, so the caller must have dropped the old batch
// first. On failure batchObject is null and batchSize keeps its old value, which lets a later
// submission with size 0 try again.
int allocateBatchBuffer(CommandBuffer &Buffer, uint32_t Size) {
  if (Size == 0)
    Size = Buffer.batchSize ? Buffer.batchSize : DefaultBatchSize;
  DrmBo *Bo = allocateMappedObject(Buffer, Size + BatchSlack);
  Buffer.batchObject = Bo;
  Buffer.batchMapping = Buffer.batchCpu = Bo ? static_cast<uint8_t *>(Bo->Virtual) : nullptr;
  if (!Bo)
    return 0;
  Buffer.remainingBytes = Buffer.batchSize = Size;
  // For the default size this is (106496 + 4100) / 8 - 3 = 13821 relocations, a limit shared by
  // the batch and its surface-state buffer.
  Buffer.relocationCapacity = ((Size + BatchSlack) / 8) - 3;
  Buffer.usedBytes = 0;
  return 1;
}

uint8_t *allocateSurfaceStateBuffer(CommandBuffer &Buffer, uint32_t Size) {
  release(Buffer.surfaceStateObject);
  DrmBo *Bo = allocateMappedObject(Buffer, Size);
  Buffer.surfaceStateObject = Bo;
  Buffer.surfaceStateMapping = Buffer.surfaceStateCpu = Bo ? static_cast<uint8_t *>(Bo->Virtual) : nullptr;
  if (!Bo)
    return nullptr;
  Buffer.surfaceStateSize = Size;
  Buffer.surfaceStateUsed = 0;
  // The subtraction is unsigned, so Size must not exceed the room left. From a fresh default
  // batch, 8192 bytes leave 106496 - 8192 = 98304.
  Buffer.remainingBytes -= Size;
  return Buffer.surfaceStateCpu;
}

int emitSurfaceStateRelocation(CommandBuffer &Buffer, uint32_t Offset, KernelBuffer &Target, uint32_t Delta,
                               bool Write) {
  return emitObjectRelocation(Buffer, Buffer.surfaceStateObject, Buffer.surfaceStateCpu, Buffer.surfaceStateSize,
                              Offset, Target, Delta, Write);
}

// The batch object and its mapping stay in use, so a fence already taken on this batch remains
// pending and follows whatever is written next.
void discardBatch(CommandBuffer &Buffer) {
  Buffer.usedBytes = 0;
  Buffer.remainingBytes = Buffer.batchSize;
  Buffer.surfaceStateCpu = Buffer.surfaceStateMapping = nullptr;
  Buffer.surfaceStateSize = 0;
  Buffer.surfaceStateUsed = 0;
  Buffer.relocationCount = 0;
  if (Buffer.batchObject)
    Drm.drm_zarel_gem_bo_clear_relocs(Buffer.batchObject, 0);
  release(Buffer.surfaceStateObject);
  Buffer.batchApertureBytes = 0;
}

int submitCommandBuffer(CommandBuffer &Buffer, void *, void *, uint32_t NextSize) {
  bool Executed = true;
  // An empty batch is not executed but counts as a success, so its pending fences become submitted
  // rather than failed.
  if (Buffer.usedBytes != 0 && Buffer.batchObject)
    Executed = executeBatch(Buffer);
  release(Buffer.batchObject);
  release(Buffer.surfaceStateObject);
  // Comes before the allocation so that waiters are woken even when no new batch can be had.
  advanceFences(Buffer, Executed);
  if (!allocateBatchBuffer(Buffer, NextSize))
    return 0;
  resetBatchState(Buffer);
  // A 0 here means the old batch was lost although a new one is ready; the earlier 0 means there
  // is no batch to write to.
  return Executed ? 1 : 0;
}

void throttleFrame(KernelDevice &, CommandBuffer *Buffer) {
  if (!Buffer)
    return;
  // The slot reached is the one filled frameRingSize frames ago. With 3 slots, frame 4 returns to
  // the slot of frame 1 and waits for that batch before reusing it.
  Buffer->frameRingIndex = (Buffer->frameRingIndex + 1) % Buffer->frameRingSize;
  FrameRingEntry &Entry = Buffer->frameRing[Buffer->frameRingIndex];
  if (Entry.object) {
    if (Entry.serial > Buffer->lastWaitedSerial) {
      waitForBufferObject(Entry.object, GpuWaitTimeoutNs);
      Buffer->lastWaitedSerial = Entry.serial;
    }
    release(Entry.object);
  }
  if (Buffer->lastSubmittedObject) {
    // The reference moves from the command buffer to the ring. A frame that submitted nothing
    // leaves its slot empty and so causes no wait later.
    Entry.object = Buffer->lastSubmittedObject;
    Entry.serial = uint32_t(Buffer->submitSerial);
    Buffer->lastSubmittedObject = nullptr;
  }
}

FenceRef *getLatestFence(KernelDevice &, CommandBuffer *Buffer) {
  if (!Buffer || !Buffer->batchObject)
    return nullptr;
  std::lock_guard<std::mutex> Guard(*Buffer->fenceMutex);
  FenceNode *Node = Buffer->fenceTail;
  // Fences taken during one batch share a node. Comparing pointers is enough because the tail node
  // holds a reference on its batch, so a new batch cannot have the same address.
  if (!Node || Node->batchObject != Buffer->batchObject || Node->state == FenceReleased) {
    Node = new (std::nothrow) FenceNode();
    if (!Node)
      return nullptr;
    Node->referenceCount = 1;
    Node->state = FencePending;
    Drm.drm_zarel_bo_reference(Buffer->batchObject);
    Node->batchObject = Buffer->batchObject;
    Node->serial = Buffer->BatchSerial;
    Node->owner = Buffer;
    Node->previous = Buffer->fenceTail;
    (Buffer->fenceTail ? Buffer->fenceTail->next : Buffer->fenceHead) = Node;
    Buffer->fenceTail = Node;
  }
  auto *Ref = new (std::nothrow) FenceRef{Node};
  // If the handle cannot be made, the node stays in the list under the list's own reference, and
  // the next call for this batch finds it.
  if (!Ref)
    return nullptr;
  Node->referenceCount.fetch_add(1);
  return Ref;
}

std::chrono::steady_clock::time_point fenceWaitDeadline(std::chrono::steady_clock::time_point Start,
                                                        int64_t TimeoutNs) {
  using Clock = std::chrono::steady_clock;
  const int64_t Now = std::chrono::duration_cast<std::chrono::nanoseconds>(Start.time_since_epoch()).count();
  const int64_t Furthest = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max().time_since_epoch()).count();
  if (TimeoutNs <= 0)
    return Start;
  // Compares against the time left instead of adding, since the sum itself could overflow. With
  // Now at 1000, a timeout above Furthest - 1000 gives the clock's maximum. A clock at or below
  // zero skips the test, because the subtraction could then overflow.
  if (Now > 0 && TimeoutNs > Furthest - Now)
    return Clock::time_point::max();
  return Start + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(TimeoutNs));
}

FenceRef *duplicateFence(const FenceRef *Ref) {
  if (!Ref)
    return nullptr;
  auto *Copy = new (std::nothrow) FenceRef{Ref->node};
  if (!Copy)
    return nullptr;
  Ref->node->referenceCount.fetch_add(1);
  return Copy;
}

void releaseFence(FenceRef *Ref) {
  if (!Ref)
    return;
  unreferenceNode(Ref->node);
  delete Ref;
}

void serverWaitFence(KernelDevice &, FenceRef *, CommandBuffer *) {}

void releaseAllFences(CommandBuffer &Buffer) {
  std::lock_guard<std::mutex> Guard(*Buffer.fenceMutex);
  while (FenceNode *Node = Buffer.fenceHead) {
    {
      // The node's lock covers both changes, so a waiter sees either a submitted node with its
      // batch or a released one without. It must be let go before unlinkNode, which may free the
      // mutex along with the node.
      std::lock_guard<std::mutex> NodeGuard(Node->mutex);
      Node->state = FenceReleased;
      release(Node->batchObject);
    }
    Node->condition.notify_all();
    unlinkNode(Buffer, Node);
  }
}

uint32_t clientWaitFence(KernelDevice &, FenceRef *Ref, const uint64_t *TimeoutNs) {
  if (!Ref)
    return GL_WAIT_FAILED;
  FenceNode &Node = *Ref->node;
  const uint64_t T = TimeoutNs ? *TimeoutNs : 0;
  if (T == 0)
    return pollFence(Node);
  // Values below the limit fit a signed 64-bit number, which makes the cast on the next line
  // lossless.
  const bool Bounded = T < UnboundedWait;
  int64_t Remaining = Bounded ? int64_t(T) : 0;
  int32_t State;
  DrmBo *Batch;
  {
    std::unique_lock<std::mutex> Lock(Node.mutex);
    // The owner may be followed only while the node is pending, so the state is tested first,
    // under the lock releaseAllFences needs to change it.
    if (Node.state == FencePending && Node.owner->lastSubmittedSerial.load() == Node.serial) {
      Node.state = FenceSignalled;
      return GL_CONDITION_SATISFIED;
    }
    if (!Bounded) {
      // Returns only once another thread submits or releases the batch. This function submits
      // nothing itself, so a thread must flush its own batch before waiting here.
      Node.condition.wait(Lock, [&] { return Node.state != FencePending; });
    } else if (Node.state == FencePending) {
      const auto Start = std::chrono::steady_clock::now();
      const auto Deadline = fenceWaitDeadline(Start, Remaining);
      if (!Node.condition.wait_until(Lock, Deadline, [&] { return Node.state != FencePending; }))
        return GL_TIMEOUT_EXPIRED;
      const int64_t Elapsed =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start).count();
      // One timeout covers both phases: of 5 ms, 2 ms spent waiting for submission leave 3 ms for
      // the GPU.
      Remaining = Remaining > Elapsed ? Remaining - Elapsed : 0;
    }
    State = Node.state;
    // The reference is taken under the lock but used after it, so the GPU wait does not block
    // threads that change the node's state.
    Batch = referenceSubmittedBatch(Node);
  }
  if (State == FenceSubmitted && !Batch)
    State = FenceReleased;
  switch (State) {
  case FenceSubmitted:
    return waitSubmitted(Node, Batch, Bounded, Remaining);
  case FenceSignalled:
    return GL_ALREADY_SIGNALED;
  default:
    return GL_WAIT_FAILED;
  }
}

int getCommandBufferResetStats(CommandBuffer &Buffer, uint32_t &ResetCount, uint32_t &Active,
                               uint32_t &Pending) {
  int Result = -1;
  if (Drm.drm_zarel_get_reset_stats)
    Result = Drm.drm_zarel_get_reset_stats(Buffer.hardwareContext, &ResetCount, &Active, &Pending);
  const uint32_t Lost = Buffer.lostBatches.load();
  if (Lost == 0)
    return Result;
  // A failed query may have left the outputs unset, so they start from zero before the lost
  // batches are added. Kernel counts of 1, 1 and 0 with two lost batches become 3, 3 and 0. The
  // lost count is not cleared, so later calls report it again.
  if (Result != 0) {
    ResetCount = Active = Pending = 0;
    Result = 0;
  }
  // A batch the kernel refused is work of this context that never ran.
  ResetCount += Lost;
  Active += Lost;
  return Result;
}

int loadPerfmonConfig(CommandBuffer &Buffer, void *Query, void *Configuration, uint32_t ConfigId,
                      uint32_t FirstId, uint32_t SecondId, PerfmonPrepareFunction Prepare) {
  if (!Drm.drm_zarel_perfmon_load_config)
    return 0;
  if (ConfigId != Buffer.perfmonConfigId) {
    Buffer.perfmonConfigId = ConfigId;
    Buffer.perfmonState = 0;
  }
  // When Prepare declines, the answer is still 1 but nothing is loaded; isPerfmonLoaded tells the
  // two cases apart.
  if (Prepare && !Prepare(Buffer, Query, Configuration))
    return 1;
  uint32_t First = FirstId, Second = SecondId;
  if (Drm.drm_zarel_perfmon_load_config(int(Buffer.device->fd), Buffer.hardwareContext, &First, &Second) != 0)
    return 0;
  // The library gets pointers to copies and may change them, so a requested id that comes back
  // different counts as a failure. An id of 0 was not requested and is not compared.
  if ((FirstId && First != FirstId) || (SecondId && Second != SecondId))
    return 0;
  Buffer.perfmonLoaded = true;
  return 1;
}

// Gives 0 both when the entry point is absent and when the query fails, so callers cannot tell
// these cases apart.
uint32_t getPerfmonHwContextId(CommandBuffer &Buffer) {
  uint32_t Id = 0;
  if (!Drm.drm_zarel_perfmon_get_hw_ctx_id ||
      Drm.drm_zarel_perfmon_get_hw_ctx_id(int(Buffer.device->fd), Buffer.hardwareContext, &Id) != 0)
    return 0;
  return Id;
}

bool isPerfmonLoaded(const CommandBuffer &Buffer) { return Buffer.perfmonLoaded; }
void clearPerfmonLoaded(CommandBuffer &Buffer) { Buffer.perfmonLoaded = false; }
void noopBatchHook(CommandBuffer &) {}
void noopFenceHook(CommandBuffer &) {}

} // namespace qa
