// Framebuffer objects as draws meet them, through the loaded driver in an
// OpenGL ES 3.1 context current on a window: glCheckFramebufferStatus's
// answer for one fixture per status, a draw into an incomplete
// framebuffer refused with GL_INVALID_FRAMEBUFFER_OPERATION and nothing
// drawn, and a draw into a framebuffer object rendering through the
// object's own colour attachment (an integer target never blends, which
// the pixel-blend command of the batch shows).
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::DecodedCommand;

constexpr uint32_t kPrimitive = 0x7B000000;
/// Dword 1 of the pixel-blend command: render target 0 blends.
constexpr uint32_t kTargetZeroBlends = 1u << 29;

class FramebufferDrawDriverTest : public qa::test::LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure()) return;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  }

  static GLenum status() { return gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)); }

  static GLuint texture(GLenum target) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    return name;
  }
  static GLuint texture2D(GLenum format) {
    const GLuint name = texture(GL_TEXTURE_2D);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), format, GLsizei(16), GLsizei(16));
    return name;
  }
  static GLuint renderbuffer(GLenum format, GLsizei samples = 0) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, GLsizei(16), GLsizei(16));
    return name;
  }
  static void attachTexture(GLenum attachment, GLuint name) {
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_TEXTURE_2D), name, GLint(0));
  }
  static void attachRenderbuffer(GLenum attachment, GLuint name) {
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), name);
  }

  /// The commands of the batches submitted from \p first on, after a flush.
  std::vector<DecodedCommand> commandsFrom(size_t first) {
    gl("glFlush");
    std::vector<DecodedCommand> all;
    const std::vector<qa::sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t i = first; i < batches.size(); ++i)
      for (DecodedCommand& c : qa::test::decodeBatch(batches[i].Dwords).Commands)
        all.push_back(std::move(c));
    return all;
  }

  static size_t count(const std::vector<DecodedCommand>& commands, uint32_t key) {
    size_t n = 0;
    for (const DecodedCommand& c : commands) n += c.Header.commandKey() == key;
    return n;
  }

  /// The pixel-blend dword 1 the last draw since \p first was sent with.
  uint32_t lastPixelBlend(const std::vector<DecodedCommand>& commands) {
    uint32_t dword = 0;
    bool found = false;
    for (const DecodedCommand& c : commands)
      if (std::string(c.name()) == "PIXEL_BLEND") {
        dword = c.dword(1);
        found = true;
      }
    EXPECT_TRUE(found) << "the draw sends the pixel-blend command";
    return dword;
  }

  GLuint framebuffer = 0;
};

// One fixture per status, in the order the rules are tested; each case
// starts from an empty framebuffer object.
TEST_F(FramebufferDrawDriverTest, EachStatusFromItsFixture) {
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT)) << "nothing attached, no default size";

  const GLuint depth = texture2D(GL_DEPTH_COMPONENT24);
  attachTexture(GL_COLOR_ATTACHMENT0, depth);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)) << "a depth texture as colour";
  const GLuint colour = texture2D(GL_RGBA8);
  attachTexture(GL_COLOR_ATTACHMENT0, colour);
  attachTexture(GL_DEPTH_ATTACHMENT, depth);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "the same texture as depth";
  attachTexture(GL_DEPTH_ATTACHMENT, 0);

  const GLuint array = texture(GL_TEXTURE_2D_ARRAY);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16),
     GLsizei(4));
  gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), array, GLint(0), GLint(3));
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "layer 3 of 4";
  gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), array, GLint(0), GLint(4));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)) << "layer 4 of 4";
  attachTexture(GL_COLOR_ATTACHMENT0, colour);

  // Depth and stencil of two renderbuffers.
  const GLuint depthBuffer = renderbuffer(GL_DEPTH_COMPONENT24);
  const GLuint stencilBuffer = renderbuffer(GL_STENCIL_INDEX8);
  attachRenderbuffer(GL_DEPTH_ATTACHMENT, depthBuffer);
  attachRenderbuffer(GL_STENCIL_ATTACHMENT, stencilBuffer);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_UNSUPPORTED));
  attachRenderbuffer(GL_STENCIL_ATTACHMENT, 0);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  attachRenderbuffer(GL_DEPTH_ATTACHMENT, 0);

  // Four samples each, the texture's without fixed sample locations.
  const GLuint multisample = texture(GL_TEXTURE_2D_MULTISAMPLE);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(16),
     GLsizei(16), GLboolean(GL_FALSE));
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
     GLenum(GL_TEXTURE_2D_MULTISAMPLE), multisample, GLint(0));
  attachRenderbuffer(GL_COLOR_ATTACHMENT1, renderbuffer(GL_RGBA8, 4));
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(FramebufferDrawDriverTest, DrawingIntoAnIncompleteFramebufferIsRefused) {
  attachRenderbuffer(GL_COLOR_ATTACHMENT0, renderbuffer(GL_RGBA8));
  attachTexture(GL_DEPTH_ATTACHMENT, texture2D(GL_RGBA8));
  ASSERT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << "until the framebuffer changes";
  EXPECT_EQ(count(commandsFrom(start), kPrimitive), 0u) << "nothing drawn";

  attachTexture(GL_DEPTH_ATTACHMENT, 0);
  ASSERT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const size_t again = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count(commandsFrom(again), kPrimitive), 1u);
}

// The object's colour attachment 0 is what render target 0 shows: an
// integer attachment there turns blending off, a normalised one keeps it;
// back on the window, its own buffer blends again.
TEST_F(FramebufferDrawDriverTest, RenderTargetZeroIsTheObjectsColourAttachment) {
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ONE));
  struct Case {
    const char* what;
    GLenum format;
    bool blends;
  } cases[] = {
      {"an integer target", GL_RGBA8UI, false},
      {"a normalised target", GL_RGBA8, true},
      {"an integer target again", GL_RGBA8UI, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    attachRenderbuffer(GL_COLOR_ATTACHMENT0, renderbuffer(c.format));
    ASSERT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DecodedCommand> commands = commandsFrom(start);
    EXPECT_EQ(count(commands, kPrimitive), 1u);
    EXPECT_EQ((lastPixelBlend(commands) & kTargetZeroBlends) != 0, c.blends);
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(lastPixelBlend(commandsFrom(start)) & kTargetZeroBlends, 0u) << "the window's back buffer";
}

} // namespace
