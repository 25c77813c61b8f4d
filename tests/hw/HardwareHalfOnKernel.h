//===- tests/hw/HardwareHalfOnKernel.h - A hardware half, GPU held back ---===//
//
// A context's hardware half attached to a command buffer on the simulated
// device, with the uploader factory created, and a GPU that completes
// batches only when a test completes them or a caller waits for them. A
// test makes a buffer busy by recording a use of it in the open batch and
// submitting that batch; kernel waits and object replacements show what a
// map did.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/GpuContextState.h"
#include "hw/BatchSizes.h"
#include "hw/KernelPort.h"
#include "tests/device/KernelDeviceFixture.h"

#include <gtest/gtest.h>

namespace qa::test {

class HardwareHalfOnKernel : public KernelDeviceTest {
protected:
  void SetUp() override {
    KernelDeviceTest::SetUp();
    // Every allocation and release reaches the kernel, so that the kernel's
    // object count shows leaks.
    settings().OGL_osklBoReuseStrategy = 0x1 | 0x2 | 0x4 | 0x8;
    initGpuContextState(gpu);
    computeCommandBufferSizes();
    ASSERT_NE(createDevice(), nullptr);
    commands = createCommandBuffer(*Device, 0, false);
    ASSERT_NE(commands, nullptr);
    port = new KernelCommandBufferPort(*Device, *commands);
    hardware = HardwareInfoView{&Info.Platform, &Info.Sku, &Info.GtInfo, &Info.Wa};
    ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
    ASSERT_TRUE(finishHardwareContextCreation(gpu));
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    objectsAtStart = kernel().liveObjectCount();
  }

  void TearDown() override {
    kernel().completeAllBatches();
    destroyHardwareContext(gpu);
    delete port;
    if (commands)
      destroyCommandBuffer(*Device, commands);
    KernelDeviceTest::TearDown();
  }

  /// Records a use of \p buffer (a write when \p write) in the open batch
  /// and submits the batch; the GPU has not run it yet.
  void useOnGpu(KernelBuffer* buffer, bool write) {
    gpu.indirectState.recordBufferUseInBatch(buffer, write);
    noteGpuWork(gpu);
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  }

  /// Records a use of \p buffer in the open batch without submitting it.
  void useInOpenBatch(KernelBuffer* buffer, bool write) {
    gpu.indirectState.recordBufferUseInBatch(buffer, write);
    noteGpuWork(gpu);
  }

  /// Submits a batch after the recorded uses and lets the GPU run every
  /// batch: a use is stamped with the serial after the one current at the
  /// use, so the GPU is done with it once a later batch completed.
  void runGpuToCompletion() {
    noteGpuWork(gpu);
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
    kernel().completeAllBatches();
  }

  /// Kernel waits on the object \p handle so far.
  size_t waitCount(uint32_t handle) const {
    size_t count = 0;
    for (const sim::WaitRecord& wait : kernel().waits())
      count += wait.Handle == handle;
    return count;
  }
  unsigned executions() const { return kernel().executionCount(); }
  static uint32_t objectHandle(const KernelBuffer* buffer) { return getBufferHandle(*buffer); }

  CommandBuffer* commands = nullptr;
  KernelCommandBufferPort* port = nullptr;
  GpuContextState gpu{};
  HardwareInfoView hardware{};
  unsigned objectsAtStart = 0;
};

} // namespace qa::test
