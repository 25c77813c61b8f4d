// Programs whose fragment shader calls through subroutine uniforms, through
// the loaded driver: they link, and the subroutine and subroutine-uniform
// interfaces, the subroutine index and location queries and the stage
// counts answer for them.
#include "tests/core/glsl/SubroutineShaderSources.h"
#include "tests/support/ProgramResourceQueries.h"

#include <string>
#include <vector>

namespace qa::test {
namespace {

/// Subroutines halve 0, grey 1, twice 2; uniforms paint at 0, op at 1.
const std::string kTwoUniforms = std::string(kSubroutineDeclarations) +
                                 "layout(location = 1) subroutine uniform Op op;\n"
                                 "layout(location = 0) subroutine uniform Paint paint;\n"
                                 "void main() { c = paint(op(x)); }\n";
/// The array takes locations 1 and 2, paint 0.
const std::string kUniformArray = std::string(kSubroutineDeclarations) +
                                  "layout(location = 1) subroutine uniform Op ops[2];\n"
                                  "layout(location = 0) subroutine uniform Paint paint;\n"
                                  "void main() { c = paint(ops[0](x) + ops[1](x)); }\n";

// Builds programs from the shared subroutine shaders and reads integer answers back for
// comparison. Its helpers preset their outputs to values no test expects (-7, -77, a length of
// -1), so a query that writes nothing fails a comparison or yields an empty list instead of
// passing by chance.
class SubroutinePrograms : public ProgramResourceQueries {
protected:
  // The vertex stage is fixed to one without subroutines, so the subroutines of such a program
  // come from \p fragment alone. That text must be a whole shader with its #version line, which
  // the constants above get from kSubroutineDeclarations.
  GLuint linked(const std::string& fragment) {
    GLuint program = gl<GLuint>("glCreateProgram");
    attachCompiledAndDeleted(program, {{GL_VERTEX_SHADER, kSubroutineVertex}, {GL_FRAGMENT_SHADER, fragment}});
    linkExpectingSuccess(program);
    return program;
  }

