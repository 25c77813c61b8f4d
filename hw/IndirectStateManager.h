//===- hw/IndirectStateManager.h - Batches and state heaps of a context ---===//
//
// The per-context owner of the current batch segment and of the GPU memory
// batch commands point into: the dynamic-state, binding-table, gather-table
// and surface-state heaps, the status buffer that receives batch serials,
// the internal vertex buffer, the null surfaces, the two bindless heaps, the
// internal kernels and the context's hold on the system routine. Every
// batch begins with a zeroed 120-byte BatchHeader through which the batch
// tells the submission its surface-state use and execution bits.
//
// A batch or heap that cannot be allocated is an error the caller reports
// (GL_OUT_OF_MEMORY, or a failed context creation at attach): the manager
// never switches silently to discarding batches. Only OGL_disableKMD
// discards them, by request.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"
#include "hw/BatchSizes.h"
#include "hw/KernelPort.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct ShaderPlatformBlock;
struct SystemKernel;
class IndirectStateManager;

/// Bytes of the BatchHeader at the start of every batch.
constexpr uint32_t kBatchHeaderBytes = 120;
/// Room every segment keeps for the commands that close the batch: the
/// end-of-batch flush with every workaround and the resource-streamer stop.
constexpr uint32_t kBatchClosingBytes = 512;
/// Bytes reserved at the start of the three allocated heaps.
constexpr uint32_t kHeapReservedBytes = 32;

/// Heap kinds, which are also their cache-policy usages.
enum HeapKind : uint32_t {
  kHeapBindingTable = 26,
  kHeapGatherTable = 32,
  kHeapSurfaceState = 33,
  kHeapDynamicState = 34,
};

/// One state heap.
struct IndirectStateBuffer {
  IndirectStateManager* owner;
  KernelBuffer* buffer;
  uint8_t* mapping;
  uint32_t size;
  /// Rewind threshold.
  uint32_t limit;
  uint32_t kind;
  uint32_t capacity;
  /// Bytes handed out since the last rewind.
  uint32_t used;
  bool nearlyFull;
};

/// The current batch segment; emitters append at buf + len.
struct BatchSegment {
  uint8_t* buf;
  /// The batch-buffer size the capacity was computed for.
  uint32_t sizedFor;
  uint32_t capacity;
  uint32_t len;
  bool nearlyFull;
};

/// A table of bindless handle entries in one persistent, mapped GPU
/// buffer (hw/BindlessHeaps.h has its operations). It starts without a
/// buffer and moves to a larger one, by size classes, when an entry is
/// written past the current class.
struct BindlessHandleHeap {
  /// Room for the class limits: the four of the table and maxIndex + 1.
  static constexpr uint32_t kMaxSizeClasses = 8;
  IndirectStateManager* owner;
  KernelBuffer* buffer;
  void* mapping;
  /// Bytes of the current buffer.
  uint64_t allocationSize;
  uint32_t allocationTag;
  uint32_t entrySize;
  uint32_t alignment;
  uint32_t maxIndex;
  /// Entry-count limits of the classes, ascending; the last is maxIndex + 1.
  uint32_t sizeClasses[kMaxSizeClasses];
  uint32_t sizeClassCount;
  uint32_t currentClass;
  /// Entries written since creation; writes to one index count again.
  uint32_t entryCount;
  uint8_t initialised;
};

/// What each constant-delivery flag says.
enum ConstantDeliveryFlag : uint32_t {
  kCb2crEnabled = 0,
  kCb2crModeB = 1,
  kCb2crDerivedA = 2,
  kCb2crDerivedB = 3,
  kCb2crModeA = 4,
  /// The gather pool is enabled.
  kCb2crGather = 5,
};

/// The constant-delivery flags f0 to f5 for OGL_cb2cr and the resource
/// streamer setting.
void constantDeliveryFlags(int32_t cb2cr, uint32_t resourceStreamer, uint32_t flags[6]);

/// Dwords of the BatchHeader the submission reads.
struct BatchHeaderFields {
  /// Dword 1 bits 19:10: surface-state KiB used, rounded up.
  static constexpr uint32_t kSurfaceKiBShift = 10;
  /// Dword 2 bit 1: the resource streamer is on.
  static constexpr uint32_t kResourceStreamerBit = 1u << 1;
  /// Dword 2 bit 2: preemption is enabled.
  static constexpr uint32_t kPreemptionBit = 1u << 2;
};

