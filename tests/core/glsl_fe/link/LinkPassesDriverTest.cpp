// The link passes through the loaded driver: programs whose every stage
// runs its passes and its IR generation link, and a shader nested deeper
// than a link walk follows fails its link cleanly.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

using LinkPassesContext = ShaderCompileContext;

// The third program reads x while it holds 2.0 in an initialiser, inside a branch and under a
// minus: with u = 1.0, y becomes 2.0 + 2.0 = 4.0 and c is -2.0 + 4.0 = 2.0, whether x is read or
// replaced. In the last one a zero velocity puts all eight samples at coord, and eight times an
// eighth of one sample is that sample, which is why its loop can be guarded.
TEST_F(LinkPassesContext, EveryStageRunsItsPasses) {
  // An entry is a label, the stages and, where a failure is expected, the log. These have no log
  // because each program has to link.
  checkLinks({
      {"vertex and fragment",
       {{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}}},
      {"vertex, geometry and fragment",
       {{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {GL_GEOMETRY_SHADER, "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                             "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nuniform float u;\n"
                             "void main() { float x = u; x += 1.0; c = vec4(x); }\n"}}},
      {"reads replaced by the literals their variables hold",
       {{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nout vec4 c;\nuniform float u;\n"
                             "void main() { float x = 2.0; float y = u * x; if (u > 0.0) y += u * x;\n"
                             "  c = vec4(-x) + vec4(y); }\n"}}},
      {"a blur loop the motion-blur rewrite guards",
       {{GL_VERTEX_SHADER, "varying vec2 coord;\nvoid main() { coord = gl_Vertex.xy; gl_Position = gl_Vertex; }\n"},
        {GL_FRAGMENT_SHADER, "uniform sampler2D s;\nuniform vec2 velocity;\nvarying vec2 coord;\n"
                             "void main() {\n  vec3 acc = vec3(0.0);\n"
                             "  for (int i = 0; i < 8; ++i) {\n"
                             "    vec2 offset = coord - velocity.xy * float(i);\n"
                             "    acc += texture2D(s, offset).xyz / 8.0;\n  }\n"
                             "  gl_FragColor = vec4(acc, 1.0);\n}\n"}}},
  });
}

TEST_F(LinkPassesContext, AChainDeeperThanTheWalkBoundFailsItsLink) {
  // Addition groups to the left, so the 20000 terms form a tree about 20000 levels deep and not a
  // wide one. The terms are a uniform, so the sum cannot be folded to a constant before the walk
  // meets it.
  std::string chain = "#version 330\nout vec4 c;\nuniform float u;\nvoid main() { c = vec4(u";
  for (int i = 0; i < 20000; ++i)
    chain += " + u";
  chain += "); }\n";
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {GL_FRAGMENT_SHADER, chain}},
                 log),
            0);
  // Compared whole, so the failure may add no other message to the log.
  EXPECT_EQ(log, "Out of resource error.\n");
  // A failed link is reported through the link status and the log; it is not a GL error.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The context goes on linking after the failure.
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"}}, log), 1) << log;
}

