// Depth and stencil that glDrawPixels writes on the CPU, on a context over
// the simulated kernel with a framebuffer object bound through the entry
// points: the attachments the span tests or the stencil draw write are
// marked, a texture image once in its storage's list of CPU-written
// surfaces, and the next draw's framebuffer check hands each to its
// storage (whose depth sync the hook log shows) and clears the marks.
#include "tests/support/ClosedPixelPipeline.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/EngineCallLogs.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawValidation.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferAccess.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

constexpr GLenum kCwStencilIndex = 0x1901;

class CpuWrittenDepthStencilOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    framebufferName = makeFramebuffer();
  }

  GLuint makeFramebuffer() {
    GLuint name = 0, colour = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Made without a drawable the object has neither draw buffer nor CPU
    // access; the test gives it both, as a drawable would.
    setSingleDrawAndReadBuffer(ctx->drawFramebuffer->state, GL_COLOR_ATTACHMENT0);
    if (!ctx->drawFramebuffer->state.access.acquire)
      installUserFramebufferAccess(ctx->drawFramebuffer->state);
    return name;
  }

  /// A depth texture (level 0 attached) of \p format; its name.
  GLuint attachDepthTexture(GLenum format, GLenum attachment) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, format, 8, 8);
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, name, 0);
    return name;
  }
  void attachRenderbuffer(GLenum format, GLenum attachment) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, format, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
  }

  /// A 2 x 2 colour image at window (1, 1), on the CPU route.
  void drawColour() {
    const float image[16] = {};
    const test::ClosedPixelPipeline closed;
    ASSERT_TRUE(closed.closed());
    glWindowPos2i(1, 1);
    glDrawPixels(2, 2, GL_RGBA, GL_FLOAT, image);
  }
  void drawStencil() {
    const uint8_t image[8] = {1, 2, 0, 0, 3, 4, 0, 0}; // rows of 4 bytes under the default alignment
    glWindowPos2i(1, 1);
    glDrawPixels(2, 2, kCwStencilIndex, GL_UNSIGNED_BYTE, image);
  }

  RenderSurface* slot(int32_t index) const { return ctx->drawFramebuffer->state.slots[index]; }
  const TextureStorage& storageOf(GLuint texture) const {
    return *static_cast<TextureObject*>(findObject(ctx->textureTable, texture))->storage;
  }
  std::vector<const RenderSurface*> cpuWrittenList(GLuint texture) const {
    std::vector<const RenderSurface*> listed;
    for (const TextureListNode* node = storageOf(texture).cpuWrittenSurfaces; node; node = node->next)
      listed.push_back(reinterpret_cast<const TextureSurfaceListNode*>(node)->surface);
    return listed;
  }
  bool contextMarked() const { return (ctx->flags & kDepthStencilCpuWritten) != 0; }
  /// The depth syncs towards rendering the hook log holds for \p surface.
  uint32_t depthSyncsOf(const RenderSurface* surface) const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < surfaceHookCallCount(); ++i) {
      const SurfaceHookRecord& record = surfaceHookCall(i);
      count += record.call == SurfaceHookCall::SyncDepthCopy && record.surface == surface && record.direction == 1;
    }
    return count;
  }
  bool validateDraw() { return draw::validateDrawCall(ctx, GL_TRIANGLES); }

  GLuint framebufferName = 0;
};

constexpr int32_t kCwDepthSlot = 11, kCwStencilSlot = 12;

