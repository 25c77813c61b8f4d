// Initial values through the loaded driver: after glLinkProgram, uniforms
// declared with an initializer read back their initializer and samplers
// with a layout binding read back their binding, before any setter ran;
// a value the application sets before the first read stays.
#include "tests/support/ShaderCompileContext.h"

#include <string>
#include <vector>

namespace qa::test {
namespace {

// Programs are built from GLSL source and their uniforms read back with the glGetUniform calls.
// linked() compiles both stages through compiled(), attaches and links them; floats() and ints()
// then find a uniform by name through loc() and return a buffer that was filled with -7
// beforehand. The helpers report failures without ending the test, so one broken shader can bring
// several failures after it, and the first is the one to look at. The ES fixture runs the same
// helpers in another kind of context.
class UniformInitialValues : public ShaderCompileContext {
protected:
  // The shader is returned even when it failed to compile, so linked() goes on and the link log is
  // reported as well.
  GLuint compiled(GLenum type, const char* source) {
    GLuint shader = createWithSource(type, source);
    gl("glCompileShader", shader);
    EXPECT_EQ(outcomeOf(shader).status, 1) << outcomeOf(shader).log;
    return shader;
  }

  GLuint linked(const char* vertex, const char* fragment) {
    GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, vertex));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, fragment));
    gl("glLinkProgram", program);
    GLint status = 0;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    // Filled with zeros, so it prints as an empty string if the driver writes no log.
    std::vector<char> log(4096, '\0');
    gl("glGetProgramInfoLog", program, GLsizei(log.size()), static_cast<GLsizei*>(nullptr), log.data());
    EXPECT_EQ(status, 1) << log.data();
    return program;
  }

  // A uniform that is not active has location -1. That fails here by name; the read that follows
  // then leaves its buffer at -7.
  static GLint loc(GLuint program, const char* name) {
    GLint location = gl<GLint>("glGetUniformLocation", program, name);
    EXPECT_GE(location, 0) << name;
    return location;
  }

  // glGetUniformfv is not told the buffer's size, so n must cover the whole uniform: 4 for a mat2.
  // An array name reads one element only.
  static std::vector<GLfloat> floats(GLuint program, const char* name, size_t n) {
    std::vector<GLfloat> values(n, -7.0f);
    gl("glGetUniformfv", program, loc(program, name), values.data());
    return values;
  }

  // Also used for bools, which read as 0 or 1, and for samplers, which read as their texture unit.
  static std::vector<GLint> ints(GLuint program, const char* name, size_t n) {
    std::vector<GLint> values(n, -7);
    gl("glGetUniformiv", program, loc(program, name), values.data());
    return values;
  }
};