TEST_F(LinkPassesContext, RecursionAndMultiplyingCallPathsFailTheirLinks) {
  const char *vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
  // The recursion would end at run time once x reaches 0.0, but GLSL forbids a static cycle in the
  // call graph whatever the values are.
  std::string recursion = "#version 330\nout vec4 c;\nuniform float u;\n"
                          "float f(float x) { return x > 0.0 ? f(x - 1.0) : u; }\n"
                          "void main() { c = vec4(f(u)); }\n";
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, recursion}}, log), 0);
  // The specific reason comes first and the general resource line follows it, a pattern shared by
  // the other failures with a message of their own in these tests.
  EXPECT_EQ(log, "Function call recursion detected.\nOut of resource error.\n");

  // Depth 30 and fan-out 2: the link returns long before 2^30 walks.
  std::string tree = "#version 330\nout vec4 c;\nuniform float u;\nfloat f0(float x) { return x; }\n";
  // Each function calls the one below it twice, so following every call visits f0 twice from f1,
  // four times from f2 and 2^30 = 1073741824 times from f30. The nesting is only 30 calls deep and
  // has no cycle, so neither a depth bound of thousands nor the recursion check would stop it.
  for (int d = 1; d <= 30; ++d)
    tree += "float f" + std::to_string(d) + "(float x) { return f" + std::to_string(d - 1) + "(x) + f" +
            std::to_string(d - 1) + "(x); }\n";
  tree += "void main() { c = vec4(f30(u)); }\n";
  // Only the failure is checked, not its text. No time is measured either: a link that followed
  // every path would show as a test that does not finish.
  EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, tree}}, log), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(LinkPassesContext, AllocationFailuresFailTheLinkWithTheirMessage) {
  const char *vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
  // The two clip outputs are tried in both orders, because the conflict can only be noticed at
  // whichever comes second and the message has to be the same. Version 130 offers both built-ins
  // in one shader. The last entry has no stage that could write v.
  checkLinks({
      {"clip vertex, then clip distance",
       {{GL_VERTEX_SHADER, "#version 130\nvoid main() { gl_ClipVertex = vec4(0.0); gl_ClipDistance[0] = 1.0; "
                           "gl_Position = vec4(0.0); }\n"}},
       "gl_ClipDistance and gl_ClipVertex were used in the same shader.\nOut of resource error.\n"},
      {"clip distance, then clip vertex",
       {{GL_VERTEX_SHADER, "#version 130\nvoid main() { gl_ClipDistance[0] = 1.0; gl_ClipVertex = vec4(0.0); "
                           "gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }\n"}},
       "gl_ClipDistance and gl_ClipVertex were used in the same shader.\nOut of resource error.\n"},
      {"a user varying without a vertex shader",
       {{GL_FRAGMENT_SHADER, "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n"}},
       "Fragment shader contains a user varying, but is linked without a vertex shader.\n"
       "Out of resource error.\n"},
  });
  std::string log;
  // The counterpart that has to link: gl_FragCoord is a built-in input, so the vertex shader owes
  // it no output and the rule for user varyings does not apply.
  EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, "void main() { gl_FragColor = gl_FragCoord; }\n"}},
                 log),
            1)
      << log;
}

