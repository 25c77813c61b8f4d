// Query behaviour on a context over the simulated kernel, where the test
// can reach inside: the busy-poll detector of availability polls, with the
// detector's clock in the test's hand (polls within a nanosecond of the one
// before are counted, and the fourth such poll waits for the result instead
// of answering at once; the query's batch hangs, so a poll that waits ends
// with the context lost), and the stream-output statistics switch.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/queries/QueryManager.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/ShadowStateBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

uint64_t gPollClockNow = 0;
uint64_t pollTestClock() { return gPollClockNow; }

class QueryOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_NE(ctx->queryManager, nullptr);
    ctx->queryManager->clock = pollTestClock;
  }
  /// An ended query whose batch the GPU hangs on.
  GLuint hungQuery() {
    GLuint id = 0;
    glGenQueries(1, &id);
    glBeginQuery(GL_SAMPLES_PASSED, id);
    glEndQuery(GL_SAMPLES_PASSED);
    kernel().hangNextExecution();
    return id;
  }
  bool lost() const { return ctx->contextLost != 0; }
};

// Each row: the times of the polls after the first (which starts the
// count at 1000 ns), and the poll that waits (none: -1).
TEST_F(QueryOnKernel, TheFourthFastPollWaitsAndAGapResetsTheCount) {
  const struct {
    const char* what;
    std::vector<uint64_t> times;
    int waits;
  } cases[] = {
      {"four polls a nanosecond apart", {1001, 1002, 1003, 1004}, 3},
      {"polls at the same time count too", {1000, 1000, 1000, 1000}, 3},
      {"a 2 ns gap starts the count again", {1001, 1002, 1004, 1005, 1006, 1007, 1008}, 6},
      {"slow polls never wait", {1002, 1004, 1006, 1008, 1010}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(destroyCurrentContext());
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ctx->queryManager->clock = pollTestClock;
    const GLuint id = hungQuery();
    GLuint available = 7;
    gPollClockNow = 1000;
    glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
    EXPECT_EQ(available, 0u);
    for (size_t i = 0; i < c.times.size(); ++i) {
      gPollClockNow = c.times[i];
      available = 7;
      glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
      EXPECT_EQ(available, 0u) << "poll " << i;
      EXPECT_EQ(lost(), int(i) == c.waits) << "poll " << i;
      if (lost())
        break;
    }
  }
}

// Counting queries turn the stream-output statistics on (the function
// enable, bit 31 of the stream-output state's second dword), and an end
// that leaves no counting query turns them off; elapsed time turns nothing
// on. The switch is left alone under "OGL_hwStatsAlwaysOn" and while
// transform feedback runs, which owns it then.
TEST_F(QueryOnKernel, CountingQueriesSwitchTheStreamOutputStatistics) {
  const auto statisticsOn = [this] { return (gpu().hardware.shadow->streamOutState[1] >> 31 & 1u) != 0; };
  const struct {
    const char* what;
    GLenum target;
    bool alwaysOn;
    bool feedbackActive;
    bool onWhileActive;
  } cases[] = {
      {"samples passed", GL_SAMPLES_PASSED, false, false, true},
      {"primitives generated", GL_PRIMITIVES_GENERATED, false, false, true},
      {"time elapsed", GL_TIME_ELAPSED, false, false, false},
      {"statistics always on", GL_SAMPLES_PASSED, true, false, false},
      {"transform feedback active", GL_SAMPLES_PASSED, false, true, false},
  };
  const int32_t alwaysOn = settings().OGL_hwStatsAlwaysOn;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_hwStatsAlwaysOn = c.alwaysOn ? 1 : 0;
    TransformFeedbackObject* feedback = ctx->currentTransformFeedback;
    ASSERT_NE(feedback, nullptr);
    const uint32_t feedbackState = feedback->state;
    if (c.feedbackActive)
      feedback->state = kTransformFeedbackActive;
    gpu().hardware.shadow->streamOutState[1] &= ~(1u << 31);
    GLuint id = 0;
    glGenQueries(1, &id);
    glBeginQuery(c.target, id);
    EXPECT_EQ(statisticsOn(), c.onWhileActive);
    gpu().hardware.shadow->streamOutState[1] |= 1u << 31;
    glEndQuery(c.target);
    EXPECT_EQ(statisticsOn(), c.alwaysOn || c.feedbackActive) << "an end with no counting query left";
    feedback->state = feedbackState;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  settings().OGL_hwStatsAlwaysOn = alwaysOn;
}


// The CPU test of conditional rendering over a GPU that writes a record
// only when someone waits for it: a GL_SAMPLES_PASSED query that counted
// \p samples, its batch submitted but not yet run.
class ConditionalRenderOnKernel : public QueryOnKernel {
protected:
  GLuint endedQuery(uint64_t samples) {
    constexpr uint32_t kDepthCount = 0x2350;
    GLuint names[2] = {};
    glGenQueries(2, names);
    const GLuint id = names[0], marker = names[1];
    kernel().setGpuRegister(kDepthCount, 100);
    kernel().setGpuRegister(kDepthCount + 4, 0);
    glBeginQuery(GL_SAMPLES_PASSED, id);
    // A counter write makes the batch GPU work, so the flush sends the
    // begin on its own.
    glQueryCounter(marker, GL_TIMESTAMP);
    glFlush();
    kernel().completeAllBatches();
    glDeleteQueries(1, &marker);
    kernel().setGpuRegister(kDepthCount, uint32_t(100 + samples));
    glEndQuery(GL_SAMPLES_PASSED);
    glFlush();
    return id;
  }
  QueryManager& manager() { return *ctx->queryManager; }
  /// The callers' protocol: state 2, then the test.
  bool cpuTest() {
    manager().conditionalRenderState = kConditionalLeftToGpu;
    return isConditionalRenderPassing(ctx);
  }
};

TEST_F(ConditionalRenderOnKernel, NoWaitModesPassUntilTheResultIsThereAndWaitModesWaitForIt) {
  const struct {
    const char* what;
    GLenum mode;
    uint64_t samples;
  } cases[] = {
      {"no wait, 0 samples", GL_QUERY_NO_WAIT, 0},
      {"no wait, 3 samples", GL_QUERY_NO_WAIT, 3},
      {"by region no wait, 0 samples", GL_QUERY_BY_REGION_NO_WAIT, 0},
      {"wait, 0 samples", GL_QUERY_WAIT, 0},
      {"wait, 1 sample", GL_QUERY_WAIT, 1},
      {"by region wait, 0 samples", GL_QUERY_BY_REGION_WAIT, 0},
  };
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool waits = c.mode == GL_QUERY_WAIT || c.mode == GL_QUERY_BY_REGION_WAIT;
    const GLuint id = endedQuery(c.samples);
    const uint32_t queryBatch = kernel().lastSeqno();
    ASSERT_LT(kernel().completedSeqno(), queryBatch);
    gPollClockNow = 1000;
    glBeginConditionalRender(id, c.mode);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(manager().conditionalRenderState, uint32_t(waits ? kConditionalRender : kConditionalLeftToGpu));
    EXPECT_EQ(draw::drawState(ctx).emit.conditionalRenderActive, 1u);
    if (!waits) {
      EXPECT_TRUE(cpuTest()) << "no result yet";
      EXPECT_EQ(manager().conditionalRenderState, uint32_t(kConditionalLeftToGpu));
      EXPECT_LT(kernel().completedSeqno(), queryBatch) << "nothing waited";
      kernel().completeAllBatches();
    }
    EXPECT_EQ(cpuTest(), c.samples != 0);
    EXPECT_GE(kernel().completedSeqno(), queryBatch);
    EXPECT_EQ(manager().conditionalRenderState, uint32_t(c.samples ? kConditionalRender : kConditionalSkip));
    EXPECT_EQ(conditionalRenderSkips(ctx), c.samples == 0);
    glEndConditionalRender();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(manager().conditionalRenderState, uint32_t(kConditionalRender));
    EXPECT_EQ(draw::drawState(ctx).emit.conditionalRenderActive, 0u);
    EXPECT_TRUE(conditionalRenderAllows(ctx)) << "nothing followed";
    glDeleteQueries(1, &id);
  }
  kernel().completeAllBatches();
  kernel().setGpuProgress(sim::GpuProgress::Immediate);
}

