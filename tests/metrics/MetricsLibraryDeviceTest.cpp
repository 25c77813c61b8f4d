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
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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

// Every row of the library's code table, each metric and information item
// at the end of the one before; a maximum is taken only from one element
// of the immediate kind.
TEST(MetricsLibraryDescriptors, EachRowOfTheCodeTable) {
  struct Row {
    const char* name;
    bool information;
    uint32_t resultOrInformationType;
    uint32_t metricType;
    int32_t hasMaximum;
    uint32_t maximumKind;
    uint64_t maximum;
    uint32_t size, dataType, counterType;
    uint64_t rawMax;
  };
  static const Row kRows[] = {
      {"m0", false, 0, 0, 0, 0, 0, 4, 0x94F8, 0x94F1, 0},
      {"m1", false, 1, 1, 1, 8, 1000, 8, 0x94F9, 0x94F0, 1000},
      {"m2", false, 2, 2, 1, 7, 55, 4, 0x94FC, 0x94F0, 0},
      {"m3", false, 3, 3, 0, 0, 0, 4, 0x94FA, 0x94F3, 0},
      {"m4", false, 0, 4, 0, 0, 0, 4, 0x94F8, 0x94F5, 0},
      {"m5", false, 1, 5, 0, 0, 0, 8, 0x94F9, 0x94F4, 0},
      {"m6", false, 2, 6, 0, 0, 0, 4, 0x94FC, 0x94F6, 0},
      {"m7", false, 3, 7, 0, 0, 0, 4, 0x94FA, 0x94F4, 0},
      {"m8", false, 4, 8, 0, 0, 0, 0, 0, 0, 0},
      {"i0", true, 0, 0, 0, 0, 0, 8, 0x94F9, 0x94F4, 0},
      {"i1", true, 1, 0, 0, 0, 0, 8, 0x94F9, 0x94F4, 0},
      {"i2", true, 2, 0, 0, 0, 0, 4, 0x94FC, 0x94F4, 0},
      {"i3", true, 3, 0, 0, 0, 0, 8, 0x94F9, 0x94F5, 0},
      {"i4", true, 4, 0, 0, 0, 0, 8, 0x94F9, 0x94F4, 0},
  };
  std::vector<QxMetricSpec> metrics;
  std::vector<QxInformationSpec> information;
  for (const Row& r : kRows) {
    if (r.information)
      information.push_back({r.name, r.name, r.resultOrInformationType});
    else
      metrics.push_back({r.name, r.name, r.resultOrInformationType, r.metricType, r.hasMaximum, r.maximumKind,
                         r.maximum});
  }
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  const QxSetSpec set{"RenderBasic", 0x20, "Zarel_Raw_Hardware_Counters_Set_1_Query", metrics.data(),
                      uint32_t(metrics.size()), information.data(), uint32_t(information.size())};
  library.setMetricSets(&set, 1);
  MetricsLibraryDevice device;
  initMetricsLibraryDevice(device, {"libqx.so", nullptr});
  ASSERT_EQ(getMetricsCounterCount(device), uint32_t(std::size(kRows)));
  uint32_t offset = 0;
  for (uint32_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    SCOPED_TRACE(r.name);
    const PerfCounterDescriptor d = getMetricsCounterDescriptor(device, i + 1);
    EXPECT_EQ(d.valid, 1);
    EXPECT_STREQ(d.name, r.name);
    EXPECT_EQ(d.offset, offset);
    EXPECT_EQ(d.dataSize, r.size);
    EXPECT_EQ(d.dataType, r.dataType);
    EXPECT_EQ(d.counterType, r.counterType);
    EXPECT_EQ(d.rawMax, r.rawMax);
    offset += r.size;
  }
  EXPECT_EQ(getMetricsDataSize(device), offset);
  EXPECT_TRUE(allZero(getMetricsCounterDescriptor(device, 0)));
  EXPECT_TRUE(allZero(getMetricsCounterDescriptor(device, uint32_t(std::size(kRows)) + 1)));
  releaseMetricsLibraryDevice(device);
}

// A close the library refuses keeps the device's handle (the device is
// still the library's); a failed computation leaves a cleared output and
// no length.
TEST(MetricsLibraryAnswers, ARefusedCloseKeepsTheHandleAndAFailedComputeClearsTheOutput) {
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  library.setMetricSets(&kRenderBasic, 1);
  MetricsLibraryDevice device;
  initMetricsLibraryDevice(device, {"libqx.so", nullptr});
  ASSERT_TRUE(openMetricsLibraryDevice(device));
  ASSERT_EQ(getMetricsDataSize(device), 8u);

  uint8_t output[12];
  std::memset(output, 0xAB, sizeof output);
  uint32_t length = 0xAB;
  uint64_t raw[84] = {};
  readMetricsCounterValues(device, output, raw, &length); // no computed values: the library fails
  EXPECT_EQ(library.callCount(QX_CALL_COMPUTE), 1u);
  EXPECT_EQ(length, 0u);
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(output[i], 0) << "byte " << i;
  for (size_t i = 8; i < sizeof output; ++i)
    EXPECT_EQ(output[i], 0xAB) << "byte " << i << " is past the data size";

  library.setCloseResult(1);
  releaseMetricsLibraryDevice(device);
  EXPECT_NE(device.device, nullptr);
  EXPECT_EQ(library.openDevices(), 1);
  // The stand-in's device is closed here: the released device no longer
  // holds the library it would close it through.
  library.setCloseResult(0);
  auto* close = reinterpret_cast<int32_t (*)(void*)>(dlsym(library.handle, "CloseMetricsDevice"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close(device.device), 0);
  EXPECT_EQ(library.openDevices(), 0);
}

} // namespace
} // namespace qa
