// A draw-state change that reaches only a fragment key field behind a
// clear selector compiles no variant through the loaded driver: with two
// draw buffers, a colour mask on the second target alone changes the
// key's blend-state mask (which targets act as the first), and a program
// whose code does not depend on it keeps its variant. The alpha test, a
// field every fragment key compares, still compiles one.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <vector>

namespace qa::test {
namespace {

/// The back end's compile slots: the first stage's, then one per stage in
/// the front-end order (vertex 0 … fragment 4, compute 5), repeated for
/// each compiler family.
constexpr uint32_t kFirstCompileSlot = 4;
constexpr uint32_t kStageCount = 6;
constexpr uint32_t kSelectorFragmentStage = 4;
/// Compatibility-profile capability.
constexpr GLenum kAlphaTest = 0x0BC0;

class ClearSelector : public ShaderCompileContext {
protected:
  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
  }
  void TearDown() override {
    if (backEnd.ready())
      backEnd.reset();
    ShaderCompileContext::TearDown();
  }

  uint32_t fragmentCompiles() const {
    uint32_t n = 0;
    for (uint32_t slot : backEnd.compileSlots())
      n += (slot - kFirstCompileSlot) % kStageCount == kSelectorFragmentStage;
    return n;
  }

  /// A framebuffer of two colour renderbuffers, both drawn to.
  void bindTwoTargets() {
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
    for (GLuint i = 0; i < 2; ++i) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0 + i),
         GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    }
    const GLenum buffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl("glDrawBuffers", GLsizei(2), buffers);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  static void drawTriangle() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  StandInBackEnd backEnd;
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {};
};

TEST_F(ClearSelector, ASecondTargetsColourMaskCompilesNoFragmentVariant) {
  const GLuint program =
      linkedOf({{GL_VERTEX_SHADER, "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
                {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}});
  gl("glUseProgram", program);
  bindTwoTargets();
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint32_t settled = fragmentCompiles();

  gl("glColorMaski", GLuint(1), GLboolean(GL_FALSE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
  drawTriangle();
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(fragmentCompiles(), settled) << "the blend-state mask is behind a clear selector";

  gl("glEnable", kAlphaTest);
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(fragmentCompiles(), settled + 1) << "a field every key compares";

  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
  gl("glUseProgram", GLuint(0));
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
