// Program objects through the loaded driver: a vertex and fragment program
// linked with the back-end stand-in (one compile request per stage), the
// glGetProgramiv rows of programs with and without the stages they ask
// about, attachment and detachment, glCreateShaderProgramv, and the two
// rules of relinking: a failed relink keeps the last good link's products,
// and a shader links its last successful compile. Then program use: which
// names glUseProgram and glUseProgramObjectARB take, and what stays
// current after a refusal, a relink or a deletion; a program of a share
// group relinked in one context and used in the other, and a new program
// under a deleted program's name.
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

// One attribute, "p", and one uniform, "offset". The rows of a linked program rest on these names:
// with the terminator the attribute length is 2 and the longest uniform length is 7, so renaming
// either one changes expected values further down.
constexpr const char* kVertex = "#version 330\nin vec4 p;\nuniform vec4 offset;\n"
                                "void main() { gl_Position = p + offset; }\n";
// The second uniform of the vertex and fragment pair. "tint" with its terminator is 5 characters,
// shorter than "offset", so it raises the uniform count to 2 but does not decide the maximum
// length. Linked on its own, this stage has a count of 1.
constexpr const char* kProgramObjectsFragment = "#version 330\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";
// Writes v beside gl_Position. The fragment stage it is linked with does not read v, so the
// capture request is the one use of that output.
constexpr const char* kCapturingVertex = "#version 330\nin vec4 p;\nout vec4 v;\n"
                                          "void main() { v = p * 2.0; gl_Position = p; }\n";
// The undeclared identifier makes the compile itself fail, not just the link. Tests use this text
// wherever a shader must have no successful compile of its current source.
constexpr const char* kBrokenVertex = "#version 330\nvoid main() { gl_Position = undefined; }\n";

// One glGetProgramiv query and what it must leave behind. The length of expected says how many of
// the three slots are compared: {GL_QUADS, -7} demands one written value and an untouched second
// slot, {-7} demands that nothing was written, and {0, 0, 0} covers all three.
struct ParameterCase {
  GLenum pname;
  std::vector<GLint> expected;
  GLenum error;
};

// Adds program building to the inherited compile helpers. None of the helpers here deletes what it
// makes, so a test that depends on a name becoming free has to release and delete the program
// itself.
class ProgramObjects : public ShaderCompileContext {
protected:
  // Each row prefilled with -7: a row that records an error without writing
  // leaves that.
  static void checkParameters(GLuint program, const std::vector<ParameterCase>& cases) {
    // glGetError hands back the recorded error and clears it, so each row starts afresh. An error
    // still pending when the helper is called would be charged to the first row.
    for (const ParameterCase& c : cases) {
      SCOPED_TRACE(c.pname);
      // Three slots, because GL_COMPUTE_WORK_GROUP_SIZE writes three values, the most of the
      // parameters asked for here.
      std::vector<GLint> values(3, -7);
      gl("glGetProgramiv", program, c.pname, values.data());
      EXPECT_EQ(gl<GLenum>("glGetError"), c.error);
      // Drops the slots a row says nothing about. A row must not expect more than three values:
      // resize would then add zeros, which an expected 0 would match although the driver wrote
      // nothing there.
      values.resize(c.expected.size());
      EXPECT_EQ(values, c.expected);
    }
  }

  // Attaches in the given order and stops short of linking, so that a caller can still set capture
  // varyings or reset the request counter first. Errors from attaching are not read here and stay
  // pending for the caller's next check.
  static GLuint programOf(const std::vector<GLuint>& shaders) {
    GLuint program = gl<GLuint>("glCreateProgram");
    for (GLuint shader : shaders)
      gl("glAttachShader", program, shader);
    return program;
  }

  // Compiles a fresh pair of shaders on each call, so two programs made here share no shader. The
  // shaders stay attached, which lets a test relink the program without keeping their names.
  GLuint linkedVertexFragment() {
    GLuint program = programOf({compiled(GL_VERTEX_SHADER, kVertex), compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment)});
    linkExpectingSuccess(program);
    return program;
  }
};

