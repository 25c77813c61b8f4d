// Uniform initializers through the loaded driver: the defaults the IR
// generation writes component by component, member by member and element
// by element read back through glGetUniform* after glLinkProgram.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

// Both readers return what the linked program holds for one uniform name. The count passed in must
// cover all components of that uniform, since glGetUniform* takes no buffer size and writes as
// many values as the uniform has: two for a vec2, one for a single array element.
class UniformInitializerContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  static std::vector<GLfloat> floats(GLuint program, const char *name, size_t n) {
    // The fill value is a sentinel. No default in the shader is -7, so a component that the driver
    // leaves unwritten shows up as a mismatch instead of passing as a stale zero.
    std::vector<GLfloat> values(n, -7.0f);
    const GLint location = gl<GLint>("glGetUniformLocation", program, name);
    // This has to be EXPECT, because ASSERT returns without a value and does not compile in a
    // function that returns a vector.
    EXPECT_GE(location, 0) << name;
    gl("glGetUniformfv", program, location, values.data());
    return values;
  }
  static std::vector<GLint> ints(GLuint program, const char *name, size_t n) {
    std::vector<GLint> values(n, -7);
    const GLint location = gl<GLint>("glGetUniformLocation", program, name);
    EXPECT_GE(location, 0) << name;
    gl("glGetUniformiv", program, location, values.data());
    return values;
  }
};

constexpr const char kUniformInitializerVertex[] = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// Every uniform is read, so that each stays active.
constexpr const char kUniformInitializerFragment[] =
    "#version 440\n"
    "struct S { float a[2]; vec2 b; };\n"
    "uniform float f = 0.5;\n"
    "uniform ivec2 v = ivec2(-1, 2);\n"
    "uniform bool flags[2] = bool[2](true, false);\n"
    "uniform S s = S(float[2](1.0, 2.0), vec2(3.0, 4.0));\n"
    "uniform S t[3] = S[3](S(float[2](10.0, 11.0), vec2(12.0, 13.0)),\n"
    "                      S(float[2](20.0, 21.0), vec2(22.0, 23.0)),\n"
    "                      S(float[2](30.0, 31.0), vec2(32.0, 33.0)));\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  c = vec4(f, float(v.x + v.y), s.a[0] + s.a[1], s.b.x + s.b.y);\n"
    "  for (int k = 0; k < 3; k++) c += vec4(t[k].a[0], t[k].a[1], t[k].b);\n"
    "  if (flags[0] || flags[1]) c.w += 1.0;\n"
    "}\n";

TEST_F(UniformInitializerContext, InitializersReadBackComponentMemberAndElementWise) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kUniformInitializerVertex}, {GL_FRAGMENT_SHADER, kUniformInitializerFragment}});
  struct FloatCase {
    const char *uniform;
    std::vector<GLfloat> expected;
  };
  // Each default in s and t differs from the others there, so a wrong value tells which element,
  // member or component was stored in its place: 21 can only be t[1].a[1].
  const FloatCase floatCases[] = {
      {"f", {0.5f}},
      {"s.a[0]", {1.0f}},
      {"s.a[1]", {2.0f}},
      {"s.b", {3.0f, 4.0f}},
      {"t[0].a[0]", {10.0f}},
      {"t[0].a[1]", {11.0f}},
      {"t[0].b", {12.0f, 13.0f}},
      {"t[1].a[0]", {20.0f}},
      {"t[1].a[1]", {21.0f}},
      {"t[1].b", {22.0f, 23.0f}},
      {"t[2].a[1]", {31.0f}},
      {"t[2].b", {32.0f, 33.0f}},
  };
  // The length of the expected list sets the read size, so "s.b" reads two floats.
  for (const FloatCase &c : floatCases)
    EXPECT_EQ(floats(program, c.uniform, c.expected.size()), c.expected) << c.uniform;
  EXPECT_EQ(ints(program, "v", 2), (std::vector<GLint>{-1, 2}));
  // An integer query returns a boolean uniform as 1 or 0.
  EXPECT_EQ(ints(program, "flags[0]", 1), std::vector<GLint>{1});
  EXPECT_EQ(ints(program, "flags[1]", 1), std::vector<GLint>{0});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
