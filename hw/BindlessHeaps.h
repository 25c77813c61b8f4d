//===- hw/BindlessHeaps.h - Bindless state heaps and batch hooks ----------===//
//
// The two bindless heaps of the indirect-state manager hold surface and
// sampler states at fixed indexes that shaders reach through handle values.
// A heap grows by size classes: when an index lies past its class the heap
// moves to a larger buffer (the contents copied) and the GPU is pointed at
// it again. Entries are never freed.
//
// A class of n entries takes round_up(max(entry size, alignment) x n +
// 1024, 4 KiB) bytes, in 64 bits; a class that would pass 4 GiB is never
// allocated. Entry i lies at pad + i x (entry size + pad), pad being the
// distance from the mapping up to the next multiple of the alignment (16
// at least). The buffer a growth replaces may still be named by the open
// batch: the batch's relocations hold the kernel object, so destroying
// the buffer leaves it valid until that batch is submitted.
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

struct BindlessHandleHeap;
class GpuResource;
struct GpuContextState;
class IndirectStateManager;

/// What growBindlessHandleHeap returns when the entry cannot be written.
constexpr uint64_t kNoBindlessHeapOffset = ~uint64_t(0);

/// The class limits both heaps start from; maxIndex + 1 follows them.
constexpr uint32_t kBindlessHeapClassCount = 4;
extern const uint32_t kBindlessHeapClasses[kBindlessHeapClassCount];
/// The allocation tag of both heaps' buffers.
constexpr uint32_t kBindlessHeapTag = 33;

/// Every field 0, no buffer, no classes.
void clearBindlessHandleHeap(BindlessHandleHeap& heap);

/// Sizes, limit and tag; the \p classCount limits of \p classes then
/// maxIndex + 1 as the size classes; no buffer yet. False, with the heap
/// left clear, when the classes do not fit the record.
bool initBindlessHandleHeap(BindlessHandleHeap& heap, IndirectStateManager* owner, uint32_t entrySize,
                            uint32_t alignment, uint32_t maxIndex, uint32_t classCount, const uint32_t* classes,
                            uint32_t tag);

/// Bytes of size class \p sizeClass; 0 past the classes.
uint64_t bindlessHeapClassBytes(const BindlessHandleHeap& heap, uint32_t sizeClass);

/// Writes \p length bytes of \p source at entry \p index, moving the heap
/// to the class that holds the index first (a first buffer, or a larger
/// one with the old contents copied and the bindless base address sent
/// again while a batch is open). The entry's byte offset, or
/// kNoBindlessHeapOffset without a source, for an index past maxIndex, for
/// a class past 4 GiB, when the entry would pass the buffer's end, or when
/// the buffer cannot be had (the previous one then stays in use).
uint64_t growBindlessHandleHeap(GpuContextState& gpu, BindlessHandleHeap& heap, const void* source,
                                uint32_t length, uint32_t index);

/// The byte offset growBindlessHandleHeap uses for \p index, writing
/// nothing.
uint64_t bindlessHandleOffset(const BindlessHandleHeap& heap, uint32_t index);

/// Releases the buffer (unmapped first) and forgets the classes: the
/// manager's destructor.
void destroyBindlessHandleHeap(BindlessHandleHeap& heap);
/// Releases the buffer, keeping the classes: the manager's destroy.
void releaseBindlessHandleHeapBuffer(BindlessHandleHeap& heap);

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
