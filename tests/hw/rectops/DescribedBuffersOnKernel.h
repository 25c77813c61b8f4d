//===- tests/hw/rectops/DescribedBuffersOnKernel.h - Described buffers ---===//
//
// The stage-command fixture for the aux and fast-clear operations: buffers
// a test describes with a resource description of its own (their size,
// samples, tiling) and the commands of a decoded batch picked by name. No
// storage is marked rendered, and every description a test put in place
// is given back at the test's end, before the buffers are disposed of.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/KernelBuffer.h"
#include "hw/DrawSurfaceInputs.h"
#include "memory/ResourceInfo.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <string>
#include <utility>
#include <vector>

namespace qa::test {

class DescribedBuffersOnKernel : public StageCommandsOnKernel {
protected:
  void SetUp() override {
    StageCommandsOnKernel::SetUp();
    hw().drawSurfaces.markStorageRendered = nullptr;
  }
  void TearDown() override {
    for (auto& [buffer, info] : replacedInfos)
      buffer->resourceInfo = info;
    StageCommandsOnKernel::TearDown();
  }

  /// Describes \p buffer by \p info, which outlives the test, until the
  /// test's end.
  void describe(KernelBuffer* buffer, HvqResourceInfo* info) {
    replacedInfos.emplace_back(buffer, buffer->resourceInfo);
    buffer->resourceInfo = info;
  }

  /// The commands of \p b named \p name, in order.
  static std::vector<const DecodedCommand*> named(const DecodedBatch& b, const char* name) {
    std::vector<const DecodedCommand*> found;
    for (const DecodedCommand& c : b.Commands)
      if (std::string(c.name()) == name)
        found.push_back(&c);
    return found;
  }

private:
  std::vector<std::pair<KernelBuffer*, HvqResourceInfo*>> replacedInfos;
};

} // namespace qa::test
