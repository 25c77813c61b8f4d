// The format-table patch of screen creation, in a program of its own: the
// table is process-wide, so the sequence checked here is the process's. A
// screen of another family leaves the table alone; the first screen of
// family 18 (the simulated GPU's own) patches it, and FormatId 145
// (integer RGB of unsigned bytes) is then read directly, one texel a
// pixel, while its write side stays.
#include "core/context/Settings.h"
#include "core/resources/FormatInfo.h"
#include "device/KernelDevice.h"
#include "dri/DriScreen.h"
#include "dri/ScreenDevice.h"
#include "hw/GpuContextState.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

// The hardware side's hook; this program links no hardware library.
void qa::initHardwareInfoHook(HardwareInfo&) {}

namespace {

using FormatTablePatch = qa::test::SimulatedDevice;

TEST_F(FormatTablePatch, AFamily18ScreenPatchesTheReadSideOfItsRecords) {
  const qa::FormatInfo before = *qa::lookupFormatInfo(145);
  const struct {
    const char* what;
    qa::sim::SimulatedGpu gpu;
    bool family18;
  } cases[] = {
      {"another family", qa::test::bindlessTextureGpu(), false},
      {"family 18", qa::sim::SimulatedGpu(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(openDevice(c.gpu), 0);
    qa::loadSettings();
    // The screen's destructor belongs to the screen code, which this test
    // does not link: the screen lives in storage of its own.
    alignas(qa::dri::DriScreen) unsigned char storage[sizeof(qa::dri::DriScreen)];
    auto* screen = new (storage) qa::dri::DriScreen;
    screen->fd = Fd;
    qa::ScreenDevice device = {};
    device.owner = screen;
    ASSERT_EQ(qa::initScreenDevice(device, 1), 1);
    EXPECT_EQ(device.hardwareInfo->Platform.eProductFamily == qa::PRODUCT_VARDOCK, c.family18);
    const qa::FormatInfo& now = *qa::lookupFormatInfo(145);
    if (!c.family18) {
      EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
    } else {
      EXPECT_EQ(before.unpackView.widthScale, 3u) << "three single-channel texels a pixel before";
      EXPECT_EQ(now.unpackView.pathKind, 0u) << "read directly";
      EXPECT_EQ(now.unpackView.widthScale, 1u) << "one texel a pixel";
      EXPECT_EQ(now.unpackView.shaderId, 0u);
      EXPECT_NE(now.unpackView.descriptor, before.unpackView.descriptor);
      EXPECT_EQ(std::memcmp(&now.packView, &before.packView, sizeof now.packView), 0) << "the write side stays";
      EXPECT_EQ(now.formatClass, before.formatClass);
      EXPECT_EQ(now.typeCode, before.typeCode);
    }
    qa::releaseScreenDevice(device);
    closeDevice();
  }
}

}  // namespace
