//===- tests/metrics/MetricsLibraryDeviceTest.cpp - Finding the library ---===//
//
// A device whose library is missing, or lacks one of its two entry points,
// describes nothing and says nothing, holds nothing, and tries again on
// its next call.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsLibraryDevice.h"
#include "tests/support/StandInMetricsLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qa {
namespace {

const QxMetricSpec kTwoMetrics[] = {{"Clocks", "GPU clocks", 0, 4, 0, 0, 0},
                                    {"Busy", "GPU busy", 3, 5, 0, 0, 0}};
const QxSetSpec kRenderBasic{"RenderBasic", 0x10, "Zarel_Raw_Hardware_Counters_Set_1_Query", kTwoMetrics, 2,
                             nullptr, 0};

bool allZero(const PerfCounterDescriptor& d) {
  return !d.valid && !d.name && !d.description && !d.offset && !d.dataSize && !d.counterType && !d.dataType &&
         !d.rawMax;
}

struct UnusableLibraryCase {
  const char* label;
  /// The name the device is given.
  const char* libraryName;
  /// A stand-in build to watch (its device must never be opened), or null
  /// when nothing by that name exists.
  const char* watchedBuild;
};

class UnusableLibrary : public testing::TestWithParam<UnusableLibraryCase> {};

TEST_P(UnusableLibrary, DescribesNothingSaysNothingAndHoldsNothing) {
  const UnusableLibraryCase& c = GetParam();
  test::StandInMetricsLibrary watched(c.watchedBuild ? c.watchedBuild : "libqx.so");
  ASSERT_TRUE(watched.loaded());
  watched.setMetricSets(&kRenderBasic, 1);

  MetricsLibraryDevice device;
  initMetricsLibraryDevice(device, {c.libraryName, nullptr});
  testing::internal::CaptureStderr();
  const bool opened = openMetricsLibraryDevice(device);
  const uint32_t count = getMetricsCounterCount(device);
  const uint32_t size = getMetricsDataSize(device);
  const PerfCounterDescriptor first = getMetricsCounterDescriptor(device, 1);
  const char* setName = getMetricSetName(device);
  const std::string said = testing::internal::GetCapturedStderr();
  releaseMetricsLibraryDevice(device);

  EXPECT_FALSE(opened);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(allZero(first));
  EXPECT_EQ(setName, nullptr);
  EXPECT_EQ(said, "");
  EXPECT_EQ(device.ready, 0);
  EXPECT_EQ(device.descriptors, nullptr);
  EXPECT_EQ(watched.callCount(QX_CALL_OPEN), 0u) << "a library that cannot close a device opens none";
  EXPECT_EQ(watched.openDevices(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, UnusableLibrary,
    testing::Values(UnusableLibraryCase{"missing", "libqx-not-installed.so", nullptr},
                    UnusableLibraryCase{"without_close", "libqx-without-close.so", "libqx-without-close.so"}),
    [](const testing::TestParamInfo<UnusableLibraryCase>& info) { return std::string(info.param.label); });

/// The file the stand-in was loaded from.
std::string loadedPathOf(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
    return {};
  return map->l_name;
}

// The failure is not remembered: once the library appears under the name,
// the same device's next call opens it.
TEST(MetricsLibraryAppearing, ALaterCallTriesAgain) {
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  library.setMetricSets(&kRenderBasic, 1);
  const std::string target = loadedPathOf(library.handle);
  ASSERT_FALSE(target.empty());
  char folder[] = "/tmp/qa-metrics-library-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string name = std::string(folder) + "/libqx-later.so";

  MetricsLibraryDevice device;
  initMetricsLibraryDevice(device, {name.c_str(), nullptr});
  EXPECT_EQ(getMetricsCounterCount(device), 0u);
  // The same file under the new name: the loader finds the stand-in
  // already loaded, with the sets chosen above.
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
  EXPECT_EQ(getMetricsCounterCount(device), 2u);
  EXPECT_EQ(getMetricsDataSize(device), 8u);
  EXPECT_EQ(library.callCount(QX_CALL_OPEN), 1u);
  releaseMetricsLibraryDevice(device);
  EXPECT_EQ(library.openDevices(), 0);
  unlink(name.c_str());
  rmdir(folder);
}

bool refuseAlways() { return true; }

// A refusing owner (its context is lost) loads nothing and opens nothing.
TEST(MetricsLibraryRefused, TheOwnersRefusalLoadsNothing) {
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  library.setMetricSets(&kRenderBasic, 1);
  MetricsLibraryDevice device;
  initMetricsLibraryDevice(device, {"libqx.so", refuseAlways});
  EXPECT_FALSE(openMetricsLibraryDevice(device));
  EXPECT_EQ(getMetricsCounterCount(device), 0u);
  EXPECT_EQ(library.callCount(QX_CALL_OPEN), 0u);
  releaseMetricsLibraryDevice(device);
}

} // namespace
} // namespace qa
