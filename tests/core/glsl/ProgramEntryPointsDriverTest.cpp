// The program-object entry points through the loaded driver: every name of
// every entry point reaches its implementation in a GL 4.4 core and an ES
// 3.1 context; what a shader name answers; the ES rule of one shader per
// type; the not-linked message of glGetUniformLocation and the name syntax
// of the core and compatibility profiles; the attribute and fragment-data
// bindings; the program parameters; the block-binding ranges; glGetHandleARB
// and the validation status; a robust ES context after a GPU hang.
#include "platform/kernel/M407Uapi.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>
#include <sys/ioctl.h>

#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLuint kProgramEntryPointsUnusedName = 4242;
constexpr const char* kProgramEntryPointsVertex = "#version 330\nin vec4 p;\nuniform vec4 u[12];\n"
                                "void main() { gl_Position = p + u[0] + u[10] + u[11]; }\n";
constexpr const char* kProgramEntryPointsFragment = "#version 330\nlayout(std140) uniform B { vec4 v; };\nout vec4 c;\n"
                                  "void main() { c = v; }\n";
constexpr const char* kProgramEntryPointsEsVertex = "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n";

/// A row of the reach table: names installed under one implementation and
/// a call of each with an unused program name, which must record
/// GL_INVALID_VALUE (a no-op would record nothing).
struct ReachRow {
  std::vector<const char*> names;
  std::function<void(const char*)> call;
};

class ProgramEntryPointsDriver : public ShaderCompileContext {
protected:
  /// The rows of the desktop or the ES tables.
  static std::vector<ReachRow> reachRows(bool desktop);

  /// Every name of every row records GL_INVALID_VALUE, and creation and
  /// glIsProgram answer through each of their names.
  void checkReach(bool desktop) {
    for (const ReachRow& row : reachRows(desktop))
      for (const char* name : row.names) {
        SCOPED_TRACE(name);
        row.call(name);
        EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
      }
    std::vector<const char*> creators = {"glCreateProgram"};
    if (desktop)
      creators.push_back("glCreateProgramObjectARB");
    for (const char* name : creators) {
      SCOPED_TRACE(name);
      const GLuint program = gl<GLuint>(name);
      EXPECT_NE(program, 0u);
      EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_TRUE));
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
  }
};

