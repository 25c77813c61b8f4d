// The program-wide link checks through the loaded driver: a uniform the
// stages initialize differently, a global two shaders of a stage initialize
// differently and a stage over its texture units fail glLinkProgram with
// their message in the program's info log.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>

namespace qa::test {
namespace {

using LinkChecksContext = ShaderCompileContext;

std::string vertexWithSamplers(int count) {
  std::string text = "#version 330\n";
  std::string reads;
  for (int i = 0; i < count; ++i) {
    text += "uniform sampler2D s" + std::to_string(i) + ";\n";
    reads += " + textureLod(s" + std::to_string(i) + ", vec2(0.0), 0.0)";
  }
  return text + "void main() { gl_Position = vec4(0.0)" + reads + "; }\n";
}

const char kFragment[] = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

TEST_F(LinkChecksContext, SharedDeclarationsAndHardwareLimitsDecideTheLink) {
  std::string samplers = vertexWithSamplers(33);
  checkLinks({
      {"a uniform initialized with 1.0 and with 2.0",
       {{GL_VERTEX_SHADER, "#version 330\nuniform float u = 1.0;\nvoid main() { gl_Position = vec4(u); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nuniform float u = 2.0;\nout vec4 c;\nvoid main() { c = vec4(u); }\n"}},
       "Uniform \"u\" has different initialization across different shaders.\n"},
      {"a uniform initialized with 1.0 in both stages",
       {{GL_VERTEX_SHADER, "#version 330\nuniform float u = 1.0;\nvoid main() { gl_Position = vec4(u); }\n"},
        {GL_FRAGMENT_SHADER, "#version 330\nuniform float u = 1.0;\nout vec4 c;\nvoid main() { c = vec4(u); }\n"}}},
      {"k initialized with 2.0 and with 3.0 in two vertex shaders",
       {{GL_VERTEX_SHADER, "#version 330\nfloat k = 2.0;\nvoid main() { gl_Position = vec4(k); }\n"},
        {GL_VERTEX_SHADER, "#version 330\nfloat k = 3.0;\n"},
        {GL_FRAGMENT_SHADER, kFragment}},
       "ERROR: Multiple global initialization of \"k\" are not identical.\n\n"},
      {"32 samplers in a vertex shader", {{GL_VERTEX_SHADER, vertexWithSamplers(32)}, {GL_FRAGMENT_SHADER, kFragment}}},
      {"33 samplers in a vertex shader",
       {{GL_VERTEX_SHADER, samplers}, {GL_FRAGMENT_SHADER, kFragment}},
       "Number of Vertex Texture Image Units exceeds HW limits.\n\n"},
  });
}

} // namespace
} // namespace qa::test
