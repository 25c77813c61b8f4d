// The resolves glDrawBuffer and glDrawBuffers run around a change of the
// window-system framebuffer's draw buffers, on a whole context whose
// window-system framebuffer is given a multisample colour buffer tracked
// by its SurfRes alone; and a blit dropped under a failed conditional
// render.
#include "../context/CurrentContextFixture.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "tests/support/EngineCallLogs.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

class DrawBufferResolvesTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    // A context without a drawable has no window-system framebuffer: the
    // test lends it one for drawing, taken back before the context goes.
    ASSERT_EQ(ctx->drawFramebuffer, nullptr);
    window = &windowObject;
    ctx->drawFramebuffer = window;
    // A draw buffer already chosen, so the draw-buffer list alone decides
    // which buffer is drawn.
    state().drawBuffer = GL_BACK;
    tracking.path = 4;
    multisample.auxSurfRes = &tracking;
    back.auxSurfRes = &backTracking;
    state().slots[14] = &multisample;
    state().slots[1] = &back;
    state().attachmentMask |= (1u << 14) | (1u << 1);
    savedSamples = state().samples;
    state().samples = 4;
  }
  void TearDown() override {
    if (ctx) ctx->drawFramebuffer = nullptr;
    state().slots[14] = nullptr;
    state().slots[1] = nullptr;
    state().attachmentMask &= ~((1u << 14) | (1u << 1));
    state().samples = savedSamples;
    settings().OGL_enableNonSharedMSAADefaultFbo = savedNonShared;
    CurrentContextTest::TearDown();
  }
  FramebufferState& state() { return window->state; }

  std::vector<SurfaceHookCall> callsOf(void (*change)()) {
    multisample.renderPending = 1;
    clearSurfaceHookLog();
    change();
    std::vector<SurfaceHookCall> calls;
    for (uint32_t i = 0; i < surfaceHookCallCount(); ++i) calls.push_back(surfaceHookCall(i).call);
    return calls;
  }

  GlContext* ctx = nullptr;
  Framebuffer windowObject{};
  Framebuffer* window = &windowObject;
  RenderSurface multisample{};
  RenderSurface back{};
  SurfRes tracking;
  SurfRes backTracking;
  uint32_t savedSamples = 1;
  int savedNonShared = settings().OGL_enableNonSharedMSAADefaultFbo;
};

// A change resolves the rendering so far, then resolves the multisample
// buffer into the new draw buffer 0 when that names a buffer; a list that
// stays the same (by either call), or a window whose multisample buffer is not shared,
// resolves nothing.
TEST_F(DrawBufferResolvesTest, AChangeOfTheWindowsDrawBuffersResolvesAroundIt) {
  const std::vector<SurfaceHookCall> resolved = {SurfaceHookCall::ResolveAttachmentSamples,
                                                 SurfaceHookCall::ResolveSurfaceSamples};
  EXPECT_EQ(callsOf([] { glDrawBuffer(GL_FRONT); }),
            std::vector<SurfaceHookCall>{SurfaceHookCall::ResolveAttachmentSamples})
      << "the front buffer's slot is empty";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(callsOf([] { glDrawBuffer(GL_BACK); }), resolved);
  EXPECT_EQ(callsOf([] { glDrawBuffer(GL_BACK); }), std::vector<SurfaceHookCall>{}) << "unchanged";
  // The list glDrawBuffer(GL_BACK) stored, given again as a list: nothing
  // is resolved, yet the window now draws through its per-target state.
  ASSERT_FALSE(window->hasMultipleDrawBuffers());
  EXPECT_EQ(callsOf([] {
              const GLenum backLeft[1] = {GL_BACK_LEFT};
              glDrawBuffers(1, backLeft);
            }),
            std::vector<SurfaceHookCall>{})
      << "a repeated list";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(window->hasMultipleDrawBuffers());
  settings().OGL_enableNonSharedMSAADefaultFbo = 1;
  EXPECT_EQ(callsOf([] { glDrawBuffer(GL_FRONT); }), std::vector<SurfaceHookCall>{});
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

using ConditionalBlit = CurrentContextTest;

// A blit while conditional rendering runs on a failed query is dropped
// before any check: the framebuffer that is not complete records nothing.
TEST_F(ConditionalBlit, AFailedConditionalRenderDropsTheBlitUnchecked) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ASSERT_NE(ctx->queryManager, nullptr);
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // No kernel stands behind this context, so the cache flush the bind
  // asked for is not one it can send.
  ctx->flushBeforeBlit = 0;
  glBlitFramebuffer(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << "no attachments";
  // A wait-mode query without a record counted nothing: the CPU test fails.
  QueryObject countedNothing{};
  countedNothing.hw.init(GL_SAMPLES_PASSED, 0);
  ctx->queryManager->conditionalRenderQuery = &countedNothing;
  ctx->queryManager->conditionalRenderMode = GL_QUERY_WAIT;
  glBlitFramebuffer(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->queryManager->conditionalRenderQuery = nullptr;
  ctx->queryManager->conditionalRenderState = kConditionalRender;
  glBlitFramebuffer(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &name);
}

} // namespace
} // namespace qa