  // Asks the fragment stage only. The test with vertex subroutines makes its own
  // glGetProgramStageiv calls.
  static GLint stageValue(GLuint program, GLenum pname) {
    GLint value = -7;
    gl("glGetProgramStageiv", program, GLenum(GL_FRAGMENT_SHADER), pname, &value);
    return value;
  }
  /// The written values of \p props of one resource.
  static std::vector<GLint> propertiesOf(GLuint program, GLenum programInterface, GLuint index,
                                         const std::vector<GLenum>& props) {
    // Sixteen places leave room for a property that writes several values: the longest answer
    // expected here is six, for the five properties of op.
    std::vector<GLint> values(16, -77);
    GLsizei length = -1;
    gl("glGetProgramResourceiv", program, programInterface, index, GLsizei(props.size()), props.data(),
       GLsizei(values.size()), &length, values.data());
    // The length is the number of values written, not of properties asked for. A refused query
    // leaves it at -1, which becomes an empty vector rather than a huge size.
    values.resize(length < 0 ? 0 : size_t(length));
    return values;
  }
};

TEST_F(SubroutinePrograms, CountsOfTheStageAndItsInterfaces) {
  GLuint program = linked(kTwoUniforms);
  // The queries run while this table is built, before the loop compares anything, so the one error
  // check at the end covers them together. Name lengths include the terminator: "twice", "halve"
  // and "paint" have five letters and give 6.
  const struct {
    const char* what;
    GLint value;
    GLint expected;
  } cases[] = {
      {"subroutines", interfaceValue(program, GL_FRAGMENT_SUBROUTINE, GL_ACTIVE_RESOURCES), 3},
      {"longest subroutine name, twice or halve", interfaceValue(program, GL_FRAGMENT_SUBROUTINE, GL_MAX_NAME_LENGTH),
       6},
      {"subroutine uniforms", interfaceValue(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES), 2},
      {"longest subroutine uniform, paint",
       interfaceValue(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_MAX_NAME_LENGTH), 6},
      {"most compatible subroutines, those of Op",
       interfaceValue(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_MAX_NUM_COMPATIBLE_SUBROUTINES), 2},
      {"no vertex subroutines", interfaceValue(program, GL_VERTEX_SUBROUTINE, GL_ACTIVE_RESOURCES), 0},
      {"no vertex subroutine uniforms", interfaceValue(program, GL_VERTEX_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES),
       0},
      {"stage subroutines", stageValue(program, GL_ACTIVE_SUBROUTINES), 3},
      {"stage subroutine uniforms", stageValue(program, GL_ACTIVE_SUBROUTINE_UNIFORMS), 2},
      {"stage subroutine uniform locations", stageValue(program, GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS), 2},
      {"stage longest subroutine", stageValue(program, GL_ACTIVE_SUBROUTINE_MAX_LENGTH), 6},
      {"stage longest subroutine uniform", stageValue(program, GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value, c.expected);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(SubroutinePrograms, IndicesNamesAndLocationsNameEachOther) {
  GLuint program = linked(kTwoUniforms);
  // The last two names exist in the shader but are no subroutines: op is a uniform and Op a
  // subroutine type. Both lookups must answer GL_INVALID_INDEX for them without raising an error,
  // as the check at the end of the test requires.
  const struct {
    const char* name;
    GLuint index;
  } subroutines[] = {{"twice", 2}, {"halve", 0}, {"grey", 1}, {"op", GL_INVALID_INDEX}, {"Op", GL_INVALID_INDEX}};
  for (const auto& s : subroutines) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(gl<GLuint>("glGetSubroutineIndex", program, GLenum(GL_FRAGMENT_SHADER), s.name), s.index);
    EXPECT_EQ(gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_FRAGMENT_SUBROUTINE), s.name), s.index);
    // Only a found index can be turned back into a name. Asking for the name of GL_INVALID_INDEX
    // would be an error of its own.
    if (s.index != GL_INVALID_INDEX) {
      EXPECT_EQ(nameOf(program, GL_FRAGMENT_SUBROUTINE, s.index), s.name);
    }
  }
  // A subroutine (twice) and an ordinary uniform (x) are not subroutine uniforms, so both location
  // queries give -1 for them.
  const struct {
    const char* name;
    GLint location;
  } uniforms[] = {{"op", 1}, {"paint", 0}, {"twice", -1}, {"x", -1}};
  for (const auto& u : uniforms) {
    SCOPED_TRACE(u.name);
    EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", program, GLenum(GL_FRAGMENT_SHADER), u.name), u.location);
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, GLenum(GL_FRAGMENT_SUBROUTINE_UNIFORM), u.name),
              u.location);
    // The resource index is looked up by name because it is a separate numbering from the
    // location. The test does not assume that paint, at location 0, is also resource 0.
    if (u.location >= 0) {
      GLuint index = gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_FRAGMENT_SUBROUTINE_UNIFORM), u.name);
      EXPECT_EQ(nameOf(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, index), u.name);
    }
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(SubroutinePrograms, PropertiesOfSubroutinesAndTheirUniforms) {
  GLuint program = linked(kTwoUniforms);
  // The values come back in the order of this list, and GL_COMPATIBLE_SUBROUTINES writes one value
  // per compatible subroutine, so the answers differ in length. For op they read: 2 subroutines,
  // indexes 0 and 2, location 1, array size 1, name length 3. For paint: 1 subroutine, index 1
  // (grey), location 0, array size 1, name length 6.
  const std::vector<GLenum> uniformProps = {GL_NUM_COMPATIBLE_SUBROUTINES, GL_COMPATIBLE_SUBROUTINES, GL_LOCATION,
                                            GL_ARRAY_SIZE, GL_NAME_LENGTH};
  const struct {
    const char* uniform;
    std::vector<GLint> values;
  } cases[] = {
      // Op: halve and twice; its name "op" and the terminator.
      {"op", {2, 0, 2, 1, 1, 3}},
      {"paint", {1, 1, 0, 1, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uniform);
    GLuint index = gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_FRAGMENT_SUBROUTINE_UNIFORM), c.uniform);
    EXPECT_EQ(propertiesOf(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, index, uniformProps), c.values);
  }
  // Index 0 is halve, five letters and the terminator.
  EXPECT_EQ(propertiesOf(program, GL_FRAGMENT_SUBROUTINE, 0, {GL_NAME_LENGTH}), std::vector<GLint>{6});
  // A subroutine has no compatible subroutines.
  std::vector<GLint> untouched = propertiesOf(program, GL_FRAGMENT_SUBROUTINE, 1, {GL_NUM_COMPATIBLE_SUBROUTINES});
  // The error is read straight after the refused query. The list is empty because that query left
  // the length at its preset -1.
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(untouched.empty());
}

