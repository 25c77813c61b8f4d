// The settings a screen device adjusts once the GPU is known, on platform
// descriptions made by hand; and the screen device's first step on the
// simulated device.
#include "core/context/Settings.h"
#include "device/KernelDevice.h"
#include "dri/DriScreen.h"
#include "dri/ScreenDevice.h"
#include "hw/GpuContextState.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/// What the hardware side's hook saw: the record, and whether it was still
/// zero-filled. This test links no hardware library and records the call
/// in its place.
const qa::HardwareInfo* gHookedRecord = nullptr;
bool gHookSawZeroes = false;

}  // namespace

void qa::initHardwareInfoHook(HardwareInfo& info) {
  static const HardwareInfo zeroes = {};
  gHookedRecord = &info;
  gHookSawZeroes = std::memcmp(&info, &zeroes, sizeof info) == 0;
}

namespace {

using qa::HardwareInfo;
using qa::ScreenDevice;
using qa::SettingsBlock;
using qa::SettingsValues;

class AdjustSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    block().values = qa::defaultSettings();
    block().maxComputeWorkGroupInvocations = 0;
    block().deviceAdjusted = 0;
    hardware_ = HardwareInfo();
    device_ = ScreenDevice();
    device_.hardwareInfo = &hardware_;
  }

  static SettingsBlock& block() { return qa::settingsBlock(); }
  static SettingsValues& values() { return block().values; }

  void adjust(uint32_t threads, uint32_t subslices) {
    hardware_.GtInfo.ThreadCount = threads;
    hardware_.GtInfo.SubSliceCount = subslices;
    qa::adjustSettingsForDevice(device_);
  }

  HardwareInfo hardware_;
  ScreenDevice device_;
};

TEST_F(AdjustSettings, ComputeInvocationsFollowThreadsPerSubslice) {
  struct Case {
    uint32_t threads, subslices;
    uint64_t expected;
  };
  const Case cases[] = {
      {56, 8, 224}, {512, 8, 1024}, {0, 8, 1024}, {56, 0, 1024}, {7, 8, 1024}, {256, 8, 1024},
      {255, 8, 992},
  };
  for (const Case& c : cases) {
    block().maxComputeWorkGroupInvocations = 0;
    adjust(c.threads, c.subslices);
    EXPECT_EQ(block().maxComputeWorkGroupInvocations, c.expected)
        << c.threads << " threads, " << c.subslices << " subslices";
    EXPECT_EQ(block().deviceAdjusted, 1);
  }
}

TEST_F(AdjustSettings, TripleBufferingNeedsExclusiveModeAndVsync) {
  struct Case {
    int32_t exclusive, vsync, expected;
  };
  const Case cases[] = {{1, 1, 2}, {0, 1, 0}, {1, 0, 0}, {1, 2, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    values().OGL_exclusiveMode = c.exclusive;
    values().OGL_vsyncCUI = c.vsync;
    values().OGL_tripleBufferMode = 2;
    adjust(56, 8);
    EXPECT_EQ(values().OGL_tripleBufferMode, c.expected) << c.exclusive << " " << c.vsync;
  }
}

TEST_F(AdjustSettings, DisablingMsaaHidesItsFormats) {
  values().OGL_disableMSAA = 1;
  adjust(56, 8);
  EXPECT_EQ(values().OGL_hideMSAAPixelFormats, 1);
  SetUp();
  adjust(56, 8);
  EXPECT_EQ(values().OGL_hideMSAAPixelFormats, 0);
}

TEST_F(AdjustSettings, OnlyAnAutomaticResourceStreamerIsResolved) {
  struct Case {
    int32_t configured;
    bool skuBit64;
    int32_t cb2cr;
    int32_t expected, expectedCb2cr;
  };
  const Case cases[] = {
      {-1, true, -1, 0, -1}, {-1, false, -1, 1, 1}, {-1, false, 0, 1, 0},
      {0, false, -1, 0, -1}, {1, true, -1, 1, -1},
  };
  for (const Case& c : cases) {
    SetUp();
    values().OGL_disableResourceStreamer = c.configured;
    values().OGL_cb2cr = c.cb2cr;
    hardware_.Sku.Bytes[8] = c.skuBit64 ? 1 : 0;
    adjust(56, 8);
    EXPECT_EQ(values().OGL_disableResourceStreamer, c.expected) << c.configured << c.skuBit64;
    EXPECT_EQ(values().OGL_cb2cr, c.expectedCb2cr) << c.configured << c.skuBit64;
  }
}

using ScreenDeviceInit = qa::test::SimulatedDevice;

TEST_F(ScreenDeviceInit, TheHardwareRecordMeetsTheHookBeforeItIsFilled) {
  ASSERT_GE(openDevice(), 0);
  qa::loadSettings();
  // The screen's destructor belongs to the screen code, which this test
  // does not link: the screen lives in storage of its own and is never
  // destroyed (it owns nothing here).
  alignas(qa::dri::DriScreen) unsigned char storage[sizeof(qa::dri::DriScreen)];
  auto* screen = new (storage) qa::dri::DriScreen;
  screen->fd = Fd;
  ScreenDevice device = {};
  device.owner = screen;
  gHookedRecord = nullptr;
  ASSERT_EQ(qa::initScreenDevice(device, 1), 1);
  EXPECT_EQ(gHookedRecord, device.hardwareInfo);
  EXPECT_TRUE(gHookSawZeroes) << "the hook runs right after the allocation";
  EXPECT_NE(device.hardwareInfo->Platform.eProductFamily, 0) << "then the kernel device fills it";
  qa::releaseScreenDevice(device);
}

}  // namespace
