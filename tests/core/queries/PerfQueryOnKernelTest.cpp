// The performance-query discovery entry points on a context over the
// simulated kernel, where the test can switch the extension off on the
// context (no setting can: its switch is fixed on).
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qa {
namespace {

class PerfQueryDiscoveryOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility)); }
  GLenum takeError() {
    const GLenum error = GLenum(ctx->errorCode);
    ctx->errorCode = GL_NO_ERROR;
    return error;
  }
};

TEST_F(PerfQueryDiscoveryOnKernel, WithoutTheExtensionEveryCallIsRefusedEvenWithNullPointers) {
  GLuint id = 0xDEAD;
  glGetFirstPerfQueryIdZAREL(&id);
  ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(id, 258u);
  ctx->info.extensions.enabled[Ext_GL_ZAREL_performance_query] = 0;
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"first", [] { glGetFirstPerfQueryIdZAREL(nullptr); }},
      {"next", [] { glGetNextPerfQueryIdZAREL(258, nullptr); }},
      {"by name", [] { glGetPerfQueryIdByNameZAREL(nullptr, nullptr); }},
      {"query info", [] { glGetPerfQueryInfoZAREL(258, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"counter info",
       [] { glGetPerfCounterInfoZAREL(258, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(takeError(), GLenum(GL_INVALID_OPERATION)) << c.what;
  }
  id = 0xDEAD;
  glGetFirstPerfQueryIdZAREL(&id);
  EXPECT_EQ(takeError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(id, 0xDEADu);
}

} // namespace
} // namespace qa
