// Whole programs through glLinkProgram that GL's rules accept or refuse:
// copies of structure-array elements, constant arrays of structures and
// built-in state arrays indexed by a uniform, nested calls; a user
// function with a built-in's name declared in one shader and defined in
// another; the geometry layout the stage merge requires; the components a
// double claims at an explicit location; and the compute stage's shared
// memory limit. Each program that links leaves an empty log; each that
// does not, its failure's text.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

class ProgramAcceptance : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }
};

constexpr const char kPassFragment[] = "#version 430\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n";

std::string vertexWith(const std::string &globals, const std::string &body) {
  return "#version 430\n" + globals + "out vec4 v;\nvoid main() {\n" + body + "  gl_Position = vec4(0.0);\n}\n";
}

/// Functions f0 to f<depth - 1>, each calling the one before it.
std::string nestedCalls(uint32_t depth) {
  std::string text = "void f0(inout vec4 x) { x = x * 2.0; }\n";
  for (uint32_t i = 1; i < depth; ++i)
    text += "void f" + std::to_string(i) + "(inout vec4 x) { f" + std::to_string(i - 1) + "(x); x += vec4(1.0); }\n";
  return text;
}

const char kStructs[] = "struct S { vec4 a; float b; };\n";

TEST_F(ProgramAcceptance, StructureCopiesAndIndexedStructureArraysLink) {
  checkLinks({
      {"an element of a structure array copied whole",
       {{GL_VERTEX_SHADER, vertexWith(std::string(kStructs) + "uniform vec4 u;\n",
                                      "  S s[2];\n  s[0].a = u; s[0].b = 1.0;\n  s[1] = s[0];\n"
                                      "  v = s[1].a * s[1].b;\n")},
        {GL_FRAGMENT_SHADER, kPassFragment}}},
      {"a member-wise copy",
       {{GL_VERTEX_SHADER, vertexWith(std::string(kStructs) + "uniform vec4 u;\n",
                                      "  S s[2];\n  s[0].a = u; s[0].b = 1.0;\n  s[1].a = s[0].a; s[1].b = s[0].b;\n"
                                      "  v = s[1].a * s[1].b;\n")},
        {GL_FRAGMENT_SHADER, kPassFragment}}},
      {"a constant array of structures indexed by a uniform",
       {{GL_VERTEX_SHADER,
         vertexWith(std::string(kStructs) + "uniform int k;\n"
                                            "const S t[2] = S[2](S(vec4(1.0), 2.0), S(vec4(3.0), 4.0));\n",
                    "  v = t[k].a * t[k].b;\n")},
        {GL_FRAGMENT_SHADER, kPassFragment}}},
      {"a constant array of structures indexed by a constant",
       {{GL_VERTEX_SHADER,
         vertexWith(std::string(kStructs) + "const S t[2] = S[2](S(vec4(1.0), 2.0), S(vec4(3.0), 4.0));\n",
                    "  v = t[1].a * t[1].b;\n")},
        {GL_FRAGMENT_SHADER, kPassFragment}}},
      {"calls nested twenty deep, each through an inout parameter",
       {{GL_VERTEX_SHADER, vertexWith("uniform vec4 u;\n" + nestedCalls(20), "  vec4 x = u;\n  f19(x);\n  v = x;\n")},
        {GL_FRAGMENT_SHADER, kPassFragment}}},
  });
}