std::vector<ReachRow> ProgramEntryPointsDriver::reachRows(bool desktop) {
  static GLint ints[4];
  static GLuint uints[4];
  static GLsizei sizes[2];
  static GLenum enums[2];
  static GLchar text[16];
  static const GLchar* names[] = {"u"};
  const GLuint p = kProgramEntryPointsUnusedName;
  auto pick = [desktop](std::vector<const char*> both, std::vector<const char*> desktopOnly) {
    if (desktop)
      both.insert(both.end(), desktopOnly.begin(), desktopOnly.end());
    return both;
  };
  std::vector<ReachRow> rows = {
      {{"glAttachShader"}, [=](const char* n) { gl(n, p, p + 1); }},
      {{"glDetachShader"}, [=](const char* n) { gl(n, p, p + 1); }},
      {pick({"glValidateProgram"}, {"glValidateProgramARB"}), [=](const char* n) { gl(n, p); }},
      {{"glGetProgramiv"}, [=](const char* n) { gl(n, p, GLenum(GL_LINK_STATUS), ints); }},
      {{"glGetProgramInfoLog"}, [=](const char* n) { gl(n, p, GLsizei(16), sizes, text); }},
      {{"glGetAttachedShaders"}, [=](const char* n) { gl(n, p, GLsizei(4), sizes, uints); }},
      {pick({"glGetUniformLocation"}, {"glGetUniformLocationARB"}),
       [=](const char* n) { EXPECT_EQ(gl<GLint>(n, p, "u"), -1); }},
      {pick({"glGetActiveUniform"}, {"glGetActiveUniformARB"}),
       [=](const char* n) { gl(n, p, GLuint(0), GLsizei(16), sizes, ints, enums, text); }},
      {{"glGetActiveAtomicCounterBufferiv"},
       [=](const char* n) { gl(n, p, GLuint(0), GLenum(GL_ATOMIC_COUNTER_BUFFER_BINDING), ints); }},
      {pick({"glGetActiveAttrib"}, {"glGetActiveAttribARB"}),
       [=](const char* n) { gl(n, p, GLuint(0), GLsizei(16), sizes, ints, enums, text); }},
      {pick({"glBindAttribLocation"}, {"glBindAttribLocationARB"}), [=](const char* n) { gl(n, p, GLuint(1), "a"); }},
      {pick({"glGetAttribLocation"}, {"glGetAttribLocationARB"}),
       [=](const char* n) { EXPECT_EQ(gl<GLint>(n, p, "a"), -1); }},
      {pick({"glGetFragDataLocation"}, {"glGetFragDataLocationEXT"}),
       [=](const char* n) { EXPECT_EQ(gl<GLint>(n, p, "c"), -1); }},
      {pick({"glProgramParameteri", "glProgramParameteriEXT"}, {"glProgramParameteriARB"}),
       [=](const char* n) { gl(n, p, GLenum(GL_PROGRAM_BINARY_RETRIEVABLE_HINT), GLint(1)); }},
      {{"glGetUniformIndices"}, [=](const char* n) { gl(n, p, GLsizei(1), names, uints); }},
      {{"glGetActiveUniformsiv"}, [=](const char* n) { gl(n, p, GLsizei(1), uints, GLenum(GL_UNIFORM_TYPE), ints); }},
      {{"glGetUniformBlockIndex"}, [=](const char* n) { EXPECT_EQ(gl<GLuint>(n, p, "b"), GLuint(GL_INVALID_INDEX)); }},
      {{"glGetActiveUniformBlockiv"},
       [=](const char* n) { gl(n, p, GLuint(0), GLenum(GL_UNIFORM_BLOCK_BINDING), ints); }},
      {{"glGetActiveUniformBlockName"}, [=](const char* n) { gl(n, p, GLuint(0), GLsizei(16), sizes, text); }},
      {{"glUniformBlockBinding"}, [=](const char* n) { gl(n, p, GLuint(0), GLuint(1)); }},
      {{"glShaderStorageBlockBinding"}, [=](const char* n) { gl(n, p, GLuint(0), GLuint(1)); }},
  };
  if (!desktop) {
    rows.push_back({{"glProgramParameteriZAREL"},
                    [=](const char* n) { gl(n, p, GLenum(GL_PROGRAM_BINARY_RETRIEVABLE_HINT), 1); }});
    return rows;
  }
  rows.push_back(
      {{"glBindFragDataLocation", "glBindFragDataLocationEXT"}, [=](const char* n) { gl(n, p, GLuint(0), "c"); }});
  rows.push_back({{"glBindFragDataLocationIndexed"}, [=](const char* n) { gl(n, p, GLuint(0), GLuint(0), "c"); }});
  rows.push_back({{"glGetFragDataIndex"}, [=](const char* n) { EXPECT_EQ(gl<GLint>(n, p, "c"), -1); }});
  rows.push_back({{"glGetActiveUniformName"}, [=](const char* n) { gl(n, p, GLuint(0), GLsizei(16), sizes, text); }});
  return rows;
}

class CoreProgramEntryPoints : public ProgramEntryPointsDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4).debug(); }
};