/// The manager's fields: a plain record, so that init resets them in one
/// assignment.
struct IndirectStateFields {
  BatchSegment segment;
  BatchSegment* currentSegment;
  KernelPort* port;
  const WaTable* waTable;
  /// The screen's SKU feature flags, kept from the attach (null before).
  const SkuFeatureTable* skuTable;
  IndirectStateBuffer dynamicState;
  IndirectStateBuffer bindingTable;
  IndirectStateBuffer gatherTable;
  IndirectStateBuffer surfaceState;
  KernelBuffer* statusBuffer;
  uint64_t* statusMapping;
  KernelBuffer* internalVertexBuffer;
  uint8_t* internalVertexMapping;
  uint32_t internalVertexSize;
  uint32_t internalVertexUsed;
  uint32_t internalVertexLimit;
  KernelBuffer* nullSurfaceBuffer;
  uint8_t* nullSurfaceMapping;
  uint32_t nullSurfaceState[16];
  uint32_t msaaNullSurfaces[4][16];
  /// The 3D mid-batch or mid-object preemption mode is 2.
  bool preemption3dEnabled;
  /// 0 none, 1, 2, 3 (mid-thread, which needs the system routine).
  uint32_t gpgpuPreemptionMode;
  uint32_t resourceStreamer;
  uint64_t submittedBatches;
  /// The context's hardware-context index, the key of its buffer slots.
  uint32_t hardwareContextIndex;
  /// The process's shader platform block while the context holds it.
  ShaderPlatformBlock* shaderPlatform;
  /// Nonzero: batches are discarded (OGL_disableKMD).
  uint32_t submissionDisabled;
  /// Set by every path that writes GPU work; cleared by beginBatch.
  bool gpuWorkStarted;
  /// 64-byte surface states, and 16-byte (sampler-sized) entries.
  BindlessHandleHeap bindlessSurfaceHeap;
  BindlessHandleHeap bindlessSamplerHeap;
  /// The hardware context's platform quirks, handed over at every batch
  /// start; read by the texture, draw and program code.
  bool stateManagerQuirks[2];
  uint32_t stateManagerQuirkValue;
  /// Small internal kernels, uploaded on first use through
  /// createGpuBufferFromMemory; owned.
  GpuResource* internalKernels[3];
  /// Workaround state of the per-draw emitters.
  uint32_t drawStateFlags[2];
  /// How constants reach the shaders (f0 to f5), from OGL_cb2cr.
  uint32_t constantDelivery[6];
  /// 1 while the context holds a reference on the system routine.
  uint32_t systemKernelHeld;
};

class IndirectStateManager : public IndirectStateFields {
public:
  IndirectStateManager() = default;
  IndirectStateManager(const IndirectStateManager&) = delete;
  IndirectStateManager& operator=(const IndirectStateManager&) = delete;
  /// Releases what destroy has not: the two bindless heaps and the heap
  /// records' buffers, last record first.
  virtual ~IndirectStateManager();

  /// Sets every field from the settings; nothing is allocated.
  void init();

  /// Attaches the context's kernel port: opens the first batch and allocates
  /// the heaps. False when any of it fails (the context is then not usable).
  bool attachKernelCommandBuffer(KernelPort* port, const WaTable* waTable);

  /// Opens a batch segment in the command buffer's batch buffer; false when
  /// the buffer is too small or no surface-state buffer can be had.
  bool beginBatch();

  /// Ends, submits (or, with OGL_disableKMD, discards) the batch, opens the
  /// next one and rewinds the heaps. False when the submission failed or the
  /// next batch or a heap is not available; the failure is kept for
  /// takeAllocationFailure.
  bool submitBatch();

  /// Heap rewinds of a flush that submits nothing.
  bool resetStateBuffers();
  void resetSurfaceStateBuffer();
  bool discardInternalVertexBuffer();

  /// Releases every buffer; the manager no longer uses its port afterwards.
  void destroy();

