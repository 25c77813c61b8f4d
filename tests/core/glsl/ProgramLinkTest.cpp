// Program objects through the loaded driver: shaders compiled, attached and
// linked the way an application does it, with the link status and the info
// log each link must give, the lookup errors of the program entry points,
// and one shader shared by two programs.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

struct LinkOutcome {
  GLint status = -1;
  GLint logLength = -1;
  std::string log;
};

/// One program of a few shaders and what its link must answer.
struct LinkCase {
  const char* what;
  std::vector<StageSource> shaders;
  GLint status;
  const char* log;
};

class ProgramContext : public ShaderCompileContext {
protected:
  GLuint compiled(GLenum type, const char* source) {
    GLuint shader = createWithSource(type, source);
    gl("glCompileShader", shader);
    return shader;
  }

  static GLuint programOf(const std::vector<GLuint>& shaders) {
    GLuint program = gl<GLuint>("glCreateProgram");
    EXPECT_NE(program, 0u);
    for (GLuint shader : shaders)
      gl("glAttachShader", program, shader);
    return program;
  }

  static LinkOutcome linkOutcome(GLuint program) {
    LinkOutcome outcome;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &outcome.status);
    gl("glGetProgramiv", program, GLenum(GL_INFO_LOG_LENGTH), &outcome.logLength);
    std::vector<char> text(size_t(outcome.logLength > 0 ? outcome.logLength : 1), '\0');
    GLsizei written = 0;
    gl("glGetProgramInfoLog", program, GLsizei(text.size()), &written, text.data());
    outcome.log.assign(text.data(), size_t(written > 0 ? written : 0));
    return outcome;
  }

  static LinkOutcome link(GLuint program) {
    gl("glLinkProgram", program);
    return linkOutcome(program);
  }

  void checkLinks(const std::vector<LinkCase>& cases) {
    for (const LinkCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<GLuint> shaders;
      for (const StageSource& stage : c.shaders)
        shaders.push_back(compiled(stage.type, stage.source.c_str()));
      GLuint program = programOf(shaders);
      LinkOutcome outcome = link(program);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.log, c.log);
      EXPECT_EQ(outcome.logLength, outcome.log.empty() ? 0 : GLint(outcome.log.size() + 1));
      gl("glDeleteProgram", program);
      for (GLuint shader : shaders)
        gl("glDeleteShader", shader);
    }
  }
};

// The demo's shader pairs.
constexpr const char* kDemoEsVertex = "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kDemoEsFragment =
    "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr const char* kDemoDesktopVertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kDemoDesktopFragment = "#version 330\nout vec4 c;\nvoid main() { c = undefined; }\n";
