// The double and handle setters of the program in use through the loaded
// driver: glUniform{1,2,3,4}d{,v} store two value slots per element and
// clip at the array's end, refuse booleans and samplers without a handle;
// glUniformHandleui64ARB and its vector form store handles one after the
// other and refuse what takes no handle. Each form needs a program in use.
#include "tests/support/ShaderCompileContext.h"

#include <functional>
#include <limits>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kCurrentProgramWideSettersVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kDoubleFragment =
    "#version 440\n"
    "uniform dvec3 dv3;\nuniform dvec2 dv2[4];\nuniform double d;\nuniform bool b;\nuniform sampler2D s;\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  c = vec4(textureSize(s, 0), 0.0, 0.0) + vec4(float(dv3.z + dv2[0].x + dv2[1].y + dv2[2].x + dv2[3].y));\n"
    "  if (b) c += vec4(float(d));\n"
    "}\n";
constexpr const char* kHandleFragment =
    "#version 440\n#extension GL_ARB_bindless_texture : require\n"
    "layout(bindless_sampler) uniform sampler2D hsa[3];\n"
    "uniform sampler2D s;\nuniform vec2 v2;\n"
    "out vec4 c;\n"
    "void main() { c = texture(hsa[0], v2) + texture(hsa[1], v2) + texture(hsa[2], v2) + texture(s, v2); }\n";

class CurrentProgramSetters : public ShaderCompileContext {
protected:
  GLuint linkedAndUsed(const char* fragment) {
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kCurrentProgramWideSettersVertex));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, fragment));
    linkExpectingSuccess(program);
    gl("glUseProgram", program);
    return program;
  }
  static GLint loc(GLuint program, const char* name) {
    const GLint location = gl<GLint>("glGetUniformLocation", program, name);
    EXPECT_GE(location, 0) << name;
    return location;
  }
  static std::vector<GLdouble> doubles(GLuint program, GLint at, size_t count) {
    std::vector<GLdouble> values(count, -7.0);
    gl("glGetUniformdv", program, at, values.data());
    return values;
  }
};

