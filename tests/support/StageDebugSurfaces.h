//===- tests/support/StageDebugSurfaces.h - The 3D stages' debug surfaces --===//
//
// The system routine's debug surface reaches each of the five 3D stages
// through a binding table of the stage's own whose entry 0 names the
// surface. With the resource streamer the entry comes in the stage's edit
// command before its pointer command, which names a slot of the binding-
// table heap; otherwise the pointer names the table in the surface-state
// heap. These helpers read the entry either way.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qa::test {

/// The binding-table pointer and edit commands of the five 3D stages, in
/// the order the driver binds them: vertex, geometry, fragment, hull,
/// domain.
constexpr uint32_t kStagePointerHeaders[5] = {0x78260000u, 0x78290000u, 0x782A0000u, 0x78270000u, 0x78280000u};
constexpr uint32_t kStageEditKeys[5] = {0x78430000u, 0x78440000u, 0x78470000u, 0x78450000u, 0x78460000u};

/// One stage's pointer command and what its table's entry 0 names.
struct StageTableEntry {
  /// Index of the pointer command in the list.
  size_t pointer;
  /// The pointer's dword 1.
  uint32_t tableField;
  /// The surface-state offset entry 0 holds; 0 for the null surface.
  uint32_t surface;
  /// True when the entry came in an edit command.
  bool edited;
};

/// The five stages' pointer commands from \p first on, one per stage in
/// order (fewer when the list ends first), each with its table's entry 0:
/// from the stage's edit command since the previous pointer, else the word
/// \p readSurfaceHeapWord answers for the pointer's table offset.
inline std::vector<StageTableEntry>
stageEntryZero(const std::vector<DecodedCommand>& commands, size_t first,
               const std::function<uint32_t(uint32_t offset)>& readSurfaceHeapWord) {
  constexpr uint32_t kSurfaceBytes = 64;
  constexpr uint32_t kTableField = 0xFFE0;
  std::vector<StageTableEntry> found;
  const DecodedCommand* edit = nullptr;
  for (size_t i = first; i < commands.size() && found.size() < 5; ++i) {
    const DecodedCommand& c = commands[i];
    const size_t stage = found.size();
    if (c.Header.commandKey() == kStageEditKeys[stage]) {
      edit = &c;
      continue;
    }
    if (c.Header.Raw != kStagePointerHeaders[stage])
      continue;
    StageTableEntry entry{i, c.dword(1), 0, false};
    if (edit) {
      for (uint32_t d = 2; d < edit->Dwords.size(); ++d)
        if ((edit->dword(d) >> 16 & 0xFF) == 0) {
          entry.surface = (edit->dword(d) & 0xFFFF) * kSurfaceBytes;
          entry.edited = true;
        }
    } else {
      entry.surface = readSurfaceHeapWord(c.dword(1) & kTableField);
    }
    found.push_back(entry);
    edit = nullptr;
  }
  return found;
}

/// The word reader stageEntryZero takes, over the surface-state heap at
/// GPU address \p heap in the simulated kernel's memory; a word it cannot
/// read fails the test and reads as 0.
inline std::function<uint32_t(uint32_t offset)> surfaceHeapReader(uint64_t heap) {
  return [heap](uint32_t offset) {
    uint32_t word = 0;
    EXPECT_TRUE(sim::simulatedKernel().readGpuMemory(heap + offset, &word, sizeof word));
    return word;
  };
}

/// Decodes into \p decoded the surface state at \p offset of the heap at
/// GPU address \p heap; false when the kernel's memory does not hold it.
inline bool readHeapSurfaceState(uint64_t heap, uint32_t offset, DecodedSurfaceState& decoded) {
  uint32_t state[16] = {};
  if (!sim::simulatedKernel().readGpuMemory(heap + offset, state, sizeof state))
    return false;
  decoded = decodeSurfaceState(state);
  return true;
}

} // namespace qa::test
