// The run-time uniform storage emptied for a rebuild, the subroutine
// selections of a hand-laid stage table (a subroutine index with no
// subroutine record behind it is refused like one past the list), and the
// GL errors of the query facade's statuses; the calls refused between
// glBegin and glEnd.
#include "tests/core/glsl/BareGlslContextFixture.h"

#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/SubroutineSelections.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"

#include <memory>
#include <vector>

namespace qa::test {
namespace {

// These checks need no linked program: storage tests fill a ProgramUniformStorage by hand, call
// the functions on it directly and compare its fields afterwards. Another test raises the
// begin/end flag on the fixture's context and goes through the GL entry points, reading the error
// after each call. The status test at the end uses no context and compares a plain function with a
// table.
class StorageTeardown : public BareGlslContext {};

TEST_F(StorageTeardown, AResetStorageIsEmptyWithTheProgramIndexBase) {
  ProgramUniformStorage storage(0);
  // Each field filled by hand gets a value other than the one expected after reset, so a field
  // that reset forgets will show.
  storage.locations.push_back(std::make_unique<UniformLocationEntry>());
  storage.valueSlots.resize(4);
  storage.activeUniforms.push_back(3);
  storage.builtInUniformIds.insert(12);
  storage.uniformBlockCount = 2;
  storage.hasAtomicCounters = 1;
  storage.defaultBlock.stageSlots[4] = 5;
  storage.defaultBlock.arrayIndex = 1;
  storage.stageBindingSlotCounts[0] = 3;
  storage.stageSubroutines[4].addFunction("f", 0, new SubroutineFunctionEntry());
  auto* uniform = new __GLSubroutineUniform();
  // addUniform takes no location argument, so the location is stored in the uniform beforehand.
  uniform->location = 0;
  ASSERT_TRUE(storage.stageSubroutines[4].addUniform(uniform));
  storage.reset();
  EXPECT_TRUE(storage.locations.empty());
  EXPECT_TRUE(storage.valueSlots.empty());
  EXPECT_TRUE(storage.activeUniforms.empty());
  EXPECT_TRUE(storage.builtInUniformIds.empty());
  // Unlike the counts, the base does not end at zero: it is 2029 even though the storage was built
  // with 0.
  EXPECT_EQ(storage.uniformIndexBase, 2029u);
  EXPECT_EQ(storage.uniformBlockCount, 0u);
  EXPECT_EQ(storage.hasAtomicCounters, 0);
  EXPECT_EQ(storage.stageBindingSlotCounts[0], 0u);
  // The empty value here is -1, since 0 could be a real index; a reset that merely zeroed the
  // block would fail.
  EXPECT_EQ(storage.defaultBlock.arrayIndex, -1);
  for (int32_t slot : storage.defaultBlock.stageSlots)
    EXPECT_EQ(slot, -1);
  EXPECT_TRUE(storage.stageSubroutines[4].functions.empty());
  EXPECT_TRUE(storage.stageSubroutines[4].uniformSlots.empty());
}

// Subroutines 0 and 2 exist, 1 does not; the one uniform has no type, so
// every existing subroutine suits it.
TEST_F(StorageTeardown, ASelectionOfAMissingSubroutineIsRefused) {
  ProgramUniformStorage storage;
  StageSubroutineTable& table = storage.stageSubroutines[4];
  table.addFunction("first", 0, new SubroutineFunctionEntry());
  // Adding at index 2 after index 0 stretches the list to three entries and leaves a null at 1,
  // the gap that the second case selects.
  table.addFunction("third", 2, new SubroutineFunctionEntry());
  auto* uniform = new __GLSubroutineUniform();
  uniform->location = 0;
  ASSERT_TRUE(table.addUniform(uniform));
  ASSERT_EQ(table.functions.size(), 3u);
  ASSERT_EQ(table.functions[1], nullptr);
  // The cases share one table and their order matters. Index 2 is stored first, the refused 1 and
  // 3 must both leave that 2 in place, and 0 then replaces it, which shows that a refusal does not
  // block later selections.
  const struct {
    const char* what;
    GLuint index;
    GLenum error;
    int32_t selected;
  } cases[] = {
      {"the third", 2, GL_NO_ERROR, 2},
      {"the missing second", 1, GL_INVALID_VALUE, 2},
      {"past the list", 3, GL_INVALID_VALUE, 2},
      {"the first", 0, GL_NO_ERROR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so a flag found afterwards was set by this call and not by an earlier
    // one.
    ctx->flags = 0;
    EXPECT_EQ(setSubroutineSelections(storage, ctx, 4, 1, &c.index), c.error);
    EXPECT_EQ(table.uniformSlots[0]->currentSubroutine, c.selected);
    EXPECT_EQ(ctx->flags != 0, c.error == GL_NO_ERROR) << "only a stored selection asks for a refresh";
    // No case selects this value, so a getter that returned without writing would be caught.
    GLuint read = 0xABCD;
    EXPECT_EQ(getSubroutineSelection(storage, 4, 0, &read), GLenum(GL_NO_ERROR));
    EXPECT_EQ(read, GLuint(c.selected));
  }
}

// Between glBegin and glEnd the subroutine calls and glCreateShaderProgramv
// are refused before they look at their arguments.
TEST_F(StorageTeardown, InsideBeginEndTheCallsAreRefusedFirst) {
  // The flag is set directly, so no real glBegin or drawing state is needed.
  ctx->flags |= kContextFlagInsideBeginEnd;
  const GLchar* source = "void main() {}";
  const GLuint indices[] = {0};
  GLint value = -7;
  GLuint selection = 0xABCD;
  // One signature serves all the calls. The lambdas capture nothing, which lets them convert to
  // plain function pointers, so whatever they need arrives as an argument.
  const struct {
    const char* what;
    void (*call)(const GLchar*, const GLuint*, GLint*, GLuint*);
  } calls[] = {
      {"glCreateShaderProgramv", [](const GLchar* text, const GLuint*, GLint*,
                                    GLuint*) { EXPECT_EQ(glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &text), 0u); }},
      {"glGetSubroutineIndex",
       [](const GLchar*, const GLuint*, GLint*, GLuint*) {
         // A refused query still returns its failure value. The test creates no program 1, so
         // looking up the name first would give GL_INVALID_VALUE instead of the
         // GL_INVALID_OPERATION expected below.
         EXPECT_EQ(glGetSubroutineIndex(1, GL_FRAGMENT_SHADER, "f"), GL_INVALID_INDEX);
       }},
      {"glGetSubroutineUniformLocation",
       [](const GLchar*, const GLuint*, GLint*, GLuint*) {
         EXPECT_EQ(glGetSubroutineUniformLocation(1, GL_FRAGMENT_SHADER, "u"), -1);
       }},
      {"glGetProgramStageiv", [](const GLchar*, const GLuint*, GLint* out,
                                 GLuint*) { glGetProgramStageiv(1, GL_FRAGMENT_SHADER, GL_ACTIVE_SUBROUTINES, out); }},
      {"glUniformSubroutinesuiv", [](const GLchar*, const GLuint* chosen, GLint*,
                                     GLuint*) { glUniformSubroutinesuiv(GL_FRAGMENT_SHADER, 1, chosen); }},
      {"glGetUniformSubroutineuiv", [](const GLchar*, const GLuint*, GLint*,
                                       GLuint* out) { glGetUniformSubroutineuiv(GL_FRAGMENT_SHADER, 0, out); }},
  };
  for (const auto& c : calls) {
    c.call(source, indices, &value, &selection);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << c.what;
  }
  // The outputs still hold their starting values after all the calls, so no refused query wrote
  // through its pointer.
  EXPECT_EQ(value, -7);
  EXPECT_EQ(selection, 0xABCDu);
  ctx->flags &= ~kContextFlagInsideBeginEnd;
}

// Every status of the metadata facade and the GL error its entry points
// record for it.
TEST(QueryStatusTable, EachStatusHasItsError) {
  // The position in the array is the status: 5 counts as no error just like 0, and 8 to 12 all
  // become GL_OUT_OF_MEMORY.
  const GLenum errors[] = {
      GL_NO_ERROR,      GL_INVALID_ENUM,   GL_INVALID_VALUE,   GL_INVALID_OPERATION, GL_INVALID_FRAMEBUFFER_OPERATION,
      GL_NO_ERROR,      GL_STACK_OVERFLOW, GL_STACK_UNDERFLOW, GL_OUT_OF_MEMORY,     GL_OUT_OF_MEMORY,
      GL_OUT_OF_MEMORY, GL_OUT_OF_MEMORY,  GL_OUT_OF_MEMORY,
  };
  // The bound comes from the array, so a status added to the table is checked without changing the
  // loop.
  for (uint32_t status = 0; status < sizeof errors / sizeof errors[0]; ++status)
    EXPECT_EQ(programQueryError(status), errors[status]) << status;
}

} // namespace
} // namespace qa::test
