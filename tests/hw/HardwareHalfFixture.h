// A context's hardware half on a kernel port that keeps every batch: the
// settings, command sizes and templates it is built with (restored
// afterwards), zeroed platform records, and attach() to set the half up.
#pragma once

#include "FakeKernelPort.h"
#include "core/context/Settings.h"
#include "hw/BatchSizes.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareContextInit.h"

#include <gtest/gtest.h>

namespace qa {

class HardwareHalfFixture : public ::testing::Test {
protected:
  void SetUp() override {
    loadSettings();
    saved = settings();
    computeCommandBufferSizes();
    buildCommandTemplates();
    hardware = HardwareInfoView{&platform, &sku, &gt, &wa};
    initGpuContextState(gpu);
  }

  void TearDown() override {
    failHardwareContextAllocationsFrom(0);
    destroyHardwareContext(gpu);
    settings() = saved;
    computeCommandBufferSizes();
  }

  void attach() { ASSERT_TRUE(attachHardwareContext(gpu, &port, hardware, false)); }

  SettingsValues saved;
  PLATFORM platform{};
  SkuFeatureTable sku{};
  GtSystemInfo gt{};
  WaTable wa{};
  HardwareInfoView hardware{};
  FakeKernelPort port;
  GpuContextState gpu{};
};

} // namespace qa
