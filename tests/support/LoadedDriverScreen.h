// A test fixture with the driver loaded by path on a simulated device and
// one screen made through the loader's DRI2 buffer loader.
#ifndef QA_TESTS_SUPPORT_LOADEDDRIVERSCREEN_H
#define QA_TESTS_SUPPORT_LOADEDDRIVERSCREEN_H

#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace qa::test {

class LoadedDriverScreen : public SimulatedDevice {
 protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    ASSERT_GE(openDevice(), 0);
    ASSERT_TRUE(driver_.load(platform::DriLoader::defaultDriverPath())) << driver_.error();
    core_ = driver_.driverRecord<DriCoreExtension>("DRI_Core");
    dri2_ = driver_.driverRecord<DriDri2Extension>("DRI_DRI2");
    ASSERT_TRUE(core_ && dri2_);
    platform::LoaderOffer offer;
    offer.dri2Loader = true;
    offer.imageLoader = false;
    screen_ = std::make_unique<platform::LoaderScreen>(driver_, Fd, offer);
    ASSERT_NE(screen_->handle(), nullptr);
  }

  void TearDown() override {
    screen_.reset();
    driver_.unload();
    SimulatedDevice::TearDown();
  }

  platform::DriLoader driver_;
  const DriCoreExtension* core_ = nullptr;
  const DriDri2Extension* dri2_ = nullptr;
  std::unique_ptr<platform::LoaderScreen> screen_;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_LOADEDDRIVERSCREEN_H
