//===- hw/BatchProgram.h - Batch start, base addresses, restart and flush -===//
//
// The GPU keeps no state across batches, so every batch of a context
// starts with the same program: the 3D pipeline, the L3 partition, the
// cache-mode registers (each behind a full flush), vertex-fetch statistics
// and the GT mode; then the state base addresses and, with the resource
// streamer, its pools. restartBatch ends the batch with a serial-writing
// flush, submits it, writes that start into the next batch and marks the
// shadow images dirty, so the next draw re-emits what the hardware lost.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;
struct SystemKernel;

/// Room the flush paths keep free in the batch.
constexpr uint32_t kBatchFlushHeadroom = 4096;

// Start of a batch.
/// The start-of-batch pipeline program, with the hand-over of the
/// preemption and quirk values to the indirect-state manager.
void emitInitialPipelineState(GpuContextState& gpu);
/// A flush-invalidate sequence, then register 0x7000 = 0x00040000.
void emitRegisterWrite7000(GpuContextState& gpu);
/// A flush-invalidate sequence, then register 0x7004 = 0x00100010.
void emitRegisterWrite7004(GpuContextState& gpu);

// Base addresses and pools.
/// The state base address from the shadow image, pointed at the
/// dynamic-state heap; the surface-state base is never modified.
void emitStateBaseAddress(GpuContextState& gpu);
/// The bindless base address; nothing without a bindless heap.
void emitBindlessBaseAddress(GpuContextState& gpu);
/// The binding-table and gather pool commands (resource streamer only).
void emitBindingTablePoolAlloc(GpuContextState& gpu);
void emitGatherPoolAlloc(GpuContextState& gpu);

/// One null surface state at the surface-state heap's next 64-byte boundary.
void writeNullSurfaceState(GpuContextState& gpu);

/// The binding-table entry that names the system routine's debug surface
/// in the table each 3D stage is given for it.
constexpr uint32_t kSystemDebugSurfaceEntry = 0;
/// The system-routine state of \p kernel, as every batch starts with it:
/// the system-thread register loads (with "OGL_enableSystemThread" 1),
/// the routine's code address when the kernel has code, the second
/// buffer's address when the kernel asks for it, and, when it gives a
/// debug-surface size, a buffer surface of that size over the debug-
/// surface buffer for each 3D stage through a binding table of its own.
void emitSystemRoutineState(GpuContextState& gpu, const SystemKernel& kernel);

// Restart and flush.
/// Ends, submits and restarts the batch; false when the next batch or a
/// heap could not be had (kept for the manager's allocation failure).
bool restartBatch(GpuContextState& gpu);
/// restartBatch when the context started GPU work in the batch; otherwise
/// only the heaps are rewound and nothing is submitted.
bool flushBatch(GpuContextState& gpu);
/// flushBatch, then the draw validator of the pipeline shape (the
/// all-stages one when forced) for the saved draw mode; its result, 0
/// without one.
uint32_t flushAndRevalidateDraw(GpuContextState& gpu);
/// After an internal 3D operation: flushBatch when fewer than 4,096 bytes
/// remain, else a cache flush and invalidate.
void flushCachesOrBatch(GpuContextState& gpu);
/// The vertex-fetch statistics command, mirrored into the clip, set-up and
/// pixel-dispatch images.
void emitVfStatistics(GpuContextState& gpu, bool enable);

/// Sets the batch-start dirty bits (after internal operations that begin a
/// batch without the start program).
void markBatchStartDirty(GpuContextState& gpu);

} // namespace qa
