//===- tests/support/ShaderCompileContext.h - Shaders through GL calls ----===//
//
// A loaded context that compiles shaders the way an application does
// (glCreateShader, glShaderSource, glCompileShader, then the status and the
// info log) and links them into programs, and a table form of whole shaders
// with what each compile must answer.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_SHADERCOMPILECONTEXT_H
#define QA_TESTS_SUPPORT_SHADERCOMPILECONTEXT_H

#include "tests/support/LoadedContext.h"

#include <functional>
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

/// One stage of a program to link.
struct StageSource {
  GLenum type;
  std::string source;
};

/// A program of a link table and the whole info log its link leaves: empty
/// for a program that links, the failure's text for one that does not.
struct ProgramCase {
  const char *what;
  std::vector<StageSource> stages;
  const char *log = "";
};

/// One GL call of a table and what it must answer: its GL error, and a
/// text the debug message it posts holds (null where it posts none naming a
/// program).
struct LoggedCallCase {
  const char *what;
  std::function<void()> call;
  GLenum error;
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

  /// A shader of \p type compiled from \p source and labelled \p label
  /// when one is given; a compile that fails fails the test, with its log.
  GLuint compiled(GLenum type, const char *source, const char *label = nullptr) {
    GLuint shader = createWithSource(type, source);
    gl("glCompileShader", shader);
    EXPECT_EQ(outcomeOf(shader).status, 1) << outcomeOf(shader).log;
    if (label)
      gl("glObjectLabel", GLenum(GL_SHADER), shader, GLsizei(-1), label);
    return shader;
  }

  /// One value of glGetProgramiv; -7 where the call writes nothing.
  static GLint programParameter(GLuint program, GLenum pname) {
    GLint value = -7;
    gl("glGetProgramiv", program, pname, &value);
    return value;
  }

  /// The program's info log, up to 16 KiB of it.
  static std::string programInfoLog(GLuint program) {
    std::vector<char> text(16384, '\0');
    GLsizei written = 0;
    gl("glGetProgramInfoLog", program, GLsizei(text.size()), &written, text.data());
    return std::string(text.data(), size_t(written > 0 ? written : 0));
  }

  /// Links \p program; a link that fails fails the test, with the info log.
  static void linkExpectingSuccess(GLuint program) {
    gl("glLinkProgram", program);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  }

  /// A new program of one shader per stage, each compiled and attached in
  /// order, then linked; a compile or the link that fails fails the test.
  GLuint linkedOf(const std::vector<StageSource> &stages) {
    GLuint program = gl<GLuint>("glCreateProgram");
    for (const StageSource &stage : stages)
      gl("glAttachShader", program, compiled(stage.type, stage.source.c_str()));
    linkExpectingSuccess(program);
    return program;
  }

  /// Compiles each of \p stages and attaches it to \p program, then
  /// deletes the shader, which lives on while it is attached; a compile
  /// that fails fails the test.
  void attachCompiledAndDeleted(GLuint program, const std::vector<StageSource> &stages) {
    for (const StageSource &stage : stages) {
      GLuint shader = compiled(stage.type, stage.source.c_str());
      gl("glAttachShader", program, shader);
      gl("glDeleteShader", shader);
    }
  }

  /// Makes each case's call: it raises the case's error and, with debug
  /// output on, posts a message holding the case's text, or, for a case
  /// without one, none that names a program; \p after then checks what
  /// the call must have left alone.
  void checkLoggedCalls(const std::vector<LoggedCallCase> &cases, const std::function<void()> &after = nullptr) {
    for (const LoggedCallCase &c : cases) {
      SCOPED_TRACE(c.what);
      c.call();
      EXPECT_EQ(glError(), c.error);
      const std::string log = drainLog();
      if (c.message)
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
      else
        EXPECT_EQ(log.find("program"), std::string::npos) << log;
      if (after)
        after();
    }
  }

  CompileOutcome compile(GLenum type, const char *source) {
    GLuint shader = createWithSource(type, source);
    gl("glCompileShader", shader);
    CompileOutcome outcome = outcomeOf(shader);
    gl("glDeleteShader", shader);
    return outcome;
  }
  CompileOutcome compile(GLenum type, const std::string &source) { return compile(type, source.c_str()); }

  /// Compiles \p stages and links them into one program, then deletes them
  /// all; answers GL_LINK_STATUS, with the program's info log in \p log. A
  /// stage that does not compile fails the test, so no link row hides a
  /// compile error.
  GLint link(const std::vector<StageSource> &stages, std::string &log) {
    GLuint program = gl<GLuint>("glCreateProgram");
    std::vector<GLuint> shaders;
    for (const StageSource &stage : stages) {
      GLuint shader = createWithSource(stage.type, stage.source.c_str());
      gl("glCompileShader", shader);
      CompileOutcome outcome = outcomeOf(shader);
      EXPECT_EQ(outcome.status, 1) << outcome.log;
      gl("glAttachShader", program, shader);
      shaders.push_back(shader);
    }
    gl("glLinkProgram", program);
    GLint status = -1;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    std::vector<char> text(4096, '\0');
    GLsizei written = 0;
    gl("glGetProgramInfoLog", program, GLsizei(text.size()), &written, text.data());
    log.assign(text.data(), size_t(written > 0 ? written : 0));
    gl("glDeleteProgram", program);
    for (GLuint shader : shaders)
      gl("glDeleteShader", shader);
    return status;
  }

  /// Links each case's program: one with an empty expected log links with
  /// an empty log, any other fails with exactly its log; no GL error.
  void checkLinks(const std::vector<ProgramCase> &cases) {
    for (const ProgramCase &c : cases) {
      SCOPED_TRACE(c.what);
      std::string log;
      EXPECT_EQ(link(c.stages, log), *c.log ? 0 : 1) << log;
      EXPECT_EQ(log, c.log);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
  }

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
