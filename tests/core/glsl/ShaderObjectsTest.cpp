// Shader objects through the loaded driver: whole shaders compiled in
// contexts of each API, the source and log queries, the lookup errors and
// the ARB object calls.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <string>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

struct CompileOutcome {
  GLint status = -1;
  GLint logLength = -1;
  std::string log;
};

/// One whole shader and what its compile must answer: accepted (status 1,
/// no error line) or refused (status 0 and the message in the log).
struct ShaderCase {
  const char* what;
  GLenum type;
  const char* source;
  bool accepted;
  const char* message;
};

class ShaderContext : public LoadedContext {
protected:
  GLuint createWithSource(GLenum type, const char* source) {
    GLuint shader = gl<GLuint>("glCreateShader", type);
    EXPECT_NE(shader, 0u);
    const GLchar* strings[] = {source};
    gl("glShaderSource", shader, GLsizei(1), strings, static_cast<const GLint*>(nullptr));
    return shader;
  }

  static CompileOutcome outcomeOf(GLuint shader) {
    CompileOutcome outcome;
    gl("glGetShaderiv", shader, GLenum(GL_COMPILE_STATUS), &outcome.status);
    gl("glGetShaderiv", shader, GLenum(GL_INFO_LOG_LENGTH), &outcome.logLength);
    std::vector<char> text(size_t(outcome.logLength > 0 ? outcome.logLength : 1), '\0');
    GLsizei written = -1;
    gl("glGetShaderInfoLog", shader, GLsizei(text.size()), &written, text.data());
    outcome.log.assign(text.data(), size_t(written));
    return outcome;
  }

  CompileOutcome compile(GLenum type, const char* source) {
    GLuint shader = createWithSource(type, source);
    gl("glCompileShader", shader);
    CompileOutcome outcome = outcomeOf(shader);
    gl("glDeleteShader", shader);
    return outcome;
  }

