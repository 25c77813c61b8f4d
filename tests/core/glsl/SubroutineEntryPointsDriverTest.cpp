// The checks of the subroutine and program-interface entry points through
// the loaded driver: what a shader's name, an unlinked program and a name
// with a blank answer, and the subroutine selections glUniformSubroutinesuiv
// makes in the program that takes uniform calls, with their refusals.
#include "tests/core/glsl/SubroutineShaderSources.h"
#include "tests/support/ShaderCompileContext.h"

#include <string>
#include <vector>

namespace qa::test {
namespace {

/// Subroutines halve 0, grey 1, twice 2; paint at location 0 takes only
/// grey, op at location 2 only halve and twice; location 1 holds nothing.
const std::string kFragment = std::string(kSubroutineDeclarations) +
                              "layout(location = 2) subroutine uniform Op op;\n"
                              "layout(location = 0) subroutine uniform Paint paint;\n"
                              "void main() { c = paint(op(x)); }\n";

// Gives each test a linked program whose vertex stage has no subroutine uniforms and whose
// fragment stage has two. The program is linked but not made current, so a test that sets or reads
// selections has to call glUseProgram first.
class SubroutineCalls : public ShaderCompileContext {
protected:
  void SetUp() override {
    ShaderCompileContext::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be checked here
    // before any GL call is made without a usable context.
    if (HasFatalFailure())
      return;
    program = gl<GLuint>("glCreateProgram");
    attachCompiledAndDeleted(program, {{GL_VERTEX_SHADER, kSubroutineVertex}, {GL_FRAGMENT_SHADER, kFragment}});
    linkExpectingSuccess(program);
  }

  // Reads the selections of locations 0 to count - 1 from the current program. A refused query
  // leaves the marker 0xABCD in its place and a GL error pending, so the range should hold only
  // locations that carry a uniform.
  static std::vector<GLuint> selections(GLenum stage, GLint count) {
    std::vector<GLuint> found;
    for (GLint location = 0; location < count; ++location) {
      GLuint value = 0xABCD;
      gl("glGetUniformSubroutineuiv", stage, location, &value);
      found.push_back(value);
    }
    return found;
  }

  GLuint program = 0;
};

// The same program and helpers in a core 4.4 context, for answers that must not depend on the
// profile.
class CoreSubroutineCalls : public SubroutineCalls {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

TEST_F(SubroutineCalls, SelectionsAreStoredOnlyWhenEveryLocationTakesItsIndex) {
  gl("glUseProgram", program);
  GLint locations = -1;
  gl("glGetProgramStageiv", program, GLenum(GL_FRAGMENT_SHADER), GLenum(GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS),
     &locations);
  // The count is the highest location plus one, 2 + 1 = 3, although only two uniforms exist. The
  // gap at location 1 counts as well, so the index arrays below need three entries.
  ASSERT_EQ(locations, 3);
  // Entries are ordered by location: paint at 0 takes 1 (grey), op at 2 takes 2 (twice). The 0 for
  // the empty location 1 is accepted and selects nothing.
  const GLuint chosen[] = {1, 0, 2};
  gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(3), chosen);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The valid indices are 0 to 2, so the 3 for op is the first one past the end.
  const GLuint pastTheList[] = {1, 0, 3};
  // The 0 names halve, an Op subroutine, at paint's location. The index itself exists, which is
  // why the error is an invalid operation and not an invalid value.
  const GLuint wrongType[] = {0, 0, 2};
  // The mirror case: index 1 is grey, a Paint subroutine, at op's location, while the entry for
  // paint is correct. One bad entry is enough to refuse the whole call.
  const GLuint paintForOp[] = {1, 0, 1};
  checkErrors({
      {"one index short", [&] { gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(2), chosen); },
       GL_INVALID_VALUE},
      {"no indices",
       [] {
         gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(3), static_cast<const GLuint*>(nullptr));
       },
       GL_INVALID_VALUE},
      {"an index past the subroutines",
       [&] { gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(3), pastTheList); }, GL_INVALID_VALUE},
      {"an Op subroutine for paint",
       [&] { gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(3), wrongType); }, GL_INVALID_OPERATION},
      {"a Paint subroutine for op",
       [&] { gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(3), paintForOp); },
       GL_INVALID_OPERATION},
  });
  // Location 1 holds no uniform: it has no selection to report.
  EXPECT_EQ(selections(GL_FRAGMENT_SHADER, 1), (std::vector<GLuint>{1}));
  // A marker that is no subroutine index, so the check after the refused queries can tell that
  // none of them wrote to it.
  GLuint value = 0xABCD;
  checkErrors({
      {"the location without uniform",
       [&] { gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), GLint(1), &value); }, GL_INVALID_VALUE},
      {"a location past the list",
       [&] { gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), GLint(3), &value); }, GL_INVALID_VALUE},
      {"location -1", [&] { gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), GLint(-1), &value); },
       GL_INVALID_VALUE},
  });
  EXPECT_EQ(value, 0xABCDu);
  gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), GLint(2), &value);
  EXPECT_EQ(value, 2u) << "refused calls keep the stored selection";
  // Changes op from 2 (twice) to 0 (halve) and keeps paint, showing that a valid call still takes
  // effect after the refusals.
  const GLuint other[] = {1, 0, 0};
  gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(3), other);
  gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), GLint(2), &value);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The vertex stage has no subroutine uniforms: count 0 is its whole list,
