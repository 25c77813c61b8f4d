// glValidateProgram's sampler checks through the loaded driver: sampler
// uniforms of different target classes pointed at one texture unit (with
// glProgramUniform1i) fail validation with an error line, or pass with a
// warning under "OGL_glslProgramValidationLevel" 1; samplers of one class
// share a unit freely.
#include "tests/support/ShaderCompileContext.h"

#include <string>
#include <vector>

namespace qa::test {
namespace {

// Links small programs through the loaded driver, points their samplers at texture units,
// validates, and compares the resulting status and info log with the expected text. The pipeline
// tests build separable programs, assign them to stages and read the pipeline's own status and
// log, which are kept apart from those of the programs in it. The derived fixtures inherit these
// helpers and change only a driver setting or the requested context. Logs are compared whole, so a
// line left over from an earlier step would make a comparison fail.
constexpr const char* kValidationVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";

// Both samplers feed the output so that both stay active. An unused one could be dropped at link,
// and its location would then be -1.
constexpr const char* kMixedClassesFragment =
    "#version 330\nuniform sampler2D a;\nuniform samplerCube b;\nout vec4 c;\n"
    "void main() { c = texture(a, vec2(0.5)) + texture(b, vec3(1.0)); }\n";

// A lookup in the shadow sampler takes the reference depth as third coordinate and returns a
// single float, hence the product rather than a sum.
constexpr const char* kShadowFragment =
    "#version 330\nuniform sampler2D a;\nuniform sampler2DShadow b;\nout vec4 c;\n"
    "void main() { c = texture(a, vec2(0.5)) * texture(b, vec3(0.5)); }\n";

// Holds only the text common to both outcomes. The tests add the "Validation Error: " or
// "Validation Warning: " prefix and the newline.
constexpr const char* kMixedLine = "Samplers of different types point to the same texture unit";

// Order matters for the helpers: the units are set after the link, because a link resets uniforms,
// and validation then judges the values held at that moment.
class ValidatingPrograms : public ShaderCompileContext {
protected:
  /// A linked vertex and fragment program with \p fragment, its sampler
  /// "a" on unit 0 and "b" on \p unitOfB.
  GLuint withUnits(const char* fragment, GLint unitOfB) {
    // The fragment source must declare active samplers named "a" and "b", since GL silently
    // ignores a uniform write to location -1.
    GLuint program = linkedOf({{GL_VERTEX_SHADER, kValidationVertex}, {GL_FRAGMENT_SHADER, fragment}});
    // glProgramUniform1i names the program directly, so nothing has to be made current with
    // glUseProgram first.
    gl("glProgramUniform1i", program, gl<GLint>("glGetUniformLocation", program, "a"), GLint(0));
    gl("glProgramUniform1i", program, gl<GLint>("glGetUniformLocation", program, "b"), unitOfB);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return program;
  }

