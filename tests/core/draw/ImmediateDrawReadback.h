// The immediate-mode draws a batch carried: each primitive command with
// the vertex-buffer entries in force for it, and the vertex data of an
// entry read back from the simulated GPU's memory.
#pragma once

#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa::test {

/// One immediate-mode draw the kernel received: its primitive command and
/// the vertex buffers programmed for it.
struct ImmediateDrawSeen {
  size_t batch;
  uint32_t first, count;
  /// GPU addresses and pitches of the vertex-buffer entries in force.
  std::vector<uint64_t> addresses;
  std::vector<uint32_t> pitches;
};

/// The draws of batches from the start'th on.
inline std::vector<ImmediateDrawSeen> immediateDrawsIn(const std::vector<sim::SubmittedBatch>& batches,
                                                       size_t start) {
  constexpr uint32_t kPrimitive = 0x7B000000u;
  constexpr uint32_t kBuffers = 0x78080000u;
  std::vector<ImmediateDrawSeen> draws;
  for (size_t b = start; b < batches.size(); ++b) {
    std::vector<uint64_t> addresses;
    std::vector<uint32_t> pitches;
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
      const uint32_t key = c.Header.Raw & 0xFFFF0000u;
      if (key == kBuffers) {
        addresses.clear();
        pitches.clear();
        for (uint32_t k = 0; 1 + 4 * k + 3 < c.Dwords.size(); ++k) {
          const sim::SubmittedRelocation* r = relocationAt(batches[b], c.byteOffset(1 + 4 * k + 1));
          addresses.push_back(r ? r->TargetAddress + r->Delta : 0);
          pitches.push_back(c.dword(1 + 4 * k) & 0xFFFu);
        }
      } else if (key == kPrimitive) {
        draws.push_back(ImmediateDrawSeen{b, c.dword(3), c.dword(2), addresses, pitches});
      }
    }
  }
  return draws;
}

/// n floats of vertex-buffer entry k of a draw, from vertex v on; -99 for
/// an entry the draw lacks.
inline std::vector<float> readImmediateDraw(sim::SimulatedKernel& kernel, const ImmediateDrawSeen& draw, uint32_t k,
                                            uint32_t v, uint32_t n) {
  std::vector<float> values(n, -99.0f);
  if (k >= draw.addresses.size() || !draw.addresses[k])
    return values;
  EXPECT_TRUE(kernel.readGpuMemory(draw.addresses[k] + uint64_t(v) * draw.pitches[k], values.data(),
                                   n * sizeof(float)));
  return values;
}

} // namespace qa::test