class EsUniformInitialValues : public UniformInitialValues {
protected:
  // GLSL ES accepts a binding on a sampler from version 3.10 on, which takes an ES 3.1 context.
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// Declares no uniforms, so all the values read from this program come from the fragment stage.
// Version 420 is the first desktop GLSL with layout(binding).
constexpr const char* kUniformInitialValuesVertex = "#version 420\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// Every uniform is used, so that each stays active; textureSize keeps the
// samplers active.
constexpr const char* kUniformInitialValuesFragment =
    "#version 420\n"
    "uniform float f = 2.7;\n"
    "uniform vec3 v = vec3(1.5, -2.0, 4.25);\n"
    "uniform int a[3] = int[3](-4, 0, 9);\n"
    "uniform bool b = true;\n"
    "uniform uvec2 u = uvec2(7u, 4000000000u);\n"
    "uniform mat2 m = mat2(1.0, 2.0, 3.0, 4.0);\n"
    "uniform dvec2 d = dvec2(0.25, -8.0);\n"
    "layout(binding = 3) uniform sampler2D s;\n"
    "layout(binding = 5) uniform sampler2D sa[2];\n"
    "const float K = 1.25;\n"
    "uniform vec2 w = vec2(K * 2.0, -K);\n"
    "uniform float plain;\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  c = vec4(f + plain) + vec4(v, float(a[0] + a[1] + a[2])) + vec4(m[0], m[1]);\n"
    "  c += vec4(float(u.x + u.y), float(d.x + d.y), 0.0, 0.0);\n"
    "  c += vec4(float(textureSize(s, 0).x + textureSize(sa[0], 0).x + textureSize(sa[1], 0).x));\n"
    "  c += vec4(w, w);\n"
    "  if (b) c += vec4(1.0);\n"
    "}\n";

TEST_F(UniformInitialValues, InitializersAndSamplerBindingsReadBackAfterLink) {
  const GLuint program = linked(kUniformInitialValuesVertex, kUniformInitialValuesFragment);
  struct FloatCase {
    const char* uniform;
    std::vector<GLfloat> expected;
  };
  // The initializer of w is a constant expression that has to be evaluated: K is 1.25, so K * 2.0
  // and -K give 2.5 and -1.25. A uniform without an initializer, plain, starts at 0.
  const FloatCase floatCases[] = {
      {"f", {2.7f}},
      {"v", {1.5f, -2.0f, 4.25f}},
      {"m", {1.0f, 2.0f, 3.0f, 4.0f}},
      {"w", {2.5f, -1.25f}},
      {"plain", {0.0f}},
  };
  for (const FloatCase& c : floatCases)
    EXPECT_EQ(floats(program, c.uniform, c.expected.size()), c.expected) << c.uniform;
  struct IntCase {
    const char* uniform;
    std::vector<GLint> expected;
  };
  // The name of an array stands for its element 0. A binding on a sampler array counts up by
  // element, so binding 5 gives unit 5 to sa[0] and 6 to sa[1].
  const IntCase intCases[] = {
      {"a", {-4}},
      {"a[1]", {0}},
      {"a[2]", {9}},
      {"b", {1}},
      {"s", {3}},
      {"sa", {5}},
      {"sa[1]", {6}},
  };
  for (const IntCase& c : intCases)
    EXPECT_EQ(ints(program, c.uniform, c.expected.size()), c.expected) << c.uniform;
  // 4000000000 is above the largest int, so this uniform is read with the unsigned query and not
  // through ints().
  std::vector<GLuint> u(2, 0);
  gl("glGetUniformuiv", program, loc(program, "u"), u.data());
  EXPECT_EQ(u, std::vector<GLuint>({7u, 4000000000u}));
  std::vector<GLdouble> d(2, 0.0);
  gl("glGetUniformdv", program, loc(program, "d"), d.data());
  EXPECT_EQ(d, std::vector<GLdouble>({0.25, -8.0}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(UniformInitialValues, AValueSetBeforeTheFirstReadStays) {
  const GLuint program = linked(kUniformInitialValuesVertex, kUniformInitialValuesFragment);
  // Both setters run before anything is read from this program. If initial values were put in
  // place only at the first read, they would turn the 1 back into 3 and the 0.5 back into 2.7.
  gl("glProgramUniform1i", program, loc(program, "s"), GLint(1));
  gl("glProgramUniform1f", program, loc(program, "f"), 0.5f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ints(program, "s", 1), std::vector<GLint>({1}));
  EXPECT_EQ(floats(program, "f", 1), std::vector<GLfloat>({0.5f}));
  // The elements not set keep their initial values.
  EXPECT_EQ(ints(program, "sa[1]", 1), std::vector<GLint>({6}));
  EXPECT_EQ(ints(program, "a[2]", 1), std::vector<GLint>({9}));
}

// Both stages declare k with the same initializer, and the linked program has a single uniform of
// that name.
TEST_F(UniformInitialValues, AnInitializerInBothStagesReadsBackOnce) {
  const GLuint program =
      linked("#version 420\nin vec4 p;\nuniform vec2 k = vec2(3.0, -1.0);\n"
             "void main() { gl_Position = p + vec4(k, 0.0, 0.0); }\n",
             "#version 420\nuniform vec2 k = vec2(3.0, -1.0);\nout vec4 c;\nvoid main() { c = vec4(k, k); }\n");
  EXPECT_EQ(floats(program, "k", 2), std::vector<GLfloat>({3.0f, -1.0f}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(UniformInitialValues, UniformsPlacedAtExplicitLocationsKeepTheirInitializers) {
  const GLuint program = linked("#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
                                "#version 430\nuniform float g[2] = float[2](7.0, 8.0);\n"
                                "layout(location = 1) uniform vec2 e = vec2(0.5, -0.5);\nout vec4 c;\n"
                                "void main() { c = vec4(e, g[0], g[1]); }\n");
  // With e fixed at location 1, the two consecutive locations of g cannot start at 0, although g
  // is declared first. Initial values must therefore follow each uniform's final location and not
  // the order of declaration.
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "e"), 1);
  EXPECT_EQ(floats(program, "e", 2), std::vector<GLfloat>({0.5f, -0.5f}));
  EXPECT_EQ(floats(program, "g", 1), std::vector<GLfloat>({7.0f}));
  EXPECT_EQ(floats(program, "g[1]", 1), std::vector<GLfloat>({8.0f}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(EsUniformInitialValues, ASamplerBindingReadsBackInGlslEs310) {
  const GLuint program =
      linked("#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
             "#version 310 es\nprecision highp float;\nlayout(binding = 2) uniform highp sampler2D s;\n"
             "out vec4 c;\nvoid main() { c = vec4(float(textureSize(s, 0).x)); }\n");
  // The shader calls only textureSize on s, which is enough to keep it active and give it a
  // location.
  EXPECT_EQ(ints(program, "s", 1), std::vector<GLint>({2}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
