// Whole-stage generation through the loaded driver: programs of every stage
// kind, compiled and linked through glCompileShader and glLinkProgram on a
// core context, have each stage lowered to its module and link.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

// Feeds a table of small GLSL programs, one entry per combination of stages or language feature,
// to a single check in a 4.4 core context. The fixture adds just the context version; compiling
// and linking come from its base class through checkLinks. Each entry pairs a description with the
// complete list of stage sources for one program, so entries share no state beyond the two
// constant shaders below. The table holds no expected values: an entry states which source must be
// accepted, not what code it should become.
class StageGenerationContext : public ShaderCompileContext {
protected:
  // Every source in the table starts with #version 440, the GLSL version that belongs to OpenGL
  // 4.4. One context can serve the whole table because tessellation (4.0) and compute (4.3) are
  // already core at that version. An entry written in a newer GLSL version would need this request
  // raised too.
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

// Stands in wherever the vertex stage is not the subject. It declares no user outputs, so a
// following stage with user inputs needs its own vertex shader, as the varying entries do. It does
// write gl_Position, which the geometry entry reads back through gl_in[0]. The newline after the
// version number is required, since a preprocessor directive ends with its line.
constexpr const char kVertex[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
// Has no inputs, so it links after any preceding stage, including the evaluation and geometry
// shaders whose main is empty.
constexpr const char kFragment[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// A new entry must list a set of stages that OpenGL allows in one program: compute stands alone,
// and a geometry or tessellation stage comes with a vertex stage. Integer varyings need flat on
// the fragment input, as d has.
TEST_F(StageGenerationContext, ACorpusOfEveryStageKindLinks) {
  // Several bodies are shaped to reach particular paths. In the loop and switch entry, n = 1
  // breaks after one pass with a at 0.5, then case 1 falls through into case 2, giving (2, 3, 0.5,
  // 0.5); pick returns early only for k = 3, so only when n lies outside 0 to 3. The --k loop
  // tests k > 0u because an unsigned counter never goes below zero; it runs for 4, 3, 2 and 1. In
  // the compound entry, n = 1 takes j through 4 to 8, and a.w ends as 3.0 / 8 = 0.375.
  checkLinks({
      {"vertex with a helper function and a varying",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nout vec4 v;\nvec4 twice(vec4 a) { return a * 2.0; }\n"
                           "void main() { v = twice(p); gl_Position = p; }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}}},
      {"vertex without outputs", {{GL_VERTEX_SHADER, "#version 440\nvoid main() {}\n"}, {GL_FRAGMENT_SHADER, kFragment}}},
      {"fragment with loops, a switch and an early return from a helper",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nuniform int n;\n"
                             "float pick(int k) { if (k > 2) return 1.0; return 0.5; }\n"
                             "void main() {\n"
                             "  vec4 a = vec4(0.0);\n"
                             "  for (int i = 0; i < 4; i = i + 1) { if (i == n) break; a = a + vec4(pick(i)); }\n"
                             "  switch (n) { case 1: a.x = 2.0; case 2: a.y = 3.0; break; default: a.z = 1.0; }\n"
                             "  c = a;\n"
                             "}\n"}}},
      {"geometry emitting vertices",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(line_strip, max_vertices = 2) out;\n"
                             "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
                             "  gl_Position = vec4(1.0); EmitVertex(); EndPrimitive(); }\n"},
        {GL_FRAGMENT_SHADER, kFragment}}},
      {"geometry without outputs",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n"},
        {GL_FRAGMENT_SHADER, kFragment}}},
      {"tessellation control and evaluation",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n"},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
        {GL_FRAGMENT_SHADER, kFragment}}},
      {"a uniform with an initializer",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nuniform float f = 0.5;\nvoid main() { c = vec4(1.0); }\n"}}},
      {"compute", {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8) in;\n"
                                       "void main() { float x = 1.0; for (int i = 0; i < 3; i = i + 1) x = x * 2.0; }\n"}}},
      {"for loops counting with i++ and --k",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nout vec4 v;\nuniform int n;\n"
                           "void main() { v = vec4(0.0); for (int i = 0; i < n; i++) v.x = v.x + 1.0;\n"
                           "  for (uint k = 4u; k > 0u; --k) v.y = v.y * 0.5; gl_Position = p; }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 v;\nout vec4 c;\n"
                             "void main() { c = v; for (int i = 0; i < 4; i++) c.w = c.w * 0.5; }\n"}}},
      {"short-circuit && and ||",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nuniform int n;\nuniform float f;\n"
                             "void main() { c = vec4(0.0);\n"
                             "  if (n > 1 && f < 2.0) c.x = 1.0;\n"
                             "  if (n == 0 || (f > 0.5 && n < 8)) c.y = 1.0; }\n"}}},
      {"compound assignments",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nuniform int n;\n"
                             "void main() { vec4 a = vec4(1.0); int j = n; a += vec4(0.5); a.x -= 0.25; a *= 2.0;\n"
                             "  j += 3; j <<= 1; a.w /= float(j); c = a; }\n"}}},
      {"compute of 8 x 8 with barrier() and memoryBarrierShared()",
       {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8, local_size_y = 8) in;\n"
                            "void main() { barrier(); memoryBarrierShared(); }\n"}}},
      {"tessellation control with vertices = 1 and barrier()",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 1) out;\nvoid main() { barrier(); }\n"},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
        {GL_FRAGMENT_SHADER, kFragment}}},
      {"the sample position and an early return from main",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nuniform int n;\n"
                             "void main() { c = vec4(gl_SamplePosition, 0.0, 1.0);\n"
                             "  if (n > 1) return; c.z = 1.0; }\n"}}},
      {"tessellation control assigning per-vertex outputs, a level and a patch output",
       {{GL_VERTEX_SHADER, kVertex},
        {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\nout vec4 v[];\npatch out vec4 p;\n"
                                 "void main() { v[gl_InvocationID] = vec4(1.0); v[gl_InvocationID].x += 1.0;\n"
                                 "  gl_TessLevelOuter[2] = 4.0; gl_TessLevelInner[0] = 2.0; p.y = 2.0; p.x++; }\n"},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
        {GL_FRAGMENT_SHADER, kFragment}}},
      {"uniform and fragment input reads",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nout vec4 a;\nflat out int d;\n"
                           "void main() { a = p; d = 2; gl_Position = p; }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 a;\nflat in int d;\nuniform int n;\nuniform vec4 u;\n"
                             "out vec4 c;\nvoid main() { int j = n + d; c = a * u + vec4(float(j)); }\n"}}},
      {"a compute loop with i++",
       {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8) in;\n"
                            "void main() { float x = 1.0; for (int i = 0; i < 3; i++) x += 2.0; }\n"}}},
  });
}

} // namespace
} // namespace qa::test
