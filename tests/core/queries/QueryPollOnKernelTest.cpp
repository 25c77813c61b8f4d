// The busy-poll detector of availability polls, on a context over the
// simulated kernel with the detector's clock in the test's hand: polls
// within a nanosecond of the one before are counted, and the fourth such
// poll waits for the result instead of answering at once. The query's
// batch hangs, so a poll that waits ends with the context lost, and one
// that answers at once leaves it alone.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/QueryManager.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

uint64_t gPollClockNow = 0;
uint64_t pollTestClock() { return gPollClockNow; }

class QueryPollOnKernel : public test::CurrentContextOnKernel {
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
TEST_F(QueryPollOnKernel, TheFourthFastPollWaitsAndAGapResetsTheCount) {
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

} // namespace
} // namespace qa