class EsProgramEntryPoints : public ProgramEntryPointsDriver {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

class CompatProgramEntryPoints : public ProgramEntryPointsDriver {};

TEST_F(CoreProgramEntryPoints, EveryNameReachesItsImplementation) { checkReach(true); }

TEST_F(EsProgramEntryPoints, EveryNameReachesItsImplementation) { checkReach(false); }

TEST_F(CompatProgramEntryPoints, AShaderNameIsNoProgram) {
  const GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  EXPECT_EQ(gl<GLboolean>("glIsProgram", shader), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint value = -7;
  gl("glGetProgramiv", shader, GLenum(GL_LINK_STATUS), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glGetProgramiv", kProgramEntryPointsUnusedName, GLenum(GL_LINK_STATUS), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(value, -7);
  // Two entry points tell a shader from other names their own way.
  gl("glGetActiveAtomicCounterBufferiv", shader, GLuint(0), GLenum(GL_ATOMIC_COUNTER_BUFFER_BINDING), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gl<GLint>("glGetAttribLocation", shader, "a"), -1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

// Between glBegin and glEnd the program calls record GL_INVALID_OPERATION
// and answer their failure values, whatever the name; after glEnd they
// work again.
TEST_F(CompatProgramEntryPoints, BetweenBeginAndEndTheCallsAnswerTheirFailureValues) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  ASSERT_NE(program, 0u);
  GLint value = -7;
  // glCreateShaderProgramv is refused before it looks at its type: a type
  // that is no shader type gives GL_INVALID_OPERATION too, not
  // GL_INVALID_ENUM.
  const GLchar* source = "#version 430\nout gl_PerVertex { vec4 gl_Position; };\n"
                         "void main() { gl_Position = vec4(0.0); }\n";
  checkErrorsInsideBeginEnd({
      {"glCreateProgram", [] { EXPECT_EQ(gl<GLuint>("glCreateProgram"), 0u); }, GL_INVALID_OPERATION},
      {"glIsProgram", [=] { EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_FALSE)); },
       GL_INVALID_OPERATION},
      {"glGetUniformLocation", [=] { EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "u"), -1); },
       GL_INVALID_OPERATION},
      {"glGetProgramiv of an unused name",
       [&] { gl("glGetProgramiv", kProgramEntryPointsUnusedName, GLenum(GL_LINK_STATUS), &value); },
       GL_INVALID_OPERATION},
      {"glCreateShaderProgramv",
       [&] { EXPECT_EQ(gl<GLuint>("glCreateShaderProgramv", GLenum(GL_VERTEX_SHADER), GLsizei(1), &source), 0u); },
       GL_INVALID_OPERATION},
      {"glCreateShaderProgramv of no shader type",
       [&] { EXPECT_EQ(gl<GLuint>("glCreateShaderProgramv", GLenum(GL_TEXTURE_2D), GLsizei(1), &source), 0u); },
       GL_INVALID_OPERATION},
  });
  EXPECT_EQ(value, -7);
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_TRUE));
  const GLuint second = gl<GLuint>("glCreateProgram");
  EXPECT_NE(second, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const GLuint separable = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_VERTEX_SHADER), GLsizei(1), &source);
  EXPECT_NE(separable, 0u);
  EXPECT_EQ(programParameter(separable, GL_LINK_STATUS), GL_TRUE) << programInfoLog(separable);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", separable);
  gl("glDeleteProgram", second);
  gl("glDeleteProgram", program);
}

// An ES program takes one shader of each type; desktop programs take more.
TEST_F(EsProgramEntryPoints, ASecondVertexShaderIsRefused) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kProgramEntryPointsEsVertex));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kProgramEntryPointsEsVertex));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  GLint attached = -1;
  gl("glGetProgramiv", program, GLenum(GL_ATTACHED_SHADERS), &attached);
  EXPECT_EQ(attached, 1);
}

TEST_F(CompatProgramEntryPoints, ASecondVertexShaderIsAttached) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kProgramEntryPointsVertex));
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kProgramEntryPointsVertex));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint attached = -1;
  gl("glGetProgramiv", program, GLenum(GL_ATTACHED_SHADERS), &attached);
  EXPECT_EQ(attached, 2);
}

TEST_F(CoreProgramEntryPoints, AnUnlinkedProgramHasNoUniformLocations) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glObjectLabel", GLenum(GL_PROGRAM), program, GLsizei(-1), "mine");
  drainLog();
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "u"), -1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  const std::string expected = "glGetUniformLocation- program " + std::to_string(program) + ", \"mine\" is not linked";
  EXPECT_NE(drainLog().find(expected), std::string::npos);
}