// Counts what the back end is asked to do during a link. The shaders are compiled before the
// counter is reset, so the number belongs to glLinkProgram alone.
TEST_F(ProgramObjects, AVertexAndFragmentProgramLinksWithOneCompilePerStage) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  GLuint vertex = compiled(GL_VERTEX_SHADER, kVertex);
  GLuint fragment = compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment);
  GLuint program = programOf({vertex, fragment});
  // Forgets any requests made while the two shaders were compiled. Without this step the count of
  // 2 below could mix compile-time requests with those of the link.
  backEnd.reset();
  gl("glLinkProgram", program);
  EXPECT_EQ(backEnd.compileRequests(), 2u) << "one request per stage";
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  // An empty log has length 0, not 1: the terminator is counted only when there is text.
  EXPECT_EQ(programParameter(program, GL_INFO_LOG_LENGTH), 0);
  EXPECT_EQ(programParameter(program, GL_ATTACHED_SHADERS), 2);
  // "offset" comes from the vertex stage and "tint" from the fragment stage, so the count shows
  // that the uniforms of both stages were merged into one list.
  EXPECT_EQ(programParameter(program, GL_ACTIVE_UNIFORMS), 2);
  // The link released the shaders' compile results; their status stays.
  EXPECT_EQ(outcomeOf(vertex).status, 1);
  EXPECT_EQ(outcomeOf(fragment).status, 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // A relink compiles the released shaders again and links as before.
  backEnd.reset();
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(backEnd.compileRequests(), 2u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Pins two ways of refusing. Compute and tessellation rows write a default next to
// GL_INVALID_OPERATION, while geometry rows record the same error and leave the buffer alone. A
// change that unifies the two breaks this table.
TEST_F(ProgramObjects, StageRowsOfAProgramWithoutTheStage) {
  GLuint program = linkedVertexFragment();
  // The -7 after a tessellation default proves that just one value was written. GL_TEXTURE_2D is
  // no program parameter at all, hence GL_INVALID_ENUM instead of GL_INVALID_OPERATION. The last
  // rows need no particular stage and succeed.
  checkParameters(program, {
                               {GL_COMPUTE_WORK_GROUP_SIZE, {0, 0, 0}, GL_INVALID_OPERATION},
                               {GL_TESS_GEN_MODE, {GL_QUADS, -7}, GL_INVALID_OPERATION},
                               {GL_TESS_GEN_SPACING, {GL_EQUAL, -7}, GL_INVALID_OPERATION},
                               {GL_TESS_GEN_VERTEX_ORDER, {GL_CCW, -7}, GL_INVALID_OPERATION},
                               {GL_TESS_GEN_POINT_MODE, {0, -7}, GL_INVALID_OPERATION},
                               {GL_TESS_CONTROL_OUTPUT_VERTICES, {0, -7}, GL_INVALID_OPERATION},
                               {GL_GEOMETRY_VERTICES_OUT, {-7}, GL_INVALID_OPERATION},
                               {GL_GEOMETRY_INPUT_TYPE, {-7}, GL_INVALID_OPERATION},
                               {GL_GEOMETRY_OUTPUT_TYPE, {-7}, GL_INVALID_OPERATION},
                               {GL_GEOMETRY_SHADER_INVOCATIONS, {-7}, GL_INVALID_OPERATION},
                               {GL_TEXTURE_2D, {-7}, GL_INVALID_ENUM},
                               {GL_ACTIVE_ATTRIBUTES, {1}, GL_NO_ERROR},
                               {GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, {2}, GL_NO_ERROR},
                               {GL_ACTIVE_UNIFORM_MAX_LENGTH, {7}, GL_NO_ERROR},
                               {GL_TRANSFORM_FEEDBACK_VARYINGS, {0}, GL_NO_ERROR},
                               {GL_PROGRAM_SEPARABLE, {0}, GL_NO_ERROR},
                               {GL_DELETE_STATUS, {0}, GL_NO_ERROR},
                           });
}

// The tessellation rows answer the evaluation stage's layout in GL's own
// enum values; the control stage's row its declared output vertices.
TEST_F(ProgramObjects, TessellationRowsAnswerTheLayoutsOfTheStages) {
  // Tessellation stages are core from GLSL 4.00 on, so this test brings its own 440 sources
  // instead of the 330 ones at the top.
  constexpr const char* kPassVertex = "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  constexpr const char* kWhite = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  // The layouts are pasted into the shader text as they stand. Together the three cases cover each
  // primitive mode, each spacing, both vertex orders, and point mode on and off. The isolines case
  // declares no order and expects GL_CCW, the language's default.
  struct Case {
    const char* controlLayout;
    const char* evaluationLayout;
    std::vector<ParameterCase> rows;
  } cases[] = {
      {"vertices = 3",
       "triangles, equal_spacing, ccw",
       {{GL_TESS_CONTROL_OUTPUT_VERTICES, {3}, GL_NO_ERROR},
        {GL_TESS_GEN_MODE, {GL_TRIANGLES}, GL_NO_ERROR},
        {GL_TESS_GEN_SPACING, {GL_EQUAL}, GL_NO_ERROR},
        {GL_TESS_GEN_VERTEX_ORDER, {GL_CCW}, GL_NO_ERROR},
        {GL_TESS_GEN_POINT_MODE, {0}, GL_NO_ERROR}}},
      {"vertices = 4",
       "quads, fractional_odd_spacing, cw, point_mode",
       {{GL_TESS_CONTROL_OUTPUT_VERTICES, {4}, GL_NO_ERROR},
        {GL_TESS_GEN_MODE, {GL_QUADS}, GL_NO_ERROR},
        {GL_TESS_GEN_SPACING, {GL_FRACTIONAL_ODD}, GL_NO_ERROR},
        {GL_TESS_GEN_VERTEX_ORDER, {GL_CW}, GL_NO_ERROR},
        {GL_TESS_GEN_POINT_MODE, {1}, GL_NO_ERROR}}},
      {"vertices = 2",
       "isolines, fractional_even_spacing",
       {{GL_TESS_CONTROL_OUTPUT_VERTICES, {2}, GL_NO_ERROR},
        {GL_TESS_GEN_MODE, {GL_ISOLINES}, GL_NO_ERROR},
        {GL_TESS_GEN_SPACING, {GL_FRACTIONAL_EVEN}, GL_NO_ERROR},
        {GL_TESS_GEN_VERTEX_ORDER, {GL_CCW}, GL_NO_ERROR},
        {GL_TESS_GEN_POINT_MODE, {0}, GL_NO_ERROR}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.evaluationLayout);
    // The first case becomes "layout(vertices = 3) out;". The #version line keeps its own newline
    // in front, because the directive has to come before everything else in the shader.
    const std::string control = std::string("#version 440\nlayout(") + c.controlLayout +
                                ") out;\nvoid main() { gl_TessLevelOuter[0] = 1.0; }\n";
    const std::string evaluation = std::string("#version 440\nlayout(") + c.evaluationLayout +
                                   ") in;\nvoid main() { gl_Position = gl_in[0].gl_Position; }\n";
    // The rows need both tessellation stages: GL_TESS_CONTROL_OUTPUT_VERTICES is declared in the
    // control shader, the four GL_TESS_GEN rows in the evaluation shader.
    GLuint program = programOf({compiled(GL_VERTEX_SHADER, kPassVertex),
                                compiled(GL_TESS_CONTROL_SHADER, control.c_str()),
                                compiled(GL_TESS_EVALUATION_SHADER, evaluation.c_str()),
                                compiled(GL_FRAGMENT_SHADER, kWhite)});
    linkExpectingSuccess(program);
    checkParameters(program, c.rows);
  }
}

// A compute program answers its local sizes; a size it does not declare
// is 1. The geometry rows stay refused.
TEST_F(ProgramObjects, AComputeProgramAnswersItsLocalSizes) {
  GLuint program = programOf({compiled(GL_COMPUTE_SHADER, "#version 440\n"
                                                          "layout(local_size_x = 4, local_size_y = 2) in;\n"
                                                          "void main() {}\n")});
  linkExpectingSuccess(program);
  // With no vertex stage there are 0 active attributes, and that query still succeeds. The
  // geometry row differs: it asks about a stage the program lacks and is refused with the buffer
  // untouched.
  checkParameters(program, {
                               {GL_COMPUTE_WORK_GROUP_SIZE, {4, 2, 1}, GL_NO_ERROR},
                               {GL_GEOMETRY_VERTICES_OUT, {-7}, GL_INVALID_OPERATION},
                               {GL_ACTIVE_ATTRIBUTES, {0}, GL_NO_ERROR},
                           });
}

// The program is never linked and has no shaders, so each row reads a starting value without an
// error, the link results among them.
TEST_F(ProgramObjects, AFreshProgramAnswersItsInitialValues) {
  GLuint program = gl<GLuint>("glCreateProgram");
  const GLchar* names[] = {"a", "b"};
  // Asks for separate capture, yet the buffer mode row below still expects GL_INTERLEAVED_ATTRIBS:
  // the request waits for a link and is not reported before one. For the same reason it does not
  // matter that no shader has outputs "a" and "b".
  gl("glTransformFeedbackVaryings", program, GLsizei(2), names, GLenum(GL_SEPARATE_ATTRIBS));
  checkParameters(program, {
                               {GL_TRANSFORM_FEEDBACK_BUFFER_MODE, {GL_INTERLEAVED_ATTRIBS}, GL_NO_ERROR},
                               {GL_LINK_STATUS, {0}, GL_NO_ERROR},
                               {GL_VALIDATE_STATUS, {0}, GL_NO_ERROR},
                               {GL_INFO_LOG_LENGTH, {0}, GL_NO_ERROR},
                               {GL_ATTACHED_SHADERS, {0}, GL_NO_ERROR},
                               {GL_ACTIVE_UNIFORMS, {0}, GL_NO_ERROR},
                               {GL_ACTIVE_ATTRIBUTES, {0}, GL_NO_ERROR},
                               {GL_PROGRAM_BINARY_LENGTH, {0}, GL_NO_ERROR},
                               {GL_PROGRAM_BINARY_RETRIEVABLE_HINT, {0}, GL_NO_ERROR},
                           });
}

TEST_F(ProgramObjects, AGeometryStageWithoutInvocationsReadsOne) {
  // The shader emits one vertex but declares max_vertices = 3, and GL_GEOMETRY_VERTICES_OUT must
  // report the declared 3. It leaves out the invocations layout, for which the language's default
  // is 1.
  GLuint geometry = compiled(GL_GEOMETRY_SHADER, "#version 330\nlayout(triangles) in;\n"
                                                 "layout(triangle_strip, max_vertices = 3) out;\n"
                                                 "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n");
  GLuint program = programOf({compiled(GL_VERTEX_SHADER, kVertex), geometry, compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment)});
  gl("glLinkProgram", program);
  // An assertion, because the geometry rows of a program that failed to link would say nothing
  // about the layouts.
  ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  checkParameters(program, {
                               {GL_GEOMETRY_SHADER_INVOCATIONS, {1}, GL_NO_ERROR},
                               {GL_GEOMETRY_VERTICES_OUT, {3}, GL_NO_ERROR},
                               {GL_GEOMETRY_INPUT_TYPE, {GL_TRIANGLES}, GL_NO_ERROR},
                               {GL_GEOMETRY_OUTPUT_TYPE, {GL_TRIANGLE_STRIP}, GL_NO_ERROR},
                           });
}

// glCreateShaderProgramv compiles, links and detaches in a single call. The test takes it through
// a good source, a source that does not compile and a negative count, which fail in different
// ways.
TEST_F(ProgramObjects, ShaderProgramsFromOneSource) {
  const GLchar* good[] = {kProgramObjectsFragment};
  GLuint linked = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_FRAGMENT_SHADER), GLsizei(1), good);
  ASSERT_NE(linked, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // No shader is attached any more, because the call detaches its temporary shader once the link
  // is done. Separable is 1 although the test never set it: the entry point does so itself.
  checkParameters(linked, {
                              {GL_LINK_STATUS, {1}, GL_NO_ERROR},
                              {GL_PROGRAM_SEPARABLE, {1}, GL_NO_ERROR},
                              {GL_ATTACHED_SHADERS, {0}, GL_NO_ERROR},
                              {GL_ACTIVE_UNIFORMS, {1}, GL_NO_ERROR},
                          });

  // Compiling the same text as a plain shader yields the log to compare with, so the test
  // hard-codes no compiler message. The log must not be empty, or the comparison below would be
  // with a bare newline.
  const std::string shaderLog = compile(GL_VERTEX_SHADER, kBrokenVertex).log;
  ASSERT_FALSE(shaderLog.empty());
  const GLchar* broken[] = {kBrokenVertex};
  GLuint failed = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_VERTEX_SHADER), GLsizei(1), broken);
  // Source that does not compile still yields a program name and no GL error. The failure shows in
  // the link status and the log, so a caller cannot detect it from the return value.
  ASSERT_NE(failed, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(programParameter(failed, GL_LINK_STATUS), 0);
  EXPECT_EQ(programInfoLog(failed), shaderLog + "\n") << "the shader's log as one line";

  // A negative string count is a misuse of the call, unlike broken source: it returns 0 and
  // records GL_INVALID_VALUE.
  EXPECT_EQ(gl<GLuint>("glCreateShaderProgramv", GLenum(GL_VERTEX_SHADER), GLsizei(-1), broken), 0u);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

// glIsShader serves as the probe for references here: a shader marked for deletion keeps its name
// as long as some program has it attached.
TEST_F(ProgramObjects, AttachAndDetachKeepOneReferencePerAttachment) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kVertex);
  GLuint program = programOf({vertex});
  gl("glAttachShader", program, vertex);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "attached twice";
  EXPECT_EQ(programParameter(program, GL_ATTACHED_SHADERS), 1);
  // The deletion has to come before the detach. From here on the attachment alone keeps the name
  // alive, so the name vanishing after one detach proves that the refused second attach counted
  // for nothing.
  gl("glDeleteShader", vertex);
  EXPECT_EQ(gl<GLboolean>("glIsShader", vertex), GLboolean(GL_TRUE)) << "the program still holds it";
  gl("glDetachShader", program, vertex);
  EXPECT_EQ(gl<GLboolean>("glIsShader", vertex), GLboolean(GL_FALSE)) << "the second attach took no reference";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Programs and shaders draw their names from one space. This name is known but of the wrong
  // kind, which gives GL_INVALID_OPERATION; GL_INVALID_VALUE is for names that nothing has.
  GLuint other = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, other);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a program attached to a program";
  EXPECT_EQ(programParameter(program, GL_ATTACHED_SHADERS), 0);

  GLuint stranger = compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment);
  // The refused detach must not drop a reference either, so the shader has to be alive afterwards.
  gl("glDetachShader", program, stranger);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a shader that is not attached";
  EXPECT_EQ(gl<GLboolean>("glIsShader", stranger), GLboolean(GL_TRUE));

  // Deleted while two programs hold it: the first detach keeps it for the
  // other program, the last one frees it.
  GLuint shared = compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment);
  gl("glAttachShader", program, shared);
  gl("glAttachShader", other, shared);
  gl("glDeleteShader", shared);
  gl("glDetachShader", program, shared);
  EXPECT_EQ(gl<GLboolean>("glIsShader", shared), GLboolean(GL_TRUE));
  EXPECT_EQ(programParameter(other, GL_ATTACHED_SHADERS), 1);
  gl("glDetachShader", other, shared);
  EXPECT_EQ(gl<GLboolean>("glIsShader", shared), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Separates two sets of program state: the status and log of the latest link, and the products of
// the last link that succeeded.
TEST_F(ProgramObjects, AFailedRelinkKeepsTheLastGoodProducts) {
  GLuint program = linkedVertexFragment();
  ASSERT_EQ(programParameter(program, GL_ACTIVE_UNIFORMS), 2);
  // A second main makes the linker fail.
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, "#version 330\nvoid main() {}\n"));
  // Each vertex shader compiles on its own; only joining them finds two definitions of main. The
  // added shader has no uniform or attribute, so the counts below can come only from the earlier
  // link.
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  EXPECT_NE(programInfoLog(program), "") << "the failed run's log";
  EXPECT_EQ(programParameter(program, GL_ACTIVE_UNIFORMS), 2) << "the last good link's metadata";
  EXPECT_EQ(programParameter(program, GL_ACTIVE_ATTRIBUTES), 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The uniform count tells which text was linked. The compiled text gives "offset" and "tint", so
// 2; the text set last has no uniform and would give 1; the broken text would not link at all.
TEST_F(ProgramObjects, AShaderLinksItsLastSuccessfulCompile) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kVertex);
  GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment)});
  gl("glLinkProgram", program);
  ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 1);
  const GLchar* broken[] = {kBrokenVertex};
  const GLchar* other[] = {"#version 330\nvoid main() { gl_Position = vec4(1.0); }\n"};
  // Two source changes in a row with no compile after either. They replace what glGetShaderSource
  // returns but must not touch what the next link uses.
  gl("glShaderSource", vertex, GLsizei(1), broken, static_cast<const GLint*>(nullptr));
  gl("glShaderSource", vertex, GLsizei(1), other, static_cast<const GLint*>(nullptr));
  // Each link releases the compile results, so each one compiles the
  // shader's kept text again: the first text, with its uniform.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    gl("glLinkProgram", program);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
    EXPECT_EQ(programParameter(program, GL_ACTIVE_UNIFORMS), 2);
  }
  // The buffer is zero-filled and longer than the source, so it reads as a terminated string even
  // though the length pointer is null.
  std::vector<char> source(256, '\0');
  gl("glGetShaderSource", vertex, GLsizei(source.size()), static_cast<GLsizei*>(nullptr), source.data());
  EXPECT_STREQ(source.data(), other[0]) << "the shader's source is the last one given";

  // A compile of the current text replaces the kept one.
  gl("glShaderSource", vertex, GLsizei(1), broken, static_cast<const GLint*>(nullptr));
  // A failed compile displaces the kept text as well. The link that follows must report the shader
  // as not compiled rather than fall back on the version that once worked.
  gl("glCompileShader", vertex);
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  EXPECT_EQ(programInfoLog(program), "Attached vertex shader is not compiled.\n");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

