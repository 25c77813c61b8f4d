//===- tests/metrics/MetricsLibraryDeviceTest.cpp - Finding the library ---===//
//
// A device whose library is missing, or lacks one of its two entry points,
// describes nothing and says nothing, holds nothing, and tries again on
// its next call.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsLibraryDevice.h"
#include "tests/metrics/FreshProcess.h"
#include "tests/support/StandInMetricsLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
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

// A failed computation leaves a cleared output and no length.
TEST(MetricsLibraryAnswers, AFailedComputeClearsTheOutput) {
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
  releaseMetricsLibraryDevice(device);
  EXPECT_EQ(library.openDevices(), 0);
}

// Every value type the library computes, into a descriptor of each data
// type: a 32-bit integer, a 64-bit one, a boolean and a float (metric
// result types 0, 1, 2, 3), then an information item's 64-bit integer and
// boolean. Each value lands at its descriptor's offset in the descriptor's
// type; a value of a type the library does not define writes nothing and
// moves no later value.
TEST(MetricsLibraryValues, EachValueTypeIntoEachDataType) {
  static const QxMetricSpec kMetrics[] = {{"U32", "u32", 0, 4, 0, 0, 0},
                                          {"U64", "u64", 1, 4, 0, 0, 0},
                                          {"Bool", "bool", 2, 4, 0, 0, 0},
                                          {"Float", "float", 3, 4, 0, 0, 0}};
  static const QxInformationSpec kInformation[] = {{"InfoU64", "info u64", 0}, {"InfoBool", "info bool", 2}};
  const QxSetSpec set{"RenderBasic", 0x10, "Zarel_Raw_Hardware_Counters_Set_1_Query", kMetrics, 4, kInformation, 2};
  // Offsets 0, 4, 12, 16, 20, 28: 32 bytes.
  struct Expected {
    uint32_t u32;
    uint64_t u64;
    uint32_t boolean;
    float real;
  };
  struct Case {
    const char* what;
    uint32_t type;
    /// The raw word the library reads the value from.
    uint64_t raw;
    Expected want;
  };
  const float threeQuarters = 2.75f, negative = -1.5f, half = 0.5f;
  uint32_t threeQuartersBits, negativeBits, halfBits;
  std::memcpy(&threeQuartersBits, &threeQuarters, 4);
  std::memcpy(&negativeBits, &negative, 4);
  std::memcpy(&halfBits, &half, 4);
  const Case cases[] = {
      // The low 32 bits of the word.
      {"unsigned 32-bit", 0, 0xFFFFFFFF00000007ull, {7, 7, 1, 7.0f}},
      {"unsigned 32-bit zero", 0, 0xFFFFFFFF00000000ull, {0, 0, 0, 0.0f}},
      // 2^34 + 7: saturated into 32 bits, the nearest float 2^34 + 0.
      {"unsigned 64-bit", 1, 0x400000007ull, {0xFFFFFFFFu, 0x400000007ull, 1, 17179869184.0f}},
      // The low 32 bits as a float: integers take its whole part, none
      // below 0; a boolean is true for any value but 0.
      {"float", 2, 0xABCD000000000000ull | threeQuartersBits, {2, 2, 1, 2.75f}},
      {"negative float", 2, negativeBits, {0, 0, 1, -1.5f}},
      {"float below 1", 2, halfBits, {0, 0, 1, 0.5f}},
      // Only the first byte counts.
      {"boolean", 3, 0x0000000000000002ull, {1, 1, 1, 1.0f}},
      {"boolean with its first byte 0", 3, 0x0000000000000100ull, {0, 0, 0, 0.0f}},
      {"a type the library does not define", 7, 0x1234ull, {0, 0, 0, 0.0f}},
  };
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  library.setMetricSets(&set, 1);
  MetricsLibraryDevice device;
  initMetricsLibraryDevice(device, {"libqx.so", nullptr});
  ASSERT_EQ(getMetricsDataSize(device), 32u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every value reads the same word; the last one is always a 32-bit
    // integer, which an undefined type before it must not move.
    const QxComputedSpec computed[] = {{c.type, 0}, {c.type, 0}, {c.type, 0}, {c.type, 0}, {c.type, 0}, {0, 8}};
    library.setComputedValues(computed, 6);
    uint64_t raw[84] = {};
    raw[0] = c.raw;
    raw[1] = 0x55;
    uint8_t output[40];
    std::memset(output, 0xAB, sizeof output);
    uint32_t length = 0;
    readMetricsCounterValues(device, output, raw, &length);
    EXPECT_EQ(length, 32u);
    uint32_t u32 = 0, boolean = 0, infoBoolean = 0;
    uint64_t u64 = 0, infoU64 = 0;
    float real = 0;
    std::memcpy(&u32, output, 4);
    std::memcpy(&u64, output + 4, 8);
    std::memcpy(&boolean, output + 12, 4);
    std::memcpy(&real, output + 16, 4);
    std::memcpy(&infoU64, output + 20, 8);
    std::memcpy(&infoBoolean, output + 28, 4);
    EXPECT_EQ(u32, c.want.u32);
    EXPECT_EQ(u64, c.want.u64);
    EXPECT_EQ(boolean, c.want.boolean);
    EXPECT_EQ(real, c.want.real);
    EXPECT_EQ(infoU64, c.want.u64);
    EXPECT_EQ(infoBoolean, 1u) << "the sixth value, the 32-bit integer 0x55, into the boolean";
    for (size_t i = 32; i < sizeof output; ++i)
      EXPECT_EQ(output[i], 0xAB) << "byte " << i << " is past the data size";
  }
  releaseMetricsLibraryDevice(device);
}

