// The data routines of client-memory vertex uploads: the index scans that
// find which vertices an indexed draw touches, and the gather routines that
// pack strided client elements into an upload block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qa::draw {

/// Unsigned minimum and maximum of the 16-bit indices in \p byteCount bytes
/// at \p indices (any alignment); 0xFFFFFFFF and 0 when there are none.
void scanIndexRange16(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum);
/// The same for 32-bit indices.
void scanIndexRange32(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum);

/// The scalar forms the vector scans fall back on, for short inputs and
/// unaligned heads.
void scanIndexRange16Scalar(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum);
void scanIndexRange32Scalar(const void* indices, uint64_t byteCount, uint32_t& minimum, uint32_t& maximum);

/// The range of \p count indices of \p indexBytes (1, 2 or 4) bytes each,
/// skipping those equal to \p cutIndex at the index width; 0xFFFFFFFF and 0
/// when none remains.
void scanIndexRangeSkipping(const void* indices, uint64_t count, uint32_t indexBytes, uint32_t cutIndex,
                            uint32_t& minimum, uint32_t& maximum);

/// Copies \p count elements from \p source, \p stride bytes apart, packed
/// into \p destination.
using GatherRoutine = void (*)(uint8_t* destination, const uint8_t* source, uint64_t count, uint64_t stride);

/// Entries of the gather table: one per element size 0 to 32.
constexpr uint32_t kGatherTableSize = 33;
/// The table: sizes 1, 2, 3, 4, 6, 8, 12, 16, 24 and 32 have a routine,
/// every other entry copies nothing.
extern const GatherRoutine kGatherRoutines[kGatherTableSize];
/// The table index of an element size: the size below 33, else 0.
constexpr uint32_t gatherTableIndex(uint64_t elementBytes) {
  return elementBytes < kGatherTableSize ? uint32_t(elementBytes) : 0;
}
/// Whether the table has a copying routine for \p elementBytes.
bool hasGatherRoutine(uint64_t elementBytes);

} // namespace qa::draw