constexpr const char* kDesktopFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class EsPrograms : public ProgramContext {
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(EsPrograms, LinksGiveTheirStatusAndLog) {
  checkLinks({
      {"the demo's pair", {{GL_VERTEX_SHADER, kDemoEsVertex}, {GL_FRAGMENT_SHADER, kDemoEsFragment}}, 1, ""},
      {"fragment only", {{GL_FRAGMENT_SHADER, kDemoEsFragment}}, 0, "Vertex shader object not attached.\n"},
      {"vertex only", {{GL_VERTEX_SHADER, kDemoEsVertex}}, 0, "Fragment shader object not attached.\n"},
      {"nothing attached", {}, 0, "Link called without any attached shader objects.\n"},
  });
}

TEST_F(EsPrograms, AProgramTakesOneShaderOfEachType) {
  GLuint first = compiled(GL_VERTEX_SHADER, kDemoEsVertex);
  GLuint second = compiled(GL_VERTEX_SHADER, kDemoEsVertex);
  GLuint program = programOf({first});
  gl("glAttachShader", program, second);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  GLint attached = -1;
  gl("glGetProgramiv", program, GLenum(GL_ATTACHED_SHADERS), &attached);
  EXPECT_EQ(attached, 1);
}

class EsDebugPrograms : public ProgramContext {
  ContextRequest request() const override { return ContextRequest::gles(3, 1).debug(); }
};

TEST_F(EsDebugPrograms, AFailedLinkPostsItsLog) {
  GLuint program = programOf({compiled(GL_FRAGMENT_SHADER, kDemoEsFragment)});
  drainLog();
  link(program);
  // The debug output names the message's id (1, a link error) first.
  EXPECT_EQ(drainLog(), "SHADER_ID_LINK error has been generated. GLSL link failed for program " +
                            std::to_string(program) + ", \"\": Vertex shader object not attached.\n");
  GLuint linked = programOf(
      {compiled(GL_VERTEX_SHADER, kDemoEsVertex), compiled(GL_FRAGMENT_SHADER, kDemoEsFragment)});
  drainLog();
  EXPECT_EQ(link(linked).status, 1);
  EXPECT_EQ(drainLog(), "") << "a link that succeeds posts nothing";
}

class CompatPrograms : public ProgramContext {};

TEST_F(CompatPrograms, LinksGiveTheirStatusAndLog) {
  checkLinks({
      {"a vertex and fragment pair",
       {{GL_VERTEX_SHADER, kDemoDesktopVertex}, {GL_FRAGMENT_SHADER, kDesktopFragment}},
       1,
       ""},
      {"the demo's pair, whose fragment shader is refused",
       {{GL_VERTEX_SHADER, kDemoDesktopVertex}, {GL_FRAGMENT_SHADER, kDemoDesktopFragment}},
       0,
       "Attached fragment shader is not compiled.\n"},
      {"fragment only", {{GL_FRAGMENT_SHADER, kDesktopFragment}}, 1, ""},
      {"two vertex shaders",
       {{GL_VERTEX_SHADER, "#version 330\nfloat f();\nvoid main() { gl_Position = vec4(f()); }\n"},
        {GL_VERTEX_SHADER, "#version 330\nfloat f() { return 1.0; }\n"}},
       1,
       ""},
      {"a clash between two vertex shaders",
       {{GL_VERTEX_SHADER, kDemoDesktopVertex}, {GL_VERTEX_SHADER, "#version 330\nuniform float main;\n"}},
       0,
       "ERROR: Global variable and User function defined with same name: \"main\"\n"},
      {"a call of a function no shader defines",
       {{GL_VERTEX_SHADER, "#version 330\nvec4 f();\nvoid main() { gl_Position = f(); }\n"}},
       0,
       "ERROR: Undefined function call: \"f()\".  Function not found.\n"},
      {"geometry without vertex",
       {{GL_GEOMETRY_SHADER,
         "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() { EmitVertex(); }\n"}},
       0,
       "Geometry shader object: no attached vertex shader object.\n"},
  });
}

TEST_F(CompatPrograms, AShaderNeverCompiledStopsTheLink) {
  GLuint program = programOf({createWithSource(GL_VERTEX_SHADER, kDemoDesktopVertex)});
  LinkOutcome outcome = link(program);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.log, "Attached vertex shader is not compiled.\n");
}

// A link that wrote into the shared shader's compile would leave its
// unsized array sized by the first partner, and the other partner's size
// would then clash with it.
TEST_F(CompatPrograms, OneShaderInTwoProgramsLinksWhateverTheOrder) {
  GLuint shared = compiled(GL_VERTEX_SHADER, "#version 330\nuniform float a[];\nout vec4 v;\n"
                                              "void main() { v = vec4(a[1]); gl_Position = v; }\n");
  GLuint fragment = compiled(GL_FRAGMENT_SHADER, kDesktopFragment);
  GLuint first = programOf({shared, compiled(GL_VERTEX_SHADER, "#version 330\nuniform float a[4];\n"), fragment});
  GLuint second = programOf({shared, compiled(GL_VERTEX_SHADER, "#version 330\nuniform float a[6];\n"), fragment});
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    for (GLuint program : round % 2 ? std::vector<GLuint>{second, first} : std::vector<GLuint>{first, second}) {
      LinkOutcome outcome = link(program);
      EXPECT_EQ(outcome.status, 1) << outcome.log;
      EXPECT_EQ(outcome.log, "");
    }
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A program links the shaders as they were compiled: a source replaced
// without a compile reaches no link.
TEST_F(CompatPrograms, ARelinkUsesTheCompiledSource) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kDesktopFragment)});
  ASSERT_EQ(link(program).status, 1);
  const GLchar* broken[] = {"#version 330\nvoid main() { gl_Position = undefined; }\n"};
  gl("glShaderSource", vertex, GLsizei(1), broken, static_cast<const GLint*>(nullptr));
  LinkOutcome relinked = link(program);
  EXPECT_EQ(relinked.status, 1) << relinked.log;
  EXPECT_EQ(relinked.log, "");
  EXPECT_EQ(outcomeOf(vertex).status, 1);
}

class CachedCompatPrograms : public ProgramContext {
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableShaderCache", "0"}};
  }
};