  /// Validates \p program: its status and info log.
  std::pair<GLint, std::string> validated(GLuint program) {
    // A program that fails validation is reported through its status and log, not through
    // glGetError, so the error check holds for failing programs too.
    gl("glValidateProgram", program);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "validation records no GL error";
    return {programParameter(program, GL_VALIDATE_STATUS), programInfoLog(program)};
  }
};

// One program and the outcome expected of it. Both samplers clash only if their classes differ and
// "b" is on unit 0, where "a" sits.
struct UnitCase {
  const char* what;
  const char* fragment;
  GLint unitOfB;
  GLint status;
  /// The whole info log validation leaves.
  const char* log;
};

TEST_F(ValidatingPrograms, SamplerUnitsOfEachClassAreCheckedAtValidation) {
  // Kept in a named string because the table below stores only its c_str() pointer, which must
  // stay valid until the loop ends.
  const std::string mixed = std::string("Validation Error: ") + kMixedLine + "\n";
  // The first two rows share a shader and differ only in the unit of "b": 0 and 1 pass, 0 and 0
  // fail. The third row also puts both samplers on unit 0 but passes, so sharing a unit is not in
  // itself the error.
  const UnitCase cases[] = {
      {"2D and cube on units 0 and 1", kMixedClassesFragment, 1, GL_TRUE, ""},
      {"2D and cube both on unit 0", kMixedClassesFragment, 0, GL_FALSE, mixed.c_str()},
      {"2D and 2D shadow on unit 0 are one class", kShadowFragment, 0, GL_TRUE, ""},
  };
  for (const UnitCase& c : cases) {
    // Each row links its own program, so no log or unit value carries over from the row before.
    GLuint program = withUnits(c.fragment, c.unitOfB);
    const auto outcome = validated(program);
    EXPECT_EQ(outcome.first, c.status) << c.what;
    EXPECT_EQ(outcome.second, c.log) << c.what;
    gl("glDeleteProgram", program);
  }
}

TEST_F(ValidatingPrograms, EachValidationStartsFromAnEmptyLogAndTheUnitsOfTheMoment) {
  GLuint program = withUnits(kMixedClassesFragment, 0);
  // This call validates once and the next line validates again. If logs accumulated, the second
  // would hold the line twice and the exact comparison would fail.
  EXPECT_EQ(validated(program).first, GL_FALSE);
  EXPECT_EQ(validated(program).second, std::string("Validation Error: ") + kMixedLine + "\n")
      << "a second validation does not add to the first one's line";
  // Moves "b" from unit 0 to unit 3 without a relink. The same program then passes and its log
  // becomes empty, so neither the failed status nor the old line sticks.
  gl("glProgramUniform1i", program, gl<GLint>("glGetUniformLocation", program, "b"), GLint(3));
  const auto moved = validated(program);
  EXPECT_EQ(moved.first, GL_TRUE);
  EXPECT_EQ(moved.second, "");
  gl("glDeleteProgram", program);
}

class LenientlyValidatingPrograms : public ValidatingPrograms {
protected:
  // The only difference from the base fixture. Values are passed as strings, so the level is "1"
  // and not a number.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_glslProgramValidationLevel", "1"}};
  }
};

// Uses the shader and units that fail under the base fixture. Here the status is GL_TRUE, and the
// log is the only sign of the clash.
TEST_F(LenientlyValidatingPrograms, MixedClassesOnAUnitOnlyWarn) {
  GLuint program = withUnits(kMixedClassesFragment, 0);
  const auto outcome = validated(program);
  EXPECT_EQ(outcome.first, GL_TRUE);
  EXPECT_EQ(outcome.second, std::string("Validation Warning: ") + kMixedLine + "\n");
  gl("glDeleteProgram", program);
}

// The declaration is pasted after the version line, and the sampled expression becomes the value
// of the output colour. It may use "uv", which the generated main() defines.
struct BindingCase {
  const char* what;
  const char* declaration;
  const char* sampled;
  /// Element names and the unit each holds.
  std::vector<std::pair<const char*, GLint>> units;
};

TEST_F(ValidatingPrograms, ExplicitSamplerBindingsGiveEachElementItsUnitUpToTheLast) {
  // Elements count up from the binding in row-major order, so s[i][j] of the second case asks for
  // 190 + 2i + j. That gives 190, 191, 192 and 193, and the last two are held at 191. The first
  // dimension alone needs just 190 and 191, which is why the declaration compiles.
  const BindingCase cases[] = {
      {"binding 3, four elements", "layout(binding = 3) uniform sampler2D s[4];",
       "texture(s[0], uv) + texture(s[1], uv) + texture(s[2], uv) + texture(s[3], uv)",
       {{"s[0]", 3}, {"s[1]", 4}, {"s[2]", 5}, {"s[3]", 6}}},
      // The front end checks the binding against the first dimension only:
      // the elements past the last unit take the last unit.
      {"binding 190, two by two", "layout(binding = 190) uniform sampler2D s[2][2];",
       "texture(s[0][0], uv) + texture(s[0][1], uv) + texture(s[1][0], uv) + texture(s[1][1], uv)",
       {{"s[0][0]", 190}, {"s[0][1]", 191}, {"s[1][0]", 191}, {"s[1][1]", 191}}},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Version 430 is needed for arrays of arrays; the binding qualifier alone would need 420.
    const std::string fragment = std::string("#version 430\n") + c.declaration +
                                 "\nout vec4 color;\nvoid main() { vec2 uv = vec2(0.5); color = " + c.sampled +
                                 "; }\n";
    // No uniform is written after this link, so the units read back below come from the layout
    // qualifier alone.
    GLuint program = linkedOf({{GL_VERTEX_SHADER, kValidationVertex}, {GL_FRAGMENT_SHADER, fragment}});
    for (const auto& element : c.units) {
      // Starts at -1, which no row expects, so a query that writes nothing cannot pass for a
      // match.
      GLint unit = -1;
      gl("glGetUniformiv", program, gl<GLint>("glGetUniformLocation", program, element.first), &unit);
      EXPECT_EQ(unit, element.second) << element.first;
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // In the second case three elements share unit 191. They are all sampler2D, so validation
    // still passes.
    const auto outcome = validated(program);
    EXPECT_EQ(outcome.first, GL_TRUE) << "one class on every unit";
    gl("glDeleteProgram", program);
  }
}

// Has no inputs and no samplers, so neither interface matching nor sampler units can affect the
// pipeline test that uses it.
constexpr const char* kValidationPlainFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
/// A separable program's vertex stage declares the block it writes.
constexpr const char* kSeparableVertex = "#version 410\nin vec4 p;\nout gl_PerVertex { vec4 gl_Position; };\n"
                                         "void main() { gl_Position = p; }\n";

// Adds separable programs and pipeline queries to the program helpers. Tests assign programs with
// glUseProgramStages, which can already write to the pipeline's log before any validation.
class ValidatingPipelines : public ValidatingPrograms {
protected:
  /// A separable program linked from \p stages.
  GLuint separableOf(const std::vector<StageSource>& stages) {
    GLuint program = gl<GLuint>("glCreateProgram");
    // Must come before the link, since GL applies the separable flag only when the program is next
    // linked.
    gl("glProgramParameteri", program, GLenum(GL_PROGRAM_SEPARABLE), GLint(GL_TRUE));
    for (const StageSource& stage : stages)
      gl("glAttachShader", program, compiled(stage.type, stage.source.c_str()));
    linkExpectingSuccess(program);
    return program;
  }

  static GLint pipelineParameter(GLuint pipeline, GLenum pname) {
    // The start value is neither GL_TRUE nor GL_FALSE, so a query that fails without writing
    // cannot match an expected status.
    GLint value = -7;
    gl("glGetProgramPipelineiv", pipeline, pname, &value);
    return value;
  }

  static std::string pipelineLog(GLuint pipeline) {
    // Logs longer than the buffer would be cut at 4095 characters plus the terminator; the lines
    // expected here are far shorter.
    std::vector<char> text(4096, '\0');
    GLsizei written = 0;
    gl("glGetProgramPipelineInfoLog", pipeline, GLsizei(text.size()), &written, text.data());
    // GL's written length leaves out the terminator. It stays 0 if the query fails, which gives an
    // empty string.
    return std::string(text.data(), size_t(written > 0 ? written : 0));
  }
};

TEST_F(ValidatingPipelines, NamesWithoutAPipelineAreRefusedOrIgnored) {
  GLuint generated = 0;
  // Generating only reserves the name. The pipeline object comes into being on a later use such as
  // a bind or a stage assignment, and this test does neither.
  gl("glGenProgramPipelines", GLsizei(1), &generated);
  // Three kinds of name are told apart: 0 and a name that was never generated raise an error,
  // while a reserved name without an object is accepted silently.
  checkErrors({
      {"name 0", [] { gl("glValidateProgramPipeline", GLuint(0)); }, GL_INVALID_OPERATION},
      {"a name never generated", [&] { gl("glValidateProgramPipeline", generated + 100); }, GL_INVALID_OPERATION},
      {"a generated name without object", [&] { gl("glValidateProgramPipeline", generated); }, GL_NO_ERROR},
  });
  gl("glDeleteProgramPipelines", GLsizei(1), &generated);
}

TEST_F(ValidatingPipelines, AProgramActiveInOnlyOneOfItsStagesFailsValidationWithoutAFurtherLine) {
  GLuint program = separableOf({{GL_VERTEX_SHADER, kSeparableVertex}, {GL_FRAGMENT_SHADER, kValidationPlainFragment}});
  GLuint pipeline = 0;
  gl("glGenProgramPipelines", GLsizei(1), &pipeline);
  // The program was linked with a vertex and a fragment stage, but only the vertex bit is given,
  // so its fragment stage stays inactive in this pipeline.
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), program);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::string line = "Pipeline contains a program which is not active for all its stages.\n";
  // The line is there before validation. It is read again afterwards to show that validation sets
  // the status to GL_FALSE but neither repeats nor clears the line.
  EXPECT_EQ(pipelineLog(pipeline), line);
  gl("glValidateProgramPipeline", pipeline);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pipelineParameter(pipeline, GL_VALIDATE_STATUS), GL_FALSE);
  EXPECT_EQ(pipelineLog(pipeline), line);
  gl("glDeleteProgramPipelines", GLsizei(1), &pipeline);
  gl("glDeleteProgram", program);
}

