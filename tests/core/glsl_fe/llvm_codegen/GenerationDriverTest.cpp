// IR generation through the loaded driver: programs whose stages read
// inputs and system values, write outputs and emit geometry vertices link,
// since every stage's module is generated whole during glLinkProgram.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

using GenerationContext = ShaderCompileContext;

// Hands checkLinks three programs, each a description with its list of stages. In the first the
// loop runs i = 0, 1, 2 and emits one vertex a turn, which uses up max_vertices = 3 exactly before
// EndPrimitive. The second indexes a three-element array by a loop counter on both sides of the
// interface, so neither stage can treat it as fixed slots. The third relies on built-ins of
// version 120, where the colour written to gl_FrontColor arrives in the fragment stage as
// gl_Color.
TEST_F(GenerationContext, InputsOutputsAndVertexEmissionLink) {
  checkLinks({
      {"geometry emission in a loop under max_vertices = 3",
       {{GL_VERTEX_SHADER, "#version 330\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
        {GL_GEOMETRY_SHADER,
         "#version 330\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\nin vec4 v[];\n"
         "out vec4 g;\nvoid main() {\n  for (int i = 0; i < 3; i = i + 1) {\n    g = v[i];\n"
         "    gl_Position = gl_in[i].gl_Position;\n    EmitVertex();\n  }\n  EndPrimitive();\n}\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nin vec4 g;\nout vec4 c;\nvoid main() { c = g; }\n"}}},
      {"a fragment input array indexed by a loop counter and gl_FragCoord",
       {{GL_VERTEX_SHADER, "#version 330\nout vec4 c[3];\nvoid main() {\n  for (int i = 0; i < 3; i = i + 1)\n"
                           "    c[i] = vec4(float(i));\n  gl_Position = vec4(0.0);\n}\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nin vec4 c[3];\nout vec4 o;\nvoid main() {\n  vec4 s = gl_FragCoord;\n"
                             "  for (int i = 0; i < 3; i = i + 1)\n    s += c[i];\n  o = s;\n}\n"}}},
      {"front colour of a compatibility vertex shader",
       {{GL_VERTEX_SHADER, "#version 120\nvoid main() { gl_FrontColor = gl_Color; gl_Position = ftransform(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n"}}},
  });
}

} // namespace
} // namespace qa::test
