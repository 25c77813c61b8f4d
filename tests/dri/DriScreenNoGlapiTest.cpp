// A program that hosts the driver without the platform GL dispatch layer:
// the driver must refuse every screen, leaving nothing on the device.
#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using qa::platform::DriLoader;
using qa::platform::LoaderOffer;
using qa::platform::LoaderScreen;

class NoDispatchLayer : public qa::test::SimulatedDevice {};

TEST_F(NoDispatchLayer, NoScreenIsCreated) {
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "_glapi_set_dispatch"), nullptr);
  ASSERT_GE(openDevice(), 0);
  DriLoader driver;
  ASSERT_TRUE(driver.load(DriLoader::defaultDriverPath())) << driver.error();
  for (bool useScreen2 : {true, false}) {
    LoaderScreen screen(driver, Fd, LoaderOffer(), useScreen2);
    EXPECT_EQ(screen.handle(), nullptr);
    EXPECT_EQ(screen.configs(), nullptr);
  }
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

}  // namespace
