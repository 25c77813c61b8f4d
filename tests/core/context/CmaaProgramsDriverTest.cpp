// The anti-aliasing post-process's programs through the loaded driver: the
// pass-through vertex shader and every pass's fragment shader, in each of
// the modes the post-process builds, compile, link and validate on an
// OpenGL ES 3.1 and a desktop 4.4 context, and expose the uniforms the
// post-process sets by name.
#include "core/context/CmaaShaderText.h"
#include "tests/support/ShaderCompileContext.h"

#include <string>

namespace qa::test {
namespace {

struct CmaaContextCase {
  const char* name;
  ContextRequest request;
  bool es;
};

const CmaaContextCase kCmaaContexts[] = {
    {"Es31", ContextRequest::gles(3, 1), true},
    {"Compat44", ContextRequest::compat(4, 4), false},
};

/// One program the post-process builds: the pass, its modes, and the
/// uniforms of those it sets after linking that the pass reads.
struct CmaaProgramCase {
  const char* what;
  uint32_t pass;
  bool bgr;
  bool gamma;
  std::vector<const char*> uniforms;
};

const CmaaProgramCase kCmaaPrograms[] = {
    {"detect edges 1", 0, false, false, {"g_screenTexture"}},
    {"detect edges 1, BGR", 0, true, false, {"g_screenTexture"}},
    {"detect edges 2", 1, false, false, {"g_src0Texture4Uint"}},
    {"combine edges", 2, false, false, {"g_src0TextureFlt"}},
    {"blur edges", 3, false, false, {"g_screenTexture", "g_src0TextureFlt", "g_Constants.OneOverScreenSize"}},
    {"blur edges, gamma", 3, false, true, {"g_screenTexture", "g_src0TextureFlt", "g_Constants.OneOverScreenSize"}},
};

class CmaaProgramsDriverTest : public ShaderCompileContext, public ::testing::WithParamInterface<CmaaContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  /// The shader of \p type from \p count strings; its compile log is
  /// reported when it fails.
  GLuint compiledStrings(GLenum type, GLsizei count, const char* const* strings) {
    GLuint shader = gl<GLuint>("glCreateShader", type);
    gl("glShaderSource", shader, count, strings, static_cast<const GLint*>(nullptr));
    gl("glCompileShader", shader);
    CompileOutcome outcome = outcomeOf(shader);
    EXPECT_EQ(outcome.status, 1) << outcome.log;
    return shader;
  }
};

TEST_P(CmaaProgramsDriverTest, EveryPassCompilesLinksAndValidates) {
  const bool es = GetParam().es;
  for (const CmaaProgramCase& c : kCmaaPrograms) {
    SCOPED_TRACE(c.what);
    const char* vertex[] = {es ? kCmaaVertexShaderEs : kCmaaVertexShaderDesktop};
    const char* fragment[8];
    cmaaFragmentStrings(es, c.pass, c.gamma, c.bgr, fragment);
    GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiledStrings(GL_VERTEX_SHADER, 1, vertex));
    gl("glAttachShader", program, compiledStrings(GL_FRAGMENT_SHADER, 8, fragment));
    linkExpectingSuccess(program);
    gl("glValidateProgram", program);
    EXPECT_EQ(programParameter(program, GL_VALIDATE_STATUS), 1) << programInfoLog(program);
    EXPECT_EQ(gl<GLint>("glGetAttribLocation", program, "in_position"), 0);
    for (const char* uniform : c.uniforms)
      EXPECT_GE(gl<GLint>("glGetUniformLocation", program, uniform), 0) << uniform;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, CmaaProgramsDriverTest, ::testing::ValuesIn(kCmaaContexts),
                         [](const ::testing::TestParamInfo<CmaaContextCase>& info) { return info.param.name; });

} // namespace
} // namespace qa::test
