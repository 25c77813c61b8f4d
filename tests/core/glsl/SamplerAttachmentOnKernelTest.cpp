// The draw-time binding of textures that are also attached to the draw
// framebuffer, on an OpenGL ES 3.1 context over the simulated kernel: while
// bit 2 of "OGL_auxEnableCcsLosslessCompr" is on, the surface of a texture
// that is sampled while attached for rendering is brought to access mode 3
// before the draw (and no other texture's), and the binding records that
// it stamped a texture's memory with the current batch. A sampled texture
// that is deleted leaves no sampler table naming it.
#include "tests/core/glsl/DrawingProgramsOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qa {
namespace {

constexpr const char* kSamplerAttachmentVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kSamplerAttachmentFragment = "#version 310 es\nprecision mediump float;\nuniform sampler2D s;\nout vec4 c;\n"
                                  "void main() { c = texture(s, vec2(0.5)); }\n";

class SamplerAttachmentOnKernel : public test::DrawingProgramsOnKernel {
protected:
  SamplerAttachmentOnKernel() : DrawingProgramsOnKernel(3, 1, ProfileGles2) {}

  void SetUp() override {
    DrawingProgramsOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    savedLossless = settings().OGL_auxEnableCcsLosslessCompr;
    program = test::linkedProgram(kSamplerAttachmentVertex, kSamplerAttachmentFragment);
    glUseProgram(program);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    if (ctx)
      restoreTrackings();
    settings().OGL_auxEnableCcsLosslessCompr = savedLossless;
    DrawingProgramsOnKernel::TearDown();
  }

  /// A 4 x 4 GL_RGBA8 texture bound to unit 0's 2D target.
  GLuint texture2D() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    return name;
  }

  /// texture2D, whose storage tracks its surface through \p tracking.
  GLuint trackedTexture(SurfRes& tracking) {
    const GLuint name = texture2D();
    TextureObject* texture = ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
    EXPECT_TRUE(texture && texture->storage);
    if (texture && texture->storage) {
      // The stand-in takes the place of the storage's own tracking, over
      // the same memory.
      SurfRes*& plane = texture->storage->planes[0];
      if (plane)
        tracking.binding.primary = plane->binding.allocation();
      tracked.push_back({texture, plane});
      plane = &tracking;
    }
    return name;
  }

  /// Gives the storages trackedTexture changed their own trackings back.
  void restoreTrackings() {
    for (const auto& [texture, own] : tracked)
      texture->storage->planes[0] = own;
    tracked.clear();
  }

  /// A framebuffer object drawing into \p texture, bound for drawing.
  void drawInto(GLuint texture) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    framebuffers.push_back(framebuffer);
  }

  /// Deletes the framebuffers drawInto made: their attachments hold
  /// references on the trackings, which must go before a tracking does.
  void deleteFramebuffers() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
    framebuffers.clear();
  }

  void draw() { glDrawArraysGles(GL_TRIANGLES, 0, 3); }

  std::vector<std::pair<TextureObject*, SurfRes*>> tracked;
  std::vector<GLuint> framebuffers;
  int32_t savedLossless = 0;
  GLuint program = 0;
};

TEST_F(SamplerAttachmentOnKernel, ATextureSampledWhileAttachedIsBroughtToAccessModeThree) {
  struct Case {
    const char* what;
    int32_t lossless;
    bool attached;
    uint32_t mode;
  };
  const Case cases[] = {
      {"attached and sampled", 3, true, 3},
      {"attached, bit 2 of lossless compression off", 1, true, 0},
      {"sampled, another texture attached", 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_auxEnableCcsLosslessCompr = c.lossless;
    SurfRes sampledSurface, otherSurface;
    const GLuint other = trackedTexture(otherSurface);
    const GLuint sampled = trackedTexture(sampledSurface);
    drawInto(c.attached ? sampled : other);
    draw();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(sampledSurface.accessMode, c.mode);
    EXPECT_EQ(sampledSurface.logCount, c.mode ? 1u : 0u) << "one switch, logged";
    if (c.mode) {
      EXPECT_EQ(sampledSurface.log[0].argument, 3u);
    }
    EXPECT_EQ(otherSurface.accessMode, 0u) << "a texture that is not sampled keeps its mode";
    // A second draw finds the surface in mode 3 already.
    draw();
    EXPECT_EQ(sampledSurface.logCount, c.mode ? 1u : 0u);
    deleteFramebuffers();
    restoreTrackings();
  }
}

TEST_F(SamplerAttachmentOnKernel, TheBindingNotesAStampedTextureMemory) {
  texture2D();
  ctx->texturesMarkedInUse = 0;
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->texturesMarkedInUse, 1u) << "the draw records its serial in the texture's memory";
  // The draw's commands took the next serial: a binding records it; one
  // more binding under the same serial records nothing new.
  ctx->texturesMarkedInUse = 0;
  EXPECT_TRUE(bindCurrentSamplerTextures(ctx));
  EXPECT_EQ(ctx->texturesMarkedInUse, 1u);
  ctx->texturesMarkedInUse = 0;
  EXPECT_TRUE(bindCurrentSamplerTextures(ctx));
  EXPECT_EQ(ctx->texturesMarkedInUse, 0u);
}

// A deleted texture leaves no sampler table naming it: its deletion flags
// the fragment table that held it, and the next draw's binding clears the
// table before it binds what the unit samples now there.
TEST_F(SamplerAttachmentOnKernel, ADeletedSampledTextureLeavesNoTableNamingIt) {
  const GLuint name = texture2D();
  const TextureObject* texture = ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
  ASSERT_NE(texture, nullptr);
  const TextureBindingFields* fields = &texture->hardwareState.binding;
  draw();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  HardwareContext& hw = gpu().hardware;
  const auto names = [&](const TextureBindingFields* wanted) {
    for (const UnitBindingRecord& slot : hw.shadow->textureSlots[kHardwareStageFragment])
      if (slot.texture == wanted)
        return true;
    return false;
  };
  ASSERT_TRUE(names(fields)) << "the draw bound the texture into the fragment table";
  glDeleteTextures(1, &name);
  EXPECT_EQ(hw.sampling.tableRequests.reset[kHardwareStageFragment], 1u);
  EXPECT_EQ(hw.sampling.tableRequests.reset[kHardwareStageVertex], 0u) << "the vertex stage samples nothing";
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(hw.sampling.tableRequests.reset[kHardwareStageFragment], 0u) << "the binding folded the request";
  // Unit 0's default texture has no image: the dummy texture is sampled.
  const TextureObject* sampled = ctx->texture.textureUnits[0].samplingTexture;
  ASSERT_NE(sampled, nullptr);
  EXPECT_TRUE(names(&sampled->hardwareState.binding)) << "what the unit samples now took the slot";
}

} // namespace
} // namespace qa