/// Program use. A program deleted while current keeps its name until it is
/// replaced, which is how these cases tell what is current.
class ProgramUse : public ProgramObjects {
protected:
  // Returns the error of this one call and clears it. An error left pending by an earlier call
  // would be returned in its place, so tests read theirs before they get here.
  static GLenum use(GLuint program) {
    gl("glUseProgram", program);
    return glError();
  }

  /// Deletes \p program and answers whether its name lives on (it is
  /// current); leaves nothing current.
  static bool currentUntilDeleted(GLuint program) {
    // The order matters: delete, ask, then replace. Deleting a current program only marks it, so
    // the name still answers GL_TRUE, whereas a program that is not current is gone at once. The
    // final glIsProgram must be false in both cases.
    gl("glDeleteProgram", program);
    const bool current = gl<GLboolean>("glIsProgram", program) == GL_TRUE;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_FALSE)) << "replaced, the program is gone";
    return current;
  }

  // Marks the table row that means the round's own program. That program is created anew in each
  // round, so its name is not known when the table is built; the marker is swapped for the real
  // name before the call.
  static constexpr GLuint kSameProgram = 0xFFFFFFFFu;
};

// After each call, whether accepted or refused, the program that was current before it is
// examined. That shows a refusal leaves the old binding in place instead of clearing it.
TEST_F(ProgramUse, EachKindOfNameAndTheBindingARefusalLeaves) {
  // These three objects serve all rounds. The program named other becomes current in one of them,
  // but currentUntilDeleted ends each round with name 0, so it never carries over into the next.
  const GLuint other = linkedVertexFragment();
  const GLuint unlinked = programOf({compiled(GL_VERTEX_SHADER, kVertex)});
  const GLuint shader = compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment);
  struct Case {
    const char* what;
    GLuint name;
    GLenum error;
    /// Whether the program current before the call still is afterwards.
    bool stays;
  } cases[] = {
      {"the current program again", kSameProgram, GL_NO_ERROR, true},
      {"an unknown name", 4242, GL_INVALID_VALUE, true},
      {"a program never linked", unlinked, GL_INVALID_OPERATION, true},
      {"a shader's name", shader, GL_INVALID_OPERATION, true},
      {"another linked program", other, GL_NO_ERROR, false},
      {"name 0", 0, GL_NO_ERROR, false},
  };
  for (const char* entry : {"glUseProgram", "glUseProgramObjectARB"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entry) + ": " + c.what);
      // A new program for each round, since the check at the end of the round deletes it.
      const GLuint current = linkedVertexFragment();
      ASSERT_EQ(use(current), GLenum(GL_NO_ERROR));
      // For "another linked program" the call drops the old program, the deletion then frees it at
      // once, and stays is false. For "a shader's name" the call is refused, the old program keeps
      // its name through the deletion, and stays is true.
      gl(entry, c.name == kSameProgram ? current : c.name);
      EXPECT_EQ(glError(), c.error);
      EXPECT_EQ(currentUntilDeleted(current), c.stays);
    }
  }
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR)) << "name 0 with nothing current";
}

