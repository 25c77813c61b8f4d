// Shader objects through the loaded driver: whole shaders compiled in
// contexts of each API, the source and log queries, the lookup errors and
// the ARB object calls.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/LittleEndianBytes.h"

#include <GL/glext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

using ShaderContext = ShaderCompileContext;

// The two compute sources differ only in their version directive, so a different result for them
// comes from the language version and not from the body.
constexpr const char* kEs310Compute = "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
constexpr const char* kEs300Compute = "#version 300 es\nlayout(local_size_x = 1) in;\nvoid main() {}\n";

// The override selects the ES 3.1 context; the compile cases and the precision format cases
// further down both run under it.
class Gles31Shaders : public ShaderContext {
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// A row holds a label, the stage, the source, whether it should compile, and a piece of log text
// that is empty for the passing rows. The last row tests a macro through the result: its #error is
// reached only if GL_ARB_uniform_buffer_object is defined, so a successful compile shows that the
// ES preprocessor leaves the desktop name undefined.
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
       "uniform mediump samplerExternalOES s;\nout vec4 color;\nvoid main() { color = texture(s, vec2(0.5)); }\n",
       true, ""},
      {"a desktop extension", GL_VERTEX_SHADER,
       "#version 310 es\n#extension GL_ARB_gpu_shader5 : require\nvoid main() {}\n", false,
       "'GL_ARB_gpu_shader5' is not supported"},
      {"a desktop extension's macro", GL_VERTEX_SHADER,
       "#version 310 es\n#ifdef GL_ARB_uniform_buffer_object\n#error uniform buffers\n#endif\nvoid main() {}\n",
       true, ""},
  });
}

// The require behaviour turns an unsupported extension into a compile error, where enable would
// only warn. Success therefore shows that the extension is accepted at version 150.
constexpr const char* kGpuShader5 = "#version 150\n#extension GL_ARB_gpu_shader5 : require\nvoid main() {}\n";
// This is the inverse of the ES macro case: the #error is reached when the macro is missing, so
// the source compiles only where the extension is advertised.
constexpr const char* kUboMacro =
    "#version 150\n#ifndef GL_ARB_uniform_buffer_object\n#error no uniform buffers\n#endif\nvoid main() {}\n";

class Core44Shaders : public ShaderContext {
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

// The 191 and 192 rows sit on both sides of the sampler binding limit. A binding must be below the
// limit, so with 192 units the highest accepted value is 191, and the otherwise identical shader
// with 192 must fail with the named message. The ES extension row mirrors the desktop extension
// row of the ES fixture.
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

// With no override of request(), this fixture takes the default context of its base class. The
// tests below rely on that default accepting compatibility shaders.
class Compat44Shaders : public ShaderContext {};

// The first two rows share one body that uses fixed-function built-ins, so the profile word alone
// decides the result. A shader without a version directive is treated as version 110, where
// gl_FragColor is a built-in output.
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

// The shader gets no glShaderSource call. The failure must show in the compile status alone: the
// log length is 0, not 1 for a lone terminator, and glCompileShader raises no GL error.
TEST_F(Compat44Shaders, ACompileWithoutSourceEndsWithStatusZero) {
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  gl("glCompileShader", shader);
  CompileOutcome outcome = outcomeOf(shader);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.logLength, 0) << "the front end never ran: " << outcome.log;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A context can be current on one thread at a time, so the main thread has to release it before
// the worker binds it, and the worker has to release it before the main thread takes it back.
TEST_F(Compat44Shaders, TheCompileRunsOnASecondThread) {
  core_->unbindContext(Context);
  CompileOutcome outcome;
  // A failing ASSERT inside the lambda returns from the lambda only, so the main thread still
  // joins, rebinds and checks the outcome. The worker fills outcome by reference, which is sound
  // because it is read after join().
  std::thread worker([&] {
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
    outcome = compile(GL_VERTEX_SHADER, "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n");
    core_->unbindContext(Context);
  });
  worker.join();
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  EXPECT_EQ(outcome.status, 1) << outcome.log;
}

// An empty lengths vector stands for a null length array. When lengths is filled it needs one
// entry per string, because the count passed to GL comes from strings. The stored text is the
// expected result without its terminating NUL.
struct SourceCase {
  const char* what;
  std::vector<const char*> strings;
  std::vector<GLint> lengths;
  std::string stored;
};

// The cases pin down the rule: two or three CRs before an LF collapse into the LF alone, while a
// single CR LF, a CR without LF and a run of four CRs stay as they are. So "a\r\r\nb\r\nc\r"
// becomes "a\nb\r\nc\r". The length cases show the pieces being joined without a separator: -1
// takes all of "abc", 2 takes "de", giving "abcde".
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
    // A null length array tells GL that the strings all end at their NUL. The null is passed
    // explicitly because data() of an empty vector need not be null.
    gl("glShaderSource", shader, GLsizei(c.strings.size()), c.strings.data(),
       c.lengths.empty() ? static_cast<const GLint*>(nullptr) : c.lengths.data());
    GLint sourceLength = -1;
    gl("glGetShaderiv", shader, GLenum(GL_SHADER_SOURCE_LENGTH), &sourceLength);
    // The queried length counts the terminating NUL, while the written count below leaves it out.
    // For "a\nb\r\nc\r" that gives 8 here and 7 there.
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

// A new shader has neither source nor log, and both lengths must then read 0 instead of counting a
// terminator. Once "abc" is set, the source length becomes 4.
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

