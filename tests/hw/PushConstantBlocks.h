// The push-constant blocks a loaded driver's batches sent, read back from
// the simulated GPU: for each push-constant command of one stage, the
// bytes of the entries it names. The command names its block by
// dynamic-state heap offset (buffer 0) or, where the platform wants
// addresses, by relocations: buffer 3 the stage's driver and own entries,
// buffer 2 the gathered ones after them. Commands that name no entries
// are left out.
#pragma once

#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {

inline std::vector<std::vector<uint8_t>> sentPushConstantBlocks(const sim::SimulatedKernel& kernel, size_t start,
                                                                const std::string& command) {
  constexpr uint32_t kEntryBytes = 32;
  // The dword of the base-address command that the dynamic-state heap's
  // address is relocated into, and the push-constant command's dwords
  // holding the addresses of the stage's own and gathered entries.
  constexpr uint32_t kDynamicStateBaseDword = 6;
  constexpr uint32_t kOwnBlockDword = 9;
  constexpr uint32_t kGatheredBlockDword = 7;
  std::vector<std::vector<uint8_t>> blocks;
  const std::vector<sim::SubmittedBatch> batches = kernel.submittedBatches();
  for (size_t b = start; b < batches.size(); ++b) {
    uint64_t heapAddress = 0;
    auto read = [&](uint64_t address, uint32_t entries, std::vector<uint8_t>& bytes) {
      const size_t at = bytes.size();
      bytes.resize(at + size_t(entries) * kEntryBytes);
      EXPECT_TRUE(kernel.readGpuMemory(address, bytes.data() + at, bytes.size() - at));
    };
    auto relocated = [&](const DecodedCommand& c, uint32_t dword) -> uint64_t {
      const sim::SubmittedRelocation* block = relocationAt(batches[b], c.byteOffset(dword));
      EXPECT_NE(block, nullptr) << "the address of the block in dword " << dword << " is relocated";
      return block ? block->TargetAddress + block->Delta : 0;
    };
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      const std::string name = c.name();
      if (name == "STATE_BASE_ADDRESS") {
        // The batch-start program's own base address names no heap; the
        // one after it does.
        if (const sim::SubmittedRelocation* base = relocationAt(batches[b], c.byteOffset(kDynamicStateBaseDword)))
          heapAddress = base->TargetAddress + (base->Delta & ~1ull);
        continue;
      }
      if (name != command)
        continue;
      const uint32_t byOffset = c.dword(1) & 0xFFFF;
      const uint32_t own = c.dword(2) >> 16;
      const uint32_t gathered = c.dword(2) & 0xFFFF;
      if (byOffset + own + gathered == 0)
        continue;
      EXPECT_TRUE(byOffset == 0 || own + gathered == 0) << "one form names the stage's entries";
      std::vector<uint8_t> bytes;
      if (byOffset != 0)
        read(heapAddress + (c.dword(3) & ~0x1Fu), byOffset, bytes);
      if (own != 0)
        read(relocated(c, kOwnBlockDword), own, bytes);
      if (gathered != 0)
        read(relocated(c, kGatheredBlockDword), gathered, bytes);
      blocks.push_back(bytes);
    }
  }
  return blocks;
}

} // namespace qa::test