TEST_F(LinkPassesContext, BrokenSubroutineLocationRulesFailTheLinkWithTheirMessage) {
  const char *vertex = "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n";
  // Shared by all cases. red claims index 2 explicitly while green leaves its index to the linker,
  // so on their own the two do not collide.
  const std::string functions = "#version 430\nsubroutine vec4 Colour();\n"
                                "layout(index = 2) subroutine(Colour) vec4 red() { return vec4(1.0, 0.0, 0.0, 1.0); }\n"
                                "subroutine(Colour) vec4 green() { return vec4(0.0, 1.0, 0.0, 1.0); }\n";
  struct Case {
    const char *what;
    std::string declarations;
    const char *calls;
    const char *log;
  };
  // The array at 1023 needs locations 1023 and 1024, one past the end. In the other two cases the
  // message names the later declaration: b, which repeats a's location 4, and zed, which repeats
  // the index 2 of red. The calls use the declared uniforms, so that none of them is idle in the
  // shader.
  const Case cases[] = {
      {"a 2-element array at the last location", "layout(location = 1023) subroutine uniform Colour a[2];\n",
       "a[1]()", "MAX_SUBROUTINE_UNIFORM_LOCATIONS exceeded\nOut of resource error.\n"},
      {"two uniforms at one location",
       "layout(location = 4) subroutine uniform Colour a;\nlayout(location = 4) subroutine uniform Colour b;\n",
       "a() + b()", "Conflicting subroutine uniform locations, uniform: b\nOut of resource error.\n"},
      {"two functions with one explicit index",
       "layout(index = 2) subroutine(Colour) vec4 zed() { return vec4(0.5); }\nsubroutine uniform Colour a;\n", "a()",
       "Conflicting subroutine function indexes, function: zed\nOut of resource error.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // functions has to come first: it opens with the #version line and declares the subroutine
    // type Colour that the declarations use.
    std::string fragment = functions + c.declarations + "out vec4 o;\nvoid main() { o = " + c.calls + "; }\n";
    std::string log;
    EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, log), 0);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(LinkPassesContext, ArraysOfArraysLinkWithFlattenedIndices) {
  std::string log;
  // With rows of three elements a[i][j] lies at i * 3 + j, so a[1][2] is element 5, the last of
  // six. a[j] copies a whole row: for j = 1 it starts at element 3, and s[1] is then element 4.
  // Both constant and run-time indices are covered.
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {GL_FRAGMENT_SHADER, "#version 430\nout vec4 c;\nuniform int i; uniform int j;\n"
                                       "void main() { float a[2][3]; a[i][j] = 1.0; a[1][2] = 2.0;\n"
                                       "  float s[3] = a[j]; c = vec4(a[1][2] + s[1]); }\n"}},
                 log),
            1)
      << log;
  // A link that succeeds also has to leave the log empty.
  EXPECT_EQ(log, "");
  // 2^32 elements: no flattened index or row count for them fits 32 bits.
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {GL_FRAGMENT_SHADER, "#version 430\nout vec4 c;\n"
                                       "void main() { float a[65536][65536]; a[1][2] = 1.0; c = vec4(a[1][2]); }\n"}},
                 log),
            0);
  // 65536 * 65536 wraps to 0 in 32 bits, so a size computed without a check would look like an
  // empty array. The link has to fail even though the element the shader uses, 1 * 65536 + 2 =
  // 65538, has a small index.
  EXPECT_EQ(log, "Out of resource error.\n");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

class LinkPassesEsContext : public LinkPassesContext {
protected:
  // The override chooses the context the fixture asks for; the tests of this class use "#version
  // 300 es" shaders, which need at least OpenGL ES 3.0.
  ContextRequest request() const override { return ContextRequest::gles(3, 0); }
};

TEST_F(LinkPassesEsContext, TheDemosProgramLinks) {
  std::string log;
  // Both stages name the same version, as ES requires of a program. The precision line is needed
  // because ES fragment shaders have no default precision for float.
  EXPECT_EQ(link({{GL_VERTEX_SHADER, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                       "void main() { c = vec4(1.0); }\n"}},
                 log),
            1)
      << log;
  EXPECT_EQ(log, "");
}