  /// Appends \p bytes to the batch; false when no batch is open or the
  /// segment lacks room (the caller restarts the batch and retries).
  bool append(const void* data, uint32_t bytes);
  /// Zero bytes that end every batch before its 16-byte padding.
  static constexpr uint32_t kBatchTailBytes = 32;
  /// Room for \p dwords at the end of the batch, the room kept for the
  /// closing commands included; the length advances. Null when no batch is
  /// open or not even that room is left (the batch is then marked nearly
  /// full). Every command goes through here: inline.
  uint32_t* reserveDwords(uint32_t dwords) {
    if (!hasRoomForDwords(dwords))
      return nullptr;
    uint32_t* at = reinterpret_cast<uint32_t*>(segment.buf + segment.len);
    segment.len += dwords * 4;
    return at;
  }
  /// The room test of reserveDwords alone, for writers that advance the
  /// length themselves; marks the batch nearly full when it fails.
  bool hasRoomForDwords(uint32_t dwords) {
    if (!batchReady)
      return false;
    if (segment.len + kBatchTailBytes + 16 + dwords * 4 > segment.capacity) {
      segment.nearlyFull = true;
      return false;
    }
    return true;
  }
  /// Byte offset of \p at (inside the current segment) from the start of
  /// the batch buffer, as relocations count it.
  uint32_t batchOffsetOf(const void* at) const;
  /// Room left in the segment for commands other than the closing ones.
  uint32_t batchRoom() const;
  bool batchOpen() const { return batchReady; }

  /// Records that the current batch uses \p buffer (for writing when
  /// \p write): the buffer's slot for this context gets the serial the batch
  /// will write, and a buffer the batch did not use yet adds its size to
  /// the batch's aperture total unless it is imported. Null is ignored.
  void recordBufferUseInBatch(KernelBuffer* buffer, bool write);
  /// Has \p relocator relocate the 64-bit address at \p at (inside the
  /// current segment) to \p target + \p delta, then records the buffer's
  /// use as recordBufferUseInBatch does: the path of every address a
  /// command carries, with one look at the command buffer for both. False,
  /// with nothing recorded, when the relocation is refused or no port is
  /// attached.
  bool relocateAndRecordUse(KernelPort& relocator, const void* at, KernelBuffer* target, uint32_t delta, bool write);
  /// True when the current batch already uses \p buffer: its slot for this
  /// context holds a stamp newer than the last submitted batch's.
  bool isBufferInBatch(KernelBuffer* buffer) const;

  /// True once since the last call when a batch or heap could not be had.
  bool takeAllocationFailure();

  /// With mid-thread compute preemption (mode 3), takes the context's one
  /// reference on the process-wide system kernel; the context holds it only
  /// when the kernel exists afterwards.
  void acquireSystemKernelOnce();
  /// The system routine when the context holds it, else null.
  SystemKernel* systemKernel() const;

  /// Unmaps the buffer of \p heap when mapped and destroys it; the record
  /// keeps its size and limit and can be allocated again.
  void releaseKernelBufferRecord(IndirectStateBuffer& heap);

private:
  void recordUse(CommandBuffer& cb, KernelBuffer* buffer, bool write);
  bool allocateBuffers();
  bool allocateStateBuffers();
  bool allocateHeap(IndirectStateBuffer& heap, bool mapped);
  bool allocateInternalVertexBuffer();
  bool allocateNullSurface();
  bool rewindHeap(IndirectStateBuffer& heap);
  void releaseBuffer(KernelBuffer*& buffer, void* mapping);
  void fillBatchHeader();
  void padBatch();

  bool batchReady = false;
  bool allocationFailed = false;
};

/// What createGpuBufferFromMemory allocates.
enum GpuBufferKind : uint32_t {
  kGpuBufferData = 0,
  kGpuBufferKernelInstructions = 1,
  kGpuBufferScratch = 2,
  kGpuBufferLargeSystem = 3,
};

/// A new linear GPU buffer of \p kind for \p length bytes in \p out,
/// filled from \p source when given. False, with out null, when it cannot
/// be allocated or filled (or the kind is unknown).
bool createGpuBufferFromMemory(GpuResource*& out, IndirectStateManager& manager, uint32_t kind, uint32_t length,
                               const void* source);

} // namespace qa
