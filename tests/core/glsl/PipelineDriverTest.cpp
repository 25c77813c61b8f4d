// Program pipeline objects through the loaded driver, in a core 4.4 and a
// GLES 3.1 context: names, binding, the stage programs glUseProgramStages
// puts into a pipeline with its four refusals, the active program that
// glUniform* then writes, the queries and info log, deletion, and what a
// running transform-feedback capture keeps of the bound pipeline.
#include "tests/support/ShaderCompileContext.h"

#include <ostream>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Runs the same pipeline tests once per API, each row of the table supplying the context request
// and the shader sources. The fixture turns those sources into linked programs and wraps the
// pipeline queries, so a test mostly builds programs, puts them into a pipeline and compares the
// six stage names, the active program and the error. Generated names have no object at first, and
// several tests depend on which call creates it. Output variables are filled with marker values
// beforehand to show whether a call wrote to them.
struct ApiCase {
  const char* name;
  ContextRequest request;
  const char* vertex;
  const char* fragment;
  const char* capturingVertex;
};

// The uniform names offset and tint and the output v are looked up or captured by name in the
// tests, so both rows must keep them. The desktop vertex shaders redeclare gl_PerVertex because
// separable programs need that block declared there, and the ES fragment shader needs a default
// float precision.
const ApiCase kApis[] = {
    {"Core44", ContextRequest::core(4, 4).debug(),
     "#version 440\nout gl_PerVertex { vec4 gl_Position; };\nin vec4 p;\nuniform vec4 offset;\nvoid main() { "
     "gl_Position = p + offset; }\n",
     "#version 440\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n",
     "#version 440\nout gl_PerVertex { vec4 gl_Position; };\nin vec4 p;\nout vec4 v;\nvoid main() { v = p * 2.0; "
     "gl_Position = p; }\n"},
    {"Gles31", ContextRequest::gles(3, 1).debug(),
     "#version 310 es\nin vec4 p;\nuniform vec4 offset;\nvoid main() { gl_Position = p + offset; }\n",
     "#version 310 es\nprecision mediump float;\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n",
     "#version 310 es\nin vec4 p;\nout vec4 v;\nvoid main() { v = p * 2.0; gl_Position = p; }\n"},
};

// GoogleTest finds this function through the namespace of its argument; without it, a failing
// parameter would be printed as raw bytes.
void PrintTo(const ApiCase& api, std::ostream* out) { *out << api.name; }

/// The stage queries of glGetProgramPipelineiv, in stage order.
constexpr GLenum kStageQueries[] = {GL_VERTEX_SHADER,   GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                                    GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER,     GL_COMPUTE_SHADER};

// Tests written with TEST_P run once for each row of kApis, with a context of their own, so they
// can count on names starting from 1.
class Pipelines : public ShaderCompileContext, public ::testing::WithParamInterface<ApiCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  /// A linked program of the vertex and fragment shaders, separable or
  /// not.
  GLuint vertexFragment(bool separable = true, const char* vertex = nullptr) {
    GLuint program = gl<GLuint>("glCreateProgram");
    // The separable flag only takes effect at the next link, so it has to be set before
    // linkExpectingSuccess.
    gl("glProgramParameteri", program, GLenum(GL_PROGRAM_SEPARABLE), GLint(separable ? 1 : 0));
    gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, vertex ? vertex : GetParam().vertex));
    gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, GetParam().fragment));
    linkExpectingSuccess(program);
    return program;
  }

  /// A separable program of one shader made by glCreateShaderProgramv.
  GLuint shaderProgram(GLenum type, const char* source) {
    const GLchar* strings[] = {source};
    // This one call compiles, links and marks the program separable, leaving no moment to set
    // link-time state in between. A failed link is reported but the name is still returned.
    GLuint program = gl<GLuint>("glCreateShaderProgramv", type, GLsizei(1), strings);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
    return program;
  }

  // The result is a reserved name only; a later call such as the first bind gives it an object.
  static GLuint generated() {
    GLuint name = 0;
    gl("glGenProgramPipelines", GLsizei(1), &name);
    return name;
  }

  /// One value of glGetProgramPipelineiv; -7 where nothing is written.
  static GLint pipelineParameter(GLuint pipeline, GLenum pname) {
    GLint value = -7;
    gl("glGetProgramPipelineiv", pipeline, pname, &value);
    return value;
  }

  // The result follows kStageQueries: index 0 is vertex, 1 and 2 tessellation control and
  // evaluation, 3 geometry, 4 fragment and 5 compute. The expected vectors in the tests use this
  // order.
  static std::vector<GLint> stagePrograms(GLuint pipeline) {
    std::vector<GLint> names;
    for (GLenum query : kStageQueries)
      names.push_back(pipelineParameter(pipeline, query));
    return names;
  }

  static GLboolean isPipeline(GLuint name) { return gl<GLboolean>("glIsProgramPipeline", name); }

  // The count sizes the vector, so it must not be negative: -1 would turn into a huge size_t.
  static std::vector<GLuint> generate(GLsizei count) {
    std::vector<GLuint> names(size_t(count), 0);
    gl("glGenProgramPipelines", count, names.data());
    return names;
  }
};