TEST_F(SubroutinePrograms, AnArrayTakesOneLocationPerElement) {
  GLuint program = linked(kUniformArray);
  // The bare name and element 0 share the array's first location, and element 1 follows at 2. An
  // element past the declared size of two gives -1, not the next number.
  const struct {
    const char* name;
    GLint location;
  } cases[] = {{"ops", 1}, {"ops[0]", 1}, {"ops[1]", 2}, {"paint", 0}, {"ops[2]", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", program, GLenum(GL_FRAGMENT_SHADER), c.name), c.location);
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", program, GLenum(GL_FRAGMENT_SUBROUTINE_UNIFORM), c.name),
              c.location);
  }
  // Locations and uniforms are counted differently: paint at 0 and the array at 1 and 2 make three
  // locations, but the array is a single uniform, which makes two.
  EXPECT_EQ(stageValue(program, GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS), 3);
  EXPECT_EQ(stageValue(program, GL_ACTIVE_SUBROUTINE_UNIFORMS), 2);
  GLuint ops = gl<GLuint>("glGetProgramResourceIndex", program, GLenum(GL_FRAGMENT_SUBROUTINE_UNIFORM), "ops");
  EXPECT_EQ(propertiesOf(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, ops, {GL_ARRAY_SIZE}), std::vector<GLint>{2});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The active-subroutine-uniform queries take a location, not a uniform
// number: with an array in front, the uniform after it is reached at its
// own location, past GL_ACTIVE_SUBROUTINE_UNIFORMS, and each element of
// the array answers for itself.
TEST_F(SubroutinePrograms, ActiveSubroutineUniformQueriesTakeALocation) {
  // The subroutines sit in the vertex stage here, so linked(), which supplies a vertex shader
  // without them, cannot build this program. The array u takes locations 0 and 1, and v takes 2.
  const char* vertex = "#version 440\n"
                       "subroutine float S(float v);\n"
                       "subroutine(S) float one(float v) { return v; }\n"
                       "subroutine(S) float two(float v) { return v * 2.0; }\n"
                       "layout(location = 0) subroutine uniform S u[2];\n"
                       "layout(location = 2) subroutine uniform S v;\n"
                       "void main() { gl_Position = vec4(u[0](1.0) + u[1](1.0) + v(1.0)); }\n";
  const char* fragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  GLuint program = gl<GLuint>("glCreateProgram");
  attachCompiledAndDeleted(program, {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}});
  linkExpectingSuccess(program);
  // The two counts must differ for this test to tell a location from a uniform number: two
  // uniforms spread over three locations.
  GLint uniforms = -7;
  GLint locations = -7;
  gl("glGetProgramStageiv", program, GLenum(GL_VERTEX_SHADER), GLenum(GL_ACTIVE_SUBROUTINE_UNIFORMS), &uniforms);
  gl("glGetProgramStageiv", program, GLenum(GL_VERTEX_SHADER), GLenum(GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS),
     &locations);
  EXPECT_EQ(uniforms, 2);
  EXPECT_EQ(locations, 3);
  // The index column holds locations. The value 2 equals the uniform count, so it would be out of
  // range as a uniform number, yet it must reach v. Both elements of u report the size of the
  // whole array, 2, under their own names.
  const struct {
    GLuint index;
    const char* name;
    GLint size;
  } cases[] = {{0, "u[0]", 2}, {1, "u[1]", 2}, {2, "v", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char name[16] = {};
    GLsizei length = -1;
    gl("glGetActiveSubroutineUniformName", program, GLenum(GL_VERTEX_SHADER), c.index, GLsizei(sizeof name), &length,
       name);
    EXPECT_STREQ(name, c.name);
    // The name length follows the element's name with its terminator: 5 for "u[0]" and 2 for "v".
    // The compatible count is 2 in each case, since one and two are both of type S.
    const struct {
      GLenum pname;
      GLint expected;
    } params[] = {{GL_UNIFORM_SIZE, c.size},
                  {GL_UNIFORM_NAME_LENGTH, GLint(std::string(c.name).size() + 1)},
                  {GL_NUM_COMPATIBLE_SUBROUTINES, 2}};
    for (const auto& p : params) {
      GLint value = -7;
      gl("glGetActiveSubroutineUniformiv", program, GLenum(GL_VERTEX_SHADER), c.index, p.pname, &value);
      EXPECT_EQ(value, p.expected) << p.pname;
    }
    // Checked inside the loop so that the trace names the location whose query raised the error.
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  // The location count, 3, is the first value past the end. The query must refuse it and leave the
  // output at its preset -7.
  GLint value = -7;
  gl("glGetActiveSubroutineUniformiv", program, GLenum(GL_VERTEX_SHADER), GLuint(locations), GLenum(GL_UNIFORM_SIZE),
     &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(value, -7);
}

} // namespace
} // namespace qa::test
