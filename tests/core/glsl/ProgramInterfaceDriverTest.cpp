// The program-interface queries through the loaded driver: the counts and
// longest names of each interface of small linked programs, names and
// indices that name each other, locations and location indices, the index
// rules of array inputs and malformed names, cut names, captured varyings
// and their buffers, the resource properties of uniforms, inputs, captured
// varyings and their buffers, and the GL errors of bad programs,
// interfaces, pnames, properties and indices, with nothing written where a
// query fails.
#include "tests/support/ShaderCompileContext.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// The tests' expected numbers rest on this source. Each input and uniform is read in main, so the
// linker keeps it, and gl_VertexID is read so that a built-in appears among the inputs. Only
// scale[0] is read, yet the tests expect the array to report three elements and to have a location
// for scale[2].
constexpr const char* kProgramInterfaceVertex = "#version 330\n"
                                "in vec4 pos;\n"
                                "in vec2 uv[2];\n"
                                "uniform vec4 offset;\n"
                                "uniform float scale[3];\n"
                                "out vec2 t;\n"
                                "void main() {\n"
                                "  t = uv[0] + uv[1] + vec2(float(gl_VertexID));\n"
                                "  gl_Position = pos * scale[0] + offset;\n"
                                "}\n";
// tint is read only in this stage, while offset and scale are read only in the vertex stage. That
// split lets the referenced-by properties be tested for both 1 and 0.
constexpr const char* kProgramInterfaceFragment = "#version 330\n"
                                  "in vec2 t;\n"
                                  "uniform vec4 tint;\n"
                                  "out vec4 colour;\n"
                                  "void main() { colour = tint + vec4(t, 0.0, 1.0); }\n";
// The captured sizes matter: a is three floats (12 bytes) and b is one float (4 bytes), from which
// the expected offsets and strides follow. The fragment shader paired with it reads neither.
constexpr const char* kCaptureVertex = "#version 410\nout vec3 a;\nout float b;\n"
                                       "void main() { a = vec3(1.0); b = 2.0; gl_Position = vec4(0.0); }\n";
// It has no inputs and no uniforms, so in a program that uses it the vertex stage alone decides
// what those interfaces list. The long-name test pairs it with a generated vertex shader for this
// reason.
constexpr const char* kCaptureFragment = "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// Writes the gl_Position that the geometry shader reads back through gl_in[0].
constexpr const char* kGeometryVertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
// Linked without a fragment shader, so the geometry stage is the last one and g becomes a program
// output. Adding a fragment stage would replace the outputs that the location-index test looks up.
constexpr const char* kGeometry = "#version 330\n"
                                  "layout(points) in;\n"
                                  "layout(points, max_vertices = 1) out;\n"
                                  "out vec4 g;\n"
                                  "void main() {\n"
                                  "  g = gl_in[0].gl_Position;\n"
                                  "  gl_Position = g;\n"
                                  "  EmitVertex();\n"
                                  "}\n";

// Fixture whose helpers build linked programs and wrap single queries. The query helpers leave the
// GL error flag alone, so a test reads glError itself, and they start from sentinel values, so a
// query that writes nothing shows up as a wrong answer.
class ProgramInterfaceQueries : public ShaderCompileContext {
protected:
  /// A linked program of \p stages capturing \p captures; its shaders are
  /// deleted.
  GLuint linked(const std::vector<StageSource>& stages, const std::vector<const GLchar*>& captures = {},
                GLenum captureMode = GL_INTERLEAVED_ATTRIBS) {
    // The program is returned to the test, and nothing in this fixture deletes it.
    GLuint program = gl<GLuint>("glCreateProgram");
    // The capture list has to be set before the link, because glTransformFeedbackVaryings takes
    // effect only when the program is next linked. With an empty list the call is skipped and
    // captureMode has no effect.
    if (!captures.empty())
      gl("glTransformFeedbackVaryings", program, GLsizei(captures.size()), captures.data(), captureMode);
    attachCompiledAndDeleted(program, stages);
    linkExpectingSuccess(program);
    return program;
  }
  // Three uniforms (offset, scale[0], tint), three inputs (pos, uv[0], gl_VertexID) and one output
  // (colour). Indices such as 3 for uniforms and inputs or 1 for outputs are therefore the first
  // ones past the end, which the error tests rely on.
  GLuint mainProgram() { return linked({{GL_VERTEX_SHADER, kProgramInterfaceVertex}, {GL_FRAGMENT_SHADER, kProgramInterfaceFragment}}); }

