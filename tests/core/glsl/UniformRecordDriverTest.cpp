// Through the loaded driver: the array stride a uniform block member's
// record reports, for members that are arrays themselves and for members
// of an array of structures.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

using UniformRecordStrides = ShaderCompileContext;

TEST_F(UniformRecordStrides, BlockMembersReportTheirElementDistance) {
  const char vertex[] = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char fragment[] =
      "#version 330\nstruct S { vec2 a; float b[2]; };\n"
      "layout(std140) uniform Block { S s[3]; mat3 m[2]; vec3 v; };\n"
      "out vec4 c;\nvoid main() { c = vec4(s[2].a, s[1].b[1], m[1][0].x + v.x); }\n";
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}});
  struct Case {
    const char *name;
    GLint stride;
  } cases[] = {
      {"s[1].a", 0}, {"s[1].b[0]", 16}, {"m[0]", 48}, {"v", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const GLchar *names[] = {c.name};
    GLuint index = 0xdeadu;
    gl("glGetUniformIndices", program, GLsizei(1), names, &index);
    ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
    GLint stride = -7;
    gl("glGetActiveUniformsiv", program, GLsizei(1), &index, GLenum(GL_UNIFORM_ARRAY_STRIDE), &stride);
    EXPECT_EQ(stride, c.stride);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
