// The checks a link makes over the shaders of one stage, through the loaded
// driver: explicit locations, transform-feedback layouts, calls of
// functions nothing defines, and the functions a stage can run, which are
// the only ones a link looks at. Each row gives its status and the whole of
// glGetProgramInfoLog.
#include "tests/support/ShaderCompileContext.h"

#include <string>
#include <vector>

namespace qa::test {
namespace {

struct StageCheckCase {
  const char* what;
  std::vector<StageSource> stages;
  GLint status;
  const char* log;
};

constexpr const char* kLinkStageChecksFragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char* kMain = "void main() { gl_Position = vec4(0.0); }\n";

class StageChecks : public ShaderCompileContext {
protected:
  void checkRows(const std::vector<StageCheckCase>& cases) {
    for (const StageCheckCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::string log;
      EXPECT_EQ(link(c.stages, log), c.status);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(log, c.log);
    }
  }
};

TEST_F(StageChecks, ShadersOfOneStageMustAgree) {
  checkRows({
      {"xfb strides 32 and 48 for buffer 1",
       {{GL_VERTEX_SHADER, std::string("#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\n") + kMain},
        {GL_VERTEX_SHADER, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 48) out;\n"},
        {GL_FRAGMENT_SHADER, kLinkStageChecksFragment}},
       0,
       "xfb_stride for buffer 1 has different value in different shaders.\n\n"},
      {"xfb strides 32 and 32 for buffer 1",
       {{GL_VERTEX_SHADER, std::string("#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\n") + kMain},
        {GL_VERTEX_SHADER, "#version 440\nlayout(xfb_buffer = 1, xfb_stride = 32) out;\n"},
        {GL_FRAGMENT_SHADER, kLinkStageChecksFragment}},
       1,
       ""},
      {"two outputs at location 1 component 1",
       {{GL_VERTEX_SHADER, std::string("#version 440\nlayout(location = 1) out vec2 b;\n") + kMain},
        {GL_VERTEX_SHADER, "#version 440\nlayout(location = 1, component = 1) out float c;\n"},
        {GL_FRAGMENT_SHADER, kLinkStageChecksFragment}},
       0,
       "ERROR: Explicit location/component of c conflicts with previously defined b\n"},
      {"a call of a function no shader defines",
       {{GL_VERTEX_SHADER, "#version 440\nvec4 f();\nvoid main() { gl_Position = f(); }\n"},
        {GL_FRAGMENT_SHADER, kLinkStageChecksFragment}},
       0,
       "ERROR: Undefined function call: \"f()\".  Function not found.\n"},
  });
}

// A function nothing reaches is left out before the calls are checked, so
// its call of an undefined function does not fail the link (with the
// removal off, which the driver's fixed settings do not let a test set,
// it does: the in-process link tests show that).
constexpr const char* kUnreachableCall = "#version 440\nvec4 f();\nvec4 h() { return f(); }\n"
                                         "void main() { gl_Position = vec4(0.0); }\n";

TEST_F(StageChecks, OnlyTheFunctionsAStageCanRunAreLinked) {
  checkRows({
      {"an uncalled function calling an undefined one",
       {{GL_VERTEX_SHADER, kUnreachableCall}, {GL_FRAGMENT_SHADER, kLinkStageChecksFragment}},
       1,
       ""},
      {"a callee defined in the other vertex shader",
       {{GL_VERTEX_SHADER, "#version 440\nvec4 g();\nvoid main() { gl_Position = g(); }\n"},
        {GL_VERTEX_SHADER, "#version 440\nvec4 g() { return vec4(1.0); }\n"},
        {GL_FRAGMENT_SHADER, kLinkStageChecksFragment}},
       1,
       ""},
  });
}

} // namespace
} // namespace qa::test
