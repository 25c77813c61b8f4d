//===- tests/support/ShaderCompileContext.h - Shaders through GL calls ----===//
//
// A loaded context that compiles shaders the way an application does
// (glCreateShader, glShaderSource, glCompileShader, then the status and the
// info log), and a table form of whole shaders with what each compile must
// answer.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_SHADERCOMPILECONTEXT_H
#define QA_TESTS_SUPPORT_SHADERCOMPILECONTEXT_H

#include "tests/support/LoadedContext.h"

#include <string>
#include <vector>

namespace qa::test {

struct CompileOutcome {
  GLint status = -1;
  GLint logLength = -1;
  std::string log;
};

/// One whole shader and what its compile must answer: accepted (status 1,
/// no error line) or refused (status 0 and the message in the log).
struct ShaderCase {
  const char *what;
  GLenum type;
  const char *source;
  bool accepted;
  /// A text the log of a refused shader holds.
  const char *message;
};

class ShaderCompileContext : public LoadedContext {
protected:
  GLuint createWithSource(GLenum type, const char *source) {
    GLuint shader = gl<GLuint>("glCreateShader", type);
    EXPECT_NE(shader, 0u);
    const GLchar *strings[] = {source};
    gl("glShaderSource", shader, GLsizei(1), strings, static_cast<const GLint *>(nullptr));
    return shader;
  }

  static CompileOutcome outcomeOf(GLuint shader) {
    CompileOutcome outcome;
    gl("glGetShaderiv", shader, GLenum(GL_COMPILE_STATUS), &outcome.status);
    gl("glGetShaderiv", shader, GLenum(GL_INFO_LOG_LENGTH), &outcome.logLength);
    std::vector<char> text(size_t(outcome.logLength > 0 ? outcome.logLength : 1), '\0');
    GLsizei written = 0;
    gl("glGetShaderInfoLog", shader, GLsizei(text.size()), &written, text.data());
    outcome.log.assign(text.data(), size_t(written > 0 ? written : 0));
    return outcome;
  }

  CompileOutcome compile(GLenum type, const char *source) {
    GLuint shader = createWithSource(type, source);
    gl("glCompileShader", shader);
    CompileOutcome outcome = outcomeOf(shader);
    gl("glDeleteShader", shader);
    return outcome;
  }
  CompileOutcome compile(GLenum type, const std::string &source) { return compile(type, source.c_str()); }

  void checkCases(const std::vector<ShaderCase> &cases) {
    for (const ShaderCase &c : cases) {
      SCOPED_TRACE(c.what);
      CompileOutcome outcome = compile(c.type, c.source);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      if (c.accepted) {
        EXPECT_EQ(outcome.status, 1) << outcome.log;
        EXPECT_EQ(outcome.log.find("ERROR"), std::string::npos) << outcome.log;
      } else {
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.log.find(c.message), std::string::npos) << outcome.log;
        EXPECT_EQ(outcome.logLength, GLint(outcome.log.size() + 1));
      }
    }
  }
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_SHADERCOMPILECONTEXT_H
