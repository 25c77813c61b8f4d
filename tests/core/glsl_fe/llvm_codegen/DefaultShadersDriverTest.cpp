// Through the loaded driver: a program with an evaluation stage but no
// control stage links with the built-in control stage in front of it.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

class DefaultControlStageContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

constexpr const char kVertex[] = "#version 440\nout vec4 v;\nvoid main() { v = vec4(0.5); gl_Position = vec4(0.0); }\n";
constexpr const char kFragment[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

TEST_F(DefaultControlStageContext, EvaluationWithoutControlStageLinks) {
  struct Case {
    const char *what;
    const char *evaluation;
  } cases[] = {
      {"reading no levels", "#version 440\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(1.0); }\n"},
      {"reading the outer and inner levels",
       "#version 440\nlayout(triangles) in;\nin vec4 v[];\n"
       "void main() { gl_Position = v[0] * gl_TessLevelOuter[1] + vec4(gl_TessLevelInner[0]); }\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(link({{GL_VERTEX_SHADER, kVertex}, {GL_TESS_EVALUATION_SHADER, c.evaluation},
                    {GL_FRAGMENT_SHADER, kFragment}},
                   log),
              1)
        << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