  // Returns -7 when the query writes nothing. No expected count or length is negative, so a failed
  // query cannot pass for a real answer.
  static GLint interfaceValue(GLuint program, GLenum programInterface, GLenum pname) {
    GLint value = -7;
    gl("glGetProgramInterfaceiv", program, programInterface, pname, &value);
    return value;
  }
  // An unlisted name gives GL_INVALID_INDEX, the largest GLuint, so test for it before converting
  // the result to a signed type or using it as an index.
  static GLuint indexOf(GLuint program, GLenum programInterface, const char* name) {
    return gl<GLuint>("glGetProgramResourceIndex", program, programInterface, name);
  }
  /// The values of \p props of one resource, read with room for 8 (the
  /// written ones; unwritten slots hold -77); \p length gets the length.
  static std::vector<GLint> propertiesOf(GLuint program, GLenum programInterface, GLuint index,
                                         const std::vector<GLenum>& props, GLsizei* length = nullptr,
                                         GLsizei bufSize = 8) {
    // Twelve slots against a default bufSize of 8 leave four guard slots behind the room the
    // driver is told about. A caller must keep bufSize between 0 and 12, or the driver could be
    // offered more room than the vector has.
    std::vector<GLint> values(12, -77);
    gl("glGetProgramResourceiv", program, programInterface, index, GLsizei(props.size()), props.data(), bufSize,
       length, values.data());
    // With bufSize 8 this checks slots 8 to 11, and with bufSize 1 slots 1 to 11. Slots inside the
    // buffer that were not written are left for the caller to judge by length.
    for (size_t i = size_t(bufSize); i < values.size(); ++i)
      EXPECT_EQ(values[i], -77) << "value " << i << " past the buffer";
    return values;
  }
  // For properties with exactly one value. A list such as GL_ACTIVE_VARIABLES can write a
  // different number and needs propertiesOf. If the query writes nothing, the length check fails
  // and -77 is returned.
  static GLint propertyOf(GLuint program, GLenum programInterface, GLuint index, GLenum prop) {
    GLsizei length = -7;
    const GLint value = propertiesOf(program, programInterface, index, {prop}, &length)[0];
    EXPECT_EQ(length, 1) << std::hex << prop;
    return value;
  }
  // Holds names of up to 63 characters plus the terminator. The reported length must leave the
  // terminator out, so "uv[0]" gives 5. If the query fails, length stays -1, the check fails and
  // an empty string is returned.
  static std::string nameOf(GLuint program, GLenum programInterface, GLuint index) {
    char name[64] = {};
    GLsizei length = -1;
    gl("glGetProgramResourceName", program, programInterface, index, GLsizei(sizeof name), &length, name);
    EXPECT_EQ(length, GLsizei(std::string(name).size()));
    return name;
  }
};

// Longest-name values count the terminator: "scale[0]" is 8 characters and reports 9,
// "gl_VertexID" is 11 and reports 12. An array is one resource named by its first element, which
// is why three floats in scale add one uniform and not three.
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
  // The error is read in every round, so a query that records one is reported under its own row
  // and does not spill into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(interfaceValue(program, c.programInterface, c.pname), c.value);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

// A round trip: name to index, then index back to the same name. Arrays are looked up with their
// [0] suffix because that is the spelling the name query must return.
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
    // Must stop the test here: GL_INVALID_INDEX converted to GLint is -1, which would pass the
    // less-than check below.
    ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
    EXPECT_LT(GLint(index), interfaceValue(program, r.programInterface, GL_ACTIVE_RESOURCES));
    EXPECT_EQ(nameOf(program, r.programInterface, index), r.name);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramInterfaceQueries, InputIndicesFollowTheArrayAndNameRules) {
  GLuint program = mainProgram();
  const GLuint uv = indexOf(program, GL_PROGRAM_INPUT, "uv[0]");
  // The order of the two attributes is left open, but together they must fill indices 0 and 1. The
  // table then derives the index of pos as 1 - uv: if uv is 0, pos must be 1, and the other way
  // round. A larger uv would make that subtraction wrap.
  ASSERT_LT(uv, 2u);
  EXPECT_EQ(nameOf(program, GL_PROGRAM_INPUT, uv), "uv[0]");
  // Two kinds of miss are kept apart. A well-formed name that is not listed, such as "uv[1]" or
  // "missing", gives GL_INVALID_INDEX without an error. A malformed one, with a leading zero in
  // the subscript or with white space, also records GL_INVALID_VALUE. A bare "uv" stands for
  // "uv[0]".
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

// The buffer size includes the terminator: size 4 keeps "off" of "offset" and reports length 3,
// size 1 leaves room for the terminator alone and reports 0, and size 6 is an exact fit for
// "uv[0]".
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
    // With no zero byte in the array beforehand, the string comparison below can only succeed if
    // the driver wrote the terminator itself.
    std::fill(std::begin(name), std::end(name), 'x');
    GLsizei length = -1;
    gl("glGetProgramResourceName", program, c.programInterface, index, c.bufSize, &length, name);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_STREQ(name, c.expected);
    EXPECT_EQ(length, GLsizei(std::string(c.expected).size()));
    // The first byte past the stated size must be untouched. The largest size in the table is 6,
    // so this index stays inside the 16 bytes.
    EXPECT_EQ(name[c.bufSize], 'x');
  }
}

