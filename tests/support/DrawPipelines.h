//===- tests/support/DrawPipelines.h - Batches split at each primitive -----===//
//
// The commands of submitted batches split into one pipeline per primitive,
// each up to and including its primitive command, and the four 45-float
// vertices a pixel rectangle's vertex-buffer command reads from the
// internal vertex buffer. The pixel-rectangle tests (glBitmap,
// glDrawPixels, glCopyPixels) compare each rectangle's commands and
// vertices against values worked out from the raster state.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_DRAWPIPELINES_H
#define QA_TESTS_SUPPORT_DRAWPIPELINES_H

#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/LoadedContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa::test {

/// What one draw sent, up to and including its primitive.
struct DrawPipeline {
  std::vector<SubmittedCommand> commands;

  std::vector<const SubmittedCommand *> withOpcode(uint32_t opcode) const {
    std::vector<const SubmittedCommand *> found;
    for (const SubmittedCommand &c : commands)
      if (c.command.dword(0) >> 16 == opcode)
        found.push_back(&c);
    return found;
  }
  const SubmittedCommand *lastSubmitted(uint32_t opcode) const {
    const auto found = withOpcode(opcode);
    return found.empty() ? nullptr : found.back();
  }
  const DecodedCommand *last(uint32_t opcode) const {
    const SubmittedCommand *found = lastSubmitted(opcode);
    return found ? &found->command : nullptr;
  }
};

/// \p commands split after each primitive command; commands after the
/// last primitive belong to no pipeline.
inline std::vector<DrawPipeline> splitAtPrimitives(const std::vector<SubmittedCommand> &commands) {
  constexpr uint32_t kPrimitiveKey = 0x7B000000;
  std::vector<DrawPipeline> found(1);
  for (const SubmittedCommand &c : commands) {
    found.back().commands.push_back(c);
    if (c.command.Header.commandKey() == kPrimitiveKey)
      found.emplace_back();
  }
  found.pop_back();
  return found;
}

/// The four vertices of 45 floats a rectangle's vertex-buffer command
/// \p buffer reads; -1 everywhere, and a test failure, when the buffer
/// cannot be read.
inline std::vector<float> rectangleVertices(const SubmittedCommand &buffer) {
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  const sim::SubmittedRelocation *r = relocationAt(batches[buffer.batch], buffer.command.byteOffset(2));
  std::vector<float> out(4 * 45, -1.0f);
  if (!r || !sim::simulatedKernel().readGpuMemory(r->TargetAddress + r->Delta, out.data(), out.size() * 4))
    ADD_FAILURE() << "no readable vertex buffer";
  return out;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_DRAWPIPELINES_H
