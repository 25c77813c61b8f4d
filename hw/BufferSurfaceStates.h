//===- hw/BufferSurfaceStates.h - Surface states of bound buffer ranges ---===//
//
// Shaders reach uniform, atomic-counter and shader-storage buffers through
// buffer SurfaceStates. Each builder starts from its buffer template and
// writes the surface type, the surface format, the row pitch and the
// element count of a range; every other field keeps the template's value.
//
// The element count n is stored as n - 1, split over Width (dword 2 bits
// 6:0), Height (dword 2 bits 29:16) and Depth (dword 3 from bit 21), so a
// raw surface with the 6-bit Depth covers at most 2^27 bytes and one with
// the 10-bit Depth 2^31 bytes. A range without elements cannot be written
// that way: it becomes a null surface, which shaders read as zeros.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

constexpr uint32_t kSurfaceStateDwords = 16;

/// A uniform buffer of size bytes: elements of four 32-bit floats (16
/// bytes), row pitch 15, 10-bit Depth.
void fillUniformBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size);

/// A raw buffer of size bytes (atomic counters): 6-bit Depth.
void fillRawBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size);

/// A raw buffer of size bytes with the 10-bit Depth (shader storage).
void fillRawBufferSurfaceStateWide(uint32_t (&state)[kSurfaceStateDwords], uint32_t size);

} // namespace qa