// A compile the compile cache answers keeps no compile result: the link
// compiles the shader again.
TEST_F(CachedCompatPrograms, AShaderAnsweredFromTheCompileCacheLinks) {
  gl("glDeleteShader", compiled(GL_VERTEX_SHADER, kDemoDesktopVertex));
  GLuint vertex = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kDesktopFragment)});
  for (int round = 0; round < 2; ++round) {
    LinkOutcome outcome = link(program);
    EXPECT_EQ(outcome.status, 1) << outcome.log;
    EXPECT_EQ(outcome.log, "");
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompatPrograms, AttachedShadersAreListedAndCounted) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  GLuint fragment = compiled(GL_FRAGMENT_SHADER, kDesktopFragment);
  GLuint program = programOf({vertex, fragment});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint count = -1;
  gl("glGetProgramiv", program, GLenum(GL_ATTACHED_SHADERS), &count);
  EXPECT_EQ(count, 2);
  GLuint names[4] = {};
  GLsizei written = -1;
  gl("glGetAttachedShaders", program, GLsizei(4), &written, names);
  ASSERT_EQ(written, 2);
  EXPECT_EQ(names[0] + names[1], vertex + fragment);
  EXPECT_NE(names[0], names[1]);

  gl("glDetachShader", program, vertex);
  gl("glGetAttachedShaders", program, GLsizei(4), &written, names);
  ASSERT_EQ(written, 1);
  EXPECT_EQ(names[0], fragment);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  GLint status = -1;
  gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
  EXPECT_EQ(status, 0) << "a program that never linked";
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_TRUE));
  gl("glDeleteProgram", program);
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompatPrograms, CallsOnTheWrongNameRecordTheirError) {
  GLuint shader = compiled(GL_VERTEX_SHADER, kDemoDesktopVertex);
  GLuint other = compiled(GL_FRAGMENT_SHADER, kDesktopFragment);
  GLuint program = programOf({shader});
  GLuint secondProgram = programOf({});
  constexpr GLuint kUnused = 4000;
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint value = 0;
  GLsizei length = 0;
  GLuint names[2] = {};
  char text[8] = {};
  const struct {
    const char* what;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"glGetProgramiv on a shader", [&] { gl("glGetProgramiv", shader, GLenum(GL_LINK_STATUS), &value); },
       GL_INVALID_OPERATION},
      {"glGetProgramiv on an unused name", [&] { gl("glGetProgramiv", kUnused, GLenum(GL_LINK_STATUS), &value); },
       GL_INVALID_VALUE},
      {"glIsProgram on a shader", [&] { EXPECT_EQ(gl<GLboolean>("glIsProgram", shader), GLboolean(GL_FALSE)); },
       GL_NO_ERROR},
      {"glAttachShader of an attached shader", [&] { gl("glAttachShader", program, shader); }, GL_INVALID_OPERATION},
      {"glAttachShader to an unused name", [&] { gl("glAttachShader", kUnused, shader); }, GL_INVALID_VALUE},
      {"glAttachShader of a program", [&] { gl("glAttachShader", program, secondProgram); }, GL_INVALID_OPERATION},
      {"glAttachShader of an unused name", [&] { gl("glAttachShader", program, kUnused); }, GL_INVALID_VALUE},
      {"glDetachShader of a shader not attached", [&] { gl("glDetachShader", program, other); },
       GL_INVALID_OPERATION},
      {"glDetachShader from a shader", [&] { gl("glDetachShader", shader, other); }, GL_INVALID_OPERATION},
      {"glLinkProgram of a shader", [&] { gl("glLinkProgram", shader); }, GL_INVALID_OPERATION},
      {"glLinkProgram of an unused name", [&] { gl("glLinkProgram", kUnused); }, GL_INVALID_VALUE},
      {"glGetProgramInfoLog with a negative size",
       [&] { gl("glGetProgramInfoLog", program, GLsizei(-1), &length, text); }, GL_INVALID_VALUE},
      {"glGetProgramInfoLog of a shader", [&] { gl("glGetProgramInfoLog", shader, GLsizei(8), &length, text); },
       GL_INVALID_OPERATION},
      {"glGetAttachedShaders with a negative count",
       [&] { gl("glGetAttachedShaders", program, GLsizei(-1), &length, names); }, GL_INVALID_VALUE},
      {"glGetAttachedShaders of an unused name", [&] { gl("glGetAttachedShaders", kUnused, GLsizei(2), &length, names); },
       GL_INVALID_VALUE},
      {"glDeleteProgram of a shader", [&] { gl("glDeleteProgram", shader); }, GL_INVALID_OPERATION},
      {"glDeleteProgram of an unused name", [&] { gl("glDeleteProgram", kUnused); }, GL_INVALID_VALUE},
      {"glDeleteProgram of name 0", [&] { gl("glDeleteProgram", GLuint(0)); }, GL_NO_ERROR},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  EXPECT_EQ(gl<GLboolean>("glIsShader", shader), GLboolean(GL_TRUE)) << "no call deleted the shader";
}

} // namespace
} // namespace qa::test
