// A DRI screen over a buffer-manager library that lacks a required entry
// point: screen creation fails and says which entry is missing, before any
// caller can reach it.
#include "platform/loader/DriLoader.h"
#include "platform/loader/LoaderScreen.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <string>

// The system log of this program is its standard error
// (tests/support/SyslogToStandardError.cpp).

namespace {

using qa::platform::DriLoader;
using qa::platform::LoaderOffer;
using qa::platform::LoaderScreen;

using ReducedLibraryScreen = qa::test::SimulatedDevice;

TEST_F(ReducedLibraryScreen, MissingRequiredEntryFailsScreenCreation) {
  ASSERT_GE(openDevice(), 0);
  DriLoader driver;
  ASSERT_TRUE(driver.load(DriLoader::defaultDriverPath())) << driver.error();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    testing::internal::CaptureStderr();
    LoaderScreen screen(driver, Fd, LoaderOffer());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(screen.handle(), nullptr);
    EXPECT_NE(log.find("syslog: Required function drm_zarel_bo_alloc not available\n"),
              std::string::npos)
        << log;
  }
  driver.unload();
}

}  // namespace
