//===- tests/metrics/MetricsLibraryLoadDriverTest.cpp - One load ----------===//
//
// The loaded driver holds the metrics library once for the process: two
// contexts that describe the metric-set query share one load of it, the
// release of the first leaves it loaded and the release of the second
// unloads it. Whether it is loaded is the loader's own answer: a load by
// name that only finds a library already in the process.
//
//===----------------------------------------------------------------------===//

#include "tests/support/LoadedContext.h"
#include "tests/support/StandInMetricsLibrary.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace qa::test {
namespace {

constexpr GLuint kMetricSetQuery = 526;

const QxMetricSpec kOneMetric[] = {{"GpuTime", "Time the GPU was busy", 0, 4, 0, 0, 0}};
const QxSetSpec kRenderBasic{"RenderBasic", 0x30, "Zarel_Raw_Hardware_Counters_Set_1_Query", kOneMetric, 1,
                             nullptr, 0};

/// Whether the process holds the metrics library now (the probe's own
/// reference is given back at once).
bool metricsLibraryLoaded() {
  void* probe = dlopen("libqx.so", RTLD_NOW | RTLD_NOLOAD);
  if (!probe)
    return false;
  dlclose(probe);
  return true;
}

/// The counters the current context's metric-set query describes.
GLuint metricSetCounters() {
  char name[64];
  GLuint dataSize = 0, counters = 0xAB, instances = 0, caps = 0;
  platform::glapiCall<void>("glGetPerfQueryInfoZAREL", kMetricSetQuery, GLuint(sizeof name), name, &dataSize, &counters,
                            &instances, &caps);
  return counters;
}

using MetricsLibraryLoads = LoadedContext;

TEST_F(MetricsLibraryLoads, TwoContextsShareOneLoadUntilTheSecondRelease) {
  ASSERT_FALSE(metricsLibraryLoaded()) << "nothing holds the library before the contexts ask for it";
  DriContextHandle* second = nullptr;
  {
    // The test's own reference, only while it chooses the library's sets.
    StandInMetricsLibrary library;
    ASSERT_TRUE(library.loaded());
    library.setMetricSets(&kRenderBasic, 1);
    EXPECT_EQ(metricSetCounters(), 1u);
    second = createContext(request());
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(core_->bindContext(second, Drawable, Drawable), 1);
    EXPECT_EQ(metricSetCounters(), 1u);
    EXPECT_EQ(library.callCount(QX_CALL_OPEN), 2u) << "a device for each context";
  }
  EXPECT_TRUE(metricsLibraryLoaded()) << "held by the driver alone";

  core_->unbindContext(second);
  core_->destroyContext(second);
  EXPECT_TRUE(metricsLibraryLoaded()) << "the first release leaves the library to the other context";

  core_->unbindContext(Context);
  core_->destroyContext(Context);
  Context = nullptr;
  EXPECT_FALSE(metricsLibraryLoaded()) << "the second release unloads it";
}

} // namespace
} // namespace qa::test