TEST_F(ProgramUse, RelinksOfTheCurrentProgram) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kVertex);
  const GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment)});
  gl("glLinkProgram", program);
  ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  ASSERT_EQ(use(program), GLenum(GL_NO_ERROR));
  // Relinking a program in use is allowed as long as no transform feedback is using it, so both
  // the link and the next use must succeed.
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(use(program), GLenum(GL_NO_ERROR));

  // A failed relink leaves the program current, but it cannot be made
  // current again until a link succeeds.
  const GLchar* broken[] = {kBrokenVertex};
  gl("glShaderSource", vertex, GLsizei(1), broken, static_cast<const GLint*>(nullptr));
  gl("glCompileShader", vertex);
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The refused use must not unbind the program. The check on the next line deletes the program,
  // which is why it comes last.
  EXPECT_EQ(use(program), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(currentUntilDeleted(program)) << "the failed relink left the program current";
}

TEST_F(ProgramUse, ARelinkedProgramIsCurrentAgainAfterAFailedLink) {
  GLuint vertex = compiled(GL_VERTEX_SHADER, kVertex);
  const GLuint program = programOf({vertex, compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment)});
  gl("glLinkProgram", program);
  ASSERT_EQ(use(program), GLenum(GL_NO_ERROR));
  const GLchar* broken[] = {kBrokenVertex};
  const GLchar* good[] = {kVertex};
  gl("glShaderSource", vertex, GLsizei(1), broken, static_cast<const GLint*>(nullptr));
  gl("glCompileShader", vertex);
  gl("glLinkProgram", program);
  ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 0);
  // Needed for the last check: without it the program would still be current from its first use,
  // and the test could not tell that the good relink made it usable again.
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));
  gl("glShaderSource", vertex, GLsizei(1), good, static_cast<const GLint*>(nullptr));
  gl("glCompileShader", vertex);
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(use(program), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(currentUntilDeleted(program));
}