TEST_F(ValidatingPipelines, AGeometryProgramWithoutVertexProgramIsRefusedAtAssignment) {
  GLuint geometry = separableOf({{GL_GEOMETRY_SHADER,
                                  "#version 410\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                  "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n"
                                  "out gl_PerVertex { vec4 gl_Position; };\n"
                                  "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"}});
  GLuint pipeline = 0;
  gl("glGenProgramPipelines", GLsizei(1), &pipeline);
  // The assignment raises no GL error; the complaint appears only in the pipeline's log, and the
  // failed status follows at validation.
  gl("glUseProgramStages", pipeline, GLbitfield(GL_GEOMETRY_SHADER_BIT), geometry);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::string line = "Geometry shader object: no attached vertex shader object.\n";
  EXPECT_EQ(pipelineLog(pipeline), line);
  gl("glValidateProgramPipeline", pipeline);
  EXPECT_EQ(pipelineParameter(pipeline, GL_VALIDATE_STATUS), GL_FALSE);
  EXPECT_EQ(pipelineLog(pipeline), line);
  gl("glDeleteProgramPipelines", GLsizei(1), &pipeline);
  gl("glDeleteProgram", geometry);
}

TEST_F(ValidatingPipelines, APipelineOfSeparablePrograms) {
  GLuint vertex = separableOf({{GL_VERTEX_SHADER, kSeparableVertex}});
  GLuint fragment = separableOf({{GL_FRAGMENT_SHADER, kMixedClassesFragment}});
  GLuint pipeline = 0;
  gl("glGenProgramPipelines", GLsizei(1), &pipeline);
  // Each program holds one stage and is assigned to exactly that stage, so none is partly active.
  // The fragment shader reads no inputs, so there is no interface to mismatch either.
  gl("glUseProgramStages", pipeline, GLbitfield(GL_VERTEX_SHADER_BIT), vertex);
  gl("glUseProgramStages", pipeline, GLbitfield(GL_FRAGMENT_SHADER_BIT), fragment);
  // No sampler uniform was set, so both keep their default of unit 0 and clash. That fails the
  // fragment program alone: the pipeline's status stays GL_TRUE and its log empty.
  gl("glValidateProgramPipeline", pipeline);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(pipelineParameter(pipeline, GL_VALIDATE_STATUS), GL_TRUE);
  EXPECT_EQ(pipelineLog(pipeline), "");
  // The fragment program's samplers are validated too, into its own log
  // and status (both of its samplers are on unit 0).
  EXPECT_EQ(programInfoLog(fragment), std::string("Validation Error: ") + kMixedLine + "\n");
  gl("glDeleteProgramPipelines", GLsizei(1), &pipeline);
  gl("glDeleteProgram", vertex);
  gl("glDeleteProgram", fragment);
}