// A name deleted while conditional rendering follows it leaves the object
// to the end (ASan sees a use after free or a leak otherwise).
TEST_F(ConditionalRenderOnKernel, ADeletedNamesObjectLivesUntilTheEnd) {
  const GLuint id = endedQuery(0);
  glBeginConditionalRender(id, GL_QUERY_WAIT);
  QueryObject* followed = manager().conditionalRenderQuery;
  ASSERT_NE(followed, nullptr);
  glDeleteQueries(1, &id);
  EXPECT_EQ(manager().findQuery(id), nullptr);
  ASSERT_EQ(manager().conditionalRenderQuery, followed);
  EXPECT_EQ(followed->refCount.load(), 1);
  EXPECT_FALSE(cpuTest()) << "the record is still read";
  glEndConditionalRender();
  EXPECT_EQ(manager().conditionalRenderQuery, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A context destroyed during conditional rendering frees the object too.
TEST_F(ConditionalRenderOnKernel, AContextDestroyedDuringConditionalRenderingLeaksNothing) {
  const GLuint id = endedQuery(2);
  glBeginConditionalRender(id, GL_QUERY_NO_WAIT);
  glDeleteQueries(1, &id);
  ASSERT_NE(manager().conditionalRenderQuery, nullptr);
  ASSERT_NO_FATAL_FAILURE(destroyCurrentContext());
  ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
}

} // namespace
} // namespace qa