// In a core profile a name no program could list answers -1 without an
// error; the subscripts 0 and 10 are looked up.
TEST_F(CoreProgramEntryPoints, LocationQueriesCheckTheNameSyntax) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kProgramEntryPointsVertex}, {GL_FRAGMENT_SHADER, kProgramEntryPointsFragment}});
  for (const char* name : {"a b", "u[01]", "u[x]", "u [0]"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, name), -1);
    EXPECT_EQ(gl<GLint>("glGetAttribLocation", program, name), -1);
    EXPECT_EQ(gl<GLint>("glGetFragDataLocation", program, name), -1);
    EXPECT_EQ(gl<GLuint>("glGetUniformBlockIndex", program, name), GLuint(GL_INVALID_INDEX));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  const GLint first = gl<GLint>("glGetUniformLocation", program, "u[0]");
  EXPECT_GE(first, 0);
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "u[10]"), first + 10);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The compatibility profile hands every name to the lookup: "u[01]",
// which a core profile answers -1, finds element 1.
TEST_F(CompatProgramEntryPoints, LocationQueriesLookEveryNameUp) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kProgramEntryPointsVertex}, {GL_FRAGMENT_SHADER, kProgramEntryPointsFragment}});
  const GLint first = gl<GLint>("glGetUniformLocation", program, "u[0]");
  EXPECT_GE(first, 0);
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "u[10]"), first + 10);
  EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, "u[01]"), first + 1);
  for (const char* name : {"a b", "u[x]"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gl<GLint>("glGetUniformLocation", program, name), -1) << "no such uniform";
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CoreProgramEntryPoints, AttributeAndFragmentDataBindings) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  checkErrors({
      {"attribute 15", [=] { gl("glBindAttribLocation", program, GLuint(15), "a"); }, GL_NO_ERROR},
      {"attribute 16", [=] { gl("glBindAttribLocation", program, GLuint(16), "a"); }, GL_INVALID_VALUE},
      {"attribute gl_", [=] { gl("glBindAttribLocation", program, GLuint(0), "gl_Vertex"); }, GL_INVALID_OPERATION},
      {"colour 7", [=] { gl("glBindFragDataLocation", program, GLuint(7), "c"); }, GL_NO_ERROR},
      {"colour 8", [=] { gl("glBindFragDataLocation", program, GLuint(8), "c"); }, GL_INVALID_VALUE},
      {"colour gl_", [=] { gl("glBindFragDataLocation", program, GLuint(0), "gl_FragColor"); }, GL_INVALID_OPERATION},
      {"colour 0 index 1", [=] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(1), "d"); },
       GL_NO_ERROR},
      {"colour 1 index 1", [=] { gl("glBindFragDataLocationIndexed", program, GLuint(1), GLuint(1), "d"); },
       GL_INVALID_VALUE},
      {"index 2", [=] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(2), "d"); }, GL_INVALID_VALUE},
  });
}

TEST_F(CoreProgramEntryPoints, ProgramParameters) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  auto set = [=](GLenum pname, GLint value) { return [=] { gl("glProgramParameteri", program, pname, value); }; };
  checkErrors({
      {"vertices out 0", set(GL_GEOMETRY_VERTICES_OUT, 0), GL_INVALID_VALUE},
      {"vertices out 256", set(GL_GEOMETRY_VERTICES_OUT, 256), GL_NO_ERROR},
      {"vertices out 257", set(GL_GEOMETRY_VERTICES_OUT, 257), GL_INVALID_VALUE},
      {"input line strip", set(GL_GEOMETRY_INPUT_TYPE, GL_LINE_STRIP), GL_INVALID_VALUE},
      {"separable", set(GL_PROGRAM_SEPARABLE, 1), GL_NO_ERROR},
      {"retrievable hint 2", set(GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 2), GL_INVALID_VALUE},
      {"retrievable hint 1", set(GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1), GL_NO_ERROR},
      {"an unknown pname", set(GL_LINK_STATUS, 1), GL_INVALID_ENUM},
  });
  GLint hint = -7;
  gl("glGetProgramiv", program, GLenum(GL_PROGRAM_BINARY_RETRIEVABLE_HINT), &hint);
  EXPECT_EQ(hint, 1);
}