class EsValidatingPipelines : public ValidatingPipelines {
protected:
  // The separate programs and pipelines of the base fixture need at least ES 3.1, so a lower
  // version would not do.
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

// Stages are linked as separate programs, so a type mismatch between them cannot be caught at link
// and is left to pipeline validation.
struct InterfaceCase {
  const char* what;
  /// One separable program per stage, in stage order.
  std::vector<StageSource> stages;
  GLint status;
};

TEST_F(EsValidatingPipelines, TheFirstStagePairsInterfaceMustMatch) {
  const StageSource vertex{GL_VERTEX_SHADER, "#version 310 es\nin vec4 p;\nout vec4 v;\n"
                                             "void main() { v = p; gl_Position = p; }\n"};
  // ES fragment shaders have no default float precision, so it must be stated. With highp, "v"
  // also has the precision that the vertex stage uses by default, leaving the type as the only
  // possible difference.
  const StageSource reads4{GL_FRAGMENT_SHADER, "#version 310 es\nprecision highp float;\nin vec4 v;\n"
                                               "out vec4 c;\nvoid main() { c = v; }\n"};
  const StageSource reads3{GL_FRAGMENT_SHADER, "#version 310 es\nprecision highp float;\nin vec3 v;\n"
                                               "out vec4 c;\nvoid main() { c = vec4(v, 1.0); }\n"};
  const InterfaceCase cases[] = {
      {"vertex and fragment agree", {vertex, reads4}, GL_TRUE},
      {"the fragment stage reads another type", {vertex, reads3}, GL_FALSE},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint pipeline = 0;
    gl("glGenProgramPipelines", GLsizei(1), &pipeline);
    std::vector<GLuint> programs;
    for (const StageSource& stage : c.stages) {
      // Programs are assigned in table order, vertex first. The log text expected below depends on
      // this order.
      programs.push_back(separableOf({stage}));
      const GLbitfield bit = stage.type == GL_VERTEX_SHADER ? GL_VERTEX_SHADER_BIT : GL_FRAGMENT_SHADER_BIT;
      gl("glUseProgramStages", pipeline, bit, programs.back());
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The vertex stage alone made an incomplete ES pipeline; the fragment
    // stage completed it, and validation adds no line of its own.
    const std::string assigned = pipelineLog(pipeline);
    // The line about the absent fragment stage stays in the log even after that stage is assigned,
    // and it is the same in both rows. Only the status tells a match from a mismatch.
    EXPECT_EQ(assigned, "Fragment shader object not attached.\n");
    gl("glValidateProgramPipeline", pipeline);
    EXPECT_EQ(pipelineParameter(pipeline, GL_VALIDATE_STATUS), c.status);
    EXPECT_EQ(pipelineLog(pipeline), assigned);
    gl("glDeleteProgramPipelines", GLsizei(1), &pipeline);
    for (GLuint program : programs)
      gl("glDeleteProgram", program);
  }
}

// With a geometry stage between them, only the vertex stage's outputs and
// the geometry stage's inputs are compared: a fragment stage reading what
// the geometry stage does not write still validates.
TEST_F(EsValidatingPipelines, OnlyTheFirstStagePairIsCompared) {
  const StageSource vertex{GL_VERTEX_SHADER, "#version 310 es\nin vec4 p;\nout vec4 v;\n"
                                             "void main() { v = p; gl_Position = p; }\n"};
  // Builds a geometry stage that differs only in the type of its input "v". The body reads just
  // v[0].x, which is valid for vec3 and vec4 alike, so the same text compiles for both rows.
  const auto geometry = [](const char* input) {
    return StageSource{GL_GEOMETRY_SHADER,
                       std::string("#version 310 es\n#extension GL_EXT_geometry_shader : require\n"
                                   "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n") +
                           input + " v[];\nout vec4 w;\n"
                                   "void main() { w = vec4(v[0].x); gl_Position = gl_in[0].gl_Position; "
                                   "EmitVertex(); }\n"};
  };
  // Reads "w" as vec3 although the geometry stage writes it as vec4. This mismatch is present in
  // both rows, so GL_TRUE in the first shows that the second pair is not compared.
  const StageSource readsOther{GL_FRAGMENT_SHADER, "#version 310 es\nprecision highp float;\nin vec3 w;\n"
                                                   "out vec4 c;\nvoid main() { c = vec4(w, 1.0); }\n"};
  const InterfaceCase cases[] = {
      {"the geometry stage reads what the vertex stage writes", {vertex, geometry("in vec4"), readsOther}, GL_TRUE},
      {"the geometry stage reads another type", {vertex, geometry("in vec3"), readsOther}, GL_FALSE},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint pipeline = 0;
    gl("glGenProgramPipelines", GLsizei(1), &pipeline);
    std::vector<GLuint> programs;
    for (const StageSource& stage : c.stages) {
      programs.push_back(separableOf({stage}));
      // The table uses vertex, geometry and fragment stages only; any other type would be assigned
      // to the fragment bit.
      const GLbitfield bit = stage.type == GL_VERTEX_SHADER     ? GL_VERTEX_SHADER_BIT
                             : stage.type == GL_GEOMETRY_SHADER ? GL_GEOMETRY_SHADER_BIT
                                                                : GL_FRAGMENT_SHADER_BIT;
      gl("glUseProgramStages", pipeline, bit, programs.back());
    }
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glValidateProgramPipeline", pipeline);
    // Unlike the two-stage test, only the status is checked here; the log left by the assignments
    // is not compared.
    EXPECT_EQ(pipelineParameter(pipeline, GL_VALIDATE_STATUS), c.status);
    gl("glDeleteProgramPipelines", GLsizei(1), &pipeline);
    for (GLuint program : programs)
      gl("glDeleteProgram", program);
  }
}

} // namespace
} // namespace qa::test
