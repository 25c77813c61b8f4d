//===- tests/support/FragmentBindingTables.h - A draw's fragment tables ---===//
//
// Reads what the batches of one draw tell the GPU about the fragment stage:
// every binding-table entry the batch edits, with the 16 surface-state
// dwords it points at as they lie in GPU memory, and the first sampler
// state of the fragment sampler table. Tests decode the entries with
// SurfaceStateDecoder.h.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_FRAGMENTBINDINGTABLES_H
#define QA_TESTS_SUPPORT_FRAGMENTBINDINGTABLES_H

#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {

/// One binding-table entry a batch wrote.
struct FragmentEntry {
  uint32_t index;
  /// Where its surface state lies in the surface-state heap.
  uint32_t heapOffset;
  /// The surface state (16 dwords) as the GPU reads it.
  std::vector<uint32_t> state;
};

/// What one draw's batches say of the fragment stage.
struct FragmentTables {
  std::vector<FragmentEntry> entries;
  /// The fragment sampler table's first sampler state; empty when none.
  std::vector<uint32_t> firstSampler;
  bool samplerPointerSent = false;
  uint64_t batchAddress = 0;

  /// The entry at \p index the batches wrote last; null when none.
  const FragmentEntry* entryAt(uint32_t index) const {
    const FragmentEntry* found = nullptr;
    for (const FragmentEntry& entry : entries)
      if (entry.index == index)
        found = &entry;
    return found;
  }
};

/// Entry 16 + n of a stage's binding table is its texture slot n.
constexpr uint32_t kFragmentTextureEntryBase = 16;
/// Entry 56 + j is the stage's storage entry j: storage blocks, then one
/// entry per counter binding, then images.
constexpr uint32_t kFragmentStorageEntryBase = 56;

namespace fragment_tables_detail {

constexpr uint32_t kSurfaceBytes = 64;
constexpr uint32_t kSamplerBytes = 16;
/// The surface-state heap's base: dword 4 of the batch's first command.
constexpr uint64_t kSurfaceBaseByte = 16;
/// The dynamic-state heap's base: dword 6 of a later state-base command.
constexpr uint32_t kDynamicStateBaseDword = 6;

inline std::vector<uint32_t> gpuWords(uint64_t address, uint32_t bytes) {
  std::vector<uint32_t> words(bytes / 4);
  EXPECT_TRUE(sim::simulatedKernel().readGpuMemory(address, words.data(), bytes));
  return words;
}

} // namespace fragment_tables_detail

/// Adds what \p batch says of the fragment stage to \p tables.
inline void readFragmentTables(const sim::SubmittedBatch& batch, FragmentTables& tables) {
  using namespace fragment_tables_detail;
  const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, kSurfaceBaseByte);
  ASSERT_NE(surfaceBase, nullptr) << "the batch points at its surface states";
  const uint64_t surfaces = surfaceBase->TargetAddress;
  tables.batchAddress = batch.BatchAddress;
  uint64_t dynamic = 0;
  for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
    const std::string name = c.name();
    if (name == "STATE_BASE_ADDRESS" && c.At != 0) {
      if (const sim::SubmittedRelocation* base = relocationAt(batch, c.byteOffset(kDynamicStateBaseDword)))
        dynamic = (base->TargetAddress + base->Delta) & ~0xFFFull;
    } else if (name == "BINDING_TABLE_EDIT_PS") {
      for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
        const uint32_t offset = (c.dword(i) & 0xFFFF) * kSurfaceBytes;
        tables.entries.push_back(
            FragmentEntry{c.dword(i) >> 16 & 0xFF, offset, gpuWords(surfaces + offset, kSurfaceBytes)});
      }
    } else if (name == "SAMPLER_STATE_POINTERS_PS") {
      tables.samplerPointerSent = true;
      ASSERT_NE(dynamic, 0u) << "a sampler pointer before any heap";
      tables.firstSampler = gpuWords(dynamic + (c.dword(1) & ~31u), kSamplerBytes);
    }
  }
}

/// The fragment tables of the batches the kernel received from the
/// \p first'th on.
inline FragmentTables fragmentTablesSince(size_t first) {
  FragmentTables tables;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    readFragmentTables(batches[b], tables);
  return tables;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_FRAGMENTBINDINGTABLES_H
