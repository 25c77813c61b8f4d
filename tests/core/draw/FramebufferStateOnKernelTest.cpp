// What the draw-time framebuffer validation hands the hardware context, on
// an OpenGL ES 3.1 context over the simulated kernel with a framebuffer
// object bound through the entry points: the render targets a draw shows,
// the winding an upper-left clip origin turns over, the blend state sent
// again when the attachments' alpha changes, and GL_FRAMEBUFFER_SRGB
// switching an sRGB-capable attachment at the next validation.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/ShadowStateView.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qa {
namespace {

class FramebufferStateOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(3, 1, ProfileGles2));
    glGenFramebuffers(1, &framebufferName);
    glBindFramebuffer(GL_FRAMEBUFFER, framebufferName);
    framebuffer = ctx->drawFramebuffer;
    ASSERT_NE(framebuffer, nullptr);
    // Made without a drawable the object has no draw buffer; the
    // draw-buffer entry points give it one.
    setSingleDrawAndReadBuffer(framebuffer->state, GL_COLOR_ATTACHMENT0);
  }

  void attach(GLenum attachment, GLenum format) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, format, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
  }

  /// The surfaces the resolve list of texture \p name's storage holds.
  std::vector<const RenderSurface*> resolveList(GLuint name) const {
    std::vector<const RenderSurface*> listed;
    const TextureObject* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    for (const TextureListNode* node = texture->storage->resolveSurfaces; node; node = node->next)
      listed.push_back(reinterpret_cast<const TextureSurfaceListNode*>(node)->surface);
    return listed;
  }

  bool resolvePending(GLuint name) const {
    const TextureObject* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    return texture->storage->flags[kStorageResolvePendingFlag] != 0;
  }

  /// The framebuffer steps of a draw's validation.
  bool validateDraw() { return draw::validateDrawCall(ctx, GL_TRIANGLES); }

  GLuint framebufferName = 0;
  Framebuffer* framebuffer = nullptr;
};

