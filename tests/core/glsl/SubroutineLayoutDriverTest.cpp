// Subroutine uniforms and subroutines with and without explicit layouts,
// through the loaded driver: the link places the implicit uniforms in the
// gaps around the explicit ones and numbers the implicit subroutines around
// the explicit indexes, the location and index queries answer those
// places, glUniformSubroutinesuiv selects over them and the program draws.
#include "tests/support/BatchDecoder.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char kVertex[] = "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";

/// a at location 1 leaves a one-location gap before it, which takes b; the
/// three elements of cs follow a. The subroutines two and five hold indexes
/// 2 and 5; first, second and third take 0, 1 and 3 around them.
constexpr const char kSubroutineLayoutFragment[] =
    "#version 440\nin vec4 v;\nout vec4 c;\n"
    "subroutine vec4 Colour(vec4 x);\n"
    "layout(index = 2) subroutine(Colour) vec4 two(vec4 x) { return x * 2.0; }\n"
    "layout(index = 5) subroutine(Colour) vec4 five(vec4 x) { return x * 5.0; }\n"
    "subroutine(Colour) vec4 first(vec4 x) { return x; }\n"
    "subroutine(Colour) vec4 second(vec4 x) { return -x; }\n"
    "subroutine(Colour) vec4 third(vec4 x) { return x.yxwz; }\n"
    "layout(location = 1) subroutine uniform Colour a;\n"
    "subroutine uniform Colour b;\n"
    "subroutine uniform Colour cs[3];\n"
    "void main() { c = a(v) + b(v) + cs[0](v) + cs[2](v); }\n";

/// A compatibility context, whose draws may read client arrays.
class SubroutineLayouts : public ShaderCompileContext {
protected:
  static GLint stageValue(GLuint program, GLenum pname) {
    GLint value = -7;
    gl("glGetProgramStageiv", program, GLenum(GL_FRAGMENT_SHADER), pname, &value);
    return value;
  }

  /// Whether one client-array draw of three vertices with \p program
  /// submitted its primitive.
  bool drawsAPrimitive(GLuint program) {
    static const float kPositions[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
    const GLuint attribute = GLuint(gl<GLint>("glGetAttribLocation", program, "p"));
    gl("glVertexAttribPointer", attribute, GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
       static_cast<const void *>(kPositions));
    gl("glEnableVertexAttribArray", attribute);
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    for (size_t b = start; b < kernel().submittedBatches().size(); ++b)
      for (const DecodedCommand &c : decodeBatch(kernel().submittedBatches()[b].Dwords).Commands)
        if (std::strcmp(c.name(), "PRIMITIVE") == 0)
          return true;
    return false;
  }
};

TEST_F(SubroutineLayouts, ImplicitPlacesFillTheGapsAroundExplicitOnes) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kSubroutineLayoutFragment}});
  const struct {
    const char *name;
    GLint location;
  } uniforms[] = {{"a", 1}, {"b", 0}, {"cs", 2}, {"cs[0]", 2}, {"cs[1]", 3}, {"cs[2]", 4}, {"cs[3]", -1}};
  for (const auto &u : uniforms) {
    SCOPED_TRACE(u.name);
    EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", program, GLenum(GL_FRAGMENT_SHADER), u.name), u.location);
  }
  const struct {
    const char *name;
    GLuint index;
  } subroutines[] = {{"first", 0}, {"second", 1}, {"two", 2}, {"third", 3}, {"five", 5}, {"Colour", GL_INVALID_INDEX}};
  for (const auto &s : subroutines) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(gl<GLuint>("glGetSubroutineIndex", program, GLenum(GL_FRAGMENT_SHADER), s.name), s.index);
  }
  EXPECT_EQ(stageValue(program, GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS), 5);
  EXPECT_EQ(stageValue(program, GL_ACTIVE_SUBROUTINE_UNIFORMS), 3);
  // Subroutine indexes lie below the count, so the unused index 4 counts.
  EXPECT_EQ(stageValue(program, GL_ACTIVE_SUBROUTINES), 6);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(SubroutineLayouts, SelectionsOverThePlacesAreKeptAndTheProgramDraws) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kSubroutineLayoutFragment}});
  gl("glUseProgram", program);
  // Until a selection is made, every location holds the first compatible
  // subroutine.
  for (GLint location = 0; location < 5; ++location) {
    GLuint value = 0xABCD;
    gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), location, &value);
    EXPECT_EQ(value, 0u) << location;
  }
  const GLuint chosen[5] = {5, 2, 3, 1, 0};
  gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(5), chosen);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLint location = 0; location < 5; ++location) {
    GLuint value = 0xABCD;
    gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), location, &value);
    EXPECT_EQ(value, chosen[location]) << location;
  }
  // Index 4 lies between the explicit 2 and 5 and holds no subroutine.
  const GLuint unused[5] = {5, 2, 4, 1, 0};
  gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(5), unused);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(drawsAPrimitive(program));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
