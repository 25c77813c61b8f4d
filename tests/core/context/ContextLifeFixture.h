// A fixture for tests of whole GL contexts: the default settings, the
// extension sets of a test GPU, and a fake kernel device whose references
// must all be back when a test ends.
#pragma once

#include "FakeHardware.h"

#include "core/context/ContextCreation.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ContextVersion.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/HardwareServices.h"
#include "core/context/ResetPolling.h"
#include "core/context/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qa {

constexpr ExtensionHardwareInfo kGpu = {30, 13, 1, 1, 1, 1};
constexpr const char* kRendererName = "Test GPU renderer";

struct Request {
  int32_t major, minor, profile;
  bool debug = false;
  bool loseContextOnReset = false;
};

class ContextLifeTest : public ::testing::Test {
protected:
  // Runs once per suite while the driver globals belong to the process, so a mutex that already
  // exists shows an earlier suite set them up and they are left alone.
  static void SetUpTestSuite() {
    if (!nameTableMutex) {
      ASSERT_TRUE(initDriverGlobals());
    }
    ASSERT_TRUE(initObjectFactories());
  }

  void SetUp() override {
    // The old settings are saved before they are overwritten, so TearDown can put them back.
    // Defaults go in before the extension sets are prepared, because those sets depend on the
    // settings.
    saved = settings();
    settings() = defaultSettings();
    resetExtensionSets();
    prepareExtensionSets(kGpu);
    setContextHardwareOps(fakeHardwareOps());
    setContextCompilerOps(fakeCompilerOps());
    // The device starts with one reference, the fixture's own. A context that keeps its reference
    // after destruction leaves the count above 1 and fails TearDown.
    fakeDevice = FakeDevice{1, {}, {kGpu, 0, 0, 0}};
    std::snprintf(fakeDevice.name, sizeof(fakeDevice.name), "%s", kRendererName);
    device = asDevice(&fakeDevice);
    owner = GlContextOwner{nullptr, nullptr, device, {}};
    // Tests compare contextCount() with this start value, not with zero.
    baseCount = contextCount();
  }

  void TearDown() override {
    EXPECT_EQ(fakeDevice.references, 1);
    settings() = saved;
    resetExtensionSets();
    setResetPollClock(nullptr);
  }

  ContextVersion versionOf(const Request& r) {
    ContextVersion version{};
    // EXPECT is used because an ASSERT cannot leave a function that returns a value.
    EXPECT_EQ(resolveContextVersion(version, r.major, r.minor, r.profile, false, r.debug), 0);
    setContextRobustnessFlags(version, false, r.loseContextOnReset);
    return version;
  }

  GlContext* create(const Request& r) {
    ContextVersion version = versionOf(r);
    // The caller owns the result and must pass it to destroyGlContext before the test ends.
    return createGlContext(owner, &version);
  }

  SettingsValues saved;
  FakeDevice fakeDevice{};
  KernelDevice* device = nullptr;
  GlContextOwner owner{};
  int32_t baseCount = 0;
};

} // namespace qa
