//===- hw/detail/HeapPlacement.h - Records placed in the state heaps -------===//
//
// The draw's phases place records in the state heaps at an alignment of
// the write position's CPU address (or, for a heap without a CPU mapping,
// of the offset itself). The frame's headroom covers an ordinary draw, not
// every maximum at once, so nothing is placed past a heap's end: a heap
// without room is marked nearly full, and the validation that found it so
// flushes and starts again in a fresh batch.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/IndirectStateManager.h"

#include <cstdint>
#include <cstring>

namespace qa::heap {

/// The smallest offset from \p from at which the heap's CPU address is a
/// multiple of \p align.
inline uint32_t alignedOffset(const IndirectStateBuffer& heap, uint32_t from, uint32_t align) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(heap.mapping) + from;
  return from + uint32_t((align - at % align) % align);
}

/// True when \p bytes at \p at lie inside the heap; otherwise the heap is
/// marked nearly full.
inline bool fits(IndirectStateBuffer& heap, uint32_t at, uint32_t bytes) {
  if (uint64_t(at) + bytes <= heap.capacity)
    return true;
  heap.nearlyFull = true;
  return false;
}

/// Copies \p bytes of \p data into the heap at the next multiple of
/// \p align and returns their offset; UINT32_MAX, nothing written, for a
/// heap without a CPU mapping or without room (then marked nearly full).
inline uint32_t place(IndirectStateBuffer& heap, const void* data, uint32_t bytes, uint32_t align) {
  if (!heap.mapping)
    return UINT32_MAX;
  const uint32_t at = alignedOffset(heap, heap.used, align);
  if (!fits(heap, at, bytes))
    return UINT32_MAX;
  std::memcpy(heap.mapping + at, data, bytes);
  heap.used = at + bytes;
  return at;
}

} // namespace qa::heap
