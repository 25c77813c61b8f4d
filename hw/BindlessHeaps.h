//===- hw/BindlessHeaps.h - Bindless state heaps and batch hooks ----------===//
//
// The two bindless heaps of the indirect-state manager hold surface and
// sampler states at fixed indexes that shaders reach through handle values.
// A heap grows by size classes: when an index reaches its class's
// threshold the heap moves to a larger buffer and the GPU is pointed at it
// again. Entries are never freed.
//
// The kernel learns which buffers a batch uses through the relocations the
// batch carries, so a buffer that only a heap entry points at is declared
// to each batch with a copy of its surface state in the batch's own
// surface-state heap.
//
// The context's bindless handles need three steps of every batch restart;
// the context installs them as hooks, since the hardware half does not know
// the handles.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct BindlessHeap;
class GpuResource;
struct GpuContextState;

/// What growBindlessHandleHeap returns when the entry cannot be written.
constexpr uint64_t kNoBindlessHeapOffset = ~uint64_t(0);

/// Writes \p size bytes of \p data at entry \p index of \p heap, moving the
/// heap to the size class that holds the index first (a buffer of stride x
/// threshold rounded up to 4 KiB, the old contents copied, the old buffer
/// destroyed, the bindless base address sent again while a batch is open).
/// The entry's offset in the heap, or kNoBindlessHeapOffset when the index
/// is past the heap's maximum or no buffer can be had.
uint64_t growBindlessHandleHeap(GpuContextState& gpu, BindlessHeap& heap, const void* data, uint32_t size,
                                uint32_t index);

/// Declares \p allocation to the current batch (for writing when \p write):
/// the 16-dword \p state goes into the batch's surface-state heap with its
/// address relocated to the allocation at \p offset. False without room,
/// without a command buffer or without the allocation's buffer.
bool declareSurfaceToBatch(GpuContextState& gpu, const uint32_t state[16], GpuResource* allocation,
                           uint64_t offset, bool write);

/// declareSurfaceToBatch that answers where the state lies in the batch's
/// surface-state heap: its byte offset, or UINT32_MAX when it could not be
/// placed or relocated.
uint32_t placeSurfaceInBatch(GpuContextState& gpu, const uint32_t state[16], GpuResource* allocation,
                             uint64_t offset, bool write);

/// The restart's steps for the context's bindless handles, each called
/// with \p owner: before the ending batch is submitted, after the next
/// batch's base state is written, and as the restart's last step.
struct BindlessBatchHooks {
  void (*beforeSubmit)(void* owner);
  void (*afterStart)(void* owner);
  void (*afterRestart)(void* owner);
  void* owner;
};

/// Places \p bytes of \p data at the next \p align boundary of the current
/// batch's dynamic-state heap: their offset, or UINT32_MAX without room
/// (the heap is then marked nearly full).
uint32_t placeDynamicState(GpuContextState& gpu, const void* data, uint32_t bytes, uint32_t align);

} // namespace qa
