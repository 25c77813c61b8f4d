// The ground of tests that create GL contexts on the simulated device with
// the driver's own hardware operations: the driver globals and factories,
// default settings (restored afterwards), the extension sets of a fixed
// GPU, the device layer's hardware operations, the fake compiler and a
// kernel device. Tests create their contexts on Device.
#pragma once

#include "FakeHardware.h"

#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "tests/device/KernelDeviceFixture.h"

#include <gtest/gtest.h>

namespace qa::test {

class ContextOnKernelFixture : public KernelDeviceTest {
protected:
  void SetUp() override {
    KernelDeviceTest::SetUp();
    if (!nameTableMutex) {
      ASSERT_TRUE(initDriverGlobals());
    }
    ASSERT_TRUE(initObjectFactories());
    saved = settings();
    settings() = defaultSettings();
    adjustSettings(settings());
    resetExtensionSets();
    prepareExtensionSets(ExtensionHardwareInfo{30, 13, 1, 1, 1, 1});
    installDeviceHardwareOps();
    setContextCompilerOps(fakeCompilerOps());
    resetCommandBufferSizesOnce();
    ASSERT_NE(createDevice(), nullptr);
  }

  void TearDown() override {
    resetHardwareContextOps();
    resetExtensionSets();
    settings() = saved;
    KernelDeviceTest::TearDown();
  }

  /// Changes the default settings before anything reads them.
  virtual void adjustSettings(SettingsValues&) {}

  SettingsValues saved;
};

} // namespace qa::test
