//===- tests/support/SimulatedDevice.h - A test on the simulated device ---===//
//
// A GoogleTest fixture for tests that talk to the simulated m407 device
// through the real libdrm: each test chooses the GPU, opens the device and
// finds the simulation reset afterwards. The test must be a loader host
// (link qa_loader_host), so that the kernel stand-in answers.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_SIMULATEDDEVICE_H
#define QA_TESTS_SUPPORT_SIMULATEDDEVICE_H

#include "platform/kernel/SimulatedKernel.h"

#include <gtest/gtest.h>
#include <xf86drm.h>

namespace qa::test {

/// A device of the family whose bindless textures the driver offers.
inline sim::SimulatedGpu bindlessTextureGpu() {
  sim::SimulatedGpu gpu;
  gpu.DeviceId = 0x7106;
  gpu.SubsliceTotal = 3;
  gpu.EuTotal = 18;
  gpu.PooledEu = 1;
  gpu.MinEuInPool = 9;
  return gpu;
}

class SimulatedDevice : public ::testing::Test {
protected:
  void SetUp() override { kernel().reset(); }

  void TearDown() override {
    closeDevice();
    kernel().reset();
  }

  static sim::SimulatedKernel &kernel() { return sim::simulatedKernel(); }

  /// Chooses Gpu and opens its render node through libdrm; the fd, or -1.
  int openDevice(const sim::SimulatedGpu &Gpu = sim::SimulatedGpu()) {
    closeDevice();
    kernel().setGpu(Gpu);
    Fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    return Fd;
  }

  void closeDevice() {
    if (Fd >= 0)
      drmClose(Fd);
    Fd = -1;
  }

  int Fd = -1;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_SIMULATEDDEVICE_H
