// The mapping of a stored draw-buffer list into the context's draw state,
// on contexts over the simulated kernel that call the entry points
// directly: the render target a window's first glDrawBuffer selects, the
// front buffer marked as drawn into, the render-target mask and count of a
// framebuffer object's list, and what a change in the number of draw
// buffers marks for revalidation.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/resources/Framebuffer.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

constexpr uint64_t kBit(uint32_t n) { return uint64_t(1) << n; }
/// Every fragment-program parameter group but the depth range's.
constexpr uint32_t kFragmentProgramGroups = 0x1FFFBFF;

// A double-buffered window-system framebuffer whose mode was never set
// (the state a drawable binding leaves): its list is {GL_BACK_LEFT}.
class WindowDrawBufferOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    window = createFramebufferObject(nullptr, 0, nullptr);
    ASSERT_NE(window, nullptr);
    // Front-left and back-left buffers.
    window->state.attachmentMask = 0x3;
    saved = ctx->drawFramebuffer;
    ctx->drawFramebuffer = window;
    ColorBufferState& color = ctx->colorBuffer;
    color.drawBufferCount = 1;
    color.drawBuffers[0] = GL_BACK_LEFT;
  }
  void TearDown() override {
    if (window) {
      ctx->drawFramebuffer = saved;
      destroyFramebufferObject(nullptr, window);
    }
    test::CurrentContextOnKernel::TearDown();
  }

  Framebuffer* window = nullptr;
  Framebuffer* saved = nullptr;
};

// The window's first selection decides draw buffer 0: the back buffer
// stands in only while no mode and no list was ever given.
TEST_F(WindowDrawBufferOnKernel, TheFirstSelectionMapsDrawBufferZeroToWhatItNames) {
  struct Case {
    const char* what;
    GLenum mode;
    GLenum entry;
    int32_t target;
  } cases[] = {
      {"glDrawBuffer(GL_FRONT)", GL_FRONT, 0, 0},
      {"glDrawBuffer(GL_FRONT_LEFT)", GL_FRONT_LEFT, 0, 0},
      {"glDrawBuffer(GL_BACK)", GL_BACK, 0, 1},
      {"glDrawBuffers({GL_FRONT_LEFT})", 0, GL_FRONT_LEFT, 0},
      {"glDrawBuffers({GL_BACK_LEFT})", 0, GL_BACK_LEFT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window->state.drawBuffer = 0;
    window->setMultipleDrawBuffers(false);
    // A stored list other than the one asked for, so that it is mapped.
    ctx->colorBuffer.drawBuffers[0] = c.target == 1 ? GL_FRONT_LEFT : GL_BACK_LEFT;
    if (c.mode)
      glDrawBuffer(c.mode);
    else
      glDrawBuffers(1, &c.entry);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->colorBuffer.drawBufferAttachment[0], c.target);
    EXPECT_EQ(gpu().hardware.renderTargetMap[0], c.target);
    EXPECT_EQ(ctx->colorBuffer.activeRenderTargetMask, 1u << c.target);
  }
}

// A list naming a front buffer marks the window's front buffer as drawn
// into (bit 0 of the written-buffer mask, which the next flush reads to
// show the window); a back-buffer list leaves the mark as it was.
TEST_F(WindowDrawBufferOnKernel, AFrontBufferInTheListMarksTheFrontAsDrawnInto) {
  const GLenum frontLeft = GL_FRONT_LEFT;
  const GLenum backLeft = GL_BACK_LEFT;
  struct Case {
    const char* what;
    GLenum mode;
    const GLenum* entry;
    uint32_t written;
  } cases[] = {
      {"glDrawBuffer(GL_BACK)", GL_BACK, nullptr, 0},
      {"glDrawBuffers({GL_BACK_LEFT})", 0, &backLeft, 0},
      {"glDrawBuffer(GL_FRONT)", GL_FRONT, nullptr, 1},
      {"glDrawBuffer(GL_LEFT)", GL_LEFT, nullptr, 1},
      {"glDrawBuffer(GL_FRONT_AND_BACK)", GL_FRONT_AND_BACK, nullptr, 1},
      {"glDrawBuffers({GL_FRONT_LEFT})", 0, &frontLeft, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->colorBuffer.writtenBufferMask = 2;
    ctx->colorBuffer.drawBufferCount = 1;
    ctx->colorBuffer.drawBuffers[0] = GL_NONE;
    if (c.mode)
      glDrawBuffer(c.mode);
    else
      glDrawBuffers(1, c.entry);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->colorBuffer.writtenBufferMask & 1u, c.written);
  }
}

class DrawBufferCountOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  /// Stores the list, then answers the flag bits the store raised.
  uint64_t flagsRaisedBy(GLsizei n, const GLenum* list) {
    ctx->flags = 0;
    ctx->raster.fragmentProgramStateChanges = 0;
    glDrawBuffers(n, list);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return ctx->flags;
  }
};

// Render-target index of GL_COLOR_ATTACHMENTi is i; the count of slots
// includes GL_NONE entries before the last named one.
TEST_F(DrawBufferCountOnKernel, AChangedCountMarksTheTextureStateAndAnAssemblyFragmentProgram) {
  const GLenum one[] = {GL_COLOR_ATTACHMENT0};
  const GLenum firstAndThird[] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_COLOR_ATTACHMENT2};
  const GLenum thirdAndSixth[] = {GL_COLOR_ATTACHMENT5, GL_NONE, GL_COLOR_ATTACHMENT2};
  struct Case {
    const char* what;
    bool assemblyFragmentProgram;
    GLsizei n;
    const GLenum* list;
    uint32_t mask;
    uint32_t count;
    bool countChanged;
  } cases[] = {
      {"three slots", false, 3, firstAndThird, 0x5, 3, true},
      {"three slots again, other targets", false, 3, thirdAndSixth, 0x24, 3, false},
      {"one slot", false, 1, one, 0x1, 1, true},
      {"three slots under an assembly fragment program", true, 3, firstAndThird, 0x5, 3, true},
      {"three slots again under it", true, 3, thirdAndSixth, 0x24, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    draw::drawState(ctx).program.fragmentProgramEnabled = c.assemblyFragmentProgram ? 1 : 0;
    const uint64_t raised = flagsRaisedBy(c.n, c.list);
    EXPECT_EQ(ctx->colorBuffer.activeRenderTargetMask, c.mask);
    EXPECT_EQ(ctx->colorBuffer.activeDrawBufferCount, c.count);
    EXPECT_NE(raised & kBit(31), 0u) << "the framebuffer is checked again";
    EXPECT_NE(raised & kBit(61), 0u);
    const uint64_t textureBits = kBit(40) | kBit(50);
    EXPECT_EQ(raised & textureBits, c.countChanged ? textureBits : 0u);
    const bool program = c.countChanged && c.assemblyFragmentProgram;
    const uint64_t programBits = kBit(24) | kBit(27);
    EXPECT_EQ(raised & programBits, program ? programBits : 0u);
    EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, program ? kFragmentProgramGroups : 0u);
  }
  draw::drawState(ctx).program.fragmentProgramEnabled = 0;
}

} // namespace
} // namespace qa
