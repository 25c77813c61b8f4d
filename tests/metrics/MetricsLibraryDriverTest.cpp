//===- tests/metrics/MetricsLibraryDriverTest.cpp - An unusable library ---===//
//
// The loaded driver on a library path whose metrics library is missing, or
// lacks "CloseMetricsDevice": the metric-set query describes no counters,
// nothing is printed, and asking again is as harmless as the first time.
// Each suite runs on its own library path (see CMakeLists.txt).
//
//===----------------------------------------------------------------------===//

#include "tests/support/LoadedContext.h"
#include "tests/support/StandInMetricsLibrary.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qa::test {
namespace {

constexpr GLuint kMetricSetQuery = 526;

const QxMetricSpec kOneMetric[] = {{"GpuTime", "Time the GPU was busy", 0, 4, 0, 0, 0}};
const QxSetSpec kRenderBasic{"RenderBasic", 0x30, "Zarel_Lumo_QX_Render_Basic_Hardware_Counters", kOneMetric, 1,
                             nullptr, 0};

class UnusableMetricsLibrary : public LoadedContext {
protected:
  /// The metric-set query's description and its first counter's, twice:
  /// a failure is not remembered, and fails the same way again.
  void expectNoCounters() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      GLuint dataSize = 0xAB, counters = 0xAB, instances = 0xAB, caps = 0xAB;
      char name[64];
      testing::internal::CaptureStderr();
      gl("glGetPerfQueryInfoZAREL", kMetricSetQuery, GLuint(sizeof name), name, &dataSize, &counters, &instances,
         &caps);
      const GLenum infoError = glError();
      char counterName[64], description[256];
      std::memset(counterName, 'x', sizeof counterName);
      GLuint offset = 0xAB, size = 0xAB, type = 0xAB, dataType = 0xAB;
      GLuint64 rawMax = 0xAB;
      gl("glGetPerfCounterInfoZAREL", kMetricSetQuery, 1u, GLuint(sizeof counterName), counterName,
         GLuint(sizeof description), description, &offset, &size, &type, &dataType, &rawMax);
      const GLenum counterError = glError();
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(infoError, GLenum(GL_NO_ERROR));
      EXPECT_EQ(dataSize, 0u);
      EXPECT_EQ(counters, 0u);
      EXPECT_EQ(counterError, GLenum(GL_INVALID_VALUE));
      EXPECT_EQ(counterName[0], 'x');
      EXPECT_EQ(offset, 0xABu);
      EXPECT_EQ(said, "");
    }
  }
};

using MissingMetricsLibrary = UnusableMetricsLibrary;
using MetricsLibraryWithoutClose = UnusableMetricsLibrary;

TEST_F(MissingMetricsLibrary, TheMetricSetQueryHasNoCounters) {
  void* found = dlopen("libqx.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_EQ(found, nullptr) << "this suite runs on a library path without the metrics library";
  ASSERT_EQ(dlopen("libqx.so", RTLD_NOW), nullptr);
  expectNoCounters();
}

TEST_F(MetricsLibraryWithoutClose, TheMetricSetQueryHasNoCountersAndNoDeviceIsOpened) {
  StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  ASSERT_EQ(dlsym(library.handle, "CloseMetricsDevice"), nullptr)
      << "this suite runs on a library path whose metrics library lacks an entry point";
  library.setMetricSets(&kRenderBasic, 1);
  expectNoCounters();
  EXPECT_EQ(library.callCount(QX_CALL_OPEN), 0u);
  EXPECT_EQ(library.openDevices(), 0);
}

} // namespace
} // namespace qa::test
