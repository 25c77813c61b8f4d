// A test fixture with the driver loaded by path on a simulated device and
// one screen made through the loader's DRI2 buffer loader. Settings the
// driver reads when it loads can be given as environment overrides, and GL
// entry points are called by name through the current platform table.
#ifndef QA_TESTS_SUPPORT_LOADEDDRIVERSCREEN_H
#define QA_TESTS_SUPPORT_LOADEDDRIVERSCREEN_H

#include "platform/glapi/Glapi.h"
#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/SimulatedDevice.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {

class LoadedDriverScreen : public SimulatedDevice {
 protected:
  /// Settings the driver reads when it is loaded, given as environment
  /// overrides (name, value); a test fixture overrides it to change them.
  virtual std::vector<std::pair<std::string, std::string>> settingOverrides() const { return {}; }

  /// The simulated GPU the screen is made on; a test fixture overrides it
  /// to choose another.
  virtual sim::SimulatedGpu simulatedGpu() const { return sim::SimulatedGpu(); }

  void SetUp() override {
    const auto overrides = settingOverrides();
    if (!overrides.empty())
      setSettingEnvironment("OGL_userName", QA_SETTINGS_ACCESS_VALUE);
    for (const auto& entry : overrides)
      setSettingEnvironment(entry.first, entry.second);
    SimulatedDevice::SetUp();
    ASSERT_GE(openDevice(simulatedGpu()), 0);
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
    for (const std::string& name : settingEnvironment_)
      unsetenv(name.c_str());
    settingEnvironment_.clear();
  }

  /// Calls a GL entry point by name through the current platform table.
  template <typename Result = void, typename... Args>
  static Result gl(const char* name, Args... args) {
    EXPECT_NE(platform::glapiEntry(name), nullptr) << name << " is not in the current table";
    return platform::glapiCall<Result>(name, args...);
  }

  /// glGetError through the platform table.
  static GLenum glError() { return gl<GLenum>("glGetError"); }

  /// Sets an environment variable for the driver's load; TearDown unsets it.
  void setSettingEnvironment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    settingEnvironment_.push_back(name);
  }

  platform::DriLoader driver_;
  const DriCoreExtension* core_ = nullptr;
  const DriDri2Extension* dri2_ = nullptr;
  std::unique_ptr<platform::LoaderScreen> screen_;

 private:
  std::vector<std::string> settingEnvironment_;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_LOADEDDRIVERSCREEN_H
