// Varyings through the loaded driver: programs whose stages hand varyings
// of every width, interpolation and form to each other link, and the
// packing and matching failures fail the link with their messages.
#include "tests/core/glsl_fe/link/TessellationVaryings.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

using VaryingContext = ShaderCompileContext;

// Hands tables of complete programs to checkLinks, each entry being a name, the stages with their
// sources and, where the link must fail, the expected log. The first test lists programs that must
// link and gives no log; the second lists programs that must not. Their sources largely repeat
// those of the packing tests, so the same rules are seen here from the outside, through the
// driver, without a look at slots or components.
TEST_F(VaryingContext, StagesHandingVaryingsToEachOtherLink) {
  // Several entries hold a detail that is easy to lose in an edit. The block B has the instance
  // names bo and bi, because blocks match by block name. The vec2 at location 7 starts at
  // component 1 and so covers components 1 and 2. The geometry stage does not declare the output w
  // of the vertex stage. The fragment stage reads gl_TexCoord[3] while the highest one written is
  // 1. In the last entry the outputs are declared but not written, which is enough to link.
  checkLinks({
      {"vertex and fragment",
       {{GL_VERTEX_SHADER,
         "#version 440\nout float a; out vec3 c; flat out ivec2 d; out mat2 m; noperspective out vec2 n;\n"
         "centroid out vec4 ce; layout(location = 7, component = 1) out vec2 p; out float arr[3];\n"
         "out B { vec4 x; } bo;\nout A { vec2 z; };\n"
         "void main() { a = 1.0; c = vec3(1.0); d = ivec2(1); m = mat2(1.0); n = vec2(1.0); ce = vec4(1.0);\n"
         "  p = vec2(1.0); arr[0] = 1.0; arr[1] = 2.0; arr[2] = 3.0; bo.x = vec4(1.0); z = vec2(1.0);\n"
         "  gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER,
         "#version 440\nin float a; in vec3 c; flat in ivec2 d; in mat2 m; noperspective in vec2 n;\n"
         "centroid in vec4 ce; layout(location = 7, component = 1) in vec2 p; in float arr[3];\n"
         "in B { vec4 x; } bi;\nin A { vec2 z; };\nout vec4 o;\n"
         "void main() { o = vec4(a) + vec4(c, 1.0) + vec4(d, d) + vec4(m[1], n) + ce + vec4(p, z)\n"
         "  + vec4(arr[0] + arr[1] + arr[2]) + bi.x + vec4(gl_FrontFacing); }\n"}}},
      {"vertex, geometry and fragment",
       {{GL_VERTEX_SHADER, "#version 440\nout vec4 v;\nout float w;\nout gl_PerVertex { vec4 gl_Position; };\n"
                           "void main() { v = vec4(1.0); w = 1.0; gl_Position = vec4(0.0); }\n"},
        {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                             "in vec4 v[];\nin gl_PerVertex { vec4 gl_Position; } gl_in[];\nout vec4 g;\n"
                             "void main() { g = v[0]; gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 g;\nout vec4 o;\nvoid main() { o = g; }\n"}}},
      {"vertex, tessellation control, tessellation evaluation and fragment",
       {{GL_VERTEX_SHADER, kTessVertex}, {GL_TESS_CONTROL_SHADER, kTessControl},
        {GL_TESS_EVALUATION_SHADER, kTessEvaluation}, {GL_FRAGMENT_SHADER, kTessFragment}}},
      {"texture coordinates read beyond those written",
       {{GL_VERTEX_SHADER, "#version 120\nvarying vec4 v;\nvoid main() { gl_TexCoord[1] = vec4(1.0); v = vec4(1.0);\n"
                           "  gl_FrontColor = vec4(1.0); gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 120\nvarying vec4 v;\n"
                             "void main() { gl_FragColor = gl_TexCoord[3] + v + gl_Color; }\n"}}},
      {"an input declared but never written",
       {{GL_VERTEX_SHADER, "#version 330\nout vec4 color;\nout Blk { vec4 member; } b;\n"
                           "void main() { gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nin vec4 color;\nin Blk { vec4 member; } b;\nout vec4 o;\n"
                             "void main() { o = color + b.member; }\n"}}},
  });
}

// The failures arise in different steps: matching an input, finding room, placing explicit
// locations and checking the position. The specific message comes first in the log and the general
// resource error follows it.
TEST_F(VaryingContext, PackingAndMatchingFailuresFailTheLinkWithTheirMessage) {
  std::string manyOut = "#version 330\n", manyIn = "#version 330\nout vec4 o;\n", writes, reads;
  // One more than the 32 vec4 that fill the slots of the vertex stage. Each varying is declared,
  // written and read, so that none can be left out as unused and bring the count back within the
  // limit.
  for (int i = 0; i < 33; ++i) {
    manyOut += "out vec4 v" + std::to_string(i) + ";\n";
    manyIn += "in vec4 v" + std::to_string(i) + ";\n";
    writes += " v" + std::to_string(i) + " = vec4(1.0);";
    // Each term starts with its own plus sign, which is why the expression built below has to
    // begin with a value, vec4(0.0).
    reads += " + v" + std::to_string(i);
  }
  manyOut += "void main() {" + writes + " gl_Position = vec4(0.0); }\n";
  manyIn += "void main() { o = vec4(0.0)" + reads + "; }\n";
  // In the interpolation entry the two vec2 do not overlap, as they take components 0 to 1 and 2
  // to 3 of location 3. Only smooth beside flat in one location makes it fail. The entry without a
  // position needs version 1.20, since from 1.40 on such a vertex shader links.
  checkLinks({
      {"a fragment input no stage writes",
       {{GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n"}},
       "The fragment shader uses varying color, but previous shader does not write to it.\nOut of resource error.\n"},
      {"33 vec4 outputs", {{GL_VERTEX_SHADER, manyOut}, {GL_FRAGMENT_SHADER, manyIn}},
       "Not enough space for defined varyings.\nOut of resource error.\n"},
      {"two interpolations in one location",
       {{GL_VERTEX_SHADER, "#version 440\nlayout(location = 3, component = 0) out vec2 p;\n"
                           "layout(location = 3, component = 2) flat out vec2 q;\n"
                           "void main() { p = vec2(1.0); q = vec2(2.0); gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nlayout(location = 3, component = 0) in vec2 p;\n"
                             "layout(location = 3, component = 2) flat in vec2 q;\nout vec4 o;\n"
                             "void main() { o = vec4(p, q); }\n"}},
       "Conflicting location/component/type/interpolation specified for two varyings.\nOut of resource error.\n"},
      {"a GLSL 1.20 vertex shader without position",
       {{GL_VERTEX_SHADER, "#version 120\nvoid main() {}\n"},
        {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n"}},
       "Vertex shader does not write to gl_Position.\nOut of resource error.\n"},
  });
}

} // namespace
} // namespace qa::test