/// Multi-rate fragment shaders are an OpenGL ES extension.
class LinkPassesEs31Context : public LinkPassesContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(LinkPassesEs31Context, PhaseRulesOfMultiRateShadersDecideTheLink) {
  // Writes v so that the fragment input of that name has a matching output; a failure below then
  // comes from the phase rules alone.
  const char *vertex = "#version 310 es\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n";
  // The common head of every case. The #extension lines have to stand before the first
  // declaration, so they cannot move into the entries.
  const std::string multiRate = "#version 310 es\n#extension GL_ZAREL_multi_rate_fragment_shader : require\n"
                                "#extension GL_OES_sample_variables : require\n"
                                "#extension GL_OES_shader_multisample_interpolation : require\n"
                                "precision highp float;\nin vec4 v;\nout vec4 c;\n"
                                "__fragmentZAREL __intermediateZAREL vec4 t;\n";
  struct Case {
    const char *what;
    const char *entries;
    const char *log; ///< empty when the program links
  };
  // Each case has two main() functions, one per phase. The sample-rate phase is the last, so c
  // belongs to it, and t carries values from the per-fragment phase to it. The second case also
  // writes c per fragment, yet its log holds only the message about reading t.
  const Case cases[] = {
      {"an intermediate written per fragment and read per sample",
       "__fragmentZAREL void main() { t = vec4(1.0); }\nsample void main() { c = t; }\n", ""},
      {"an intermediate read per fragment",
       "__fragmentZAREL void main() { t = vec4(1.0); c = t; }\nsample void main() { c = t; }\n",
       "Reads from fragment intermediate variables are allowed only in sample-rate phase.\nOut of resource error.\n"},
      {"interpolateAtOffset per sample",
       "__fragmentZAREL void main() { t = v; }\n"
       "sample void main() { c = t + interpolateAtOffset(v, vec2(0.0)); }\n",
       "Functions interpolateAtSample() and interpolateAtOffset() are not allowed in sample-rate phase.\n"
       "Out of resource error.\n"},
      {"gl_SampleID per fragment",
       "__fragmentZAREL void main() { t = vec4(gl_SampleID); }\nsample void main() { c = t; }\n",
       "gl_SampleID qualified as SampleID can not be used within per-fragment context.\nOut of resource error.\n"},
      {"an output per fragment beside a sample-rate phase",
       "__fragmentZAREL void main() { c = vec4(1.0); t = c; }\nsample void main() { c = t; }\n",
       "c may be used only in the last phase present.\nOut of resource error.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    // Tests the first character of the expected log: an empty string means the link has to return
    // 1, any text means 0.
    EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, multiRate + c.entries}}, log), *c.log ? 0 : 1)
        << log;
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// Only what a phase can run is linked: the callees of both phases are kept
// (their phase rules apply), a function no phase calls is dropped (its
// undefined call and its reads do not count).
TEST_F(LinkPassesEs31Context, BothPhasesAndWhatTheyCallAreLinked) {
  const char *vertex = "#version 310 es\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n";
  // Beyond the common head this declares missing() without a body, so any call to it that is kept
  // leaves the program with an undefined function.
  const std::string multiRate = "#version 310 es\n#extension GL_ZAREL_multi_rate_fragment_shader : require\n"
                                "#extension GL_OES_sample_variables : require\n"
                                "#extension GL_OES_shader_multisample_interpolation : require\n"
                                "precision highp float;\nin vec4 v;\nout vec4 c;\n"
                                "__fragmentZAREL __intermediateZAREL vec4 t;\nvec4 missing();\n";
  struct Case {
    const char *what;
    const char *functions;
    const char *log; ///< empty when the program links
  };
  // In the first case unused() is the only caller of missing(), so the link passes only if
  // unused() is dropped, while pf() and sf() have to stay for the phases that call them. The other
  // two break a rule inside a callee and expect the same message as when the phase's own main()
  // breaks it.
  const Case cases[] = {
      {"a callee of each phase and an uncalled function calling an undefined one",
       "vec4 pf() { return v; }\nvec4 sf() { return vec4(2.0); }\nvec4 unused() { return missing() + t; }\n"
       "__fragmentZAREL void main() { t = pf(); }\nsample void main() { c = t + sf(); }\n",
       ""},
      {"the per-fragment phase's callee reads the intermediate",
       "vec4 pf() { return t; }\n__fragmentZAREL void main() { t = v; t = pf(); }\nsample void main() { c = t; }\n",
       "Reads from fragment intermediate variables are allowed only in sample-rate phase.\nOut of resource error.\n"},
      {"the sample-rate phase's callee interpolates at an offset",
       "vec4 sf() { return interpolateAtOffset(v, vec2(0.0)); }\n__fragmentZAREL void main() { t = v; }\n"
       "sample void main() { c = t + sf(); }\n",
       "Functions interpolateAtSample() and interpolateAtOffset() are not allowed in sample-rate phase.\n"
       "Out of resource error.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, multiRate + c.functions}}, log), *c.log ? 0 : 1)
        << log;
    // Exact comparison again: a program that links must not mention the function that was dropped.
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
