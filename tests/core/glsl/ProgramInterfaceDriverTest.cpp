// The program-interface queries through the loaded driver: the counts and
// longest names of each interface of small linked programs, names and
// indices that name each other, locations, the index rules of array inputs
// and malformed names, cut names, captured varyings and their buffers, and the
// GL errors of bad programs, interfaces, pnames and indices, with nothing
// written where a query fails.
#include "tests/support/ShaderCompileContext.h"

#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 330\n"
                                "in vec4 pos;\n"
                                "in vec2 uv[2];\n"
                                "uniform vec4 offset;\n"
                                "uniform float scale[3];\n"
                                "out vec2 t;\n"
                                "void main() {\n"
                                "  t = uv[0] + uv[1] + vec2(float(gl_VertexID));\n"
                                "  gl_Position = pos * scale[0] + offset;\n"
                                "}\n";
constexpr const char* kFragment = "#version 330\n"
                                  "in vec2 t;\n"
                                  "uniform vec4 tint;\n"
                                  "out vec4 colour;\n"
                                  "void main() { colour = tint + vec4(t, 0.0, 1.0); }\n";
constexpr const char* kCaptureVertex = "#version 410\nout vec3 a;\nout float b;\n"
                                       "void main() { a = vec3(1.0); b = 2.0; gl_Position = vec4(0.0); }\n";
constexpr const char* kCaptureFragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class ProgramInterfaceQueries : public ShaderCompileContext {
protected:
  /// A linked program of \p stages capturing \p captures; its shaders are
  /// deleted.
  GLuint linked(const std::vector<StageSource>& stages, const std::vector<const GLchar*>& captures = {},
                GLenum captureMode = GL_INTERLEAVED_ATTRIBS) {
    GLuint program = gl<GLuint>("glCreateProgram");
    if (!captures.empty())
      gl("glTransformFeedbackVaryings", program, GLsizei(captures.size()), captures.data(), captureMode);
    for (const StageSource& stage : stages) {
      GLuint shader = createWithSource(stage.type, stage.source.c_str());
      gl("glCompileShader", shader);
      EXPECT_EQ(outcomeOf(shader).status, 1) << outcomeOf(shader).log;
      gl("glAttachShader", program, shader);
      gl("glDeleteShader", shader);
    }
    gl("glLinkProgram", program);
    GLint status = 0;
    gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &status);
    char log[512] = {};
    gl("glGetProgramInfoLog", program, GLsizei(sizeof log), static_cast<GLsizei*>(nullptr), log);
    EXPECT_EQ(status, 1) << log;
    return program;
  }
  GLuint mainProgram() { return linked({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}); }

  static GLint interfaceValue(GLuint program, GLenum programInterface, GLenum pname) {
    GLint value = -7;
    gl("glGetProgramInterfaceiv", program, programInterface, pname, &value);
    return value;
  }
  static GLuint indexOf(GLuint program, GLenum programInterface, const char* name) {
    return gl<GLuint>("glGetProgramResourceIndex", program, programInterface, name);
  }
  static std::string nameOf(GLuint program, GLenum programInterface, GLuint index) {
    char name[64] = {};
    GLsizei length = -1;
    gl("glGetProgramResourceName", program, programInterface, index, GLsizei(sizeof name), &length, name);
    EXPECT_EQ(length, GLsizei(std::string(name).size()));
    return name;
  }
};