// The lowest free names come first: a gap left by a deletion is filled
// before the names past the end.
TEST_P(Pipelines, GeneratedNamesFillTheLowestFreeRun) {
  EXPECT_EQ(generate(3), (std::vector<GLuint>{1, 2, 3}));
  const GLuint two = 2;
  // With 1 and 3 still taken, the next single name is 2; after that 1 to 3 are all in use, so a
  // request for two gives 4 and 5.
  gl("glDeleteProgramPipelines", GLsizei(1), &two);
  EXPECT_EQ(generate(1), (std::vector<GLuint>{2}));
  EXPECT_EQ(generate(2), (std::vector<GLuint>{4, 5}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A generated name has no object until its first bind.
TEST_P(Pipelines, AGeneratedNameIsAPipelineOnlyOnceBound) {
  const GLuint name = generated();
  EXPECT_EQ(isPipeline(name), GLboolean(GL_FALSE));
  gl("glBindProgramPipeline", name);
  EXPECT_EQ(isPipeline(name), GLboolean(GL_TRUE));
  EXPECT_EQ(isPipeline(0), GLboolean(GL_FALSE));
  gl("glBindProgramPipeline", GLuint(0));
  gl("glDeleteProgramPipelines", GLsizei(1), &name);
  EXPECT_EQ(isPipeline(name), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_P(Pipelines, EachEntryPointRefusesWhatItsChecksRefuse) {
  // This name is deliberately never bound: the info log refuses it differently from a name that
  // was never generated, and the end of the test needs it without an object.
  const GLuint unbound = generated();
  const GLuint pipeline = generated();
  gl("glBindProgramPipeline", pipeline);
  const GLuint unlinked = gl<GLuint>("glCreateProgram");
  const GLuint program = vertexFragment();
  // Setting an active program first gives the refused glActiveShaderProgram calls something they
  // could wrongly replace.
  gl("glActiveShaderProgram", pipeline, program);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The test creates only a handful of objects, so 77 is neither a pipeline nor a program name
  // here.
  constexpr GLuint kNever = 77;
  GLint value = -7;
  char text[8] = "x";
  GLsizei length = -3;
  // The error depends on the call as well as on the name. For a name never generated the info log
  // gives GL_INVALID_VALUE, but glGetProgramPipelineiv gives GL_INVALID_OPERATION. Bit 0x40 is the
  // first one above the six stage bits (0x3F), while 0xFFFFFFFF is accepted as all stages, so that
  // row fails on the pipeline name alone.
  checkErrors({
      {"gen with a negative count", [] { gl("glGenProgramPipelines", GLsizei(-1), static_cast<GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"delete with a negative count",
       [] { gl("glDeleteProgramPipelines", GLsizei(-1), static_cast<const GLuint*>(nullptr)); }, GL_INVALID_VALUE},
      {"bind a name never generated", [] { gl("glBindProgramPipeline", kNever); }, GL_INVALID_OPERATION},
      {"the log of a name never generated",
       [&] { gl("glGetProgramPipelineInfoLog", kNever, GLsizei(8), &length, text); }, GL_INVALID_VALUE},
      {"the log of a generated name without object",
       [&] { gl("glGetProgramPipelineInfoLog", unbound, GLsizei(8), &length, text); }, GL_INVALID_OPERATION},
      {"the log with a negative size", [&] { gl("glGetProgramPipelineInfoLog", pipeline, GLsizei(-1), &length, text); },
       GL_INVALID_VALUE},
      {"a query of a name never generated",
       [&] { gl("glGetProgramPipelineiv", kNever, GLenum(GL_ACTIVE_PROGRAM), &value); }, GL_INVALID_OPERATION},
      {"a query of an unknown parameter",
       [&] { gl("glGetProgramPipelineiv", pipeline, GLenum(GL_LINK_STATUS), &value); }, GL_INVALID_ENUM},
      {"stage bit 0x40", [&] { gl("glUseProgramStages", pipeline, GLbitfield(0x40), program); }, GL_INVALID_VALUE},
      {"all bits on a name never generated", [&] { gl("glUseProgramStages", kNever, GLbitfield(0xFFFFFFFF), program); },
       GL_INVALID_OPERATION},
      {"the active program of a name never generated", [&] { gl("glActiveShaderProgram", kNever, program); },
       GL_INVALID_OPERATION},
      {"an unlinked active program", [&] { gl("glActiveShaderProgram", pipeline, unlinked); }, GL_INVALID_OPERATION},
      {"an unknown active program", [&] { gl("glActiveShaderProgram", pipeline, kNever); }, GL_INVALID_VALUE},
  });
  // Both markers must survive, because a refused query writes neither its value nor its length.
  EXPECT_EQ(value, -7);
  EXPECT_EQ(length, -3);
  EXPECT_EQ(pipelineParameter(pipeline, GL_ACTIVE_PROGRAM), GLint(program)) << "refusals keep the active program";
  // glGetProgramPipelineiv makes the object of a generated name.
  EXPECT_EQ(isPipeline(unbound), GLboolean(GL_FALSE));
  // This query has to stand between the two isPipeline checks, since it is what creates the
  // object. The refused info log call on the same name above did not.
  EXPECT_EQ(pipelineParameter(unbound, GL_ACTIVE_PROGRAM), 0);
  EXPECT_EQ(isPipeline(unbound), GLboolean(GL_TRUE));
}

TEST_P(Pipelines, AFreshPipelineAnswersItsInitialValues) {
  const GLuint pipeline = generated();
  gl("glBindProgramPipeline", pipeline);
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_ACTIVE_PROGRAM, 0},  {GL_VERTEX_SHADER, 0},   {GL_TESS_CONTROL_SHADER, 0}, {GL_TESS_EVALUATION_SHADER, 0},
      {GL_GEOMETRY_SHADER, 0}, {GL_FRAGMENT_SHADER, 0}, {GL_COMPUTE_SHADER, 0},      {GL_VALIDATE_STATUS, 0},
      {GL_INFO_LOG_LENGTH, 0}, {GL_DELETE_STATUS, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(pipelineParameter(pipeline, row.pname), row.value) << std::hex << row.pname;
  // The buffer starts non-empty so that the terminator is seen to be written even for an empty
  // log, while the reported length of 0 does not count it.
  char text[4] = "abc";
  GLsizei length = -3;
  gl("glGetProgramPipelineInfoLog", pipeline, GLsizei(4), &length, text);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The stage bits the context takes: with separate shader objects of the
// core feature or ES 3.1, every stage bit and GL_ALL_SHADER_BITS.
TEST_P(Pipelines, EveryStageBitAndAllBitsAreAccepted) {
  const GLuint pipeline = generated();
  const GLuint program = vertexFragment();
  // 0x3F is the six stage bits together, 0xFFFFFFFF is GL_ALL_SHADER_BITS, and 0 names no stage
  // yet is no error. Geometry, tessellation and compute bits are accepted although the program has
  // no such shaders.
  for (GLbitfield bits : {GLbitfield(GL_VERTEX_SHADER_BIT), GLbitfield(GL_GEOMETRY_SHADER_BIT),
                          GLbitfield(GL_TESS_CONTROL_SHADER_BIT | GL_TESS_EVALUATION_SHADER_BIT),
                          GLbitfield(GL_COMPUTE_SHADER_BIT), GLbitfield(0x3F), GLbitfield(0xFFFFFFFF), GLbitfield(0)}) {
    // The pipeline was only generated, never bound, so the first pass also shows that
    // glUseProgramStages accepts a name without an object.
    gl("glUseProgramStages", pipeline, bits, program);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << bits;
  }
}

// A vertex and fragment program given every stage sits in all six, the
// stages it has no code for included; emptying one stage leaves the rest.
TEST_P(Pipelines, AllBitsPutTheProgramIntoEveryStage) {
  const GLuint pipeline = generated();
  const GLuint program = vertexFragment();
  gl("glUseProgramStages", pipeline, GLbitfield(GL_ALL_SHADER_BITS), program);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(stagePrograms(pipeline), std::vector<GLint>(6, GLint(program)));
  // Program 0 empties the named stages: geometry is index 3 and compute index 5, so exactly those
  // two become 0 in the expected list.
  gl("glUseProgramStages", pipeline, GLbitfield(GL_GEOMETRY_SHADER_BIT | GL_COMPUTE_SHADER_BIT), GLuint(0));
  const GLint p = GLint(program);
  EXPECT_EQ(stagePrograms(pipeline), (std::vector<GLint>{p, p, p, 0, p, 0}));
  const GLuint vertexOnly = shaderProgram(GL_VERTEX_SHADER, GetParam().vertex);
  // Only index 0 changes hands. The older program keeps its other stages, the empty tessellation
  // ones included.
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), vertexOnly);
  EXPECT_EQ(stagePrograms(pipeline), (std::vector<GLint>{GLint(vertexOnly), p, p, 0, p, 0}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The four refusals name the program and the pipeline with their labels
// and leave the stages as they were.
TEST_P(Pipelines, RefusedProgramsAreNamedWithTheirLabels) {
  const GLuint pipeline = generated();
  // A length of -1 tells glObjectLabel that the label is null-terminated.
  gl("glObjectLabel", GLenum(GL_PROGRAM_PIPELINE), pipeline, GLsizei(-1), "pl");
  // Filling all six stages first means that a refused program that got into the vertex stage
  // anyway would show at index 0.
  const GLuint kept = vertexFragment();
  gl("glUseProgramStages", pipeline, GLbitfield(GL_ALL_SHADER_BITS), kept);
  const GLuint shader = compiled(GL_VERTEX_SHADER, GetParam().vertex, "sh");
  const GLuint unlinked = gl<GLuint>("glCreateProgram");
  gl("glObjectLabel", GLenum(GL_PROGRAM), unlinked, GLsizei(-1), "pu");
  // Linked with the separable flag off, this program is valid in itself and can only be refused
  // for that flag.
  const GLuint joined = vertexFragment(false);
  gl("glObjectLabel", GLenum(GL_PROGRAM), joined, GLsizei(-1), "pj");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Messages logged by the setup are discarded here so that the table is compared with its own
  // messages only.
  drainLog();
  const std::string p = std::to_string(pipeline);
  // Name 900 belongs to no object, so its label appears as an empty pair of quotes; the other
  // three rows carry the labels given above.
  const std::string messages[] = {
      "program 900, \"\" for pipeline " + p + ", \"pl\" is not valid",
      "program " + std::to_string(shader) + ", \"sh\" for pipeline " + p + ", \"pl\" is not a program object",
      "program " + std::to_string(unlinked) + ", \"pu\" for pipeline " + p + ", \"pl\" is not linked",
      "program " + std::to_string(joined) + ", \"pj\" for pipeline " + p + ", \"pl\" is not separable",
  };
  // Both names are captured by value, because the inner lambda runs after this one has returned
  // and its parameter is gone.
  auto stagesOf = [pipeline](GLuint program) {
    return [pipeline, program] { gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), program); };
  };
  // The rows keep pointers into the messages array, so those strings must stay alive and unchanged
  // until the table has been checked.
  const std::vector<LoggedCallCase> table = {
      {"an unknown name", stagesOf(900), GL_INVALID_VALUE, messages[0].c_str()},
      {"a shader", stagesOf(shader), GL_INVALID_OPERATION, messages[1].c_str()},
      {"an unlinked program", stagesOf(unlinked), GL_INVALID_OPERATION, messages[2].c_str()},
      {"a program linked without separable", stagesOf(joined), GL_INVALID_OPERATION, messages[3].c_str()},
  };
  checkLoggedCalls(table, [&] { EXPECT_EQ(stagePrograms(pipeline), std::vector<GLint>(6, GLint(kept))); });
}

// The pipeline's active program is what glUniform* writes while the bound
// pipeline is current.
TEST_P(Pipelines, UniformCallsReachTheActiveProgramOfTheCurrentPipeline) {
  const GLuint vertex = shaderProgram(GL_VERTEX_SHADER, GetParam().vertex);
  const GLuint fragment = shaderProgram(GL_FRAGMENT_SHADER, GetParam().fragment);
  const GLuint pipeline = generated();
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), vertex);
  gl("glUseProgramStages", pipeline, GLbitfield(GL_FRAGMENT_SHADER_BIT), fragment);
  // The active program is chosen before the pipeline is bound; it belongs to the pipeline and
  // takes effect for uniform calls with the bind below.
  gl("glActiveShaderProgram", pipeline, fragment);
  gl("glBindProgramPipeline", pipeline);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pipelineParameter(pipeline, GL_ACTIVE_PROGRAM), GLint(fragment));
  const GLint tint = gl<GLint>("glGetUniformLocation", fragment, "tint");
  ASSERT_GE(tint, 0);
  gl("glUniform4f", tint, 0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLfloat read[4] = {};
  gl("glGetUniformfv", fragment, tint, read);
  EXPECT_EQ(std::vector<GLfloat>(read, read + 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
  // Another active program takes the next call.
  gl("glActiveShaderProgram", pipeline, vertex);
  const GLint offset = gl<GLint>("glGetUniformLocation", vertex, "offset");
  gl("glUniform4f", offset, 1.0f, 2.0f, 3.0f, 4.0f);
  gl("glGetUniformfv", vertex, offset, read);
  EXPECT_EQ(std::vector<GLfloat>(read, read + 4), (std::vector<GLfloat>{1.0f, 2.0f, 3.0f, 4.0f}));
  // Unbound, nothing is current: the uniform calls have no program.
  gl("glBindProgramPipeline", GLuint(0));
  // The location was valid a moment ago for the vertex program, so the error comes from having no
  // current program and not from a bad location.
  gl("glUniform4f", offset, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

// glUseProgram's program takes over from the bound pipeline; glUseProgram(0)
// gives the calls back to the pipeline's active program.
TEST_P(Pipelines, UseProgramZeroReturnsToTheBoundPipeline) {
  const GLuint fragment = shaderProgram(GL_FRAGMENT_SHADER, GetParam().fragment);
  const GLuint whole = vertexFragment(false);
  const GLuint pipeline = generated();
  gl("glUseProgramStages", pipeline, GLbitfield(GL_FRAGMENT_SHADER_BIT), fragment);
  gl("glActiveShaderProgram", pipeline, fragment);
  gl("glBindProgramPipeline", pipeline);
  // The pipeline stays bound underneath, which is why glUseProgram(0) below needs no new bind to
  // give it back the uniform calls.
  gl("glUseProgram", whole);
  const GLint wholeTint = gl<GLint>("glGetUniformLocation", whole, "tint");
  gl("glUniform4f", wholeTint, 1.0f, 1.0f, 1.0f, 1.0f);
  gl("glUseProgram", GLuint(0));
  const GLint tint = gl<GLint>("glGetUniformLocation", fragment, "tint");
  gl("glUniform4f", tint, 2.0f, 2.0f, 2.0f, 2.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLfloat read[4] = {};
  gl("glGetUniformfv", fragment, tint, read);
  // The two programs received different values, 2 and 1, so a write that reached the wrong one
  // would be noticed in either check.
  EXPECT_EQ(read[0], 2.0f);
  gl("glGetUniformfv", whole, wholeTint, read);
  EXPECT_EQ(read[0], 1.0f);
}

// A program deleted while a pipeline holds it lives on; relinking it
// re-applies it to the pipeline's stages; deleting the pipeline lets it go.
TEST_P(Pipelines, ADeletedProgramRelinkedInAPipelineStaysWhole) {
  const GLuint program = vertexFragment();
  const GLuint pipeline = generated();
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT), program);
  gl("glBindProgramPipeline", pipeline);
  // The pipeline still holds the program, so this only sets its delete status; the name stays
  // usable for the relink.
  gl("glDeleteProgram", program);
  EXPECT_EQ(programParameter(program, GL_DELETE_STATUS), 1);
  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1);
  const GLint p = GLint(program);
  // Only vertex and fragment were asked for, so after the relink the program must be back at
  // indices 0 and 4 and nowhere else.
  EXPECT_EQ(stagePrograms(pipeline), (std::vector<GLint>{p, 0, 0, 0, p, 0}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The pipeline is deleted while still bound. It held the last use of the flagged program, so the
  // program disappears in the same call.
  gl("glDeleteProgramPipelines", GLsizei(1), &pipeline);
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_FALSE));
  EXPECT_EQ(isPipeline(pipeline), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A pipeline's active program, bound or not, is in use: deleting it only
// flags it, glUniform* still reaches it while the bound pipeline is
// current, and it goes once the pipeline lets it go.
TEST_P(Pipelines, ADeletedActiveProgramLivesUntilThePipelineLetsItGo) {
  // The shader body is shared and only the header differs per API. The string must outlive the
  // loop because the source array holds a pointer into it.
  const std::string source = std::string(GetParam().request.Api == LoaderApi::Core
                                             ? "#version 440\nout gl_PerVertex { vec4 gl_Position; };\n"
                                             : "#version 310 es\n") +
                             "uniform uvec2 u;\nvoid main() { gl_Position = vec4(vec2(u), 0.0, 1.0); }\n";
  const GLchar* strings[] = {source.c_str()};
  struct Case {
    const char* what;
    bool bound;
    bool deletePipeline;
  };
  // The two rows differ in both flags: one lets the program go by changing the active program of a
  // bound pipeline, the other by deleting a pipeline that was never bound.
  for (const Case& c : {Case{"bound, then another active program", true, false},
                        Case{"not bound, then the pipeline deleted", false, true}}) {
    SCOPED_TRACE(c.what);
    const GLuint pipeline = generated();
    // Each pass needs a new program, since the previous one no longer exists at the end of its
    // pass.
    const GLuint program = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_VERTEX_SHADER), GLsizei(1), strings);
    ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
    const GLint u = gl<GLint>("glGetUniformLocation", program, "u");
    ASSERT_GE(u, 0);
    // The program is put into no stage, so being the active program is the only thing that keeps
    // it alive after the deletion.
    gl("glActiveShaderProgram", pipeline, program);
    if (c.bound)
      gl("glBindProgramPipeline", pipeline);
    gl("glDeleteProgram", program);
    EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_TRUE));
    EXPECT_EQ(programParameter(program, GL_DELETE_STATUS), 1);
    EXPECT_EQ(pipelineParameter(pipeline, GL_ACTIVE_PROGRAM), GLint(program));
    // Uniform calls reach the program only through a bound pipeline, so the unbound pass skips
    // this part.
    if (c.bound) {
      gl("glUniform2ui", u, 7u, 9u);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      GLuint read[2] = {};
      gl("glGetUniformuiv", program, u, read);
      EXPECT_EQ(read[0], 7u);
      EXPECT_EQ(read[1], 9u);
    }
    if (c.deletePipeline) {
      gl("glDeleteProgramPipelines", GLsizei(1), &pipeline);
    } else {
      // Replacing the active program by 0 drops the last use; the pipeline itself is not deleted
      // in this pass.
      gl("glActiveShaderProgram", pipeline, GLuint(0));
      gl("glBindProgramPipeline", GLuint(0));
    }
    EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_FALSE));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// A running capture keeps the current pipeline: neither unbinding it,
// emptying it nor deleting it is allowed, and a pipeline whose stages
// changed while paused cannot resume.
TEST_P(Pipelines, ARunningCaptureKeepsTheCurrentPipeline) {
  GLuint capturing = gl<GLuint>("glCreateProgram");
  // The separable flag and the captured varyings both take effect at link time, so this program is
  // built step by step instead of with glCreateShaderProgramv, which links at once.
  gl("glProgramParameteri", capturing, GLenum(GL_PROGRAM_SEPARABLE), GLint(1));
  gl("glAttachShader", capturing, compiled(GL_VERTEX_SHADER, GetParam().capturingVertex));
  const GLchar* names[] = {"v"};
  gl("glTransformFeedbackVaryings", capturing, GLsizei(1), names, GLenum(GL_INTERLEAVED_ATTRIBS));
  linkExpectingSuccess(capturing);
  // Built from the same source but without captured varyings, it is a different program object,
  // which is enough to make the resume fail.
  const GLuint other = shaderProgram(GL_VERTEX_SHADER, GetParam().capturingVertex);
  const GLuint pipeline = generated();
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), capturing);
  gl("glBindProgramPipeline", pipeline);
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(256), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  // Capture needs a buffer at binding point 0 for interleaved varyings; without one,
  // glBeginTransformFeedback would raise GL_INVALID_OPERATION.
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), buffer);
  gl("glBeginTransformFeedback", GLenum(GL_POINTS));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const GLint c = GLint(capturing);
  // The rows form one sequence and cannot be reordered: the first three are refused because the
  // capture is running, the stage change is accepted only after the pause, and the first resume
  // fails until the capturing program is back in the vertex stage.
  checkErrors({
      {"unbind while capturing", [] { gl("glBindProgramPipeline", GLuint(0)); }, GL_INVALID_OPERATION},
      {"empty the vertex stage while capturing",
       [&] { gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), GLuint(0)); }, GL_INVALID_OPERATION},
      {"delete while capturing", [&] { gl("glDeleteProgramPipelines", GLsizei(1), &pipeline); },
       GL_INVALID_OPERATION},
      {"pause", [] { gl("glPauseTransformFeedback"); }, GL_NO_ERROR},
      {"another vertex program while paused",
       [&] { gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), other); }, GL_NO_ERROR},
      {"resume with changed stages", [] { gl("glResumeTransformFeedback"); }, GL_INVALID_OPERATION},
      {"the capturing program back",
       [&] { gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), capturing); }, GL_NO_ERROR},
      {"resume with the stages of the pause", [] { gl("glResumeTransformFeedback"); }, GL_NO_ERROR},
      {"end", [] { gl("glEndTransformFeedback"); }, GL_NO_ERROR},
  });
  EXPECT_EQ(stagePrograms(pipeline)[0], c);
  EXPECT_EQ(isPipeline(pipeline), GLboolean(GL_TRUE)) << "the refused deletion kept it";
  // The same call was refused while the capture ran; succeeding now shows that the end of the
  // capture released the pipeline.
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), GLuint(0));
  EXPECT_EQ(stagePrograms(pipeline)[0], 0);
  gl("glBindProgramPipeline", GLuint(0));
  // The cast gives the pointer the const GLuint* type that glDeleteBuffers takes, since the buffer
  // variable itself is not const.
  gl("glDeleteBuffers", GLsizei(1), static_cast<const GLuint*>(&buffer));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Pipelines left in the context go with it, the programs they hold with
// them (the sanitizer sees any leak).
TEST_P(Pipelines, PipelinesHoldingProgramsGoWithTheContext) {
  const GLuint program = vertexFragment();
  GLuint names[2] = {};
  gl("glGenProgramPipelines", GLsizei(2), names);
  // One program is held by two pipelines, six stages in the first and one in the second, and only
  // the first is bound, so the context's end has to release bound and unbound holders alike.
  gl("glUseProgramStages", names[0], GLbitfield(GL_ALL_SHADER_BITS), program);
  gl("glUseProgramStages", names[1], GLbitfield(GL_FRAGMENT_SHADER_BIT), program);
  gl("glBindProgramPipeline", names[0]);
  // The program is flagged but still in use, and the test stops there on purpose: deleting the
  // pipelines here would leave nothing for the context to release.
  gl("glDeleteProgram", program);
  EXPECT_EQ(gl<GLboolean>("glIsProgram", program), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The last argument names each instance after its row, so the row names must be unique and contain
// only letters, digits or underscores, as Core44 and Gles31 do.
INSTANTIATE_TEST_SUITE_P(Apis, Pipelines, ::testing::ValuesIn(kApis),
                         [](const ::testing::TestParamInfo<ApiCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qa::test
