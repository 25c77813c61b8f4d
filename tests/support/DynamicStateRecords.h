//===- tests/support/DynamicStateRecords.h - Records a draw points at ------===//
//
// A draw's blend, colour-calculator and viewport state does not travel in
// the batch itself: the batch's pointer commands name records in the
// dynamic-state heap that a base-address command placed. The reader walks
// the batches the simulated kernel received since it last looked, hands
// each command to the test with the heap in force at it, and reads the
// record a pointer names back from GPU memory.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_DYNAMICSTATERECORDS_H
#define QA_TESTS_SUPPORT_DYNAMICSTATERECORDS_H

#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {

/// Reads the batches the simulated kernel received, each once.
class DynamicStateReader {
public:
  /// Calls \p visit(command, heap) for each command of each batch received
  /// since the last call, \p heap being the GPU address of the batch's
  /// dynamic-state heap at that command (0 before the batch names one).
  template <typename Visit> void readNewBatches(Visit&& visit) {
    const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
    for (; read < batches.size(); ++read)
      readBatch(batches[read], visit);
  }

  /// The \p dwords-long record at \p offset of the heap at \p heap; a
  /// pointer before any heap, or memory the kernel does not hold, fails
  /// the test.
  static std::vector<uint32_t> record(uint64_t heap, uint32_t offset, uint32_t dwords) {
    std::vector<uint32_t> words(dwords);
    EXPECT_NE(heap, 0u) << "a record pointer before any heap";
    EXPECT_TRUE(sim::simulatedKernel().readGpuMemory(heap + offset, words.data(), words.size() * 4));
    return words;
  }

private:
  /// The dword of the base-address command that names the dynamic-state heap.
  static constexpr uint32_t kDynamicStateBaseDword = 6;

  template <typename Visit> static void readBatch(const sim::SubmittedBatch& batch, Visit& visit) {
    uint64_t heap = 0;
    for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
      // The batch-start program's own base address names no heap; the
      // address's low 12 bits carry the cache control and modify bits.
      if (std::string(c.name()) == "STATE_BASE_ADDRESS")
        if (const sim::SubmittedRelocation* base = relocationAt(batch, c.byteOffset(kDynamicStateBaseDword)))
          heap = (base->TargetAddress + base->Delta) & ~0xFFFull;
      visit(c, heap);
    }
  }

  size_t read = 0;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_DYNAMICSTATERECORDS_H