TEST_F(FramebufferStateOnKernel, RenderTargetsFollowTheObjectsDrawBuffers) {
  attach(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  attach(GL_COLOR_ATTACHMENT2, GL_RGBA8);
  ASSERT_TRUE(validateDraw());
  const HardwareContext& hw = gpu().hardware;
  EXPECT_EQ(hw.renderTargetCount, 1u);
  EXPECT_EQ(hw.renderTargetMap[0], 0) << "colour attachment 0, not the window's back buffer";
  FramebufferState& state = framebuffer->state;
  state.drawBufferCount = 3;
  state.drawBuffers[0] = GL_NONE;
  state.drawBuffers[1] = GL_NONE;
  state.drawBuffers[2] = GL_COLOR_ATTACHMENT2;
  markDrawFramebufferChanged(ctx);
  ASSERT_TRUE(validateDraw());
  EXPECT_EQ(hw.renderTargetCount, 3u);
  EXPECT_EQ(hw.renderTargetMap[0], -1);
  EXPECT_EQ(hw.renderTargetMap[1], -1);
  EXPECT_EQ(hw.renderTargetMap[2], 2);
  EXPECT_EQ(state.drawnMask, 0x4u);
}

// Front faces wind the other way in a flipped framebuffer: an object's
// under an upper-left clip origin (as the window system's under a
// lower-left one).
TEST_F(FramebufferStateOnKernel, AnUpperLeftOriginFlipsAnObjectLikeTheWindow) {
  attach(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  ASSERT_TRUE(validateDraw());
  const uint32_t objectLowerLeft = test::ShadowStateView(gpu()).frontWinding();
  EXPECT_EQ(framebufferDrawFacts(ctx).yFlipped, 0);
  ctx->matrixStacks.clipOrigin = GL_UPPER_LEFT;
  markDrawFramebufferChanged(ctx);
  ASSERT_TRUE(validateDraw());
  EXPECT_EQ(framebufferDrawFacts(ctx).yFlipped, 1);
  EXPECT_NE(test::ShadowStateView(gpu()).frontWinding(), objectLowerLeft);
  ctx->matrixStacks.clipOrigin = GL_LOWER_LEFT;
}

// A colour attachment without alpha reads destination alpha as one: the
// blend state follows the object's attachment when that changes.
TEST_F(FramebufferStateOnKernel, DestinationAlphaOfATargetWithoutAlphaReadsAsOne) {
  attach(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  ASSERT_TRUE(validateDraw());
  const uint32_t one = test::ShadowStateView(gpu()).srcColorFactor(0);
  glBlendFunc(GL_DST_ALPHA, GL_ZERO);
  ASSERT_TRUE(validateDraw());
  EXPECT_NE(test::ShadowStateView(gpu()).srcColorFactor(0), one) << "RGBA8 has alpha";
  EXPECT_EQ(framebuffer->state.noAlphaColorMask, 0u);
  attach(GL_COLOR_ATTACHMENT0, GL_RGB8);
  ASSERT_TRUE(validateDraw());
  EXPECT_EQ(framebuffer->state.noAlphaColorMask, 0x1u);
  EXPECT_EQ(test::ShadowStateView(gpu()).srcColorFactor(0), one) << "RGB8 has none";
}

// The switch works on storages; a tracked colour image switches its
// tracking's access mode instead, so the attachment is given a storage.
TEST_F(FramebufferStateOnKernel, FramebufferSrgbSwitchesTheAttachmentAtTheNextDraw) {
  attach(GL_COLOR_ATTACHMENT0, GL_SRGB8_ALPHA8);
  RenderSurface* surface = framebuffer->state.slots[0];
  ASSERT_NE(surface, nullptr);
  releaseAuxSurface(surface);
  ASSERT_TRUE(createSurfaceStorage(surface, kStorageRenderbufferColor));
  surface->storage->setPixelFormat(surface->format);
  surface->storage->internalFormat = GL_SRGB8_ALPHA8;
  surface->storage->noteSrgbFormat(GL_SRGB8_ALPHA8);
  ASSERT_TRUE(validateDraw());
  EXPECT_EQ(surface->format->formatId, 322) << "written linearly while the switch is off";
  struct Case {
    bool enable;
    int16_t formatId;
  } cases[] = {{true, 335}, {false, 322}};
  for (const Case& c : cases) {
    ctx->flags &= ~kDrawFramebufferDirty;
    if (c.enable)
      glEnable(GL_FRAMEBUFFER_SRGB);
    else
      glDisable(GL_FRAMEBUFFER_SRGB);
    EXPECT_NE(ctx->flags & kDrawFramebufferDirty, 0u) << "the switch marks the draw framebuffer";
    ASSERT_TRUE(validateDraw());
    EXPECT_EQ(surface->format->formatId, c.formatId) << c.enable;
    EXPECT_EQ(surface->storage->getPixelFormat()->formatId, c.formatId);
  }
}

// A draw that writes depth into a texture lists the image's surface in
// the storage's resolve list, once however often it draws; each level's
// image keeps its own surface, which stays listed while it is attached
// elsewhere or detached, since what was drawn into it is still to be
// resolved, and leaves the list when the texture goes (ASan reports a
// list naming a surface that is gone).
TEST_F(FramebufferStateOnKernel, ADrawnDepthTextureIsListedUntilItsSurfaceLeavesTheAttachment) {
  constexpr uint32_t kDepthSlot = 11;
  attach(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexStorage2D(GL_TEXTURE_2D, 2, GL_DEPTH_COMPONENT24, 8, 8);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 0);
  glEnable(GL_DEPTH_TEST);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(resolveList(name).empty()) << "nothing drawn yet";

  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const RenderSurface* level0 = framebuffer->state.slots[kDepthSlot];
  ASSERT_NE(level0, nullptr);
  EXPECT_EQ(resolveList(name), std::vector<const RenderSurface*>{level0});
  EXPECT_TRUE(resolvePending(name));
  EXPECT_EQ(level0->inResolveList, 1);

  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 1);
  EXPECT_EQ(resolveList(name), std::vector<const RenderSurface*>{level0}) << "level 0 was drawn";
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  const RenderSurface* level1 = framebuffer->state.slots[kDepthSlot];
  ASSERT_NE(level1, nullptr);
  EXPECT_NE(level1, level0);
  const std::vector<const RenderSurface*> both = resolveList(name);
  EXPECT_EQ(both.size(), 2u);
  EXPECT_NE(std::find(both.begin(), both.end(), level1), both.end());

  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  EXPECT_EQ(resolveList(name).size(), 2u) << "the images keep their surfaces";
  EXPECT_TRUE(resolvePending(name));
  glDeleteTextures(1, &name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