  void checkCases(const std::vector<ShaderCase>& cases) {
    for (const ShaderCase& c : cases) {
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

constexpr const char* kEs310Compute = "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
constexpr const char* kEs300Compute = "#version 300 es\nlayout(local_size_x = 1) in;\nvoid main() {}\n";

class Gles31Shaders : public ShaderContext {
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(Gles31Shaders, WholeShadersFollowTheContext) {
  checkCases({
      {"310 es compute", GL_COMPUTE_SHADER, kEs310Compute, true, ""},
      {"300 es compute", GL_COMPUTE_SHADER, kEs300Compute, false,
       "Compute Shader cannot be compiled in GLSL version 300"},
      {"300 es fragment with a default precision", GL_FRAGMENT_SHADER,
       "#version 300 es\nprecision mediump float;\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n", true, ""},
      {"300 es fragment without a default precision", GL_FRAGMENT_SHADER,
       "#version 300 es\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n", false, "precision"},
      {"desktop version", GL_VERTEX_SHADER, "#version 330\nvoid main() {}\n", false,
       "version number '330' not supported by current context"},
      {"external sampler", GL_FRAGMENT_SHADER,
       "#version 300 es\n#extension GL_OES_EGL_image_external_essl3 : require\nprecision mediump float;\n"
       "uniform samplerExternalOES s;\nout vec4 color;\nvoid main() { color = texture(s, vec2(0.5)); }\n",
       true, ""},
      {"a desktop extension", GL_VERTEX_SHADER,
       "#version 310 es\n#extension GL_ARB_gpu_shader5 : require\nvoid main() {}\n", false,
       "'GL_ARB_gpu_shader5' is not supported"},
      {"a desktop extension's macro", GL_VERTEX_SHADER,
       "#version 310 es\n#ifdef GL_ARB_uniform_buffer_object\n#error uniform buffers\n#endif\nvoid main() {}\n",
       true, ""},
  });
}

constexpr const char* kGpuShader5 = "#version 150\n#extension GL_ARB_gpu_shader5 : require\nvoid main() {}\n";
constexpr const char* kUboMacro =
    "#version 150\n#ifndef GL_ARB_uniform_buffer_object\n#error no uniform buffers\n#endif\nvoid main() {}\n";

class Core44Shaders : public ShaderContext {
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

TEST_F(Core44Shaders, WholeShadersFollowTheContext) {
  checkCases({
      {"binding 191", GL_FRAGMENT_SHADER,
       "#version 440 core\nlayout(binding = 191) uniform sampler2D s;\nout vec4 c;\n"
       "void main() { c = texture(s, vec2(0.5)); }\n",
       true, ""},
      {"binding 192", GL_FRAGMENT_SHADER,
       "#version 440 core\nlayout(binding = 192) uniform sampler2D s;\nout vec4 c;\n"
       "void main() { c = texture(s, vec2(0.5)); }\n",
       false, "sampler binding must be less than GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS"},
      {"430 compute", GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 1) in;\nvoid main() {}\n", true, ""},
      {"gpu_shader5 required", GL_VERTEX_SHADER, kGpuShader5, true, ""},
      {"uniform buffer macro", GL_VERTEX_SHADER, kUboMacro, true, ""},
      {"an ES extension", GL_FRAGMENT_SHADER,
       "#version 440\n#extension GL_OES_EGL_image_external_essl3 : require\nvoid main() {}\n", false,
       "'GL_OES_EGL_image_external_essl3' is not supported"},
  });
}

class Compat44Shaders : public ShaderContext {};

TEST_F(Compat44Shaders, WholeShadersFollowTheContext) {
  checkCases({
      {"150 compatibility", GL_VERTEX_SHADER,
       "#version 150 compatibility\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n", true,
       ""},
      {"150 core", GL_VERTEX_SHADER,
       "#version 150 core\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n", false,
       "gl_ModelViewProjectionMatrix"},
      {"no version", GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }\n", true, ""},
  });
}

TEST_F(Compat44Shaders, ACompileWithoutSourceEndsWithStatusZero) {
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  gl("glCompileShader", shader);
  CompileOutcome outcome = outcomeOf(shader);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(Compat44Shaders, TheCompileRunsOnASecondThread) {
  core_->unbindContext(Context);
  CompileOutcome outcome;
  std::thread worker([&] {
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
    outcome = compile(GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n");
    core_->unbindContext(Context);
  });
  worker.join();
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  EXPECT_EQ(outcome.status, 1) << outcome.log;
}

struct SourceCase {
  const char* what;
  std::vector<const char*> strings;
  std::vector<GLint> lengths;
  std::string stored;
};

TEST_F(Compat44Shaders, SourceStringsAreStoredWithTheirCarriageReturnRule) {
  const SourceCase cases[] = {
      {"CR CR LF and CR LF", {"a\r\r\nb\r\nc\r"}, {}, "a\nb\r\nc\r"},
      {"three CRs", {"x\r\r\r\ny"}, {}, "x\ny"},
      {"four CRs stay", {"x\r\r\r\r\ny"}, {}, "x\r\r\r\r\ny"},
      {"a negative length reads to the NUL", {"abc", "defg"}, {-1, 2}, "abcde"},
      {"lengths count bytes", {"abcdef", "gh"}, {3, 2}, "abcgh"},
      {"empty strings", {"", "z"}, {}, "z"},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
    gl("glShaderSource", shader, GLsizei(c.strings.size()), c.strings.data(),
       c.lengths.empty() ? static_cast<const GLint*>(nullptr) : c.lengths.data());
    GLint sourceLength = -1;
    gl("glGetShaderiv", shader, GLenum(GL_SHADER_SOURCE_LENGTH), &sourceLength);
    EXPECT_EQ(sourceLength, GLint(c.stored.size() + 1));
    char text[64] = {};
    GLsizei written = -1;
    gl("glGetShaderSource", shader, GLsizei(sizeof text), &written, text);
    EXPECT_EQ(std::string(text), c.stored);
    EXPECT_EQ(written, GLsizei(c.stored.size()));
    gl("glDeleteShader", shader);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(Compat44Shaders, SourceQueries) {
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_FRAGMENT_SHADER));
  GLint value = -1;
  gl("glGetShaderiv", shader, GLenum(GL_SHADER_SOURCE_LENGTH), &value);
  EXPECT_EQ(value, 0);
  gl("glGetShaderiv", shader, GLenum(GL_INFO_LOG_LENGTH), &value);
  EXPECT_EQ(value, 0);
  gl("glGetShaderiv", shader, GLenum(GL_SHADER_TYPE), &value);
  EXPECT_EQ(value, GL_FRAGMENT_SHADER);
  gl("glGetShaderiv", shader, GLenum(GL_COMPILE_STATUS), &value);
  EXPECT_EQ(value, 0);
  const GLchar* abc[] = {"abc"};
  gl("glShaderSource", shader, GLsizei(1), abc, static_cast<const GLint*>(nullptr));
  gl("glGetShaderiv", shader, GLenum(GL_SHADER_SOURCE_LENGTH), &value);
  EXPECT_EQ(value, 4);

  struct Copy {
    GLsizei bufSize;
    const char* text;
    GLsizei length;
  };
  for (const Copy& c : {Copy{1, "", 0}, Copy{3, "ab", 2}, Copy{4, "abc", 3}}) {
    char text[8] = {'#', '#', '#', '#', '#', '#', '#', '\0'};
    GLsizei length = -1;
    gl("glGetShaderSource", shader, c.bufSize, &length, text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, c.length);
  }
  char text[4];
  gl("glGetShaderSource", shader, GLsizei(0), static_cast<GLsizei*>(nullptr), text);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glGetShaderiv", shader, GLenum(GL_LINK_STATUS), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(Compat44Shaders, LookupErrors) {
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  GLuint unused = shader + 100;
  GLint value = 0;
  char text[8];
  const GLchar* strings[] = {"x"};
  struct Call {
    const char* what;
    GLuint name;
    GLenum error;
  };
  auto callAll = [&](const Call& c) {
    SCOPED_TRACE(c.what);
    gl("glGetShaderiv", c.name, GLenum(GL_SHADER_TYPE), &value);
    EXPECT_EQ(glError(), c.error) << "glGetShaderiv";
    gl("glGetShaderInfoLog", c.name, GLsizei(8), static_cast<GLsizei*>(nullptr), text);
    EXPECT_EQ(glError(), c.error) << "glGetShaderInfoLog";
    gl("glGetShaderSource", c.name, GLsizei(8), static_cast<GLsizei*>(nullptr), text);
    EXPECT_EQ(glError(), c.error) << "glGetShaderSource";
    gl("glCompileShader", c.name);
    EXPECT_EQ(glError(), c.error) << "glCompileShader";
    gl("glShaderSource", c.name, GLsizei(1), strings, static_cast<const GLint*>(nullptr));
    EXPECT_EQ(glError(), c.error) << "glShaderSource";
    EXPECT_EQ(gl<GLboolean>("glIsShader", c.name), GL_FALSE);
    gl("glDeleteShader", c.name);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "glDeleteShader";
  };
  callAll({"a name without object", unused, GL_INVALID_VALUE});

  gl("glShaderSource", shader, GLsizei(-1), strings, static_cast<const GLint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gl<GLuint>("glCreateShader", GLenum(GL_PROGRAM_OBJECT_ARB)), 0u);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(gl<GLboolean>("glIsShader", shader), GL_TRUE);
  gl("glDeleteShader", GLuint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteShader", shader);
  EXPECT_EQ(gl<GLboolean>("glIsShader", shader), GL_FALSE);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(Compat44Shaders, ArbObjectCalls) {
  GLhandleARB shader = gl<GLhandleARB>("glCreateShaderObjectARB", GLenum(GL_FRAGMENT_SHADER));
  ASSERT_NE(shader, 0u);
  GLint type = 0;
  gl("glGetObjectParameterivARB", shader, GLenum(GL_OBJECT_TYPE_ARB), &type);
  EXPECT_EQ(type, GL_SHADER_OBJECT_ARB);
  GLfloat stage = 0;
  gl("glGetObjectParameterfvARB", shader, GLenum(GL_SHADER_TYPE), &stage);
  EXPECT_EQ(stage, GLfloat(GL_FRAGMENT_SHADER));
  gl("glGetObjectParameterivARB", shader + 50, GLenum(GL_OBJECT_TYPE_ARB), &type);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));

  const GLchar* source[] = {"#version 110\nvoid main() { undefinedCall(); }\n"};
  gl("glShaderSource", shader, GLsizei(1), source, static_cast<const GLint*>(nullptr));
  gl("glCompileShader", shader);
  CompileOutcome outcome = outcomeOf(shader);
  EXPECT_EQ(outcome.status, 0);
  char arbLog[512] = {};
  GLsizei arbLength = -1;
  gl("glGetInfoLogARB", shader, GLsizei(sizeof arbLog), &arbLength, arbLog);
  EXPECT_EQ(std::string(arbLog), outcome.log);
  EXPECT_GT(arbLength, 0);

  GLsizei count = -1;
  GLhandleARB attached[2];
  gl("glGetAttachedObjectsARB", shader, GLsizei(2), &count, attached);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a shader is no container";
  gl("glDeleteObjectARB", shader);
  EXPECT_EQ(gl<GLboolean>("glIsShader", GLuint(shader)), GL_FALSE);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(Compat44Shaders, CompilerQueriesAndBinaries) {
  gl("glReleaseShaderCompiler");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  gl("glShaderBinary", GLsizei(1), &shader, GLenum(0), static_cast<const void*>(nullptr), GLsizei(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));

  struct Precision {
    GLenum type;
    GLint range[2];
    GLint precision;
  };
  for (const Precision& p : {Precision{GL_HIGH_FLOAT, {127, 127}, 23}, Precision{GL_LOW_INT, {31, 30}, 0}}) {
    GLint range[2] = {-1, -1};
    GLint precision = -1;
    gl("glGetShaderPrecisionFormat", GLenum(GL_FRAGMENT_SHADER), p.type, range, &precision);
    EXPECT_EQ(range[0], p.range[0]);
    EXPECT_EQ(range[1], p.range[1]);
    EXPECT_EQ(precision, p.precision);
  }
  GLint range[2];
  GLint precision;
  gl("glGetShaderPrecisionFormat", GLenum(GL_FRAGMENT_SHADER), GLenum(GL_FLOAT), range, &precision);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

class DebugCompatShaders : public ShaderContext {
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

TEST_F(DebugCompatShaders, AFailedCompilePostsTheLogWithTheLabel) {
  GLuint shader = createWithSource(GL_VERTEX_SHADER, "#version 110\nvoid main() { undefinedCall(); }\n");
  gl("glObjectLabel", GLenum(GL_SHADER), shader, GLsizei(-1), "mine");
  gl("glCompileShader", shader);
  CompileOutcome outcome = outcomeOf(shader);
  ASSERT_EQ(outcome.status, 0);
  char messages[4096] = {};
  GLenum source = 0, type = 0, severity = 0;
  GLuint id = 99;
  GLsizei length = 0;
  ASSERT_EQ(gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(sizeof messages), &source, &type, &id, &severity,
                       &length, messages),
            1u);
  const std::string expected = "GLSL compile failed for shader " + std::to_string(shader) + ", \"mine\": " + outcome.log;
  EXPECT_NE(std::string(messages).find(expected), std::string::npos) << messages;
  EXPECT_EQ(source, GLenum(GL_DEBUG_SOURCE_SHADER_COMPILER));
  EXPECT_EQ(type, GLenum(GL_DEBUG_TYPE_ERROR));
  EXPECT_EQ(severity, GLenum(GL_DEBUG_SEVERITY_HIGH));
  EXPECT_EQ(id, 0u);
}

class CachedCompatShaders : public ShaderContext {
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableShaderCache", "0"}};
  }
};

TEST_F(CachedCompatShaders, ASecondCompileOfTheSameSourceSucceedsWithTheFirstLog) {
  const char* source = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  CompileOutcome first = compile(GL_FRAGMENT_SHADER, source);
  CompileOutcome second = compile(GL_FRAGMENT_SHADER, source);
  EXPECT_EQ(first.status, 1) << first.log;
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.log, first.log);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
