// Draws with an advanced blend equation through the loaded driver in an
// OpenGL ES 3.1 context: the fragment program blends, so a draw needs a
// program that declares support for draw buffer 0's equation and at most
// one draw buffer; otherwise it records GL_INVALID_OPERATION and draws
// nothing. Without blending, or with a basic equation, nothing is asked.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;

// Links small ES programs that declare chosen blend equations, sets the blend state and draws
// three vertices without vertex arrays, then judges the draw by its error and by the commands that
// reached the simulated kernel. Since submitted batches accumulate, a check flushes older work and
// notes the batch count before it draws, then looks only at what came after. The vertex position
// is constant because the checks concern submitted commands, not pixels.
constexpr const char* kVertex = "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n";

// The argument is pasted into the layout qualifier of a bare "out" declaration, which is where
// GLSL states the supported equations. The extension is required, so a compiler without it fails
// the compile instead of ignoring the qualifier.
std::string fragmentSupporting(const char* equations) {
  return std::string("#version 310 es\n#extension GL_KHR_blend_equation_advanced : require\n"
                     "precision mediump float;\nlayout(") +
         equations + ") out;\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
}

class AdvancedBlendDriverTest : public qa::test::ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }

  /// Draws once; the error and whether a primitive reached the kernel.
  static std::pair<GLenum, bool> drawOnce() {
    // Pushes out commands still waiting from earlier calls; otherwise they would be submitted
    // after the count below and be taken for this draw's primitives.
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    // Read directly after the draw, so the value belongs to the draw; callers clear errors from
    // their state changes beforehand.
    const GLenum error = glError();
    return {error, primitivesFlushedSince(first) != 0};
  }
};

TEST_F(AdvancedBlendDriverTest, TheProgramMustSupportTheEquationOfDrawBufferZero) {
  const GLuint multiply = linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, fragmentSupporting("blend_support_multiply")}});
  const GLuint all = linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, fragmentSupporting("blend_support_all_equations")}});
  // The multiply program appears with its own equation, a foreign one, a foreign one without
  // blending and a basic one, so blending and an advanced equation must both be present before the
  // declaration counts.
  struct Case {
    const char* what;
    GLuint program;
    bool blend;
    GLenum equation;
    GLenum error;
  } const cases[] = {
      {"the declared equation", multiply, true, GL_MULTIPLY_KHR, GL_NO_ERROR},
      {"an equation the program does not declare", multiply, true, GL_SCREEN_KHR, GL_INVALID_OPERATION},
      {"every equation declared", all, true, GL_SCREEN_KHR, GL_NO_ERROR},
      {"blending off", multiply, false, GL_SCREEN_KHR, GL_NO_ERROR},
      {"a basic equation", multiply, true, GL_FUNC_ADD, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glUseProgram", c.program);
    gl(c.blend ? "glEnable" : "glDisable", GLenum(GL_BLEND));
    gl("glBlendEquation", c.equation);
    // Setting an equation the current program does not declare is no error in itself; the mismatch
    // is reported only when drawing.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const auto drawn = drawOnce();
    EXPECT_EQ(drawn.first, c.error);
    EXPECT_EQ(drawn.second, c.error == GL_NO_ERROR) << "a refused draw draws nothing";
  }
}

// The equation of draw buffer 0 is part of the fragment variant's key: a
// draw under another advanced equation runs another pixel-shader kernel,
// and the same equation again the kernel it ran before.
TEST_F(AdvancedBlendDriverTest, TheAdvancedEquationChoosesThePixelShaderKernel) {
  gl("glUseProgram", linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, fragmentSupporting("blend_support_all_equations")}}));
  gl("glEnable", GLenum(GL_BLEND));
  // Draws once with the given equation and returns the address its PIXEL_SHADER command points at,
  // or 0 with a failure when no such command was found.
  const auto kernelOf = [](GLenum equation) {
    gl("glBlendEquation", equation);
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    // The draw has to be submitted before the batches are copied, because the loop below looks up
    // relocations in that copy by batch number.
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<qa::sim::SubmittedBatch> batches = kernel().submittedBatches();
    uint64_t address = 0;
    for (const qa::test::SubmittedCommand& c : commandsSince(first))
      if (std::string(c.command.name()) == "PIXEL_SHADER")
        if (const qa::sim::SubmittedRelocation* r = qa::test::relocationAt(batches[c.batch], c.command.byteOffset(1)))
          address = r->TargetAddress + r->Delta;
    EXPECT_NE(address, 0u) << "the draw names its pixel-shader kernel";
    return address;
  };
  const uint64_t multiply = kernelOf(GL_MULTIPLY_KHR);
  const uint64_t screen = kernelOf(GL_SCREEN_KHR);
  // A basic equation must run another kernel than multiply too, as there the program does not have
  // to blend by itself.
  const uint64_t add = kernelOf(GL_FUNC_ADD);
  EXPECT_NE(multiply, screen);
  EXPECT_NE(multiply, add);
  // Going back to an earlier equation must give the old address, so the variant is found again and
  // not built a second time.
  EXPECT_EQ(kernelOf(GL_MULTIPLY_KHR), multiply);
}

TEST_F(AdvancedBlendDriverTest, OnlyOneDrawBufferMayBeActive) {
  gl("glUseProgram", linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, fragmentSupporting("blend_support_multiply")}}));
  GLuint framebuffer = 0, renderbuffers[2] = {};
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  // Both colour attachments get the same format and size, leaving the number of active draw
  // buffers as the difference between the cases.
  for (GLuint i = 0; i < 2; ++i) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0 + i), GLenum(GL_RENDERBUFFER),
       renderbuffers[i]);
  }
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendEquation", GLenum(GL_MULTIPLY_KHR));
  // What counts is buffers that are written, not the length of the list: GL_NONE followed by
  // attachment 1 has two entries but one active buffer, so the draw goes through.
  struct Case {
    const char* what;
    std::vector<GLenum> buffers;
    GLenum error;
  } const cases[] = {
      {"one buffer", {GL_COLOR_ATTACHMENT0}, GL_NO_ERROR},
      {"two buffers", {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}, GL_INVALID_OPERATION},
      {"two entries, one of them none", {GL_NONE, GL_COLOR_ATTACHMENT1}, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glDrawBuffers", GLsizei(c.buffers.size()), c.buffers.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(drawOnce().first, c.error);
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
}

} // namespace