TEST_F(ProgramUse, ADeletedCurrentProgramStaysUsableUntilReplaced) {
  const GLuint program = linkedVertexFragment();
  ASSERT_EQ(use(program), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The name is still valid for queries. Both the deletion mark and the result of the link can be
  // read while the program is current.
  EXPECT_EQ(programParameter(program, GL_DELETE_STATUS), 1);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1);
  // Using it again while current changes nothing.
  EXPECT_EQ(use(program), GLenum(GL_NO_ERROR));
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_FALSE));
  // Once replaced, the name belongs to nothing, so the error is GL_INVALID_VALUE, as for a name
  // never created.
  EXPECT_EQ(use(program), GLenum(GL_INVALID_VALUE));
}

// A program whose link captures a vertex output begins transform feedback;
// while the capture is active no other program may be made current, while
// it is paused one may.
TEST_F(ProgramUse, ACapturingProgramStaysCurrentWhileTheCaptureIsActive) {
  const GLuint capturing = programOf({compiled(GL_VERTEX_SHADER, kCapturingVertex),
                                      compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment)});
  const GLchar* names[] = {"v"};
  // Must come before the link, which is the point where the varyings are resolved and the capture
  // is set up.
  gl("glTransformFeedbackVaryings", capturing, GLsizei(1), names, GLenum(GL_INTERLEAVED_ATTRIBS));
  gl("glLinkProgram", capturing);
  ASSERT_EQ(programParameter(capturing, GL_LINK_STATUS), 1) << programInfoLog(capturing);
  const GLuint other = linkedVertexFragment();
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  // glBeginTransformFeedback fails without a buffer at each binding the program captures to. One
  // interleaved output needs binding 0 only. Nothing is drawn, so the buffer is given no storage.
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);
  ASSERT_EQ(use(capturing), GLenum(GL_NO_ERROR));

  // The lambdas capture nothing, because they have to convert to a plain function pointer; both
  // program names are therefore passed in as arguments.
  struct Step {
    const char* what;
    void (*call)(GLuint capturing, GLuint other);
    GLenum error;
  } steps[] = {
      {"begin points", [](GLuint, GLuint) { gl("glBeginTransformFeedback", GLenum(GL_POINTS)); }, GL_NO_ERROR},
      {"pause", [](GLuint, GLuint) { gl("glPauseTransformFeedback"); }, GL_NO_ERROR},
      {"use another program while paused", [](GLuint, GLuint o) { gl("glUseProgram", o); }, GL_NO_ERROR},
      {"use the capturing program again", [](GLuint c, GLuint) { gl("glUseProgram", c); }, GL_NO_ERROR},
      {"resume", [](GLuint, GLuint) { gl("glResumeTransformFeedback"); }, GL_NO_ERROR},
      {"use another program while active", [](GLuint, GLuint o) { gl("glUseProgram", o); }, GL_INVALID_OPERATION},
      {"end", [](GLuint, GLuint) { gl("glEndTransformFeedback"); }, GL_NO_ERROR},
      {"use another program after the end", [](GLuint, GLuint o) { gl("glUseProgram", o); }, GL_NO_ERROR},
  };
  // Each step starts from the state the previous one left, so the order of the table is part of
  // the test. The capturing program has to be current again before the resume, which is refused
  // under a different program.
  for (const Step& step : steps) {
    step.call(capturing, other);
    EXPECT_EQ(glError(), step.error) << step.what;
  }
  // Unbinding first means that the deletions below take effect at once instead of waiting for the
  // binding to change.
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));
  gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(&buffer));
  gl("glDeleteProgram", capturing);
  gl("glDeleteProgram", other);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The same program in two contexts of one share group, made current in
