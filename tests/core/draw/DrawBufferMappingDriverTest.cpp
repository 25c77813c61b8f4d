// What the draw-time framebuffer validation makes of a framebuffer
// object's attachments and draw-buffer list, through the loaded driver in
// a desktop context: a list that draws into a second buffer refuses
// second-source blending at the draw, and the sRGB switch of an sRGB
// renderbuffer stays out of what the application reads back.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;

// A desktop context drawing into a framebuffer object with two RGBA8
// colour attachments, blending.
class TwoTargetDriverTest : public qa::test::LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure()) return;
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    for (GLenum attachment : {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}) {
      GLuint name = 0;
      gl("glGenRenderbuffers", GLsizei(1), &name);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), name);
    }
    gl("glEnable", GLenum(GL_BLEND));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
};

// A second-source factor writes one render target only, so a list that
// draws into a second one is refused with GL_INVALID_OPERATION and draws
// nothing.
TEST_F(TwoTargetDriverTest, SecondSourceBlendingRefusesASecondDrawnBuffer) {
  const GLenum two[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  const GLenum secondOnly[] = {GL_NONE, GL_COLOR_ATTACHMENT1};
  const GLenum firstOnly[] = {GL_COLOR_ATTACHMENT0, GL_NONE};
  struct Case {
    const char* what;
    GLenum srcFactor;
    GLsizei n;
    const GLenum* list;
    GLenum error;
  } cases[] = {
      {"second source, two buffers", GL_SRC1_COLOR, 2, two, GL_INVALID_OPERATION},
      {"second source, the second buffer only", GL_SRC1_ALPHA, 2, secondOnly, GL_INVALID_OPERATION},
      {"second source, the first buffer only", GL_SRC1_COLOR, 2, firstOnly, GL_NO_ERROR},
      {"ordinary factors, two buffers", GL_SRC_ALPHA, 2, two, GL_NO_ERROR},
  };
  // Each list differs from the one before, so each draw checks the
  // framebuffer again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glBlendFunc", c.srcFactor, GLenum(GL_ONE_MINUS_SRC_ALPHA));
    gl("glDrawBuffers", c.n, c.list);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(primitivesFlushedSince(first), c.error == GL_NO_ERROR ? 1u : 0u);
  }
}

// The framebuffer was checked with ordinary factors; a blend function
// that turns to a second-source factor afterwards has the next draw check
// it again, and turning back lets the draws through.
TEST_F(TwoTargetDriverTest, TurningToSecondSourceBlendingAfterACheckRefusesTheNextDraw) {
  const GLenum two[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  gl("glDrawBuffers", GLsizei(2), two);
  const struct {
    const char* what;
    GLenum srcFactor;
    GLenum error;
  } steps[] = {
      {"ordinary factors", GL_SRC_ALPHA, GL_NO_ERROR},
      {"then a second-source factor", GL_SRC1_COLOR, GL_INVALID_OPERATION},
      {"then ordinary factors again", GL_ONE, GL_NO_ERROR},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    gl("glBlendFunc", step.srcFactor, GLenum(GL_ONE_MINUS_SRC_ALPHA));
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), step.error);
    EXPECT_EQ(primitivesFlushedSince(first), step.error == GL_NO_ERROR ? 1u : 0u);
  }
}

// Desktop: an sRGB renderbuffer is written linearly while
// GL_FRAMEBUFFER_SRGB is off and encoded while it is on; the switch at
// each draw leaves the internal format and the colour encoding the
// application sees as it asked for them.
TEST_F(TwoTargetDriverTest, TheSrgbSwitchKeepsTheRenderbuffersReportedFormat) {
  GLuint name = 0;
  gl("glGenRenderbuffers", GLsizei(1), &name);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_SRGB8_ALPHA8), GLsizei(16), GLsizei(16));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     name);
  gl("glDisable", GLenum(GL_BLEND));
  bool previous = false;
  for (bool srgbWrites : {false, true, false}) {
    SCOPED_TRACE(srgbWrites ? "GL_FRAMEBUFFER_SRGB on" : "GL_FRAMEBUFFER_SRGB off");
    gl(srgbWrites ? "glEnable" : "glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    // A compressed buffer read through the other format is resolved first:
    // one rectangle before the draw each time the switch moves.
    EXPECT_EQ(primitivesFlushedSince(first), srgbWrites != previous ? 2u : 1u);
    previous = srgbWrites;
    GLint format = 0;
    GLint encoding = 0;
    gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), GLenum(GL_RENDERBUFFER_INTERNAL_FORMAT), &format);
    gl("glGetFramebufferAttachmentParameteriv", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING), &encoding);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(format, GLint(GL_SRGB8_ALPHA8));
    EXPECT_EQ(encoding, GLint(GL_SRGB));
  }
}

} // namespace
