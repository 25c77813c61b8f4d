// Performance queries measured on two contexts on two threads at once, on
// the simulated kernel: every count of live and active queries goes back to
// zero when the contexts go, and metrics collection is off again.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/PerfQuery.h"
#include "metrics/MetricsClient.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>

namespace qa {
namespace {

class PerfQueryOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility)); }
};

/// Creates, measures, reads and deletes queries of the free class on the
/// context current on the calling thread, leaving some of them running
/// for the context's destruction to abandon.
void measureOnThisThread(GlContext* context, uint32_t rounds, GLenum& error) {
  setCurrentGlContext(context);
  for (uint32_t round = 0; round < rounds; ++round) {
    GLuint handles[2] = {};
    glCreatePerfQueryZAREL(258, &handles[0]);
    glCreatePerfQueryZAREL(770, &handles[1]);
    for (GLuint handle : handles)
      glBeginPerfQueryZAREL(handle);
    glEndPerfQueryZAREL(handles[0]);
    uint8_t data[56];
    GLuint written = 0;
    glGetPerfQueryDataZAREL(handles[0], 0x83FB, 56, data, &written);
    glDeletePerfQueryZAREL(handles[0]);
    if (round % 2 == 0)
      glDeletePerfQueryZAREL(handles[1]);
  }
  error = GLenum(context->errorCode);
  setCurrentGlContext(nullptr);
}

TEST_F(PerfQueryOnKernel, ContextsOnTwoThreadsLeaveEveryCountAtZero) {
  GlContext* other = nullptr;
  ASSERT_NO_FATAL_FAILURE(createContext(4, 4, ProfileCompatibility, other));
  setCurrentGlContext(nullptr);
  GLenum errors[2] = {};
  std::thread a(measureOnThisThread, ctx, 20u, std::ref(errors[0]));
  std::thread b(measureOnThisThread, other, 20u, std::ref(errors[1]));
  a.join();
  b.join();
  EXPECT_EQ(errors[0], GLenum(GL_NO_ERROR));
  EXPECT_EQ(errors[1], GLenum(GL_NO_ERROR));
  const PerfQueryCountsSnapshot during = perfQueryCounts();
  EXPECT_EQ(during.live, 20u) << "ten running null-hardware queries per context";
  EXPECT_EQ(during.activeByKind[3], 20u);
  kernel().completeAllBatches();
  destroyGlContext(other);
  setCurrentGlContext(ctx);
  destroyCurrentContext();
  const PerfQueryCountsSnapshot after = perfQueryCounts();
  EXPECT_EQ(after.live, 0u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(after.liveByClass[i], 0u) << i;
    EXPECT_EQ(after.activeByClass[i], 0u) << i;
  }
  for (uint32_t kind = 0; kind < 4; ++kind)
    EXPECT_EQ(after.activeByKind[kind], 0u) << kind;
  EXPECT_EQ(metricsClient().enabled, 0);
}

} // namespace
} // namespace qa
