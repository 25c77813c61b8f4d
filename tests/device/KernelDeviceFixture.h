//===- tests/device/KernelDeviceFixture.h - A kernel device under test ----===//
//
// A kernel device on the simulated GPU through the real libdrm and the
// buffer-manager library, with the settings the device derives reset to
// "not set" before each test and restored afterwards.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_DEVICE_KERNELDEVICEFIXTURE_H
#define QA_TESTS_DEVICE_KERNELDEVICEFIXTURE_H

#include "core/context/Settings.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"

#include "tests/support/LinearBufferDesc.h"
#include "tests/support/SimulatedDevice.h"

#include <unistd.h>

namespace qa::test {

class KernelDeviceTest : public SimulatedDevice {
protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    loadSettings();
    Saved = settings();
    SavedDrm = Drm;
  }

  void TearDown() override {
    releaseKernelDevice(Device);
    Device = nullptr;
    Drm = SavedDrm;
    settings() = Saved;
    SimulatedDevice::TearDown();
  }

  /// Opens Gpu and creates the device with the first reference taken.
  KernelDevice *createDevice(const sim::SimulatedGpu &Gpu = sim::SimulatedGpu()) {
    if (openDevice(Gpu) < 0)
      return nullptr;
    Info = HardwareInfo{};
    KernelDeviceScreen Screen = {Fd, &Info};
    Device = createKernelDevice(&Screen, int(getpid()));
    if (Device)
      retainKernelDevice(*Device);
    return Device;
  }

  static HvqResourceDesc linearDesc(uint64_t Size) { return test::linearDesc(Size); }

  KernelBuffer *createLinear(uint64_t Size) {
    HvqResourceDesc Desc = linearDesc(Size);
    return createPersistentBuffer(*Device, nullptr, Desc);
  }

  SettingsValues Saved;
  DrmLibrary SavedDrm;
  HardwareInfo Info;
  KernelDevice *Device = nullptr;
};

} // namespace qa::test

#endif // QA_TESTS_DEVICE_KERNELDEVICEFIXTURE_H