TEST_F(ProgramInterfaceQueries, CountsAndLongestNamesOfEachInterface) {
  GLuint program = mainProgram();
  const struct {
    const char* what;
    GLenum programInterface;
    GLenum pname;
    GLint value;
  } cases[] = {
      {"uniforms: offset, scale[0], tint", GL_UNIFORM, GL_ACTIVE_RESOURCES, 3},
      {"longest uniform, scale[0]", GL_UNIFORM, GL_MAX_NAME_LENGTH, 9},
      {"uniform blocks", GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, 0},
      {"no uniform block name", GL_UNIFORM_BLOCK, GL_MAX_NAME_LENGTH, 0},
      {"no uniform block members", GL_UNIFORM_BLOCK, GL_MAX_NUM_ACTIVE_VARIABLES, 0},
      // pos, uv[0], then the built-in gl_VertexID.
      {"inputs", GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, 3},
      {"longest input, gl_VertexID", GL_PROGRAM_INPUT, GL_MAX_NAME_LENGTH, 12},
      {"atomic-counter buffers", GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, 0},
      {"storage blocks", GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, 0},
      {"no storage block name", GL_SHADER_STORAGE_BLOCK, GL_MAX_NAME_LENGTH, 0},
      {"buffer variables", GL_BUFFER_VARIABLE, GL_ACTIVE_RESOURCES, 0},
      {"vertex subroutines", GL_VERTEX_SUBROUTINE, GL_ACTIVE_RESOURCES, 0},
      {"captured varyings", GL_TRANSFORM_FEEDBACK_VARYING, GL_ACTIVE_RESOURCES, 0},
      {"transform-feedback buffers", GL_TRANSFORM_FEEDBACK_BUFFER, GL_ACTIVE_RESOURCES, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(interfaceValue(program, c.programInterface, c.pname), c.value);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(ProgramInterfaceQueries, NamesAndIndicesNameEachOther) {
  GLuint program = mainProgram();
  const struct {
    GLenum programInterface;
    const char* name;
  } resources[] = {
      {GL_UNIFORM, "offset"},    {GL_UNIFORM, "scale[0]"},       {GL_UNIFORM, "tint"},
      {GL_PROGRAM_INPUT, "pos"}, {GL_PROGRAM_INPUT, "uv[0]"},    {GL_PROGRAM_INPUT, "gl_VertexID"},
  };
  for (const auto& r : resources) {
    SCOPED_TRACE(r.name);
    GLuint index = indexOf(program, r.programInterface, r.name);
    ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
    EXPECT_LT(GLint(index), interfaceValue(program, r.programInterface, GL_ACTIVE_RESOURCES));
    EXPECT_EQ(nameOf(program, r.programInterface, index), r.name);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramInterfaceQueries, InputIndicesFollowTheArrayAndNameRules) {
  GLuint program = mainProgram();
  const GLuint uv = indexOf(program, GL_PROGRAM_INPUT, "uv[0]");
  ASSERT_LT(uv, 2u);
  EXPECT_EQ(nameOf(program, GL_PROGRAM_INPUT, uv), "uv[0]");
  const struct {
    const char* name;
    GLuint index;
    GLenum error;
  } cases[] = {
      {"pos", 1 - uv, GL_NO_ERROR},
      {"uv", uv, GL_NO_ERROR},
      {"uv[1]", GL_INVALID_INDEX, GL_NO_ERROR},
      // A built-in is numbered after the attributes, not by its location.
      {"gl_VertexID", 2, GL_NO_ERROR},
      {"missing", GL_INVALID_INDEX, GL_NO_ERROR},
      {"uv[01]", GL_INVALID_INDEX, GL_INVALID_VALUE},
      {"uv [0]", GL_INVALID_INDEX, GL_INVALID_VALUE},
      {"pos\t", GL_INVALID_INDEX, GL_INVALID_VALUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(indexOf(program, GL_PROGRAM_INPUT, c.name), c.index);
    EXPECT_EQ(glError(), c.error);
  }
  EXPECT_EQ(nameOf(program, GL_PROGRAM_INPUT, 2), "gl_VertexID");
}

TEST_F(ProgramInterfaceQueries, NamesAreCutToTheBuffer) {
  GLuint program = mainProgram();
  const struct {
    GLenum programInterface;
    const char* name;
    GLsizei bufSize;
    const char* expected;
  } cases[] = {
      {GL_UNIFORM, "offset", 4, "off"},
      {GL_PROGRAM_INPUT, "gl_VertexID", 4, "gl_"},
      {GL_PROGRAM_INPUT, "pos", 1, ""},
      {GL_PROGRAM_INPUT, "uv[0]", 6, "uv[0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint index = indexOf(program, c.programInterface, c.name);
    ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
    char name[16];
    std::fill(std::begin(name), std::end(name), 'x');
    GLsizei length = -1;
    gl("glGetProgramResourceName", program, c.programInterface, index, c.bufSize, &length, name);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_STREQ(name, c.expected);
    EXPECT_EQ(length, GLsizei(std::string(c.expected).size()));
    EXPECT_EQ(name[c.bufSize], 'x');
  }
}

TEST_F(ProgramInterfaceQueries, LocationsMatchTheOlderQueries) {
  GLuint program = mainProgram();
  const GLint uv = gl<GLint>("glGetAttribLocation", program, "uv");
  ASSERT_GE(uv, 0);
  const struct {
    GLenum programInterface;
    const char* name;
    GLint location;
    GLenum error;
  } cases[] = {
      {GL_UNIFORM, "offset", gl<GLint>("glGetUniformLocation", program, "offset"), GL_NO_ERROR},
      {GL_UNIFORM, "scale[2]", gl<GLint>("glGetUniformLocation", program, "scale[2]"), GL_NO_ERROR},
      {GL_UNIFORM, "tint", gl<GLint>("glGetUniformLocation", program, "tint"), GL_NO_ERROR},
      {GL_UNIFORM, "missing", -1, GL_NO_ERROR},
      {GL_PROGRAM_INPUT, "pos", gl<GLint>("glGetAttribLocation", program, "pos"), GL_NO_ERROR},
      {GL_PROGRAM_INPUT, "uv[1]", uv + 1, GL_NO_ERROR},
      {GL_PROGRAM_INPUT, "uv[2]", -1, GL_NO_ERROR},
      // A built-in input has no location.
      {GL_PROGRAM_INPUT, "gl_VertexID", -1, GL_NO_ERROR},
      // A name no interface could list answers -1 before the interface
      // is looked at.
      {GL_UNIFORM, "a b", -1, GL_NO_ERROR},
      {GL_PROGRAM_INPUT, "uv[01]", -1, GL_NO_ERROR},
      {GL_TEXTURE_2D, "a b", -1, GL_NO_ERROR},
      {GL_UNIFORM_BLOCK, "tint", -1, GL_INVALID_ENUM},
      {GL_ATOMIC_COUNTER_BUFFER, "tint", -1, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, "tint", -1, GL_INVALID_ENUM},
  };
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, c.programInterface, c.name), c.location);
    EXPECT_EQ(glError(), c.error);
  }
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", GLuint(4711), GLenum(GL_UNIFORM), "tint"), -1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(ProgramInterfaceQueries, CapturedVaryingsAndTheirBuffers) {
  GLuint interleaved = linked({{GL_VERTEX_SHADER, kCaptureVertex}, {GL_FRAGMENT_SHADER, kCaptureFragment}},
                              {"a", "gl_SkipComponents2", "b"});
  EXPECT_EQ(interfaceValue(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, GL_ACTIVE_RESOURCES), 3);
  EXPECT_EQ(interfaceValue(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, GL_MAX_NAME_LENGTH), 19);
  EXPECT_EQ(interfaceValue(interleaved, GL_TRANSFORM_FEEDBACK_BUFFER, GL_ACTIVE_RESOURCES), 1);
  const char* names[] = {"a", "gl_SkipComponents2", "b"};
  for (GLuint i = 0; i < 3; ++i)
    EXPECT_EQ(nameOf(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, i), names[i]);
  EXPECT_EQ(indexOf(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, "b"), 2u);
  EXPECT_EQ(indexOf(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, "c"), GLuint(GL_INVALID_INDEX));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  GLuint separate = linked({{GL_VERTEX_SHADER, kCaptureVertex}, {GL_FRAGMENT_SHADER, kCaptureFragment}},
                           {"a", "b"}, GL_SEPARATE_ATTRIBS);
  EXPECT_EQ(interfaceValue(separate, GL_TRANSFORM_FEEDBACK_BUFFER, GL_ACTIVE_RESOURCES), 2);
  EXPECT_EQ(interfaceValue(separate, GL_TRANSFORM_FEEDBACK_BUFFER, GL_MAX_NUM_ACTIVE_VARIABLES), 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  char name[8] = "unset";
  gl("glGetProgramResourceName", separate, GLenum(GL_TRANSFORM_FEEDBACK_VARYING), GLuint(2), GLsizei(8),
     static_cast<GLsizei*>(nullptr), name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(ProgramInterfaceQueries, BadArgumentsRecordTheirErrorAndWriteNothing) {
  GLuint program = mainProgram();
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  GLint value = -7;
  GLsizei length = -7;
  char name[8] = "unset";
  const auto interfaceOf = [&](GLuint object, GLenum programInterface, GLenum pname) {
    return [&value, object, programInterface, pname] {
      gl("glGetProgramInterfaceiv", object, programInterface, pname, &value);
    };
  };
  const auto nameAt = [&](GLuint object, GLenum programInterface, GLuint index, GLsizei bufSize) {
    return [&length, &name, object, programInterface, index, bufSize] {
      gl("glGetProgramResourceName", object, programInterface, index, bufSize, &length, name);
    };
  };
  const auto indexIn = [](GLuint object, GLenum programInterface, const char* text) {
    return [object, programInterface, text] {
      EXPECT_EQ(gl<GLuint>("glGetProgramResourceIndex", object, programInterface, text), GLuint(GL_INVALID_INDEX));
    };
  };
  const struct {
    const char* what;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"counts of no program", interfaceOf(4711, GL_UNIFORM, GL_ACTIVE_RESOURCES), GL_INVALID_VALUE},
      {"counts of a shader", interfaceOf(shader, GL_UNIFORM, GL_ACTIVE_RESOURCES), GL_INVALID_OPERATION},
      {"counts of no interface", interfaceOf(program, GL_TEXTURE_2D, GL_ACTIVE_RESOURCES), GL_INVALID_ENUM},
      {"counts of the per-patch property", interfaceOf(program, GL_IS_PER_PATCH, GL_ACTIVE_RESOURCES),
       GL_INVALID_ENUM},
      {"a property as pname", interfaceOf(program, GL_UNIFORM, GL_NAME_LENGTH), GL_INVALID_ENUM},
      {"names of atomic-counter buffers", interfaceOf(program, GL_ATOMIC_COUNTER_BUFFER, GL_MAX_NAME_LENGTH),
       GL_INVALID_OPERATION},
      {"names of transform-feedback buffers",
       interfaceOf(program, GL_TRANSFORM_FEEDBACK_BUFFER, GL_MAX_NAME_LENGTH), GL_INVALID_OPERATION},
      {"subroutines of uniforms", interfaceOf(program, GL_UNIFORM, GL_MAX_NUM_COMPATIBLE_SUBROUTINES),
       GL_INVALID_OPERATION},
      {"subroutines of transform-feedback buffers",
       interfaceOf(program, GL_TRANSFORM_FEEDBACK_BUFFER, GL_MAX_NUM_COMPATIBLE_SUBROUTINES), GL_INVALID_OPERATION},
      {"variables of inputs", interfaceOf(program, GL_PROGRAM_INPUT, GL_MAX_NUM_ACTIVE_VARIABLES),
       GL_INVALID_OPERATION},
      {"a name of no program", nameAt(4711, GL_UNIFORM, 0, 8), GL_INVALID_VALUE},
      {"a name of no interface", nameAt(program, GL_TEXTURE_2D, 0, 8), GL_INVALID_ENUM},
      {"a name of atomic-counter buffers", nameAt(program, GL_ATOMIC_COUNTER_BUFFER, 0, 8), GL_INVALID_ENUM},
      {"a name past the inputs", nameAt(program, GL_PROGRAM_INPUT, 3, 8), GL_INVALID_VALUE},
      {"a name past the outputs", nameAt(program, GL_PROGRAM_OUTPUT, 1, 8), GL_INVALID_VALUE},
      {"a name past the uniforms", nameAt(program, GL_UNIFORM, 3, 8), GL_INVALID_VALUE},
      {"a name of no block", nameAt(program, GL_UNIFORM_BLOCK, 0, 8), GL_INVALID_VALUE},
      {"a name of no storage block", nameAt(program, GL_SHADER_STORAGE_BLOCK, 0, 8), GL_INVALID_VALUE},
      {"a name of no buffer variable", nameAt(program, GL_BUFFER_VARIABLE, 0, 8), GL_INVALID_VALUE},
      {"a name of no subroutine", nameAt(program, GL_VERTEX_SUBROUTINE, 0, 8), GL_INVALID_VALUE},
      {"a negative buffer size", nameAt(program, GL_PROGRAM_INPUT, 0, -1), GL_INVALID_VALUE},
      {"an index of no program", indexIn(4711, GL_UNIFORM, "tint"), GL_INVALID_VALUE},
      {"an index of no interface", indexIn(program, GL_TEXTURE_2D, "tint"), GL_INVALID_ENUM},
      {"an index of atomic-counter buffers", indexIn(program, GL_ATOMIC_COUNTER_BUFFER, "tint"), GL_INVALID_ENUM},
      {"an index of the per-patch property", indexIn(program, GL_IS_PER_PATCH, "tint"), GL_INVALID_ENUM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(length, -7);
    EXPECT_STREQ(name, "unset");
  }
}

TEST_F(ProgramInterfaceQueries, AnUnlinkedProgramListsNothing) {
  GLuint program = gl<GLuint>("glCreateProgram");
  EXPECT_EQ(interfaceValue(program, GL_UNIFORM, GL_ACTIVE_RESOURCES), 0);
  EXPECT_EQ(interfaceValue(program, GL_TEXTURE_2D, GL_NAME_LENGTH), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(indexOf(program, GL_PROGRAM_INPUT, "pos"), GLuint(GL_INVALID_INDEX));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  char name[8] = "unset";
  gl("glGetProgramResourceName", program, GLenum(GL_UNIFORM), GLuint(0), GLsizei(8), static_cast<GLsizei*>(nullptr),
     name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_STREQ(name, "unset");
}

} // namespace
} // namespace qa::test