TEST_F(CpuWrittenDepthStencilOnKernel, ADepthTestedDrawMarksTheDepthTextureOnceUntilTheNextDraw) {
  const GLuint texture = attachDepthTexture(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  RenderSurface* depth = slot(kCwDepthSlot);
  ASSERT_NE(depth, nullptr);

  drawColour();
  EXPECT_FALSE(contextMarked()) << "without the depth test the CPU writes no depth";
  EXPECT_EQ(depth->cpuWritten, 0);

  glEnable(GL_DEPTH_TEST);
  drawColour();
  drawColour();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(contextMarked());
  EXPECT_EQ(depth->cpuWritten, 1);
  EXPECT_EQ(cpuWrittenList(texture), std::vector<const RenderSurface*>{depth}) << "entered once";
  EXPECT_EQ(storageOf(texture).cpuWrittenPending, 1);

  clearSurfaceHookLog();
  ASSERT_TRUE(validateDraw());
  EXPECT_FALSE(contextMarked());
  EXPECT_EQ(depth->cpuWritten, 0);
  EXPECT_TRUE(cpuWrittenList(texture).empty());
  EXPECT_EQ(storageOf(texture).cpuWrittenPending, 0);
  EXPECT_EQ(depthSyncsOf(depth), 1u) << "the storage brings its depth up to date from the image";

  clearSurfaceHookLog();
  ASSERT_TRUE(validateDraw());
  EXPECT_EQ(depthSyncsOf(depth), 0u) << "synchronised once";
  glDeleteTextures(1, &texture);
}

TEST_F(CpuWrittenDepthStencilOnKernel, RenderbuffersAndStencilDrawsAreMarkedWithoutATextureList) {
  // A packed depth-stencil renderbuffer holds both slots: the stencil
  // draw marks the stencil slot's surface, the stencil-tested colour draw
  // the same, the depth-tested one the depth slot's.
  struct Case {
    const char* what;
    GLenum test;
    bool stencilImage;
    int32_t marked;
  } const cases[] = {
      {"stencil image", 0, true, kCwStencilSlot},
      {"stencil-tested colour", GL_STENCIL_TEST, false, kCwStencilSlot},
      {"depth-tested colour", GL_DEPTH_TEST, false, kCwDepthSlot},
  };
  attachRenderbuffer(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.test)
      glEnable(c.test);
    if (c.stencilImage)
      drawStencil();
    else
      drawColour();
    if (c.test)
      glDisable(c.test);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(contextMarked());
    EXPECT_EQ(slot(c.marked)->cpuWritten, 1);
    ASSERT_TRUE(validateDraw());
    EXPECT_FALSE(contextMarked());
    EXPECT_EQ(slot(kCwDepthSlot)->cpuWritten, 0);
    EXPECT_EQ(slot(kCwStencilSlot)->cpuWritten, 0);
  }
}

TEST_F(CpuWrittenDepthStencilOnKernel, DepthAndDepthStencilImagesWrittenStraightMarkWhatTheyWrite) {
  // No per-fragment operation: the depth test passes everything and no
  // colour is written, so the images go straight into the attachments,
  // which are marked all the same.
  struct Case {
    const char* what;
    GLenum internalFormat, attachment, format, type;
    std::vector<int32_t> marked;
  } const cases[] = {
      {"depth image, depth texture", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT, GL_FLOAT,
       {kCwDepthSlot}},
      {"depth-stencil image, depth-stencil texture", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT,
       GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {kCwDepthSlot, kCwStencilSlot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeFramebuffer();
    const GLuint texture = attachDepthTexture(c.internalFormat, c.attachment);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    const uint32_t image[4] = {0x80000011u, 0x40000022u, 0x20000033u, 0x10000044u};
    glWindowPos2i(1, 1);
    glDrawPixels(2, 2, c.format, c.type, image);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(contextMarked());
    for (int32_t marked : c.marked)
      EXPECT_EQ(slot(marked)->cpuWritten, 1) << "slot " << marked;
    EXPECT_EQ(cpuWrittenList(texture).size(), c.marked.size());
    ASSERT_TRUE(validateDraw());
    EXPECT_FALSE(contextMarked());
    glDeleteTextures(1, &texture);
  }
}

TEST_F(CpuWrittenDepthStencilOnKernel, TheSettingForTheWindowsOwnMultisampleBuffersAsksForTheCheckAfterEveryDraw) {
  // A colour image writes no depth or stencil; with
  // "OGL_enableNonSharedMSAADefaultFbo" at 1 the next framebuffer check
  // runs all the same.
  const int32_t saved = settings().OGL_enableNonSharedMSAADefaultFbo;
  for (const int32_t setting : {-1, 1}) {
    SCOPED_TRACE(setting);
    settings().OGL_enableNonSharedMSAADefaultFbo = setting;
    drawColour();
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(contextMarked(), setting == 1);
    ASSERT_TRUE(validateDraw());
    EXPECT_FALSE(contextMarked());
  }
  settings().OGL_enableNonSharedMSAADefaultFbo = saved;
}

TEST_F(CpuWrittenDepthStencilOnKernel, AMarkWaitsWhileAnotherFramebufferIsDrawn) {
  attachDepthTexture(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
  RenderSurface* depth = slot(kCwDepthSlot);
  glEnable(GL_DEPTH_TEST);
  drawColour();
  ASSERT_EQ(depth->cpuWritten, 1);
  makeFramebuffer();
  ASSERT_TRUE(validateDraw());
  EXPECT_EQ(depth->cpuWritten, 1) << "not an attachment of the framebuffer drawn";
  clearSurfaceHookLog();
  glBindFramebuffer(GL_FRAMEBUFFER, framebufferName);
  EXPECT_TRUE(contextMarked()) << "binding it again asks for the synchronisation";
  ASSERT_TRUE(validateDraw());
  EXPECT_EQ(depth->cpuWritten, 0);
  EXPECT_EQ(depthSyncsOf(depth), 1u);
}

} // namespace
} // namespace qa
