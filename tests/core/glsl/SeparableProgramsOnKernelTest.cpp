// Programs in a context that offers neither separate-shader-object
// extension, on a compatibility context over the simulated kernel with
// the entry points called directly (every context of the loaded driver
// offers one of the two, and the extension switches are fixed settings):
// the separable row of glGetProgramiv is not there to ask, and
// glCreateShaderProgramv says it cannot make its program separable yet
// links it all the same.
#include "tests/core/glsl/DrawingProgramsOnKernel.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

constexpr const char* kFragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class ProgramsWithoutSeparateShaders : public test::DrawingProgramsOnKernel {
protected:
  ProgramsWithoutSeparateShaders() : DrawingProgramsOnKernel(4, 4, ProfileCompatibility) {}

  void SetUp() override {
    DrawingProgramsOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ctx->info.extensions.enabled[Ext_GL_ARB_separate_shader_objects] = 0;
    ctx->info.extensions.enabled[Ext_GL_EXT_separate_shader_objects] = 0;
  }

  /// \p pname of \p program, prefilled with -7 (left by a refused row).
  GLint parameter(GLuint program, GLenum pname) {
    GLint value = -7;
    glGetProgramiv(program, pname, &value);
    return value;
  }
};

TEST_F(ProgramsWithoutSeparateShaders, TheSeparableRowIsRefusedAndShaderProgramsLinkUnseparated) {
  const GLchar* source[] = {kFragment};
  const GLuint program = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, source);
  ASSERT_NE(program, 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(parameter(program, GL_LINK_STATUS), 1);
  EXPECT_EQ(parameter(program, GL_ATTACHED_SHADERS), 0);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(parameter(program, GL_PROGRAM_SEPARABLE), -7);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glDeleteProgram(program);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