// The link registers no uniform or storage block yet, so only the range
// checks show here; the bindings themselves are read back on a bare
// context (ProgramEntryChecksTest.cpp).
TEST_F(CoreProgramEntryPoints, BlockBindingRanges) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kProgramEntryPointsVertex}, {GL_FRAGMENT_SHADER, kProgramEntryPointsFragment}});
  checkErrors({
      {"uniform block 70", [=] { gl("glUniformBlockBinding", program, GLuint(70), GLuint(0)); }, GL_INVALID_VALUE},
      {"uniform binding 84", [=] { gl("glUniformBlockBinding", program, GLuint(0), GLuint(84)); }, GL_INVALID_VALUE},
      {"storage binding 16", [=] { gl("glShaderStorageBlockBinding", program, GLuint(0), GLuint(16)); },
       GL_INVALID_VALUE},
      {"storage block 80", [=] { gl("glShaderStorageBlockBinding", program, GLuint(80), GLuint(0)); },
       GL_INVALID_VALUE},
  });
}

TEST_F(CompatProgramEntryPoints, TheHandleOfTheProgramInUse) {
  EXPECT_EQ(gl<GLuint>("glGetHandleARB", GLenum(GL_PROGRAM_OBJECT_ARB)), 0u);
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kProgramEntryPointsVertex}, {GL_FRAGMENT_SHADER, kProgramEntryPointsFragment}});
  gl("glUseProgram", program);
  EXPECT_EQ(gl<GLuint>("glGetHandleARB", GLenum(GL_PROGRAM_OBJECT_ARB)), program);
  EXPECT_EQ(gl<GLuint>("glGetHandleARB", GLenum(GL_PROGRAM_SEPARABLE)), 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompatProgramEntryPoints, ValidationStatus) {
  const GLuint unlinked = gl<GLuint>("glCreateProgram");
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kProgramEntryPointsVertex}, {GL_FRAGMENT_SHADER, kProgramEntryPointsFragment}});
  for (GLuint name : {unlinked, program}) {
    SCOPED_TRACE(name);
    gl("glValidateProgram", name);
    GLint status = -7;
    gl("glGetProgramiv", name, GLenum(GL_VALIDATE_STATUS), &status);
    EXPECT_EQ(status, name == program ? 1 : 0);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// A robust ES 3.1 context whose first batch hung the simulated GPU. No
// context offers GL_KHR_robustness and ES 3.2 contexts are refused, so the
// reset is only reported: the context is not marked lost, and the
// program-object rows and the setters, which test the mark first, go on to
// their own checks instead of recording GL_CONTEXT_LOST. (The mark itself
// is set directly on a bare context in ProgramEntryChecksTest.cpp.)
class ResetEsProgramEntryPoints : public ProgramEntryPointsDriver {
protected:
  void TearDown() override {
    if (Reset) {
      EXPECT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
      core_->destroyContext(Reset);
      Reset = nullptr;
    }
    ProgramEntryPointsDriver::TearDown();
  }

  /// Makes the context whose batch hung current, its reset reported.
  void makeResetContextCurrent() {
    ContextRequest robust = ContextRequest::gles(3, 1);
    robust.Robust = true;
    robust.LoseOnReset = true;
    kernel().hangNextExecution();
    Reset = createContext(robust);
    ASSERT_NE(Reset, nullptr) << "the driver refused the context, error " << CreateError;
    sim::SubmittedBatch batch;
    ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
    // Waiting as another client would lets the kernel detect the hang.
    m407_gem_wait wait = {batch.BatchHandle, 0, -1};
    (void)ioctl(Fd, M407_IOCTL_GEM_WAIT, &wait);
    ASSERT_EQ(core_->bindContext(Reset, Drawable, Drawable), 1);
    ASSERT_EQ(gl<GLenum>("glGetGraphicsResetStatus"), GLenum(GL_GUILTY_CONTEXT_RESET));
  }

  DriContextHandle* Reset = nullptr;
};

TEST_F(ResetEsProgramEntryPoints, AReportedResetLeavesTheRowsWorking) {
  ASSERT_NO_FATAL_FAILURE(makeResetContextCurrent());
  for (const ReachRow& row : reachRows(false))
    for (const char* name : row.names) {
      SCOPED_TRACE(name);
      row.call(name);
      EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    }
  const GLfloat values[4] = {1, 2, 3, 4};
  checkErrors({
      {"glCreateProgram", [] { EXPECT_NE(gl<GLuint>("glCreateProgram"), 0u); }, GL_NO_ERROR},
      {"glUseProgram", [] { gl("glUseProgram", kProgramEntryPointsUnusedName); }, GL_INVALID_VALUE},
      {"glUniform4fv without a program", [&] { gl("glUniform4fv", GLint(0), GLsizei(1), values); },
       GL_INVALID_OPERATION},
      {"glProgramUniform4f", [] { gl("glProgramUniform4f", kProgramEntryPointsUnusedName, GLint(0), 1.0f, 2.0f, 3.0f, 4.0f); },
       GL_INVALID_VALUE},
  });
}

// The uniform getters of a context whose reset was reported: without the
// lost mark (no accepted context has a reset mode) they answer the stored
// values instead of recording GL_CONTEXT_LOST, the robust form checking
// its size first.
TEST_F(ResetEsProgramEntryPoints, AReportedResetLeavesTheUniformGettersAnswering) {
  ASSERT_NO_FATAL_FAILURE(makeResetContextCurrent());
  const GLuint program =
      linkedOf({{GL_VERTEX_SHADER, "#version 310 es\nuniform vec4 u;\nuniform ivec2 k;\n"
                                   "void main() { gl_Position = u + vec4(k, 0.0, 0.0); }\n"},
                {GL_FRAGMENT_SHADER, "#version 310 es\nprecision mediump float;\nout vec4 c;\n"
                                     "void main() { c = vec4(1.0); }\n"}});
  ASSERT_NE(program, 0u);
  const GLint u = gl<GLint>("glGetUniformLocation", program, "u");
  const GLint k = gl<GLint>("glGetUniformLocation", program, "k");
  ASSERT_GE(u, 0);
  ASSERT_GE(k, 0);
  gl("glProgramUniform4f", program, u, 0.5f, -1.0f, 2.0f, 8.0f);
  gl("glProgramUniform2i", program, k, GLint(-3), GLint(7));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  GLfloat floats[4] = {};
  GLint ints[2] = {};
  checkErrors({
      {"glGetUniformfv", [&] { gl("glGetUniformfv", program, u, floats); }, GL_NO_ERROR},
      {"glGetUniformiv", [&] { gl("glGetUniformiv", program, k, ints); }, GL_NO_ERROR},
  });
  EXPECT_EQ(std::vector<GLfloat>(floats, floats + 4), (std::vector<GLfloat>{0.5f, -1.0f, 2.0f, 8.0f}));
  EXPECT_EQ(std::vector<GLint>(ints, ints + 2), (std::vector<GLint>{-3, 7}));

  GLfloat robust[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
  checkErrors({
      {"glGetnUniformfv, too small", [&] { gl("glGetnUniformfv", program, u, GLsizei(12), robust); },
       GL_INVALID_OPERATION},
      {"glGetnUniformfv", [&] { gl("glGetnUniformfv", program, u, GLsizei(16), robust); }, GL_NO_ERROR},
  });
  EXPECT_EQ(std::vector<GLfloat>(robust, robust + 4), (std::vector<GLfloat>{0.5f, -1.0f, 2.0f, 8.0f}));
}

} // namespace
} // namespace qa::test
