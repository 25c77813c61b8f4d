//===- tests/platform/gpu/AuxOperationsSeen.h - Colour aux operations -----===//
//
// What the submitted batches show of colour aux operations: how many fast
// clears and resolves the pixel stage ran, how many other pixel-stage
// passes (clears and draws that run a kernel) there were, and what the
// first fast clear drew (its three vertices, in aux units, and the render
// target it bound).
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_PLATFORM_GPU_AUXOPERATIONSSEEN_H
#define QA_TESTS_PLATFORM_GPU_AUXOPERATIONSSEEN_H

#include "tests/support/BatchDecoder.h"
#include "tests/support/GpuReadback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa::test {

constexpr uint32_t kPixelShaderKey = 0x78200000;
constexpr uint32_t kFastClearBit = 1u << 8, kResolveShift = 6;

/// The colour aux operations of the batches from the \p first'th on.
struct AuxOperations {
  uint32_t fastClears = 0, resolves = 0, others = 0;
};

inline AuxOperations auxOperationsSince(size_t first) {
  AuxOperations seen;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedCommand &c : decodeBatch(batches[b].Dwords).Commands) {
      if (c.Header.commandKey() != kPixelShaderKey)
        continue;
      if (c.dword(6) & kFastClearBit)
        ++seen.fastClears;
      else if (c.dword(6) >> kResolveShift & 3u)
        ++seen.resolves;
      else
        ++seen.others;
    }
  return seen;
}

/// The pixel-stage passes of the batches from the \p first'th on, in the
/// order they were sent: 'F' a fast clear, 'R' a resolve (partial or
/// full), 'P' any other pass.
inline std::string auxOperationOrderSince(size_t first) {
  std::string order;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedCommand &c : decodeBatch(batches[b].Dwords).Commands)
      if (c.Header.commandKey() == kPixelShaderKey)
        order += (c.dword(6) & kFastClearBit) ? 'F' : (c.dword(6) >> kResolveShift & 3u) ? 'R' : 'P';
  return order;
}

/// What the fast-clear operation of the batches from the \p first'th on
/// drew: its three vertices (x, y, z, w each) and the render target it
/// bound, raw.
struct FastClearDrawn {
  std::vector<float> vertices;
  uint32_t renderTarget[16] = {};
};

inline ::testing::AssertionResult fastClearDrawnSince(size_t first, FastClearDrawn &out) {
  constexpr uint64_t kSurfaceBaseByte = 16; // dword 4 of the batch's first command
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b) {
    const DecodedBatch decoded = decodeBatch(batches[b].Dwords);
    const DecodedCommand *vertexBuffers = nullptr;
    bool fastClear = false;
    for (const DecodedCommand &c : decoded.Commands) {
      const std::string name = c.name();
      if (name == "VERTEX_BUFFERS")
        vertexBuffers = &c;
      else if (name == "PIXEL_SHADER")
        fastClear = (c.dword(6) & kFastClearBit) != 0;
      else if (fastClear && name == "BINDING_TABLE_EDIT_PS") {
        const sim::SubmittedRelocation *vertexData =
            vertexBuffers ? relocationAt(batches[b], vertexBuffers->byteOffset(2)) : nullptr;
        const sim::SubmittedRelocation *base = relocationAt(batches[b], kSurfaceBaseByte);
        if (!vertexData || !base)
          return ::testing::AssertionFailure() << "the fast clear's vertices or surface heap are unreachable";
        out.vertices.assign(12, -1.0f);
        uint32_t entry = 0;
        for (uint32_t i = 2; i < c.Dwords.size(); ++i)
          if ((c.dword(i) >> 16 & 0xFF) == 48)
            entry = (c.dword(i) & 0xFFFF) * 64;
        if (!sim::simulatedKernel().readGpuMemory(vertexData->TargetAddress + vertexData->Delta, out.vertices.data(),
                                                  48) ||
            !entry ||
            !sim::simulatedKernel().readGpuMemory(base->TargetAddress + entry, out.renderTarget,
                                                  sizeof out.renderTarget))
          return ::testing::AssertionFailure() << "the fast clear's vertices or render target cannot be read";
        return ::testing::AssertionSuccess();
      }
    }
  }
  return ::testing::AssertionFailure() << "no fast clear was submitted";
}

} // namespace qa::test

#endif // QA_TESTS_PLATFORM_GPU_AUXOPERATIONSSEEN_H