  // The buffer size includes room for the NUL, so a size of 3 yields "ab" with a reported length
  // of 2, and a size of 1 yields just the terminator with length 0.
  struct Copy {
    GLsizei bufSize;
    const char* text;
    GLsizei length;
  };
  for (const Copy& c : {Copy{1, "", 0}, Copy{3, "ab", 2}, Copy{4, "abc", 3}}) {
    // The filler makes a missing terminator show up as extra characters, and the NUL in the last
    // element keeps the string comparison inside the array even then.
    char text[8] = {'#', '#', '#', '#', '#', '#', '#', '\0'};
    GLsizei length = -1;
    gl("glGetShaderSource", shader, c.bufSize, &length, text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, c.length);
  }
  char text[4];
  gl("glGetShaderSource", shader, GLsizei(0), static_cast<GLsizei*>(nullptr), text);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  // GL_LINK_STATUS belongs to programs, so a shader query must reject it. Reading the error clears
  // it, and the second read confirms that nothing else was pending.
  gl("glGetShaderiv", shader, GLenum(GL_LINK_STATUS), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(Compat44Shaders, LookupErrors) {
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  // The test creates a single shader, so a name 100 above it has no object behind it.
  GLuint unused = shader + 100;
  GLint value = 0;
  char text[8];
  const GLchar* strings[] = {"x"};
  struct Call {
    const char* what;
    GLuint name;
    GLenum error;
  };
  // The error is read after nearly every call, because GL keeps the first error until it is
  // fetched and a later one would be hidden behind it. glIsShader follows the source and compile
  // calls, so it also shows that those failed calls did not create an object under the name.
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
  // A program object type is no shader stage, so creation must return name 0 along with the error.
  EXPECT_EQ(gl<GLuint>("glCreateShader", GLenum(GL_PROGRAM_OBJECT_ARB)), 0u);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(gl<GLboolean>("glIsShader", shader), GL_TRUE);
  // Deleting name 0 is silently ignored, unlike deleting the unused non-zero name above. The real
  // shader is attached to no program, so its deletion takes effect at once and glIsShader turns
  // false.
  gl("glDeleteShader", GLuint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteShader", shader);
  EXPECT_EQ(gl<GLboolean>("glIsShader", shader), GL_FALSE);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The handle made by the ARB call is passed to the core calls as well, so the test depends on both
// interfaces sharing one set of names and one object state.
TEST_F(Compat44Shaders, ArbObjectCalls) {
  GLhandleARB shader = gl<GLhandleARB>("glCreateShaderObjectARB", GLenum(GL_FRAGMENT_SHADER));
  ASSERT_NE(shader, 0u);
  GLint type = 0;
  gl("glGetObjectParameterivARB", shader, GLenum(GL_OBJECT_TYPE_ARB), &type);
  EXPECT_EQ(type, GL_SHADER_OBJECT_ARB);
  GLfloat stage = 0;
  // GL_SHADER_TYPE has the same value as the ARB subtype enum. The float query returns the enum
  // converted to a float, which is exact because 35632 lies far below 2^24.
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
  // The ARB query must return the same log as the core query. The length check rules out a match
  // between two empty logs.
  gl("glGetInfoLogARB", shader, GLsizei(sizeof arbLog), &arbLength, arbLog);
  EXPECT_EQ(std::string(arbLog), outcome.log);
  EXPECT_GT(arbLength, 0);

  GLsizei count = -1;
  GLhandleARB attached[2];
  gl("glGetAttachedObjectsARB", shader, GLsizei(2), &count, attached);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a shader is no container";
  gl("glDeleteObjectARB", shader);
  // The deletion went through the ARB call, and the core query must see its effect.
  EXPECT_EQ(gl<GLboolean>("glIsShader", GLuint(shader)), GL_FALSE);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(Compat44Shaders, CompilerQueriesAndBinaries) {
  gl("glReleaseShaderCompiler");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  // Format 0 is expected to be refused as an enum, so the null data and zero length do not decide
  // the result.
  gl("glShaderBinary", GLsizei(1), &shader, GLenum(0), static_cast<const void*>(nullptr), GLsizei(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));

  struct Precision {
    GLenum type;
    GLint range[2];
    GLint precision;
  };
  // The ranges are base-2 logarithms of the smallest and largest magnitudes. A 32-bit float gives
  // 127, 127 and 23 mantissa bits. A 32-bit signed integer reaches -2^31 but only 2^31 - 1, hence
  // 31 and 30, and its precision is 0.
  for (const Precision& p : {Precision{GL_HIGH_FLOAT, {127, 127}, 23}, Precision{GL_LOW_INT, {31, 30}, 0}}) {
    // The starting values differ from the expected ones, so a query that writes nothing fails the
    // checks.
    GLint range[2] = {-1, -1};
    GLint precision = -1;
    gl("glGetShaderPrecisionFormat", GLenum(GL_FRAGMENT_SHADER), p.type, range, &precision);
    EXPECT_EQ(range[0], p.range[0]);
    EXPECT_EQ(range[1], p.range[1]);
    EXPECT_EQ(precision, p.precision);
  }
  GLint range[2];
  GLint precision;
  // GL_FLOAT names a data type and not one of the precision types, so it must be rejected.
  gl("glGetShaderPrecisionFormat", GLenum(GL_FRAGMENT_SHADER), GLenum(GL_FLOAT), range, &precision);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

class DebugCompatShaders : public ShaderContext {
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

// The compile must post a debug message that holds the shader name, its label and the full info
// log. The expected text is built from the log read back through outcomeOf, so it does not depend
// on the exact wording of the compile error.
TEST_F(DebugCompatShaders, AFailedCompilePostsTheLogWithTheLabel) {
  GLuint shader = createWithSource(GL_VERTEX_SHADER, "#version 110\nvoid main() { undefinedCall(); }\n");
  // The length -1 marks the label as NUL-terminated. The label has to be set before the compile,
  // because the message is put together while compiling.
  gl("glObjectLabel", GLenum(GL_SHADER), shader, GLsizei(-1), "mine");
  gl("glCompileShader", shader);
  CompileOutcome outcome = outcomeOf(shader);
  ASSERT_EQ(outcome.status, 0);
  char messages[4096] = {};
  GLenum source = 0, type = 0, severity = 0;
  GLuint id = 99;
  GLsizei length = 0;
  // One message is fetched, and the debug log hands out its oldest first, so nothing may be queued
  // ahead of the compile message. The id starts at 99 to tell a written 0 from an untouched
  // variable.
  ASSERT_EQ(gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(sizeof messages), &source, &type, &id, &severity,
                       &length, messages),
            1u);
  // For shader 1 the text begins with: GLSL compile failed for shader 1, "mine": and the log
  // follows. It is searched for as a substring, so text around it is allowed.
  const std::string expected = "GLSL compile failed for shader " + std::to_string(shader) + ", \"mine\": " + outcome.log;
  EXPECT_NE(std::string(messages).find(expected), std::string::npos) << messages;
  EXPECT_EQ(source, GLenum(GL_DEBUG_SOURCE_SHADER_COMPILER));
  EXPECT_EQ(type, GLenum(GL_DEBUG_TYPE_ERROR));
  EXPECT_EQ(severity, GLenum(GL_DEBUG_SEVERITY_HIGH));
  EXPECT_EQ(id, 0u);
}

class CachedCompatShaders : public ShaderContext {
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    // Setting values are passed as strings; "0" turns the disable switch off for this fixture.
    return {{"OGL_disableShaderCache", "0"}};
  }
};

// Both compiles get the same bytes and the same stage. The second must match the first in status
// and log, so a caller cannot tell from the outcome that the source was seen before.
TEST_F(CachedCompatShaders, ASecondCompileOfTheSameSourceSucceedsWithTheFirstLog) {
  const char* source = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  CompileOutcome first = compile(GL_FRAGMENT_SHADER, source);
  CompileOutcome second = compile(GL_FRAGMENT_SHADER, source);
  EXPECT_EQ(first.status, 1) << first.log;
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.log, first.log);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}


// The vertex and fragment stages answer, while compute and geometry must give GL_INVALID_ENUM. For
// the refused stages the expected -1 values are the starting ones, which proves that a failed
// query leaves the outputs alone. The 15, 15, 10 row matches a 16-bit float, and 15, 14, 0 a
// 16-bit signed integer.
TEST_F(Gles31Shaders, PrecisionFormatsOfTheEsStages) {
  struct Case {
    GLenum stage, type;
    bool answered;
    GLint range[2];
    GLint precision;
  } cases[] = {
      {GL_VERTEX_SHADER, GL_LOW_FLOAT, true, {15, 15}, 10},
      {GL_FRAGMENT_SHADER, GL_MEDIUM_INT, true, {15, 14}, 0},
      {GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, true, {127, 127}, 23},
      {GL_COMPUTE_SHADER, GL_HIGH_FLOAT, false, {-1, -1}, -1},
      {GL_GEOMETRY_SHADER, GL_HIGH_INT, false, {-1, -1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    GLint range[2] = {-1, -1};
    GLint precision = -1;
    gl("glGetShaderPrecisionFormat", c.stage, c.type, range, &precision);
    EXPECT_EQ(glError(), c.answered ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(range[0], c.range[0]);
    EXPECT_EQ(range[1], c.range[1]);
    EXPECT_EQ(precision, c.precision);
  }
}

// Context creation resolves the image load/store size classes off, and the
// compile follows the context's decision, not the process setting.
TEST_F(Core44Shaders, ImageSizeClassesFollowTheContextsResolvedSetting) {
  // The extension is requested with enable, so lack of support would only warn and the failure has
  // to come from the size1x32 qualifier. The second row keeps the image type and swaps in r32i,
  // showing that the image declaration itself is accepted.
  checkCases({
      {"a size-class format", GL_FRAGMENT_SHADER,
       "#version 440\n#extension GL_EXT_shader_image_load_store : enable\n"
       "layout(size1x32) uniform iimage2D i;\nvoid main() {}\n",
       false, "image layout format qualifier does not match image type"},
      {"a concrete format", GL_FRAGMENT_SHADER,
       "#version 440\nlayout(r32i) uniform iimage2D i;\nvoid main() {}\n", true, ""},
  });
}

using PlatformInfo = Compat44Shaders;

// The text is a list of newline-terminated lines with a fixed first and last entry. Calling again
// must return the same pointer, since comparing two const char pointers compares addresses and not
// contents.
TEST_F(PlatformInfo, TheTextIsMadeOnceAndKept) {
  GLsizei length = -1;
  const GLchar* text = gl<const GLchar*>("glGetPlatformInfoZAREL", &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::string whole(text);
  EXPECT_EQ(length, GLsizei(whole.size()));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(whole.rfind("FtrDesktop=", 0), 0u) << whole;
  EXPECT_NE(whole.find("\nEUCount="), std::string::npos) << whole;
  const size_t family = whole.find("\neRenderCoreFamily=");
  ASSERT_NE(family, std::string::npos) << whole;
  EXPECT_EQ(whole.back(), '\n');
  // The match begins at the newline before the family name, so the search resumes one character
  // later. The next newline it finds must be the final character of the text.
  EXPECT_EQ(whole.find('\n', family + 1), whole.size() - 1) << "the family is the last line";

  GLsizei again = -1;
  EXPECT_EQ(gl<const GLchar*>("glGetPlatformInfoZAREL", &again), text);
  EXPECT_EQ(again, length);

  // The length pointer is mandatory: without it the call returns null and raises an error, even
  // though the text was already made.
  EXPECT_EQ(gl<const GLchar*>("glGetPlatformInfoZAREL", static_cast<GLsizei*>(nullptr)), nullptr);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

// The source hash as the compile path defines it: the bytes as
// little-endian 32-bit words, the last one padded with NULs, through the
// word mix.
uint64_t sourceHashOf(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The size is rounded up to a multiple of four: 5 bytes become (5 + 3) / 4 * 4 = 8 with three
  // NULs added, while 8 bytes stay 8 and an empty text stays empty.
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  return referenceByteHash(bytes);
}

// The replacement files live in the default directory, which is relative:
// the fixture works in a directory of its own under the test temporary
// directory and goes back when it ends.
constexpr const char* kReplacementDirectory = "Zarel/OGLShaderDump/";

class ReplacedShaders : public ShaderContext {
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableShaderReplace", "1"}};
  }

protected:
  // The directory change has to come before the base SetUp, so that the relative replacement path
  // resolves inside the temporary directory from the first driver call on. mkdtemp rewrites the
  // pattern in place, which is why it needs a writable buffer and why the result is read from the
  // same string.
  void SetUp() override {
    ASSERT_NE(::getcwd(previousDirectory, sizeof previousDirectory), nullptr);
    std::string pattern = ::testing::TempDir() + "qa_shader_replace_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    workDirectory = pattern;
    ASSERT_EQ(::chdir(workDirectory.c_str()), 0);
    ShaderContext::SetUp();
  }
  // The order matters. The base is torn down first, while its working directory still exists. The
  // recorded paths are relative, so the files go before the change back, and rmdir needs empty
  // directories, so files precede their folder and the inner folder precedes the outer one.
  void TearDown() override {
    ShaderContext::TearDown();
    for (const std::string& path : written)
      std::remove(path.c_str());
    ::rmdir(kReplacementDirectory);
    ::rmdir("Zarel");
    EXPECT_EQ(::chdir(previousDirectory), 0);
    ::rmdir(workDirectory.c_str());
  }
  // fopen creates no directories, so the replacement directory must exist already; the test gets
  // it from an earlier source call. The path is recorded once the file has been opened, so that
  // TearDown removes it. A failed ASSERT leaves this helper only, not the calling test.
  void writeFile(const std::string& name, const std::string& text) {
    const std::string path = std::string(kReplacementDirectory) + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    written.push_back(path);
  }

  char previousDirectory[4096] = {};
  std::string workDirectory;
  std::vector<std::string> written;
};

TEST_F(ReplacedShaders, ReplacementFilesStandInForTheSource) {
  // No file yet: the directory is made and the application's text stays.
  const std::string broken = "#version 330\nvoid main() { broken(); }\n";
  // This call also has the side effect the later steps need: the driver creates the directory that
  // writeFile writes into.
  const GLuint plain = createWithSource(GL_VERTEX_SHADER, broken.c_str());
  struct stat made = {};
  ASSERT_EQ(::stat(kReplacementDirectory, &made), 0) << "the directory is made when missing";
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  char text[256] = {};
  gl("glGetShaderSource", plain, GLsizei(sizeof text), static_cast<GLsizei*>(nullptr), text);
  EXPECT_EQ(std::string(text), broken);

  // Sixteen zero-padded hex digits plus the NUL make 17 bytes.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(sourceHashOf(broken)));
  // A file name combines a stage prefix, the hash of the application's source and a running index.
  // The two VS files are to be joined in index order, while the PS file carries the same hash and
  // must be ignored for a vertex shader.
  writeFile(std::string("VS_asm") + hash + "_0.GLSL", "#version 330\n");
  writeFile(std::string("VS_asm") + hash + "_1.GLSL", "void main() { gl_Position = vec4(0.0); }");
  writeFile(std::string("PS_asm") + hash + "_0.GLSL", "not for the vertex stage");
  // Joined together, the two strings are the same bytes as broken, so the hash matches although
  // the source is now split differently.
  const GLchar* strings[] = {"#version 330\n", "void main() { broken(); }\n"};
  const GLuint replaced = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  gl("glShaderSource", replaced, GLsizei(2), strings, static_cast<const GLint*>(nullptr));
  gl("glGetShaderSource", replaced, GLsizei(sizeof text), static_cast<GLsizei*>(nullptr), text);
  // The first file already ends in a newline and gets another one, which produces the blank line;
  // the second has none and gains its only one.
  EXPECT_EQ(std::string(text), "#version 330\n\nvoid main() { gl_Position = vec4(0.0); }\n")
      << "each file followed by a newline, as one string";
  // The application's text calls an undefined function, so a successful compile proves that the
  // replacement is what gets compiled and not merely what the source query returns.
  gl("glCompileShader", replaced);
  CompileOutcome outcome = outcomeOf(replaced);
  EXPECT_EQ(outcome.status, 1) << outcome.log;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
