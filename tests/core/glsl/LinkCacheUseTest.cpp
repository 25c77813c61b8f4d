// When links use the link cache: only with "OGL_disableShaderCache" 0,
// "OGL_testProgramBinary" 0 and both blob callbacks on the context.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/glsl/LinkCache.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Walks linkCacheEnabled through combinations of two settings and two blob callbacks, with stub
// functions that serve as non-null pointers, and expects true just when both settings are 0 and
// both callbacks are present.
int64_t anyLoad(const void*, int64_t, void*, int64_t) { return 0; }
void anyStore(const void*, int64_t, const void*, int64_t) {}

TEST(LinkCacheUse, TheSettingsAndBothCallbacksDecide) {
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  // A copy by value, written back after the loop so later tests see the old settings. The loop
  // uses EXPECT, which doesn't return early, so a failing row can't skip the restore.
  const SettingsValues saved = settings();
  const struct {
    int32_t disableShaderCache;
    int32_t testProgramBinary;
    bool load;
    bool store;
    bool used;
  } cases[] = {
      {0, 0, true, true, true},   {-1, 0, true, true, false}, {1, 0, true, true, false},   {0, 1, true, true, false},
      {0, 0, false, true, false}, {0, 0, true, false, false}, {0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    settings().OGL_disableShaderCache = c.disableShaderCache;
    settings().OGL_testProgramBinary = c.testProgramBinary;
    ctx->shaderCache = {c.load ? anyLoad : nullptr, c.store ? anyStore : nullptr};
    EXPECT_EQ(linkCacheEnabled(ctx), c.used)
        << c.disableShaderCache << " " << c.testProgramBinary << " " << c.load << " " << c.store;
  }
  settings() = saved;
  freeGlContext(ctx);
}

} // namespace
} // namespace qa