// turn on this thread.
class SharedProgramUse : public ProgramUse {
protected:
  void SetUp() override {
    ProgramUse::SetUp();
    // Passing Context as the share partner puts both contexts in one group. The base set-up has to
    // run first, because it provides that context and the drawable both are bound to.
    Other = createContext(request(), Context);
    ASSERT_NE(Other, nullptr) << "error " << CreateError;
  }
  void TearDown() override {
    // Other is null when its creation failed, and TearDown runs even then. A test may also end
    // with Other current, so Context is bound before Other is destroyed, and the base tear-down
    // comes last.
    if (Other) {
      core_->bindContext(Context, Drawable, Drawable);
      core_->destroyContext(Other);
    }
    ProgramUse::TearDown();
  }

  void makeCurrent(DriContextHandle* context) { ASSERT_EQ(core_->bindContext(context, Drawable, Drawable), 1); }

  static GLint uniformLocation(GLuint program, const char* name) {
    return gl<GLint>("glGetUniformLocation", program, name);
  }

  DriContextHandle* Other = nullptr;
};

// A program both contexts used is relinked in the second one; the first
// one's next use applies the new stages, whose caches it has never seen.
TEST_F(SharedProgramUse, ARelinkInOneContextIsAppliedByTheOtherOnItsNextUse) {
  const GLuint program = linkedVertexFragment();
  ASSERT_EQ(use(program), GLenum(GL_NO_ERROR));
  makeCurrent(Other);
  ASSERT_EQ(use(program), GLenum(GL_NO_ERROR));
  // At this point the program is current in both contexts. Only this one sees the relink happen;
  // the first must find out at its next use.
  gl("glLinkProgram", program);
  ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  makeCurrent(Context);
  EXPECT_EQ(use(program), GLenum(GL_NO_ERROR));
  const GLint tint = uniformLocation(program, "tint");
  ASSERT_NE(tint, -1);
  // Filled with -1 so that a query that writes nothing cannot pass for the 0 that linking gives a
  // uniform.
  GLfloat value[4] = {-1, -1, -1, -1};
  gl("glGetUniformfv", program, tint, value);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(value[0], 0.0f) << "never set";
  // The components are exact in binary, so the value read back can be compared without a
  // tolerance.
  gl("glUniform4f", tint, 0.5f, 0.25f, 0.125f, 1.0f);
  gl("glGetUniformfv", program, tint, value);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(value[1], 0.25f);
  // Unchanged since its last use here: nothing to apply.
  EXPECT_EQ(use(program), GLenum(GL_NO_ERROR));

  // Each context has its own current program. Both must let go before the deletion can free the
  // object.
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));
  makeCurrent(Other);
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A program linked in one context takes uniform values in the other before
// and after that context uses it; both contexts read the same values.
TEST_F(SharedProgramUse, AProgramLinkedInTheOtherContextIsUsableAtOnce) {
  // The locations are looked up in one context and used in the other, which works because they
  // belong to the shared program and not to a context.
  const GLuint program = linkedVertexFragment();
  const GLint tint = uniformLocation(program, "tint");
  const GLint offset = uniformLocation(program, "offset");
  ASSERT_NE(tint, -1);
  ASSERT_NE(offset, -1);
  makeCurrent(Other);
  // glProgramUniform4f takes the program by name and needs nothing current, so it comes before the
  // first use; glUniform4f writes to the current program and has to come after it.
  gl("glProgramUniform4f", program, tint, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(use(program), GLenum(GL_NO_ERROR));
  gl("glUniform4f", offset, 5.0f, 6.0f, 7.0f, 8.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));

  makeCurrent(Context);
  struct Case {
    GLint location;
    GLfloat expected[4];
  } cases[] = {{tint, {1, 2, 3, 4}}, {offset, {5, 6, 7, 8}}};
  for (const Case& c : cases) {
    GLfloat value[4] = {-1, -1, -1, -1};
    gl("glGetUniformfv", program, c.location, value);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(value[i], c.expected[i]) << c.location << "[" << i << "]";
  }
  gl("glDeleteProgram", program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A new program that takes a deleted program's name is a program this
// context has not seen.
TEST_F(ProgramUse, ANewProgramUnderADeletedProgramsNameIsAppliedAfresh) {
  const GLuint first = linkedVertexFragment();
  ASSERT_EQ(use(first), GLenum(GL_NO_ERROR));
  // Releasing the program before deleting it frees the name at once. Left current, the program
  // would hold on to its name and the next one created would get a different name.
  ASSERT_EQ(use(0), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", first);
  ASSERT_EQ(gl<GLboolean>("glIsProgram", first), GLboolean(GL_FALSE));

  // Names are handed out lowest first: the next object made takes it.
  const GLuint second = gl<GLuint>("glCreateProgram");
  // An assertion, because under a different name the rest would no longer test the reuse.
  ASSERT_EQ(second, first) << "the name is taken again";
  // The shaders are compiled only after the program exists. Shaders take names from the same
  // space, so compiling first, as a call to programOf would, could hand the freed name to a
  // shader.
  gl("glAttachShader", second, compiled(GL_VERTEX_SHADER, kVertex));
  gl("glAttachShader", second, compiled(GL_FRAGMENT_SHADER, kProgramObjectsFragment));
  gl("glLinkProgram", second);
  ASSERT_EQ(programParameter(second, GL_LINK_STATUS), 1) << programInfoLog(second);
  EXPECT_EQ(use(second), GLenum(GL_NO_ERROR));
  EXPECT_NE(gl<GLint>("glGetUniformLocation", second, "tint"), -1);
  EXPECT_EQ(use(0), GLenum(GL_NO_ERROR));
  gl("glDeleteProgram", second);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