// and a shader type that names no stage addresses it too.
TEST_F(SubroutineCalls, ShaderTypesThatNameNoStageAddressTheVertexStage) {
  gl("glUseProgram", program);
  const GLuint chosen[] = {1, 0, 2};
  // One true vertex type, one enum that is no shader type, and 0. All three must behave alike.
  for (GLenum type : {GLenum(GL_VERTEX_SHADER), GLenum(GL_TEXTURE_2D), GLenum(0)}) {
    SCOPED_TRACE(type);
    gl("glUniformSubroutinesuiv", type, GLsizei(0), chosen);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Three indices would fit the fragment stage and be accepted there. The error therefore shows
    // that the call was measured against the vertex stage's empty list.
    gl("glUniformSubroutinesuiv", type, GLsizei(3), chosen);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  }
}

// The fixture's program is linked, but glUseProgram is left out on purpose: linking alone does not
// make a program take uniform calls.
TEST_F(SubroutineCalls, WithoutAProgramForUniformCallsNothingIsSelected) {
  const GLuint chosen[] = {1, 0, 2};
  GLuint value = 0xABCD;
  checkErrors({
      {"set", [&] { gl("glUniformSubroutinesuiv", GLenum(GL_FRAGMENT_SHADER), GLsizei(3), chosen); },
       GL_INVALID_OPERATION},
      {"get", [&] { gl("glGetUniformSubroutineuiv", GLenum(GL_FRAGMENT_SHADER), GLint(0), &value); },
       GL_INVALID_OPERATION},
  });
  EXPECT_EQ(value, 0xABCDu);
}

// The name queries' own checks: a shader's name, an unknown name and an
// unlinked program.
TEST_F(SubroutineCalls, EachQueryAnswersOtherNamesByItsOwnRule) {
  const GLuint shader = compiled(GL_FRAGMENT_SHADER, kFragment.c_str());
  const GLuint unlinked = gl<GLuint>("glCreateProgram");
  // A name the test never creates, so it stands for neither a shader nor a program.
  constexpr GLuint kUnknown = 900;
  // The two queries differ for the same bad name. The index query answers GL_INVALID_INDEX and
  // raises nothing, while the location query answers -1 and raises GL_INVALID_VALUE.
  for (GLuint name : {shader, kUnknown}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gl<GLuint>("glGetSubroutineIndex", name, GLenum(GL_FRAGMENT_SHADER), "twice"), GL_INVALID_INDEX);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", name, GLenum(GL_FRAGMENT_SHADER), "op"), -1);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  }
  // The three stage queries share this marker and one error check. GL keeps an error until it is
  // read, so a clean result after the third call covers all three, and -7 shows that none of them
  // wrote a value.
  GLint value = -7;
  gl("glGetProgramStageiv", unlinked, GLenum(GL_FRAGMENT_SHADER), GLenum(GL_ACTIVE_SUBROUTINES), &value);
  gl("glGetProgramStageiv", shader, GLenum(GL_FRAGMENT_SHADER), GLenum(GL_ACTIVE_SUBROUTINES), &value);
  gl("glGetProgramStageiv", kUnknown, GLenum(GL_FRAGMENT_SHADER), GLenum(GL_ACTIVE_SUBROUTINES), &value);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // An unlinked program is a valid program name, so the error is GL_INVALID_OPERATION here and not
  // the GL_INVALID_VALUE that a shader's name gets.
  EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", unlinked, GLenum(GL_FRAGMENT_SHADER), "op"), -1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gl<GLint>("glGetProgramResourceLocation", unlinked, GLenum(GL_UNIFORM), "x"), -1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // The location-index query makes no link-status check: the unlinked
  // program's metadata answers, with its own errors.
  const struct {
    GLenum programInterface;
    const char* name;
    GLenum error;
  } indexCases[] = {
      {GL_UNIFORM, "x", GL_INVALID_ENUM},
      {GL_PROGRAM_OUTPUT, "a b", GL_INVALID_VALUE},
      {GL_PROGRAM_OUTPUT, "colour", GL_INVALID_OPERATION},
  };
  for (const auto& c : indexCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gl<GLint>("glGetProgramResourceLocationIndex", unlinked, c.programInterface, c.name), -1);
    EXPECT_EQ(glError(), c.error);
  }
  // The linked program answers.
  EXPECT_EQ(gl<GLuint>("glGetSubroutineIndex", program, GLenum(GL_FRAGMENT_SHADER), "twice"), 2u);
  // The location is the one from the layout qualifier, 2, not op's position among the two
  // uniforms.
  EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", program, GLenum(GL_FRAGMENT_SHADER), "op"), 2);
  gl("glGetProgramStageiv", program, GLenum(GL_FRAGMENT_SHADER), GLenum(GL_ACTIVE_SUBROUTINES), &value);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A name with a blank is no subroutine in either profile, and no error.
TEST_F(SubroutineCalls, ANameWithABlankIsNotFoundWithoutAnError) {
  EXPECT_EQ(gl<GLuint>("glGetSubroutineIndex", program, GLenum(GL_FRAGMENT_SHADER), "a b"), GL_INVALID_INDEX);
  EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", program, GLenum(GL_FRAGMENT_SHADER), "a b"), -1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CoreSubroutineCalls, ANameWithABlankIsNotFoundWithoutAnError) {
  // Besides a name that matches nothing, two real names are followed by a blank or a tab. If
  // trailing whitespace were trimmed, "twice " would answer index 2 and "op" with its tab location
  // 2.
  for (const char* name : {"a b", "twice ", "op\t"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gl<GLuint>("glGetSubroutineIndex", program, GLenum(GL_FRAGMENT_SHADER), name), GL_INVALID_INDEX);
    EXPECT_EQ(gl<GLint>("glGetSubroutineUniformLocation", program, GLenum(GL_FRAGMENT_SHADER), name), -1);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
