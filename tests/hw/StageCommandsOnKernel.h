//===- tests/hw/StageCommandsOnKernel.h - Stage-command test fixture -----===//
//
// The hardware half on the simulated device, as the tests of the stage,
// pixel and stream-output command emitters use it: buffers made for a test
// are disposed of at its end, before the kernel counts what is left, and
// the open batch can be submitted to read back its relocations.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/Workarounds.h"
#include "tests/hw/HardwareHalfOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qa::test {

class StageCommandsOnKernel : public HardwareHalfOnKernel {
protected:
  void TearDown() override {
    for (GpuResource*& resource : resources)
      resource->dispose(port, resource);
    HardwareHalfOnKernel::TearDown();
  }

  HardwareContext& hw() { return gpu.hardware; }
  BatchSegment& batch() { return *gpu.indirectState.currentSegment; }
  void setWorkaround(Workaround w, bool on = true) { Info.Wa.set(workaroundBit(w), on); }

  /// A linear buffer of \p size bytes, disposed of at the test's end.
  KernelBuffer* makeBuffer(uint64_t size) {
    GpuResource* resource = nullptr;
    EXPECT_NE(createLinearBufferResource(gpu, resource, size), nullptr);
    resource->unlock(port);
    resources.push_back(resource);
    return resource->kernelBuffer;
  }

  /// The commands \p run appends to the open batch, with the offset (in
  /// dwords) into the batch segment they start at.
  DecodedBatch appended(const std::function<void()>& run, uint32_t* startDword = nullptr) {
    const uint32_t before = batch().len;
    run();
    if (startDword)
      *startDword = before / 4;
    const uint32_t* at = reinterpret_cast<const uint32_t*>(batch().buf + before);
    return decodeBatch(std::vector<uint32_t>(at, at + (batch().len - before) / 4));
  }

  /// Submits the open batch and answers its relocations.
  std::vector<sim::SubmittedRelocation> submittedRelocations() {
    noteGpuWork(gpu);
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
    sim::SubmittedBatch last;
    EXPECT_TRUE(kernel().lastSubmittedBatch(last));
    return last.Relocations;
  }

  std::vector<GpuResource*> resources;
};

} // namespace qa::test
