//===- device/CommandBuffer.h - Batches, submission and fences ------------===//
//
// Each GL context owns one CommandBuffer, the only path by which GPU work
// reaches the kernel. It holds the current batch (a mapped buffer object)
// and its surface-state buffer, submits the batch through the best
// execution entry point the buffer-manager library offers, throttles the
// CPU so that only a bounded number of batches and frames are in flight,
// and keeps the fence list behind GL sync objects and DRI2 fences.
//
// Fence states: 0 pending (its batch is being written), 1 submitted,
// 2 signalled, 3 released with the command buffer, 4 failed (its batch
// never ran: the execution failed or the GPU lost it). Waits answer the GL
// sync enums; no wait answers success for work that never ran.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_COMMANDBUFFER_H
#define QA_DEVICE_COMMANDBUFFER_H

#include "device/DrmLibrary.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace qa {

enum FenceState : int32_t {
  FencePending = 0,
  FenceSubmitted = 1,
  FenceSignalled = 2,
  FenceReleased = 3,
  FenceFailed = 4,
};

struct CommandBuffer;

struct FenceNode {
  FenceNode *next;
  FenceNode *previous;
  /// One for the list, one per FenceRef.
  std::atomic<int32_t> referenceCount;
  int32_t state;
  std::mutex mutex;
  std::condition_variable condition;
  /// Referenced.
  DrmBo *batchObject;
  /// The owner's BatchSerial when the node was created.
  uint64_t serial;
  /// The command buffer whose batch the fence follows; valid while the
  /// state is pending (the owner releases every node before it goes).
  CommandBuffer *owner;
};

/// An owned handle on one FenceNode.
struct FenceRef {
  FenceNode *node;
};

struct FrameRingEntry {
  DrmBo *object;
  uint32_t serial;
};

struct CommandBuffer {
  KernelDevice *device;
  uint8_t *batchCpu;
  uint32_t batchSize;
  uint32_t remainingBytes;
  uint32_t usedBytes;
  uint32_t reserved0;
  uint32_t perfmonConfigId;
  bool perfmonLoaded;
  uint32_t perfmonState;
  uint8_t *surfaceStateCpu;
  uint32_t surfaceStateSize;
  int32_t surfaceStateUsed;
  uint64_t BatchSerial;
  /// Read by fence waits on other threads.
  std::atomic<uint64_t> lastSubmittedSerial;
  uint64_t lastFlushedSerial;
  /// The serials of the last draw, of the last draw that wrote depth and
  /// of the last draw that wrote stencil, kept by the draw front end.
  uint64_t lastDrawSerial;
  uint64_t lastDepthDrawSerial;
  uint64_t lastStencilDrawSerial;
  FenceNode *fenceHead;
  FenceNode *fenceTail;
  std::mutex *fenceMutex;
  uint64_t batchApertureBytes;
  uint64_t batchApertureLimit;
  DrmBo *batchObject;
  DrmBo *surfaceStateObject;
  DrmContext *hardwareContext;
  uint8_t *batchMapping;
  uint8_t *surfaceStateMapping;
  uint32_t relocationCount;
  uint32_t relocationCapacity;
  DrmBo *lastSubmittedObject;
  FrameRingEntry *frameRing;
  DrmBo *throttleObject;
  uint32_t throttleSerial;
  uint32_t frameRingSize;
  int32_t throttleLimit;
  uint32_t frameRingIndex;
  uint32_t batchesInGroup;
  int32_t submitSerial;
  uint32_t lastWaitedSerial;
  int32_t inFenceFd;
  int32_t outFenceFd;
  bool requestOutFence;
  bool robust;
  /// Batches whose execution failed: their work is lost, and the context
  /// learns it through the reset statistics.
  std::atomic<uint32_t> lostBatches;
};

/// The default batch size.
constexpr uint32_t DefaultBatchSize = 0x1A000;
/// How long a wait on the GPU may take before the GPU counts as hung.
constexpr int64_t GpuWaitTimeoutNs = int64_t(10) * 1000 * 1000 * 1000;

CommandBuffer *createCommandBuffer(KernelDevice &Device, uint32_t HardwareContextIndex, bool Robust);
/// Returns 1.
int destroyCommandBuffer(KernelDevice &Device, CommandBuffer *Buffer);

/// A fresh mapped batch of Size bytes (0: the current size, else the
/// default): 1, or 0 when it cannot be allocated or mapped.
int allocateBatchBuffer(CommandBuffer &Buffer, uint32_t Size);
/// A mapped surface-state buffer taken off the batch's room, or null.
uint8_t *allocateSurfaceStateBuffer(CommandBuffer &Buffer, uint32_t Size);
/// Empties the current batch without submitting it.
void discardBatch(CommandBuffer &Buffer);