// The set's own answers: a refused API filter leaves the set untaken and
// the library's device closed, and the next call tries again; a refused
// activation or deactivation is false.
TEST(MetricsLibrarySetAnswers, EachRefusalIsFalseAndARefusedFilterOpensNothing) {
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  ASSERT_NE(library.setCallResult, nullptr);
  library.setMetricSets(&kRenderBasic, 1);
  MetricsLibraryDevice device;
  initMetricsLibraryDevice(device, {"libqx.so", nullptr});
  library.setCallResult(QX_CALL_API_FILTER, 1);
  EXPECT_FALSE(openMetricsLibraryDevice(device));
  EXPECT_EQ(getMetricSetName(device), nullptr);
  EXPECT_EQ(library.lastApiFilter(), 0x30u);
  EXPECT_EQ(library.openDevices(), 0);
  EXPECT_EQ(device.device, nullptr);
  library.setCallResult(QX_CALL_API_FILTER, 0);
  EXPECT_EQ(getMetricsCounterCount(device), 2u);

  const struct {
    const char* what;
    QxCallKind kind;
    bool (*operation)(MetricsLibraryDevice&);
  } cases[] = {
      {"activation", QX_CALL_ACTIVATE, activateMetricSet},
      {"deactivation", QX_CALL_DEACTIVATE, deactivateMetricSet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t result : {0, 1, 7}) {
      library.setCallResult(c.kind, result);
      EXPECT_EQ(c.operation(device), result == 0) << result;
    }
    library.setCallResult(c.kind, 0);
  }
  releaseMetricsLibraryDevice(device);
  EXPECT_EQ(library.openDevices(), 0);
}

/// Whether the process holds the stand-in now (the probe's own reference
/// is given back at once).
bool standInLoaded() {
  void* probe = dlopen("libqx.so", RTLD_NOW | RTLD_NOLOAD);
  if (!probe)
    return false;
  dlclose(probe);
  return true;
}

/// A step of a check in a child process: false, and what failed on the
/// standard error, when \p holds is false.
bool step(bool holds, const char* what) {
  if (!holds)
    std::fprintf(stderr, "failed: %s\n", what);
  return holds;
}

const QxSetSpec kOtherSet{"RenderExtended", 0x10, "Zarel_Raw_Hardware_Counters_Set_1_Query", kTwoMetrics, 2,
                          nullptr, 0};

struct RefusedCloseCase {
  const char* label;
  /// The set the library offers: the device is ready with it, or its open
  /// fails with it and closes the library's device at once.
  const QxSetSpec* set;
  bool ready;
};

class RefusedClose : public testing::TestWithParam<RefusedCloseCase> {};

// A close the library refuses keeps the device's handle, and with it the
// device's hold on the library: the library stays loaded, so the handle
// still names one of its devices, when nothing else holds it. The next
// call of a device left open closes it again (a release, or an open that
// fails at once); once the library lets it go, the hold goes with it and
// the library is unloaded. Each case runs in a child process: the library
// state is the process's.
TEST_P(RefusedClose, KeepsTheHandleAndTheLibraryUntilTheCloseSucceeds) {
  const RefusedCloseCase& c = GetParam();
  EXPECT_TRUE(test::inFreshProcess([&c] {
    MetricsLibraryDevice device;
    initMetricsLibraryDevice(device, {"libqx.so", nullptr});
    {
      test::StandInMetricsLibrary library;
      if (!step(library.loaded(), "the stand-in loads"))
        return false;
      library.setMetricSets(c.set, 1);
      library.setCloseResult(1);
      const bool opened = openMetricsLibraryDevice(device);
      if (!step(opened == c.ready, "the device is ready with RenderBasic alone"))
        return false;
      if (c.ready)
        releaseMetricsLibraryDevice(device);
      if (!step(device.device != nullptr && library.openDevices() == 1, "the refused device keeps its handle") ||
          !step(library.callCount(QX_CALL_CLOSE) == 1u, "one close was asked for"))
        return false;
    }
    if (!step(standInLoaded(), "the refused device's hold keeps the library loaded"))
      return false;
    test::StandInMetricsLibrary library; // the same load: its results reset, closes allowed
    if (!step(library.openDevices() == 1, "the library's device is still open"))
      return false;
    if (c.ready)
      releaseMetricsLibraryDevice(device);
    else
      step(!openMetricsLibraryDevice(device), "the call that closes the device opens nothing");
    if (!step(device.device == nullptr && library.openDevices() == 0, "the second close succeeds") ||
        !step(library.callCount(QX_CALL_OPEN) == 0u, "no second device was opened"))
      return false;
    dlclose(library.handle);
    library.handle = nullptr;
    return step(!standInLoaded(), "the hold went with the device");
  }));
}

INSTANTIATE_TEST_SUITE_P(Devices, RefusedClose,
                         testing::Values(RefusedCloseCase{"at_release", &kRenderBasic, true},
                                         RefusedCloseCase{"after_a_failed_open", &kOtherSet, false}),
                         [](const testing::TestParamInfo<RefusedCloseCase>& info) {
                           return std::string(info.param.label);
                         });

} // namespace
} // namespace qa