TEST_F(ProgramInterfaceQueries, LocationsMatchTheOlderQueries) {
  GLuint program = mainProgram();
  const GLint uv = gl<GLint>("glGetAttribLocation", program, "uv");
  // The table expects uv[1] at uv + 1. If uv were -1, that would come out as 0 and look like a
  // real location.
  ASSERT_GE(uv, 0);
  // Unlike the index query, the location query accepts array elements other than the first, so
  // "scale[2]" and "uv[1]" have locations. "uv[2]" is past the array's two elements and gives -1
  // without an error.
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
  // Building the table already called the older location queries. Checking here keeps an error of
  // theirs from being blamed on the first row.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, c.programInterface, c.name), c.location);
    EXPECT_EQ(glError(), c.error);
  }
  // 4711 is expected to name no object at all, which gives GL_INVALID_VALUE. The name of a shader
  // is a different case, tested elsewhere with GL_INVALID_OPERATION.
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", GLuint(4711), GLenum(GL_UNIFORM), "tint"), -1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(ProgramInterfaceQueries, CapturedVaryingsAndTheirBuffers) {
  GLuint interleaved = linked({{GL_VERTEX_SHADER, kCaptureVertex}, {GL_FRAGMENT_SHADER, kCaptureFragment}},
                              {"a", "gl_SkipComponents2", "b"});
  // The skip marker is a listed resource of its own, so two real varyings and one marker count as
  // three. It also supplies the longest name: 18 characters plus the terminator make 19.
  EXPECT_EQ(interfaceValue(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, GL_ACTIVE_RESOURCES), 3);
  EXPECT_EQ(interfaceValue(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, GL_MAX_NAME_LENGTH), 19);
  EXPECT_EQ(interfaceValue(interleaved, GL_TRANSFORM_FEEDBACK_BUFFER, GL_ACTIVE_RESOURCES), 1);
  // Indices follow the order of the capture list, marker included, which puts b at 2 and not at 1.
  const char* names[] = {"a", "gl_SkipComponents2", "b"};
  for (GLuint i = 0; i < 3; ++i)
    EXPECT_EQ(nameOf(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, i), names[i]);
  EXPECT_EQ(indexOf(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, "b"), 2u);
  // c exists in the program, but as a fragment output. The interface lists captured names only.
  EXPECT_EQ(indexOf(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, "c"), GLuint(GL_INVALID_INDEX));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // In separate mode each varying goes to a buffer of its own: two buffers with at most one
  // variable each, where the interleaved program has a single buffer.
  GLuint separate = linked({{GL_VERTEX_SHADER, kCaptureVertex}, {GL_FRAGMENT_SHADER, kCaptureFragment}},
                           {"a", "b"}, GL_SEPARATE_ATTRIBS);
  EXPECT_EQ(interfaceValue(separate, GL_TRANSFORM_FEEDBACK_BUFFER, GL_ACTIVE_RESOURCES), 2);
  EXPECT_EQ(interfaceValue(separate, GL_TRANSFORM_FEEDBACK_BUFFER, GL_MAX_NUM_ACTIVE_VARIABLES), 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  char name[8] = "unset";
  // Two varyings are captured, so index 2 is the first one past the end. A null length pointer is
  // allowed and is not the cause of the expected error.
  gl("glGetProgramResourceName", separate, GLenum(GL_TRANSFORM_FEEDBACK_VARYING), GLuint(2), GLsizei(8),
     static_cast<GLsizei*>(nullptr), name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(ProgramInterfaceQueries, BadArgumentsRecordTheirErrorAndWriteNothing) {
  GLuint program = mainProgram();
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  // These three are shared by the calls in the table through reference captures. They are set once
  // and not reset between rows, so after an unwanted write the later rows fail as well, and the
  // first failing row is the one to look at.
  GLint value = -7;
  GLsizei length = -7;
  char name[8] = "unset";
  // The returned lambda copies the arguments, because they are gone once interfaceOf returns, and
  // holds only value by reference, which lives as long as the test.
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
  // This query has no output parameter, so the result is checked inside the call, and the loop
  // below only has to compare the error.
  const auto indexIn = [](GLuint object, GLenum programInterface, const char* text) {
    return [object, programInterface, text] {
      EXPECT_EQ(gl<GLuint>("glGetProgramResourceIndex", object, programInterface, text), GLuint(GL_INVALID_INDEX));
    };
  };
  // The lambdas have different types, and std::function lets them share one column. They run in
  // the loop and not while the table is built, so each error can be read right after its own call.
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
  // A program that was never linked is not an error for the count query: it answers 0.
  EXPECT_EQ(interfaceValue(program, GL_UNIFORM, GL_ACTIVE_RESOURCES), 0);
  // Neither argument is valid here, and on a linked program either one records GL_INVALID_ENUM.
  // Without a link the answer must be 0 with no error, so the link state has to be looked at
  // before the enums.
  EXPECT_EQ(interfaceValue(program, GL_TEXTURE_2D, GL_NAME_LENGTH), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(indexOf(program, GL_PROGRAM_INPUT, "pos"), GLuint(GL_INVALID_INDEX));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  char name[8] = "unset";
  // With nothing listed, index 0 is already past the end, so the name query does record an error,
  // unlike the count and index queries above.
  gl("glGetProgramResourceName", program, GLenum(GL_UNIFORM), GLuint(0), GLsizei(8), static_cast<GLsizei*>(nullptr),
     name);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_STREQ(name, "unset");
}

/// One property of a named resource and the value it must have.
struct NamedProperty {
  GLenum programInterface;
  const char* name;
  GLenum prop;
  // Types are compared as GLint too, because the query answers in that type. A -1 means there is
  // no such block, buffer or location.
  GLint value;
};

TEST_F(ProgramInterfaceQueries, PropertiesOfUniformsAndInputs) {
  GLuint program = mainProgram();
  // Expected locations come from the older queries, since the linker is free to choose them. The
  // other values follow from the shader sources: "scale[0]" has a name length of 9 with its
  // terminator and an array size of 3, and it lies in no block, so its block index is -1.
  const NamedProperty cases[] = {
      {GL_UNIFORM, "scale[0]", GL_NAME_LENGTH, 9},
      {GL_UNIFORM, "scale[0]", GL_TYPE, GL_FLOAT},
      {GL_UNIFORM, "scale[0]", GL_ARRAY_SIZE, 3},
      {GL_UNIFORM, "scale[0]", GL_LOCATION, gl<GLint>("glGetUniformLocation", program, "scale")},
      {GL_UNIFORM, "scale[0]", GL_BLOCK_INDEX, -1},
      {GL_UNIFORM, "scale[0]", GL_IS_ROW_MAJOR, 0},
      {GL_UNIFORM, "scale[0]", GL_ATOMIC_COUNTER_BUFFER_INDEX, -1},
      {GL_UNIFORM, "scale[0]", GL_REFERENCED_BY_VERTEX_SHADER, 1},
      {GL_UNIFORM, "scale[0]", GL_REFERENCED_BY_FRAGMENT_SHADER, 0},
      {GL_UNIFORM, "tint", GL_TYPE, GL_FLOAT_VEC4},
      {GL_UNIFORM, "tint", GL_ARRAY_SIZE, 1},
      {GL_UNIFORM, "tint", GL_LOCATION, gl<GLint>("glGetUniformLocation", program, "tint")},
      {GL_UNIFORM, "tint", GL_REFERENCED_BY_VERTEX_SHADER, 0},
      {GL_UNIFORM, "tint", GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_PROGRAM_INPUT, "pos", GL_NAME_LENGTH, 4},
      {GL_PROGRAM_INPUT, "pos", GL_TYPE, GL_FLOAT_VEC4},
      {GL_PROGRAM_INPUT, "pos", GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_INPUT, "pos", GL_LOCATION, gl<GLint>("glGetAttribLocation", program, "pos")},
      {GL_PROGRAM_INPUT, "pos", GL_LOCATION_COMPONENT, 0},
      {GL_PROGRAM_INPUT, "pos", GL_REFERENCED_BY_VERTEX_SHADER, 1},
      {GL_PROGRAM_INPUT, "pos", GL_REFERENCED_BY_FRAGMENT_SHADER, 0},
      {GL_PROGRAM_INPUT, "pos", GL_IS_PER_PATCH, 0},
      {GL_PROGRAM_INPUT, "uv[0]", GL_NAME_LENGTH, 6},
      {GL_PROGRAM_INPUT, "uv[0]", GL_TYPE, GL_FLOAT_VEC2},
      {GL_PROGRAM_INPUT, "uv[0]", GL_ARRAY_SIZE, 2},
      {GL_PROGRAM_INPUT, "uv[0]", GL_LOCATION, gl<GLint>("glGetAttribLocation", program, "uv")},
      {GL_PROGRAM_INPUT, "gl_VertexID", GL_TYPE, GL_INT},
      {GL_PROGRAM_INPUT, "gl_VertexID", GL_ARRAY_SIZE, 1},
      {GL_PROGRAM_INPUT, "gl_VertexID", GL_LOCATION, -1},
  };
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const NamedProperty& c : cases) {
    // The property is printed in decimal here, while the messages streamed through std::hex show
    // it in hexadecimal.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.prop));
    const GLuint index = indexOf(program, c.programInterface, c.name);
    ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
    EXPECT_EQ(propertyOf(program, c.programInterface, index, c.prop), c.value);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  // The uniform properties are the per-uniform queries' answers.
  const GLuint scale = indexOf(program, GL_UNIFORM, "scale[0]");
  // Offsets and strides are compared with glGetActiveUniformsiv and not with fixed numbers, so the
  // test demands only that both queries agree.
  const struct {
    GLenum prop;
    GLenum pname;
  } pairs[] = {{GL_OFFSET, GL_UNIFORM_OFFSET}, {GL_ARRAY_STRIDE, GL_UNIFORM_ARRAY_STRIDE},
               {GL_MATRIX_STRIDE, GL_UNIFORM_MATRIX_STRIDE}};
  for (const auto& p : pairs) {
    GLint expected = -7;
    // The resource index is passed on as a uniform index, which works because GL_UNIFORM resources
    // and active uniforms share one numbering.
    gl("glGetActiveUniformsiv", program, GLsizei(1), &scale, p.pname, &expected);
    EXPECT_EQ(propertyOf(program, GL_UNIFORM, scale, p.prop), expected) << std::hex << p.prop;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramInterfaceQueries, PropertyRunsAreCutAtTheBuffer) {
  GLuint program = mainProgram();
  const GLuint scale = indexOf(program, GL_UNIFORM, "scale[0]");
  GLsizei length = -7;
  // Two properties are asked for with room for one. The driver must write the type, report length
  // 1 and record no error, and the helper checks that slots 1 to 11 still hold -77.
  std::vector<GLint> values = propertiesOf(program, GL_UNIFORM, scale, {GL_TYPE, GL_ARRAY_SIZE}, &length, 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(length, 1);
  EXPECT_EQ(values[0], GLint(GL_FLOAT));
  values = propertiesOf(program, GL_UNIFORM, scale, {GL_TYPE, GL_ARRAY_SIZE, GL_NAME_LENGTH}, &length);
  EXPECT_EQ(length, 3);
  // Values arrive in the order the properties were asked for. The fourth slot is inside the buffer
  // of 8 but must keep -77, as only three properties were requested.
  EXPECT_EQ(std::vector<GLint>(values.begin(), values.begin() + 4), (std::vector<GLint>{GL_FLOAT, 3, 9, -77}));
  // No properties of an output: nothing to answer.
  length = -7;
  // Index 0 is the single output, colour. The same empty list on an input must record
  // GL_INVALID_VALUE, as the table of bad property queries expects.
  propertiesOf(program, GL_PROGRAM_OUTPUT, 0, {}, &length);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(length, 0);
}

TEST_F(ProgramInterfaceQueries, ResourcesNamedAtLengthReportTheirLocation) {
  // Both names are longer than the 64 bytes nameOf can hold, so this test goes by index, location
  // and name length only. The lengths must be 201 and 151, terminators included.
  const std::string input(200, 'p');
  const std::string uniform(150, 'u');
  const std::string vertex = "#version 330\nin vec4 " + input + ";\nuniform vec4 " + uniform +
                             ";\nvoid main() { gl_Position = " + input + " + " + uniform + "; }\n";
  GLuint program = linked({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, kCaptureFragment}});
  // The name column holds references to the two local strings, which have to outlive the table.
  const struct {
    GLenum programInterface;
    const std::string& name;
    GLint location;
  } cases[] = {
      {GL_PROGRAM_INPUT, input, gl<GLint>("glGetAttribLocation", program, input.c_str())},
      {GL_UNIFORM, uniform, gl<GLint>("glGetUniformLocation", program, uniform.c_str())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.programInterface);
    // Without this, a program that lacked the resource could answer -1 to both location queries
    // and the comparison would prove nothing.
    ASSERT_GE(c.location, 0);
    const GLuint index = indexOf(program, c.programInterface, c.name.c_str());
    ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
    EXPECT_EQ(propertyOf(program, c.programInterface, index, GL_LOCATION), c.location);
    EXPECT_EQ(propertyOf(program, c.programInterface, index, GL_NAME_LENGTH), GLint(c.name.size() + 1));
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, c.programInterface, c.name.c_str()), c.location);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramInterfaceQueries, CapturedVaryingAndBufferProperties) {
  GLuint interleaved = linked({{GL_VERTEX_SHADER, kCaptureVertex}, {GL_FRAGMENT_SHADER, kCaptureFragment}},
                              {"a", "gl_SkipComponents2", "b"});
  // The skip marker at index 1 reports the number of skipped components as its array size, type 0,
  // and -1 for both offset and buffer index. Offsets are in bytes: a takes 0 to 11, the two
  // skipped components take 12 to 19, and b starts at 20.
  const struct {
    GLuint index;
    GLenum prop;
    GLint value;
  } varyings[] = {
      {0, GL_NAME_LENGTH, 2},
      {0, GL_TYPE, GL_FLOAT_VEC3},
      {0, GL_ARRAY_SIZE, 1},
      {0, GL_OFFSET, 0},
      {0, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, 0},
      {1, GL_NAME_LENGTH, 19},
      {1, GL_TYPE, 0},
      {1, GL_ARRAY_SIZE, 2},
      {1, GL_OFFSET, -1},
      {1, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, -1},
      // After three floats and two skipped components.
      {2, GL_OFFSET, 20},
      {2, GL_TYPE, GL_FLOAT},
      {2, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX, 0},
  };
  for (const auto& v : varyings)
    EXPECT_EQ(propertyOf(interleaved, GL_TRANSFORM_FEEDBACK_VARYING, v.index, v.prop), v.value)
        << v.index << " " << std::hex << v.prop;
  EXPECT_EQ(propertyOf(interleaved, GL_TRANSFORM_FEEDBACK_BUFFER, 0, GL_BUFFER_BINDING), 0);
  // Six components of four bytes.
  EXPECT_EQ(propertyOf(interleaved, GL_TRANSFORM_FEEDBACK_BUFFER, 0, GL_TRANSFORM_FEEDBACK_BUFFER_STRIDE), 24);
  // "a" and "b" are captured into it.
  EXPECT_EQ(propertyOf(interleaved, GL_TRANSFORM_FEEDBACK_BUFFER, 0, GL_NUM_ACTIVE_VARIABLES), 2);
  GLsizei length = -7;
  // GL_ACTIVE_VARIABLES is a list property: one request writes one varying index per captured
  // variable, so length says how many slots to read.
  const std::vector<GLint> members =
      propertiesOf(interleaved, GL_TRANSFORM_FEEDBACK_BUFFER, 0, {GL_ACTIVE_VARIABLES}, &length);
  // 0 and 2 are the indices of a and b in the capture list. Their order in the answer is left
  // open. Clamping length at 0 keeps the search range valid if the query failed and left -7.
  for (GLint captured : {0, 2})
    EXPECT_NE(std::find(members.begin(), members.begin() + std::max(length, 0), captured),
              members.begin() + std::max(length, 0))
        << captured;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  GLuint separate = linked({{GL_VERTEX_SHADER, kCaptureVertex}, {GL_FRAGMENT_SHADER, kCaptureFragment}},
                           {"a", "b"}, GL_SEPARATE_ATTRIBS);
  // In separate mode b is alone in buffer 1, so its offset starts again at 0 and the stride is 4
  // bytes, one float.
  EXPECT_EQ(propertyOf(separate, GL_TRANSFORM_FEEDBACK_VARYING, 1, GL_TRANSFORM_FEEDBACK_BUFFER_INDEX), 1);
  EXPECT_EQ(propertyOf(separate, GL_TRANSFORM_FEEDBACK_VARYING, 1, GL_OFFSET), 0);
  EXPECT_EQ(propertyOf(separate, GL_TRANSFORM_FEEDBACK_BUFFER, 1, GL_BUFFER_BINDING), 1);
  EXPECT_EQ(propertyOf(separate, GL_TRANSFORM_FEEDBACK_BUFFER, 1, GL_TRANSFORM_FEEDBACK_BUFFER_STRIDE), 4);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A third buffer is not used.
  propertiesOf(separate, GL_TRANSFORM_FEEDBACK_BUFFER, 2, {GL_BUFFER_BINDING});
  // A buffer index past the end records GL_INVALID_OPERATION here, whereas a varying index past
  // the end of the name query records GL_INVALID_VALUE.
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(ProgramInterfaceQueries, LocationIndicesOfOutputs) {
  GLuint program = mainProgram();
  GLuint geometry = linked({{GL_VERTEX_SHADER, kGeometryVertex}, {GL_GEOMETRY_SHADER, kGeometry}});
  GLuint unlinked = gl<GLuint>("glCreateProgram");
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  // The error rules differ from those of glGetProgramResourceLocation: a malformed name records
  // GL_INVALID_VALUE here, where the location query answers -1 silently, and GL_PROGRAM_INPUT is
  // refused because only outputs have a location index.
  const struct {
    const char* what;
    GLuint program;
    GLenum programInterface;
    const char* name;
    GLint index;
    GLenum error;
  } cases[] = {
      {"a fragment output", program, GL_PROGRAM_OUTPUT, "colour", 0, GL_NO_ERROR},
      {"no such output", program, GL_PROGRAM_OUTPUT, "other", -1, GL_NO_ERROR},
      {"an input", program, GL_PROGRAM_INPUT, "pos", -1, GL_INVALID_ENUM},
      {"a blank", program, GL_PROGRAM_OUTPUT, "a b", -1, GL_INVALID_VALUE},
      {"a leading zero", program, GL_PROGRAM_OUTPUT, "colour[01]", -1, GL_INVALID_VALUE},
      // A program ending in the geometry stage has no blend indices.
      {"a geometry output", geometry, GL_PROGRAM_OUTPUT, "g", -1, GL_NO_ERROR},
      {"an unlinked program", unlinked, GL_PROGRAM_OUTPUT, "colour", -1, GL_INVALID_OPERATION},
      {"no program", 4711, GL_PROGRAM_OUTPUT, "colour", -1, GL_INVALID_VALUE},
      {"a shader", shader, GL_PROGRAM_OUTPUT, "colour", -1, GL_INVALID_OPERATION},
  };
  // Shows that linking the geometry program and creating the other objects left no error behind
  // for the first row.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocationIndex", c.program, c.programInterface, c.name), c.index);
    EXPECT_EQ(glError(), c.error);
  }
}

TEST_F(ProgramInterfaceQueries, PropertiesOfABuiltInOutput) {
  // GLSL 1.10 is used because gl_FragColor is a built-in output there, so the program has an
  // output that the source never declares.
  GLuint program = linked({{GL_VERTEX_SHADER, "#version 110\nvoid main() { gl_Position = vec4(0.0); }\n"},
                           {GL_FRAGMENT_SHADER, "#version 110\nvoid main() { gl_FragColor = vec4(1.0); }\n"}});
  const GLuint index = indexOf(program, GL_PROGRAM_OUTPUT, "gl_FragColor");
  ASSERT_NE(index, GLuint(GL_INVALID_INDEX));
  const struct {
    GLenum prop;
    GLint value;
  } cases[] = {
      {GL_NAME_LENGTH, 13},
      {GL_ARRAY_SIZE, 1},
      {GL_REFERENCED_BY_FRAGMENT_SHADER, 1},
      {GL_REFERENCED_BY_VERTEX_SHADER, 0},
      {GL_IS_PER_PATCH, 0},
      // Built-in outputs have no location and no blend index.
      {GL_LOCATION, -1},
      {GL_LOCATION_INDEX, -1},
      {GL_LOCATION_COMPONENT, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(propertyOf(program, GL_PROGRAM_OUTPUT, index, c.prop), c.value) << std::hex << c.prop;
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocationIndex", program, GLenum(GL_PROGRAM_OUTPUT), "gl_FragColor"), -1);
  // Past the outputs.
  EXPECT_EQ(propertyOf(program, GL_PROGRAM_OUTPUT, index + 1, GL_TYPE), -1);
  // An index past the outputs must still write one value, -1, and record no error, as propertyOf's
  // length check and the glError check below require. The name query with such an index does
  // record GL_INVALID_VALUE.
  EXPECT_EQ(propertyOf(program, GL_PROGRAM_OUTPUT, index + 1, GL_NAME_LENGTH), -1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramInterfaceQueries, BadPropertyQueriesRecordTheirErrorAndWriteNothing) {
  GLuint program = mainProgram();
  GLuint unlinked = gl<GLuint>("glCreateProgram");
  GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_VERTEX_SHADER));
  // Looked up and not assumed, because the order of pos and uv is left to the driver.
  const GLuint pos = indexOf(program, GL_PROGRAM_INPUT, "pos");
  // Properties are handled in order, so a bad one in second place leaves the first value written:
  // GL_TYPE followed by GL_OFFSET on an input fills slot 0 and then fails, hence a kept count of
  // 1. The unlinked program fails by its index, as it lists no uniform 0.
  const struct {
    const char* what;
    GLuint program;
    GLenum programInterface;
    GLuint index;
    std::vector<GLenum> props;
    GLsizei bufSize;
    GLenum error;
    /// Values written before the failing property.
    size_t kept;
  } cases[] = {
      {"no program", 4711, GL_UNIFORM, 0, {GL_TYPE}, 8, GL_INVALID_VALUE, 0},
      {"a shader", shader, GL_UNIFORM, 0, {GL_TYPE}, 8, GL_INVALID_OPERATION, 0},
      {"an unlinked program", unlinked, GL_UNIFORM, 0, {GL_TYPE}, 8, GL_INVALID_VALUE, 0},
      {"no interface", program, GL_TEXTURE_2D, 0, {GL_TYPE}, 8, GL_INVALID_ENUM, 0},
      {"a negative buffer size", program, GL_PROGRAM_INPUT, pos, {GL_TYPE}, -1, GL_INVALID_VALUE, 0},
      {"no input properties", program, GL_PROGRAM_INPUT, pos, {}, 8, GL_INVALID_VALUE, 0},
      {"an offset of an input", program, GL_PROGRAM_INPUT, pos, {GL_TYPE, GL_OFFSET}, 8, GL_INVALID_OPERATION, 1},
      {"a location index of an input", program, GL_PROGRAM_INPUT, pos, {GL_LOCATION_INDEX}, 8,
       GL_INVALID_OPERATION, 0},
      {"a pname as property", program, GL_PROGRAM_INPUT, pos, {GL_TYPE, GL_ACTIVE_RESOURCES}, 8, GL_INVALID_ENUM,
       1},
      {"a location index of a uniform", program, GL_UNIFORM, 0, {GL_LOCATION_INDEX}, 8, GL_INVALID_OPERATION, 0},
      {"no storage block", program, GL_SHADER_STORAGE_BLOCK, 0, {GL_NAME_LENGTH}, 8, GL_INVALID_VALUE, 0},
      {"no buffer variable", program, GL_BUFFER_VARIABLE, 0, {GL_NAME_LENGTH}, 8, GL_INVALID_VALUE, 0},
      {"no uniform block", program, GL_UNIFORM_BLOCK, 0, {GL_NAME_LENGTH}, 8, GL_INVALID_VALUE, 0},
      {"no atomic-counter buffer", program, GL_ATOMIC_COUNTER_BUFFER, 0, {GL_BUFFER_DATA_SIZE}, 8,
       GL_INVALID_VALUE, 0},
      {"no transform-feedback buffer", program, GL_TRANSFORM_FEEDBACK_BUFFER, 0, {GL_BUFFER_BINDING}, 8,
       GL_INVALID_OPERATION, 0},
  };
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLint> values(12, -77);
    // Called directly and not through propertiesOf, whose guard loop converts the size to size_t:
    // a bufSize of -1 would become a huge start index and check nothing.
    gl("glGetProgramResourceiv", c.program, c.programInterface, c.index, GLsizei(c.props.size()), c.props.data(),
       c.bufSize, static_cast<GLsizei*>(nullptr), values.data());
    EXPECT_EQ(glError(), c.error);
    // Tests both directions at once: slots below kept must have changed and the others must still
    // hold -77. With kept 1, slot 0 must be written and slots 1 to 11 must not.
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(values[i] == -77, i >= c.kept) << "value " << i;
  }
  // A null property list with properties to read.
  GLint value = -77;
  // The program, interface and index are valid and the buffer has room for one value, which leaves
  // the null list with a count of 1 as the reason for the error.
  gl("glGetProgramResourceiv", program, GLenum(GL_PROGRAM_INPUT), pos, GLsizei(1), static_cast<const GLenum*>(nullptr),
     GLsizei(1), static_cast<GLsizei*>(nullptr), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(value, -77);
}

} // namespace
} // namespace qa::test