/// Records a relocation from byte Offset of Object (mapped at Cpu, Size bytes
/// long) to Target + Delta in the render domain (written when Write) and
/// writes the presumed address there. 1, or 0 when the address does not lie
/// in the object, the batch holds no room for another relocation or the
/// buffer manager refuses it. The presumed address is read before the
/// library call so that only it and the destination live across the call.
inline int emitObjectRelocation(CommandBuffer &Buffer, DrmBo *Object, uint8_t *Cpu, uint64_t Size, uint32_t Offset,
                                KernelBuffer &Target, uint32_t Delta, bool Write) {
  constexpr uint64_t AddressBytes = 8;
  constexpr uint32_t Render = 0x2;
  DrmBo *TargetBo = Target.bo;
  if (!Object || !Cpu || !TargetBo || uint64_t(Offset) + AddressBytes > Size ||
      Buffer.relocationCount >= Buffer.relocationCapacity)
    return 0;
  const uint64_t Presumed = presumedOffset(*TargetBo) + Delta;
  uint8_t *At = Cpu + Offset;
  if (Drm.drm_zarel_bo_emit_reloc(Object, Offset, TargetBo, Delta, Render, Write ? Render : 0) != 0)
    return 0;
  std::memcpy(At, &Presumed, AddressBytes);
  ++Buffer.relocationCount;
  return 1;
}

/// Points the 64-bit address at byte Offset of the current batch at
/// Target + Delta: writes the presumed address there and records a
/// relocation the kernel applies at execution (render domain; written when
/// Write). 1, or 0 when the address does not lie in the batch, the batch
/// holds no room for another relocation or the buffer manager refuses it.
/// Inline: every address a command carries comes through here.
inline int emitBatchRelocation(CommandBuffer &Buffer, uint32_t Offset, KernelBuffer &Target, uint32_t Delta,
                               bool Write) {
  return emitObjectRelocation(Buffer, Buffer.batchObject, Buffer.batchCpu, Buffer.batchSize, Offset, Target, Delta,
                              Write);
}

/// The same for a 64-bit address \p Offset bytes into the surface-state
/// buffer: 1, or 0 when the address does not lie in that buffer, the batch
/// holds no room for another relocation or the buffer manager refuses it.
int emitSurfaceStateRelocation(CommandBuffer &Buffer, uint32_t Offset, KernelBuffer &Target, uint32_t Delta,
                               bool Write);

/// Closes and executes the current batch and prepares the next one of
/// NextSize bytes (0 keeps the size). 1 when the batch was accepted (or
/// was empty) and a new batch is ready, else 0.
int submitCommandBuffer(CommandBuffer &Buffer, void *Unused0, void *Unused1, uint32_t NextSize);

/// The frame throttle, once per frame: frame n waits for the last batch of
/// frame n - frameRingSize.
void throttleFrame(KernelDevice &Device, CommandBuffer *Buffer);

/// A new handle on the fence of the batch being written, or null.
FenceRef *getLatestFence(KernelDevice &Device, CommandBuffer *Buffer);
/// A second handle on Ref's fence, or null when memory runs out.
FenceRef *duplicateFence(const FenceRef *Ref);
void releaseFence(FenceRef *Ref);
/// Waits up to *TimeoutNs (0 polls; 0x7FFFFFFFFFFFFFFF and above wait
/// without a limit): GL_ALREADY_SIGNALED, GL_TIMEOUT_EXPIRED,
/// GL_CONDITION_SATISFIED or GL_WAIT_FAILED.
uint32_t clientWaitFence(KernelDevice &Device, FenceRef *Ref, const uint64_t *TimeoutNs);
/// The server wait of a GL sync: does nothing. A context's batches run in
/// submission order, and the driver inserts no GPU-side wait for another
/// context's fence; commands after the wait are recorded as usual.
void serverWaitFence(KernelDevice &Device, FenceRef *Ref, CommandBuffer *Buffer);
/// Releases every fence of the command buffer (state 3).
void releaseAllFences(CommandBuffer &Buffer);
/// When a bounded wait of TimeoutNs begun at Start ends: the clock's
/// furthest time when the sum does not fit it.
std::chrono::steady_clock::time_point fenceWaitDeadline(std::chrono::steady_clock::time_point Start,
                                                        int64_t TimeoutNs);

/// The kernel's reset statistics of the hardware context, with the batches
/// whose execution failed counted as lost work of this context: 0, or -1
/// when nothing can tell (no entry point and no failed execution).
int getCommandBufferResetStats(CommandBuffer &Buffer, uint32_t &ResetCount, uint32_t &Active,
                               uint32_t &Pending);

/// The metrics side's preparation of a performance-monitor configuration.
using PerfmonPrepareFunction = bool (*)(CommandBuffer &Buffer, void *Query, void *Configuration);
int loadPerfmonConfig(CommandBuffer &Buffer, void *Query, void *Configuration, uint32_t ConfigId,
                      uint32_t FirstId, uint32_t SecondId, PerfmonPrepareFunction Prepare);
uint32_t getPerfmonHwContextId(CommandBuffer &Buffer);
bool isPerfmonLoaded(const CommandBuffer &Buffer);
void clearPerfmonLoaded(CommandBuffer &Buffer);

void noopBatchHook(CommandBuffer &Buffer);
void noopFenceHook(CommandBuffer &Buffer);

/// Head of every batch: the first 120 bytes, read at submission.
constexpr uint32_t BatchHeaderBytes = 120;
/// Dwords of the state-base-address command written over the batch head.
constexpr uint32_t StateBaseAddressDwords = 19;

} // namespace qa

#endif // QA_DEVICE_COMMANDBUFFER_H