TEST_F(ProgramAcceptance, BuiltInLightSourcesIndexedByAUniformLink) {
  checkLinks({
      {"gl_LightSource[i] with a uniform i",
       {{GL_VERTEX_SHADER, "#version 120\nuniform int i;\nvoid main() {\n"
                           "  gl_FrontColor = gl_LightSource[i].diffuse;\n  gl_Position = ftransform();\n}\n"},
        {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n"}}},
  });
}

// A user function with a built-in's name hides the built-in; declared in
// one shader of the stage and defined in another, the link finds the
// definition by its mangled name.
TEST_F(ProgramAcceptance, AUserFunctionWithABuiltInsNameLinksAcrossShaders) {
  const std::string caller = "#version 120\nvec4 abs(vec4 x);\nvoid main() { gl_Position = abs(vec4(-1.0)); }\n";
  const std::string definition = "#version 120\nvec4 abs(vec4 x) { return x * 2.0; }\n";
  const std::string fragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  const std::string whole = caller + "vec4 abs(vec4 x) { return x * 2.0; }\n";
  checkLinks({
      {"declared in one shader, defined in another",
       {{GL_VERTEX_SHADER, caller}, {GL_VERTEX_SHADER, definition}, {GL_FRAGMENT_SHADER, fragment}}},
      {"declared, defined and called in one shader",
       {{GL_VERTEX_SHADER, whole}, {GL_FRAGMENT_SHADER, fragment}}},
  });
  // The compiles log no error either.
  for (const std::string &source : {caller, definition, whole}) {
    const CompileOutcome outcome = compile(GL_VERTEX_SHADER, source);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.log, "") << source;
  }
}

/// A geometry shader with \p layouts emitting three vertices (reading no
/// input, which needs the input layout in the shader itself).
std::string geometryWith(const char *layouts) {
  return std::string("#version 150\n") + layouts +
         "void main() {\n  for (int i = 0; i < 3; ++i) { gl_Position = vec4(float(i)); EmitVertex(); }\n}\n";
}

// The geometry stage's merged layout needs an input primitive, an output
// primitive and max_vertices; a program giving none of its own for a
// value the shaders leave unset fails, its log naming what is missing.
TEST_F(ProgramAcceptance, AGeometryStageWithoutAWholeLayoutFailsNamingWhatIsMissing) {
  const std::string vertex = "#version 150\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  const std::string fragment = "#version 150\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  checkLinks({
      {"a whole layout",
       {{GL_VERTEX_SHADER, vertex},
        {GL_GEOMETRY_SHADER, geometryWith("layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n")},
        {GL_FRAGMENT_SHADER, fragment}}},
      {"no input primitive",
       {{GL_VERTEX_SHADER, vertex},
        {GL_GEOMETRY_SHADER, geometryWith("layout(triangle_strip, max_vertices = 3) out;\n")},
        {GL_FRAGMENT_SHADER, fragment}},
       "Geometry shader input primitive type not specified.\n"},
      {"no output primitive",
       {{GL_VERTEX_SHADER, vertex},
        {GL_GEOMETRY_SHADER, geometryWith("layout(triangles) in;\nlayout(max_vertices = 3) out;\n")},
        {GL_FRAGMENT_SHADER, fragment}},
       "Geometry shader output primitive type not specified.\n"},
      {"no max_vertices",
       {{GL_VERTEX_SHADER, vertex},
        {GL_GEOMETRY_SHADER, geometryWith("layout(triangles) in;\nlayout(triangle_strip) out;\n")},
        {GL_FRAGMENT_SHADER, fragment}},
       "Geometry shader max_vertices not specified.\n"},
      {"the input primitive in the other shader of the stage",
       {{GL_VERTEX_SHADER, vertex},
        {GL_GEOMETRY_SHADER, geometryWith("layout(triangle_strip, max_vertices = 3) out;\n")},
        {GL_GEOMETRY_SHADER, "#version 150\nlayout(triangles) in;\n"},
        {GL_FRAGMENT_SHADER, fragment}}},
  });
}

// A double at an explicit component takes two components from there: it
// sits beside a float at component 0 and collides with one at component 2.
TEST_F(ProgramAcceptance, ADoubleClaimsTheComponentsFromItsOwn) {
  const auto vertex = [](const char *declarations) {
    return std::string("#version 440\n") + declarations + "void main() { gl_Position = vec4(0.0); }\n";
  };
  const std::string fragment = "#version 440\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  checkLinks({
      {"a double at component 2 beside a float at component 0",
       {{GL_VERTEX_SHADER, vertex("layout(location = 0, component = 0) out float f;\n"
                                  "layout(location = 0, component = 2) out double d;\n")},
        {GL_FRAGMENT_SHADER, fragment}}},
      {"a double at component 2 over a float at component 3",
       {{GL_VERTEX_SHADER, vertex("layout(location = 0, component = 2) out double d;\n"
                                  "layout(location = 0, component = 3) out float f;\n")},
        {GL_FRAGMENT_SHADER, fragment}},
       "ERROR: Explicit location/component of f conflicts with previously defined d\n"},
      {"a double at component 0 over a float at component 1",
       {{GL_VERTEX_SHADER, vertex("layout(location = 0, component = 0) out double d;\n"
                                  "layout(location = 0, component = 1) out float f;\n")},
        {GL_FRAGMENT_SHADER, fragment}},
       "ERROR: Explicit location/component of f conflicts with previously defined d\n"},
  });
}

/// A compute shader whose shared variables are \p declarations, all read.
std::string computeWith(const char *declarations, const char *reads) {
  return std::string("#version 430\nlayout(local_size_x = 1) in;\n") + declarations +
         "layout(std430, binding = 0) buffer B { float r; };\nvoid main() { r = " + reads + "; }\n";
}

// The shared variables of a compute stage together may take up to
// GL_MAX_COMPUTE_SHARED_MEMORY_SIZE (32768) bytes; more fails the link,
// also where the byte count passes 32 bits.
TEST_F(ProgramAcceptance, SharedMemoryPastTheLimitFailsTheLink) {
  struct Case {
    const char *what;
    std::string source;
    bool links;
  };
  const Case cases[] = {
      {"32768 bytes", computeWith("shared float a[8192];\n", "a[0]"), true},
      {"32772 bytes in two variables", computeWith("shared float a[8192];\nshared float b;\n", "a[0] + b"), false},
      {"2^32 + 2^17 bytes", computeWith("shared float a[32768][32769];\n", "a[1][2]"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(link({{GL_COMPUTE_SHADER, c.source}}, log), c.links ? 1 : 0) << log;
    if (!c.links) {
      EXPECT_NE(log.find("Compute shader shared memory size exceeds HW limits."), std::string::npos) << log;
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