// glUniform3d fills x, y and z of the dvec3 and leaves what it did not
// set; the vector form with count 5 at element 2 of a dvec2[4] writes
// elements 2 and 3 and nothing before them.
TEST_F(CurrentProgramSetters, DoublesLandInTheirElementsAndTheArrayEndClips) {
  const GLuint program = linkedAndUsed(kDoubleFragment);
  const GLint dv3 = loc(program, "dv3");
  gl("glUniform3d", dv3, 1.5, -2.5, 1e300);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(doubles(program, dv3, 3), (std::vector<GLdouble>{1.5, -2.5, 1e300}));
  gl("glUniform3d", dv3, 1.5, -2.5, 1e300);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(doubles(program, dv3, 3), (std::vector<GLdouble>{1.5, -2.5, 1e300}));

  const GLint dv2 = loc(program, "dv2");
  const std::vector<GLdouble> five = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  gl("glUniform2dv", dv2 + 2, GLsizei(5), five.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(doubles(program, dv2 + 1, 2), (std::vector<GLdouble>{0, 0}));
  EXPECT_EQ(doubles(program, dv2 + 2, 2), (std::vector<GLdouble>{1, 2}));
  EXPECT_EQ(doubles(program, dv2 + 3, 2), (std::vector<GLdouble>{3, 4}));

  const GLint d = loc(program, "d");
  const GLdouble one[1] = {0.75};
  gl("glUniform1dv", d, GLsizei(1), one);
  EXPECT_EQ(doubles(program, d, 1), std::vector<GLdouble>{0.75});
  const GLdouble three[3] = {-1.0, -2.0, -3.0};
  gl("glUniform3dv", dv3, GLsizei(1), three);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(doubles(program, dv3, 3), (std::vector<GLdouble>{-1, -2, -3}));
  const GLdouble four[4] = {1.0, 2.0, 3.0, 4.0};
  gl("glUniform4d", dv3, 1.0, 2.0, 3.0, 4.0);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "four components for a dvec3";
  gl("glUniform4dv", dv3, GLsizei(1), four);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "four components for a dvec3";
  EXPECT_EQ(doubles(program, dv3, 3), (std::vector<GLdouble>{-1, -2, -3}));
  gl("glUseProgram", GLuint(0));
}

// glGetUniformiv and glGetUniformuiv of a double round it to the nearest
// integer: the largest double below one half reads 0, and an odd integer
// past 2^52 keeps its last bit (the unsigned query keeping the low word of
// the 64-bit value).
TEST_F(CurrentProgramSetters, IntegerQueriesOfDoublesRoundToNearest) {
  const GLuint program = linkedAndUsed(kDoubleFragment);
  const GLint d = loc(program, "d");
  struct Case {
    double value;
    GLint asInt;
    GLuint asUint;
  };
  const Case cases[] = {
      {0.49999999999999994, 0, 0u},
      {-0.49999999999999994, 0, 0u},
      {1.4999999999999998, 1, 1u},
      {4503599627370497.0, std::numeric_limits<GLint>::min(), 1u},
      {9007199254740991.0, std::numeric_limits<GLint>::min(), 0xFFFFFFFFu},
      {-3.0, -3, 0xFFFFFFFDu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    gl("glUniform1d", d, c.value);
    GLint asInt = 7;
    GLuint asUint = 7;
    gl("glGetUniformiv", program, d, &asInt);
    gl("glGetUniformuiv", program, d, &asUint);
    EXPECT_EQ(asInt, c.asInt);
    EXPECT_EQ(asUint, c.asUint);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  gl("glUseProgram", GLuint(0));
}

// The checks in their order, each leaving the values alone.
TEST_F(CurrentProgramSetters, DoubleRefusalsStoreNothing) {
  const GLuint program = linkedAndUsed(kDoubleFragment);
  const GLint b = loc(program, "b");
  const GLint s = loc(program, "s");
  const GLint d = loc(program, "d");
  const GLint dv2 = loc(program, "dv2");
  const GLdouble values[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  const std::vector<ErrorCase> cases = {
      {"location -1", [&] { gl("glUniform1d", GLint(-1), 1.0); }, GL_NO_ERROR},
      {"a bool takes no double", [&] { gl("glUniform1d", b, 1.0); }, GL_INVALID_OPERATION},
      {"a sampler without handle, two components", [&] { gl("glUniform2d", s, 1.0, 2.0); }, GL_INVALID_OPERATION},
      {"a sampler without handle, one component", [&] { gl("glUniform1d", s, 1.0); }, GL_INVALID_OPERATION},
      {"a location past the table", [&] { gl("glUniform1d", GLint(100000), 1.0); }, GL_INVALID_OPERATION},
      {"a negative count", [&] { gl("glUniform2dv", dv2, GLsizei(-1), values); }, GL_INVALID_VALUE},
      {"count 0", [&] { gl("glUniform2dv", dv2, GLsizei(0), values); }, GL_NO_ERROR},
      {"two elements of a scalar", [&] { gl("glUniform1dv", d, GLsizei(2), values); }, GL_INVALID_OPERATION},
  };
  checkErrors(cases);
  EXPECT_EQ(doubles(program, d, 1), std::vector<GLdouble>{0.0});
  EXPECT_EQ(doubles(program, dv2, 2), (std::vector<GLdouble>{0, 0}));
  // A bool still takes a float.
  gl("glUniform1f", b, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glUseProgram", GLuint(0));
  gl("glUniform1d", d, 1.0);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "no program in use";
  gl("glUniformHandleui64ARB", d, GLuint64(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "no program in use";
}

class CurrentProgramHandles : public CurrentProgramSetters {
protected:
  sim::SimulatedGpu simulatedGpu() const override { return bindlessTextureGpu(); }
};

// Three handles 8 bytes apart reach the three elements (read back as their
// low words); a sampler without handle and a vec2 refuse the call; a
// double setter on the handle sampler is taken and stores nothing.
TEST_F(CurrentProgramHandles, HandlesFollowOneAnotherAndOnlyHandleUniformsTakeThem) {
  const GLuint program = linkedAndUsed(kHandleFragment);
  const GLint hsa = loc(program, "hsa");
  const GLuint64 handles[3] = {0x100000011ull, 0x200000022ull, 0x300000033ull};
  gl("glUniformHandleui64vARB", hsa, GLsizei(3), handles);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (GLint e = 0; e < 3; ++e) {
    GLint low = -7;
    gl("glGetUniformiv", program, hsa + e, &low);
    EXPECT_EQ(low, GLint(0x11 * (e + 1))) << "element " << e;
  }
  gl("glUniformHandleui64ARB", hsa + 1, GLuint64(0x44));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint low = -7;
  gl("glGetUniformiv", program, hsa + 1, &low);
  EXPECT_EQ(low, 0x44);

  const std::vector<ErrorCase> cases = {
      {"a sampler without handle", [&] { gl("glUniformHandleui64ARB", loc(program, "s"), GLuint64(5)); },
       GL_INVALID_OPERATION},
      {"a vec2", [&] { gl("glUniformHandleui64ARB", loc(program, "v2"), GLuint64(5)); }, GL_INVALID_OPERATION},
      {"a negative count", [&] { gl("glUniformHandleui64vARB", hsa, GLsizei(-1), handles); }, GL_INVALID_VALUE},
      {"a double on the handle sampler", [&] { gl("glUniform1d", hsa, 2.0); }, GL_NO_ERROR},
  };
  checkErrors(cases);
  gl("glGetUniformiv", program, hsa, &low);
  EXPECT_EQ(low, 0x11) << "the double stored nothing";
  gl("glUseProgram", GLuint(0));
}

} // namespace
} // namespace qa::test
