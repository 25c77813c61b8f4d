// The uniform store's merging across stages through glLinkProgram on the
// loaded driver: a conflict the cross-shader checks before it let pass (two
// uniforms of two stages at one explicit location) fails the link with the
// register manager's line for it, and a binding one stage gives and the
// other leaves out is the uniform's binding.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

namespace qa::test {
namespace {

class UniformStoreLinkDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }
};

TEST_F(UniformStoreLinkDriver, StagesMergeTheirUniformsOrFailWithTheStoresLine) {
  checkLinks({
      {"two uniforms of two stages at one explicit location",
       {{GL_VERTEX_SHADER, "#version 440\nlayout(location = 3) uniform float u;\n"
                           "void main() { gl_Position = vec4(u); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nlayout(location = 3) uniform float w;\nout vec4 o;\n"
                             "void main() { o = vec4(w); }\n"}},
       // The register manager's line, then the stage generation's.
       "Type of uniform: w not consistent between shaders or uniform is active in two different anonymous "
       "blocks.\nOut of resource error.\n"},
      {"one uniform of two stages at one explicit location",
       {{GL_VERTEX_SHADER, "#version 440\nlayout(location = 3) uniform float u;\n"
                           "void main() { gl_Position = vec4(u); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nlayout(location = 3) uniform float u;\nout vec4 o;\n"
                             "void main() { o = vec4(u); }\n"}}},
  });
}

TEST_F(UniformStoreLinkDriver, ABindingOnlyOneStageGivesIsTheUniformsBinding) {
  const StageSource bound = {GL_VERTEX_SHADER, "#version 440\nlayout(binding = 3) uniform sampler2D s;\n"
                                               "void main() { gl_Position = texture(s, vec2(0.0)); }\n"};
  const StageSource unbound = {GL_FRAGMENT_SHADER, "#version 440\nuniform sampler2D s;\nout vec4 o;\n"
                                                   "void main() { o = texture(s, vec2(0.0)); }\n"};
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
  } cases[] = {{"the first stage gives it", {bound, unbound}},
               {"the second stage gives it",
                {{GL_VERTEX_SHADER, "#version 440\nuniform sampler2D s;\n"
                                    "void main() { gl_Position = texture(s, vec2(0.0)); }\n"},
                 {GL_FRAGMENT_SHADER, "#version 440\nlayout(binding = 3) uniform sampler2D s;\nout vec4 o;\n"
                                      "void main() { o = texture(s, vec2(0.0)); }\n"}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GLuint program = linkedOf(c.stages);
    const GLint location = gl<GLint>("glGetUniformLocation", program, "s");
    ASSERT_GE(location, 0);
    GLint unit = -1;
    gl("glGetUniformiv", program, location, &unit);
    EXPECT_EQ(unit, 3);
    gl("glDeleteProgram", program);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
