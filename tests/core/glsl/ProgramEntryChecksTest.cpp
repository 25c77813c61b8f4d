// The program-object entry points on a bare context with a GLSL table: the
// order of their first checks (lost context, glBegin/glEnd, unknown name,
// shader name, pipeline name) with the error and failure value of each, the
// calls without a lookup, the reference a call holds on its program, the
// parameter table of glProgramParameteri, the block bindings, the
// GL_BUFFER_BINDING answers of glGetProgramResourceiv's core, the first
// active stage, the subscript rule of location queries, the result-code
// table and the refresh of a deferred vertex stage.
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "tests/core/glsl/BareGlslContextFixture.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace qa::test {
namespace {

// SetUp writes this kind over that of an ordinary program object, so a lookup by its name finds
// something that is neither a program nor a shader. TearDown puts the old kind back.
constexpr GLenum kProgramPipelineKind = 0x825A;
// The rows that expect GL_INVALID_VALUE for an unknown name hold only while no object in the table
// has this name.
constexpr GLuint kUnusedName = 77;

/// A bare context current on the thread with a GLSL table and a program
/// manager; the table holds a program, a shader and a pipeline-kind object.
class ProgramCallChecks : public BareGlslContext {
protected:
  void SetUp() override {
    BareGlslContext::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this test
    // the lines below would run on a context that was never set up.
    if (HasFatalFailure())
      return;
    programName = createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb);
    shaderName = createShaderProgramObject(ctx->glslTableCell, ctx, GL_VERTEX_SHADER);
    pipelineName = createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb);
    ASSERT_TRUE(programName && shaderName && pipelineName);
    program = objectOf(programName);
    // Only the kind changes; the object itself is still the program that was allocated. The entry
    // points therefore tell it from a real program by this field alone.
    objectOf(pipelineName)->kind = kProgramPipelineKind;
  }
  // Lost and glBegin states are undone here as well, since a failed assertion can leave a test
  // early. The pipeline-kind object gets back the kind it was created with before the base class
  // tears the context down, so the tear-down meets it as the program it is.
  void TearDown() override {
    ctx->flags &= ~kContextFlagInsideBeginEnd;
    ctx->contextLost = 0;
    objectOf(pipelineName)->kind = kGlProgramObjectArb;
    BareGlslContext::TearDown();
  }

  /// Makes program current for rendering (the manager holds a reference).
  void useProgram() {
    // The reference is taken before the pointer is stored and belongs to that pointer. A test that
    // clears currentProgram by hand must release it, as the uniform block test does, and a second
    // call without such a release would take two references for one pointer.
    retainObject(program);
    ctx->programManager->currentProgram = program;
  }

  /// A uniform block of the program's run-time storage at \p index.
  RuntimeUniformBlock& addUniformBlock(uint32_t index, uint32_t binding) {
    // Replaces and frees a block already at this index. The binding is stored unchecked, which
    // lets a test plant a value that glUniformBlockBinding would refuse, such as 90.
    program->uniformStorage->uniformBlocks[index].reset(new RuntimeUniformBlock);
    program->uniformStorage->uniformBlocks[index]->binding = binding;
    return *program->uniformStorage->uniformBlocks[index];
  }

  // Reading takes the error away, so a second call straight after the first gives GL_NO_ERROR
  // unless more than one error was recorded.
  GLenum error() { return takeGlError(ctx); }

  GLuint programName = 0;
  GLuint shaderName = 0;
  GLuint pipelineName = 0;
  // Borrowed from the table, with no reference of its own. It must not be used once the program's
  // name has gone from the table.
  ProgramObject* program = nullptr;
};

/// One entry point: its call on a program name and what each failing check
/// records. Every failing call returns failure.
struct CheckRow {
  const char* what;
  std::function<int64_t(GLuint)> call;
  /// The error of a lost context (the unknown name passed).
  GLenum lost;
  /// The error inside glBegin/glEnd (the unknown name passed).
  GLenum beginEnd;
  // Expected when the name belongs to a shader. It differs from the unknown-name error in most
  // rows, so the two lookups failures stay apart; where it is GL_INVALID_VALUE the entry point
  // reports both alike.
  GLenum shader;
  GLenum pipeline;
  // Wide enough to keep the two kinds of failure value distinct: a GLint -1 stays -1, while
  // GL_INVALID_INDEX, an unsigned 0xFFFFFFFF, becomes 4294967295.
  int64_t failure;
};

// The result is widened from the entry point's own return type, so its signedness decides the
// value that is compared with failure.
template <typename F> std::function<int64_t(GLuint)> returning(F f) {
  return [f](GLuint name) { return int64_t(f(name)); };
}
// Gives calls without a result the constant 0, so that they fit the same table; their rows then
// carry failure 0, and only the recorded error can fail them.
template <typename F> std::function<int64_t(GLuint)> voidCall(F f) {
  return [f](GLuint name) {
    f(name);
    return int64_t(0);
  };
}

constexpr GLenum IV = GL_INVALID_VALUE, IO = GL_INVALID_OPERATION, LOST = GL_CONTEXT_LOST;

std::vector<CheckRow> lookupRows() {
  // The buffers are static because the lambdas outlive this function: the rows are called after it
  // has returned. Static locals also need no capture, so the lambdas can name them directly.
  static GLint ints[4];
  static GLuint uints[4];
  static GLsizei sizes[2];
  static GLenum enums[2];
  static GLchar text[16];
  static const GLchar* names[] = {"u"};
  // The first two error columns show which state tests a call makes. glGetFragDataIndex has IV in
  // both: it tests neither state and fails on the unknown name. glBindFragDataLocation has IO in
  // both, so a lost context does not stop it before the glBegin test. glProgramParameteri has
  // LOST, then IV: it tests for the lost context but not for glBegin.
  return {
      {"glAttachShader", voidCall([](GLuint p) { glAttachShader(p, 2); }), LOST, IO, IO, IO, 0},
      {"glDetachShader", voidCall([](GLuint p) { glDetachShader(p, 2); }), LOST, IO, IO, IO, 0},
      {"glValidateProgram", voidCall([](GLuint p) { glValidateProgram(p); }), LOST, IO, IO, IO, 0},
      {"glGetProgramiv", voidCall([](GLuint p) { glGetProgramiv(p, GL_LINK_STATUS, ints); }), LOST, IO, IO, IO, 0},
      {"glGetProgramInfoLog", voidCall([](GLuint p) { glGetProgramInfoLog(p, 16, sizes, text); }), LOST, IO, IO, IO, 0},
      {"glGetAttachedShaders", voidCall([](GLuint p) { glGetAttachedShaders(p, 4, sizes, uints); }), LOST, IO, IO, IO,
       0},
      {"glGetUniformLocation", returning([](GLuint p) { return glGetUniformLocation(p, "u"); }), LOST, IO, IO, IO, -1},
      {"glGetActiveUniform", voidCall([](GLuint p) { glGetActiveUniform(p, 0, 16, sizes, ints, enums, text); }), LOST,
       IO, IO, IO, 0},
      {"glGetActiveAtomicCounterBufferiv",
       voidCall([](GLuint p) { glGetActiveAtomicCounterBufferiv(p, 0, GL_ATOMIC_COUNTER_BUFFER_BINDING, ints); }), LOST,
       IO, IV, IV, 0},
      {"glGetActiveAttrib", voidCall([](GLuint p) { glGetActiveAttrib(p, 0, 16, sizes, ints, enums, text); }), LOST, IO,
       IO, IV, 0},
      {"glBindAttribLocation", voidCall([](GLuint p) { glBindAttribLocation(p, 1, "a"); }), LOST, IO, IO, IV, 0},
      {"glGetAttribLocation", returning([](GLuint p) { return glGetAttribLocation(p, "a"); }), LOST, IO, IO, IV, -1},
      {"glBindFragDataLocation", voidCall([](GLuint p) { glBindFragDataLocation(p, 0, "c"); }), IO, IO, IO, IO, 0},
      {"glGetFragDataLocation", returning([](GLuint p) { return glGetFragDataLocation(p, "c"); }), LOST, IO, IO, IO,
       -1},
      {"glBindFragDataLocationIndexed", voidCall([](GLuint p) { glBindFragDataLocationIndexed(p, 0, 0, "c"); }), IV, IV,
       IO, IO, 0},
      {"glGetFragDataIndex", returning([](GLuint p) { return glGetFragDataIndex(p, "c"); }), IV, IV, IO, IO, -1},
      {"glProgramParameteri", voidCall([](GLuint p) { glProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1); }),
       LOST, IV, IO, IO, 0},
      {"glGetUniformIndices", voidCall([](GLuint p) { glGetUniformIndices(p, 1, names, uints); }), LOST, IV, IO, IO, 0},
      {"glGetActiveUniformsiv", voidCall([](GLuint p) { glGetActiveUniformsiv(p, 1, uints, GL_UNIFORM_TYPE, ints); }),
       LOST, IV, IO, IO, 0},
      {"glGetActiveUniformName", voidCall([](GLuint p) { glGetActiveUniformName(p, 0, 16, sizes, text); }), IV, IV, IO,
       IO, 0},
      {"glGetUniformBlockIndex", returning([](GLuint p) { return glGetUniformBlockIndex(p, "b"); }), LOST, IV, IO, IO,
       int64_t(GL_INVALID_INDEX)},
      {"glGetActiveUniformBlockiv",
       voidCall([](GLuint p) { glGetActiveUniformBlockiv(p, 0, GL_UNIFORM_BLOCK_BINDING, ints); }), LOST, IV, IO, IO,
       0},
      {"glGetActiveUniformBlockName", voidCall([](GLuint p) { glGetActiveUniformBlockName(p, 0, 16, sizes, text); }),
       LOST, IV, IO, IO, 0},
      {"glUniformBlockBinding", voidCall([](GLuint p) { glUniformBlockBinding(p, 0, 1); }), LOST, IV, IO, IO, 0},
      {"glShaderStorageBlockBinding", voidCall([](GLuint p) { glShaderStorageBlockBinding(p, 0, 1); }), LOST, IV, IO,
       IO, 0},
  };
}

// Each check records one error and the call returns its failure value; a
// lost context inside glBegin/glEnd shows which test comes first, and a
// call that makes neither test goes on to the lookup of the unknown name.
TEST_F(ProgramCallChecks, EachEntryPointChecksInItsOrder) {
  for (const CheckRow& row : lookupRows()) {
    SCOPED_TRACE(row.what);
    // Built anew for each row, because four of the expected errors come from the row. An unknown
    // name and name 0 are the exception: they give GL_INVALID_VALUE for every entry point in the
    // table.
    struct Column {
      const char* what;
      bool lost;
      bool beginEnd;
      GLuint name;
      GLenum error;
    } columns[] = {
        {"lost and inside glBegin", true, true, kUnusedName, row.lost},
        {"inside glBegin", false, true, kUnusedName, row.beginEnd},
        {"unknown name", false, false, kUnusedName, IV},
        {"name 0", false, false, 0, IV},
        {"shader name", false, false, shaderName, row.shader},
        {"pipeline name", false, false, pipelineName, row.pipeline},
    };
    for (const Column& c : columns) {
      SCOPED_TRACE(c.what);
      // Both states are set from the column each time rather than only switched on, so no column
      // inherits the state of the one before it.
      ctx->contextLost = c.lost;
      if (c.beginEnd)
        ctx->flags |= kContextFlagInsideBeginEnd;
      else
        ctx->flags &= ~kContextFlagInsideBeginEnd;
      EXPECT_EQ(row.call(c.name), row.failure);
      // The context is made live before the error is read, so the read-back happens in the same
      // state for every column and only the call under test meets the lost context.
      ctx->contextLost = 0;
      EXPECT_EQ(error(), c.error);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR)) << "one error per call";
    }
    ctx->flags &= ~kContextFlagInsideBeginEnd;
  }
}

// A lost context answers the precision query with GL_CONTEXT_LOST and
// leaves the caller's range and precision as they were; the same call
// answers once the context is live again.
TEST_F(ProgramCallChecks, APrecisionQueryOnALostContextWritesNothing) {
  // The value -7 is none of the answers expected further down, so an untouched output can be told
  // from a written one.
  GLint range[2] = {-7, -7};
  GLint precision = -7;
  ctx->contextLost = 1;
  glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
  ctx->contextLost = 0;
  EXPECT_EQ(error(), LOST);
  EXPECT_EQ(range[0], -7);
  EXPECT_EQ(range[1], -7);
  EXPECT_EQ(precision, -7);
  glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // These are the figures of an IEEE single: magnitudes up to about 2 to the power 127 on either
  // side of zero, and 23 stored mantissa bits.
  EXPECT_EQ(range[0], 127);
  EXPECT_EQ(range[1], 127);
  EXPECT_EQ(precision, 23);
}

// The two creation calls differ on a lost context: glCreateProgram records GL_CONTEXT_LOST and
// returns 0, while glCreateProgramObjectARB makes the program without an error. Inside
// glBegin/glEnd both refuse with GL_INVALID_OPERATION.
TEST_F(ProgramCallChecks, CreationAndTheCallsWithoutLookup) {
  struct Case {
    const char* what;
    bool lost;
    bool beginEnd;
    std::function<GLuint()> call;
    bool creates;
    GLenum error;
  } cases[] = {
      {"glCreateProgram inside glBegin", false, true, [] { return glCreateProgram(); }, false, IO},
      {"glCreateProgram", false, false, [] { return glCreateProgram(); }, true, GL_NO_ERROR},
      {"glCreateProgram on a lost context", true, false, [] { return glCreateProgram(); }, false, LOST},
      {"glCreateProgramObjectARB inside glBegin", false, true, [] { return glCreateProgramObjectARB(); }, false, IO},
      {"glCreateProgramObjectARB on a lost context", true, false, [] { return glCreateProgramObjectARB(); }, true,
       GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->contextLost = c.lost;
    if (c.beginEnd)
      ctx->flags |= kContextFlagInsideBeginEnd;
    const GLuint name = c.call();
    ctx->flags &= ~kContextFlagInsideBeginEnd;
    ctx->contextLost = 0;
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(name != 0, c.creates);
    // Only a created name can be looked up; for 0 there is no object whose kind could be read.
    if (name) {
      EXPECT_EQ(objectOf(name)->kind, kGlProgramObjectArb);
    }
  }

  // glGetHandleARB makes no test at all; a pname other than
  // GL_PROGRAM_OBJECT_ARB answers 0 without an error.
  ctx->contextLost = 1;
  // Both states are on together, so a test of either one would show up as an error or a wrong
  // answer in the three queries that follow.
  ctx->flags |= kContextFlagInsideBeginEnd;
  EXPECT_EQ(glGetHandleARB(kGlProgramObjectArb), 0u) << "nothing in use";
  useProgram();
  EXPECT_EQ(glGetHandleARB(kGlProgramObjectArb), programName);
  EXPECT_EQ(glGetHandleARB(GL_PROGRAM_SEPARABLE), 0u);
  ctx->flags &= ~kContextFlagInsideBeginEnd;
  ctx->contextLost = 0;
  // One read covers all three queries, since an error from any of them would still be recorded
  // here.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// A wrong kind or an unknown name is an ordinary GL_FALSE here, whereas the entry points of the
// lookup table record an error for the same names. Only the two context states make glIsProgram
// record one, and then it answers GL_FALSE even for a real program.
TEST_F(ProgramCallChecks, IsProgramNeverRecordsForAName) {
  struct Case {
    const char* what;
    GLuint name;
    bool lost;
    bool beginEnd;
    GLboolean answer;
    GLenum error;
  } cases[] = {
      {"a program", programName, false, false, GL_TRUE, GL_NO_ERROR},
      {"a shader", shaderName, false, false, GL_FALSE, GL_NO_ERROR},
      {"a pipeline", pipelineName, false, false, GL_FALSE, GL_NO_ERROR},
      {"an unused name", kUnusedName, false, false, GL_FALSE, GL_NO_ERROR},
      {"a program inside glBegin", programName, false, true, GL_FALSE, IO},
      {"a program on a lost context", programName, true, false, GL_FALSE, LOST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->contextLost = c.lost;
    if (c.beginEnd)
      ctx->flags |= kContextFlagInsideBeginEnd;
    EXPECT_EQ(glIsProgram(c.name), c.answer);
    ctx->flags &= ~kContextFlagInsideBeginEnd;
    ctx->contextLost = 0;
    EXPECT_EQ(error(), c.error);
  }
}

// A program deleted while a call holds it stays in the table until the
// call ends; then its name goes.
TEST_F(ProgramCallChecks, ACallKeepsItsProgramAliveUntilItEnds) {
  {
    // The constructor looks the name up and takes the reference, and the end of this block gives
    // it back. The braces are therefore part of the test: they decide when the program may go.
    ProgramCall call(ProgramEntry::GetProgramiv, programName);
    ASSERT_TRUE(call.passed());
    // The delete only marks the program, since the call still holds it: the name goes on finding
    // the same object and deleteStatus turns 1.
    glDeleteProgram(programName);
    EXPECT_EQ(objectOf(programName), call.program());
    EXPECT_EQ(call.program()->deleteStatus, 1u);
  }
  // Leaving the block dropped the last reference, which carried out the pending delete. The
  // fixture's program pointer is stale from here on.
  EXPECT_EQ(objectOf(programName), nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// The rows share one program and run in order, so each accepted value overwrites the one before
// it. The checks after the loop depend on that order. Limits are tested from both sides: 32
// invocations pass and 33 fail, 256 vertices pass and 257 fail.
TEST_F(ProgramCallChecks, ProgramParameterTable) {
  struct Case {
    const char* what;
    GLenum pname;
    GLint value;
    bool separateShaderObjects;
    GLenum error;
  } cases[] = {
      {"retrievable hint 1", GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1, false, GL_NO_ERROR},
      {"retrievable hint 2", GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 2, false, IV},
      {"separable without either extension", GL_PROGRAM_SEPARABLE, 1, false, GL_INVALID_ENUM},
      {"separable with the extension", GL_PROGRAM_SEPARABLE, 1, true, GL_NO_ERROR},
      {"separable 2", GL_PROGRAM_SEPARABLE, 2, true, IV},
      {"invocations 0", GL_GEOMETRY_SHADER_INVOCATIONS, 0, false, IV},
      {"invocations 32", GL_GEOMETRY_SHADER_INVOCATIONS, 32, false, GL_NO_ERROR},
      {"invocations 33", GL_GEOMETRY_SHADER_INVOCATIONS, 33, false, IV},
      {"vertices out 0", GL_GEOMETRY_VERTICES_OUT, 0, false, IV},
      {"vertices out 256", GL_GEOMETRY_VERTICES_OUT, 256, false, GL_NO_ERROR},
      {"vertices out 257", GL_GEOMETRY_VERTICES_OUT, 257, false, IV},
      {"vertices out (ARB) 1", GL_GEOMETRY_VERTICES_OUT_ARB, 1, false, GL_NO_ERROR},
      {"input lines adjacency", GL_GEOMETRY_INPUT_TYPE, GL_LINES_ADJACENCY, false, GL_NO_ERROR},
      {"input line strip", GL_GEOMETRY_INPUT_TYPE, GL_LINE_STRIP, false, IV},
      {"input (ARB) triangles adjacency", GL_GEOMETRY_INPUT_TYPE_ARB, GL_TRIANGLES_ADJACENCY, false, GL_NO_ERROR},
      {"output line strip", GL_GEOMETRY_OUTPUT_TYPE, GL_LINE_STRIP, false, GL_NO_ERROR},
      {"output lines", GL_GEOMETRY_OUTPUT_TYPE_ARB, GL_LINES, false, IV},
      {"an unknown pname", GL_LINK_STATUS, 1, true, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every extension is switched off for each row, so the separable rows depend on the one flag
    // set below. The unknown pname runs with that flag on, which shows that its GL_INVALID_ENUM
    // comes from the pname and not from a lacking extension.
    std::memset(ctx->info.extensions.enabled, 0, sizeof ctx->info.extensions.enabled);
    if (c.separateShaderObjects)
      ctx->info.extensions.enabled[Ext_GL_EXT_separate_shader_objects] = 1;
    glProgramParameteri(programName, c.pname, c.value);
    EXPECT_EQ(error(), c.error);
  }
  // The accepted values were stored, the refused ones left them.
  EXPECT_EQ(program->binaryRetrievableHint, 1u);
  EXPECT_EQ(program->separable, 1u);
  // The three rows try 0, 32 and 33; only 32 is in range, and the refused 33 after it leaves it in
  // place.
  EXPECT_EQ(program->gsInvocations, 32);
  // 256 was stored first, 257 was refused, and the ARB pname then stored 1, so both pnames write
  // the same field.
  EXPECT_EQ(program->gsVerticesOut, 1);
  // GL_LINES_ADJACENCY was stored, GL_LINE_STRIP refused as an input type, and the ARB pname then
  // replaced the first value.
  EXPECT_EQ(program->gsInputType, GL_TRIANGLES_ADJACENCY);
  EXPECT_EQ(program->gsOutputType, GL_LINE_STRIP);
}

TEST_F(ProgramCallChecks, UniformBlockBindingsAndTheirMarks) {
  // The starting binding 2 is what the three refused rows at the top of the table must read back.
  addUniformBlock(0, 2);
  const uint64_t marks = kFlagWordSamplerTextureBinding | kFlagWordComputeSamplerTextureBinding;
  // The rows build on each other: block 0 goes from 2 to 83 and then to 5. Setting 5 a second time
  // still marks the context, so the marks follow from the program being in use and not from a
  // change of value.
  struct Case {
    const char* what;
    GLuint index;
    GLuint binding;
    bool inUse;
    GLenum error;
    GLint readBack;
    bool marked;
  } cases[] = {
      {"index 70", 70, 0, true, IV, 2, false},
      {"binding 84", 0, 84, true, IV, 2, false},
      {"a block the program lacks", 1, 0, true, IV, 2, false},
      {"binding 83, not in use", 0, 83, false, GL_NO_ERROR, 83, false},
      {"binding 5, in use", 0, 5, true, GL_NO_ERROR, 5, true},
      {"binding 5 again, in use", 0, 5, true, GL_NO_ERROR, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.inUse && !ctx->programManager->currentProgram)
      useProgram();
    // Undoes useProgram by hand. The manager's pointer is cleared before the reference is
    // released, so the manager never points to a program it no longer holds.
    if (!c.inUse && ctx->programManager->currentProgram) {
      ctx->programManager->currentProgram = nullptr;
      releaseShaderProgramObjectLocked(program, ctx);
    }
    // Cleared before each call, or the marks of an earlier row would pass for those of this one.
    ctx->flags &= ~marks;
    glUniformBlockBinding(programName, c.index, c.binding);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ((ctx->flags & marks) == marks, c.marked);
    // Reads block 0 whichever index the row used, so a refused call must be seen to leave the
    // existing block alone.
    GLint value = -7;
    glGetActiveUniformBlockiv(programName, 0, GL_UNIFORM_BLOCK_BINDING, &value);
    EXPECT_EQ(value, c.readBack);
  }

  // The binding query refuses what the setter would: no block, a stored
  // binding out of range, no output.
  GLint value = -7;
  glGetActiveUniformBlockiv(programName, 1, GL_UNIFORM_BLOCK_BINDING, &value);
  EXPECT_EQ(error(), IV);
  glGetActiveUniformBlockiv(programName, 0, GL_UNIFORM_BLOCK_BINDING, nullptr);
  EXPECT_EQ(error(), IV);
  // Written straight into the storage, because glUniformBlockBinding accepts nothing above 83.
  program->uniformStorage->uniformBlocks[0]->binding = 84;
  glGetActiveUniformBlockiv(programName, 0, GL_UNIFORM_BLOCK_BINDING, &value);
  EXPECT_EQ(error(), IV);
  // One check serves both failing queries that were given this output, the one for the lacking
  // block and the one for the stored 84.
  EXPECT_EQ(value, -7);
}

TEST_F(ProgramCallChecks, StorageBlockBindingsMarkOnlyAChange) {
  // Two blocks, so index 2 is the first the program lacks. Bindings are accepted up to 15, and 16
  // is the first refused.
  program->storageBlockBindings = {3, 4};
  useProgram();
  // Unlike the uniform block setter, this one compares first: binding 4 on a block that already
  // has 4 succeeds and marks nothing, while the move from 4 to 15 sets both flags.
  const uint64_t marks = kFlagWordBlockBindings | kFlagWordComputeBlockBindings;
  struct Case {
    const char* what;
    GLuint index;
    GLuint binding;
    GLenum error;
    bool marked;
  } cases[] = {
      {"binding 16", 0, 16, IV, false},
      {"a block the program lacks", 2, 0, IV, false},
      {"index 80", 80, 0, IV, false},
      {"the present binding", 1, 4, GL_NO_ERROR, false},
      {"a new binding", 1, 15, GL_NO_ERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->flags &= ~marks;
    glShaderStorageBlockBinding(programName, c.index, c.binding);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ((ctx->flags & marks) == marks, c.marked);
  }
  // Block 0 keeps 3, since its only call asked for the refused 16; block 1 holds the 15 of the
  // last row.
  EXPECT_EQ(program->storageBlockBindings, (std::vector<uint32_t>{3, 15}));
}

// GL_BUFFER_BINDING is answered from the program's own tables, counted
// with the rest, and never written at or past params[bufSize].
TEST_F(ProgramCallChecks, BufferBindingsOfTheBlockInterfaces) {
  // Without metadata the query fails at once, even with no properties and no buffer. The error is
  // only returned, unlike the failures in the table below, which are returned and recorded as
  // well.
  EXPECT_EQ(program->getProgramResourceiv(ctx, GL_UNIFORM_BLOCK, 0, 0, nullptr, 0, nullptr, nullptr),
            GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR)) << "not recorded";
  program->metadata = ProgramMetadata::create();
  ASSERT_NE(program->metadata, nullptr);
  // Index 1 is left empty between the two blocks for the row of the missing block, and 90 at index
  // 2 is beyond the range of valid bindings.
  addUniformBlock(0, 9);
  addUniformBlock(2, 90);
  program->storageBlockBindings = {6};
  // The same property three times gives three equal values, so a smaller bufSize cuts the answer
  // in the middle. With room for two, block 0 writes 9 and 9, drops the third and reports length
  // 2.
  const GLenum bindings[] = {GL_BUFFER_BINDING, GL_BUFFER_BINDING, GL_BUFFER_BINDING};
  struct Case {
    const char* what;
    GLenum programInterface;
    GLuint index;
    GLsizei bufSize;
    // The whole four-slot buffer is compared, so a write past the end shows. The two
    // GL_OUT_OF_MEMORY rows expect a 0 in the first slot: there the failure comes after one value
    // was written, while the GL_INVALID_VALUE rows leave the buffer untouched.
    std::vector<GLint> params;
    GLsizei length;
    GLenum error;
  } cases[] = {
      {"a uniform block, room for two", GL_UNIFORM_BLOCK, 0, 2, {9, 9, -7, -7}, 2, GL_NO_ERROR},
      {"a uniform block, no room", GL_UNIFORM_BLOCK, 0, 0, {-7, -7, -7, -7}, 0, GL_NO_ERROR},
      {"a storage block", GL_SHADER_STORAGE_BLOCK, 0, 3, {6, 6, 6, -7}, 3, GL_NO_ERROR},
      // A failed query leaves the length as the caller set it.
      {"a storage block the program lacks", GL_SHADER_STORAGE_BLOCK, 1, 3, {-7, -7, -7, -7}, -7, IV},
      {"uniform block 70", GL_UNIFORM_BLOCK, 70, 3, {-7, -7, -7, -7}, -7, IV},
      {"a missing uniform block", GL_UNIFORM_BLOCK, 1, 3, {0, -7, -7, -7}, -7, GL_OUT_OF_MEMORY},
      {"a binding out of range", GL_UNIFORM_BLOCK, 2, 3, {0, -7, -7, -7}, -7, GL_OUT_OF_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLint> params(4, -7);
    GLsizei length = -7;
    EXPECT_EQ(
        program->getProgramResourceiv(ctx, c.programInterface, c.index, 3, bindings, c.bufSize, &length, params.data()),
        c.error);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(params, c.params);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(ProgramCallChecks, BufferBindingsFollowTheValuesOfTheRunsBeforeThem) {
  program->metadata = ProgramMetadata::create();
  ASSERT_NE(program->metadata, nullptr);
  program->metadata->linked = 1;
  int32_t block = -1;
  ASSERT_TRUE(program->metadata->mStorageBlocks.addStorageBlock(kVertexStage, "Blk", 3, &block, 12, -1, 0));
  // Three members make GL_ACTIVE_VARIABLES answer with three values. The binding, second among the
  // properties, then belongs in slot 3 and not in slot 1, which is what this test is after.
  for (const char* member : {"Blk.a", "Blk.b", "Blk.c"}) {
    __GLSLvariableType type;
    const BufferVariableShape shape{&type, GL_FLOAT, true};
    ASSERT_TRUE(program->metadata->mStorageBlocks.addBufferVariable(kVertexStage, uint32_t(block), member, shape,
                                                                    shape, 0));
  }
  // The binding comes from the program's own table and not from the metadata filled above; 7
  // matches none of the other expected values.
  program->storageBlockBindings = {7};
  // The binding stands between two properties answered from the metadata, so its slot depends on
  // the values before it, and the name length must land after it.
  const GLenum props[] = {GL_ACTIVE_VARIABLES, GL_BUFFER_BINDING, GL_NAME_LENGTH};
  struct Case {
    const char* what;
    GLsizei bufSize;
    std::vector<GLint> params;
  } cases[] = {
      // Three member indices, the binding, then "Blk" with its NUL.
      {"room for all", 8, {0, 1, 2, 7, 4, -7, -7, -7}},
      {"room for the members and the binding", 4, {0, 1, 2, 7, -7, -7, -7, -7}},
      {"room for two members", 2, {0, 1, -7, -7, -7, -7, -7, -7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLint> params(8, -7);
    GLsizei length = -7;
    EXPECT_EQ(program->getProgramResourceiv(ctx, GL_SHADER_STORAGE_BLOCK, 0, 3, props, c.bufSize, &length,
                                            params.data()),
              GLenum(GL_NO_ERROR));
    EXPECT_EQ(params, c.params);
    // The full answer has 3 + 1 + 1 = 5 values. The length is the smaller of that and the room: 5
    // for a buffer of 8, 4 for 4 and 2 for 2.
    EXPECT_EQ(length, GLsizei(std::min<size_t>(size_t(c.bufSize), 5)));
  }
}

// Stages are numbered 0 to 5 and the lowest one present wins; 6, one past the last, means that
// there is none. A tessellation control stage supplied by the driver is passed over: stages 1, 2
// and 4 give 1 without the flag and 2 with it.
TEST_F(ProgramCallChecks, FirstActiveStage) {
  program->metadata = ProgramMetadata::create();
  ASSERT_NE(program->metadata, nullptr);
  struct Case {
    const char* what;
    std::vector<uint32_t> stages;
    uint8_t defaultTessControl;
    uint32_t first;
  } cases[] = {
      {"no stage", {}, 0, 6},
      {"vertex and fragment", {0, 4}, 0, 0},
      {"tessellation control first", {1, 2, 4}, 0, 1},
      {"the driver's tessellation control", {1, 2, 4}, 1, 2},
      {"compute", {5}, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Owns the stage objects of one row, while the program only gets plain pointers to them.
    std::vector<std::unique_ptr<HardwareProgram>> made;
    for (uint32_t stage : c.stages) {
      made.emplace_back(new HardwareProgram);
      program->stages[stage] = made.back().get();
    }
    program->metadata->hasDefaultTessControl = c.defaultTessControl;
    EXPECT_EQ(program->firstActiveStage(), c.first);
    // The loop variable is a reference, so the program's own slots are cleared. This must happen
    // before the vector frees the objects at the end of the row, and it keeps their stages out of
    // the next row.
    for (HardwareProgram*& stage : program->stages)
      stage = nullptr;
  }
}

// The deferred vertex stage compiles at the first attribute query of a
// linked program (the resource query does not ask for the link), unless the
// setting turns the deferral off.
TEST_F(ProgramCallChecks, AttributeQueriesEndADeferredVertexStage) {
  program->metadata = ProgramMetadata::create();
  ASSERT_NE(program->metadata, nullptr);
  // Lives on the stack and is only lent to the program, so the slot is emptied again at the end of
  // the test, before the object goes.
  HardwareProgram vertex;
  program->stages[0] = &vertex;
  // The settings are not part of this test's context, so the value is kept here and put back at
  // the end, or later tests would run with the one from the last row.
  const int32_t setting = settings().OGL_shadersIOOptimization;
  struct Case {
    const char* what;
    int32_t setting;
    uint8_t linked;
    std::function<void()> query;
    // 0 means that the query compiled the stage, 1 that it left the stage deferred.
    uint8_t deferredAfter;
  } cases[] = {
      {"glGetAttribLocation", 3, 1, [&] { glGetAttribLocation(programName, "a"); }, 0},
      {"glGetActiveAttrib", 3, 1, [&] { glGetActiveAttrib(programName, 0, 0, nullptr, nullptr, nullptr, nullptr); }, 0},
      {"glGetAttribLocation, not linked", 3, 0, [&] { glGetAttribLocation(programName, "a"); }, 1},
      {"glGetAttribLocation, setting 0", 0, 1, [&] { glGetAttribLocation(programName, "a"); }, 1},
      {"the resource query, not linked", 3, 0,
       [&] { program->getProgramResourceiv(ctx, GL_PROGRAM_INPUT, 0, 0, nullptr, 0, nullptr, nullptr); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_shadersIOOptimization = c.setting;
    program->linked = c.linked;
    // Set again for each row, since a query that compiles the stage clears it.
    vertex.deferredCompile = 1;
    c.query();
    // Takes away whatever error the query recorded, as an unlinked program may well cause one.
    // Only the deferral is under test here.
    error();
    EXPECT_EQ(vertex.deferredCompile, c.deferredAfter);
  }
  settings().OGL_shadersIOOptimization = setting;
  program->stages[0] = nullptr;
}

// A subscript is canonical when it is closed and made of decimal digits without a leading zero, so
// "u[0]" and "u[10]" pass while "u[01]" and "u[]" do not. Blanks do not affect that test, but they
// do stop the lookup in the core profile.
TEST(ProgramNameSyntax, SubscriptsAndBlanks) {
  struct Case {
    const char* name;
    bool canonical;
    bool looked;
  } cases[] = {
      {"u", true, true},       {"u[0]", true, true},    {"u[10]", true, true}, {"u[9].x", true, true},
      {"u[01]", false, false}, {"u[00]", false, false}, {"u[0", false, false}, {"u[x]", false, false},
      {"u[]", false, false},   {"a b", true, false},    {"a\tb", true, false}, {"a\nb", true, false},
  };
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasCanonicalArrayIndex(c.name), c.canonical);
    ctx->version.profile = ProfileCore;
    EXPECT_EQ(passesNameSyntax(ctx, c.name), c.looked);
    ctx->version.profile = ProfileCompatibility;
    EXPECT_TRUE(passesNameSyntax(ctx, c.name)) << "the compatibility profile looks every name up";
  }
  // The context is still in the compatibility profile from the last row, which accepts every name
  // above, so a null name is refused whatever the profile.
  EXPECT_FALSE(passesNameSyntax(ctx, nullptr));
  freeGlContext(ctx);
}

// The position in the array is the result code. Codes 8 to 12 all become GL_OUT_OF_MEMORY, and 5,
// 13 and 14 record nothing.
TEST(ProgramQueryResults, EachCodeHasItsError) {
  const GLenum expected[] = {
      GL_NO_ERROR,      GL_INVALID_ENUM,   GL_INVALID_VALUE,   GL_INVALID_OPERATION, GL_INVALID_FRAMEBUFFER_OPERATION,
      GL_NO_ERROR,      GL_STACK_OVERFLOW, GL_STACK_UNDERFLOW, GL_OUT_OF_MEMORY,     GL_OUT_OF_MEMORY,
      GL_OUT_OF_MEMORY, GL_OUT_OF_MEMORY,  GL_OUT_OF_MEMORY,   GL_NO_ERROR,          GL_NO_ERROR};
  for (uint32_t code = 0; code < sizeof expected / sizeof expected[0]; ++code)
    EXPECT_EQ(glErrorForQueryResult(code), expected[code]) << code;
  // A code far beyond the table must give GL_NO_ERROR and not be used as an index.
  EXPECT_EQ(glErrorForQueryResult(0xFFFFFFFFu), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramCallChecks, TheProgramInUseForACallTakesTheMark) {
  // With neither a program nor a pipeline in use the answer is null, and a null manager is
  // accepted and answered the same way.
  EXPECT_EQ(currentProgramForCall(ctx->programManager, 1), nullptr);
  EXPECT_EQ(currentProgramForCall(nullptr, 1), nullptr);
  useProgram();
  // Cleared first, so that the 1 found afterwards can only come from the call.
  program->needsSamplerValidation = 0;
  EXPECT_EQ(currentProgramForCall(ctx->programManager, 1), program);
  EXPECT_EQ(program->needsSamplerValidation, 1u);
}

// Without a program from glUseProgram, the current pipeline is the object
// in use, and it takes the mark.
TEST_F(ProgramCallChecks, ACurrentPipelineTakesTheMark) {
  ProgramPipelineObject pipeline;
  pipeline.needsSamplerValidation = 0;
  // The manager gets a plain pointer to a stack object, without a reference. It has to be cleared
  // before the test returns, or the manager would keep pointing to a pipeline that is gone.
  ctx->programManager->currentPipeline = &pipeline;
  EXPECT_EQ(currentProgramForCall(ctx->programManager, 1), &pipeline);
  EXPECT_EQ(pipeline.needsSamplerValidation, 1u);
  // The pipeline stays current while the program is put in use, so the next call has both to
  // choose from.
  useProgram();
  program->needsSamplerValidation = 0;
  EXPECT_EQ(currentProgramForCall(ctx->programManager, 1), program) << "a program in use comes first";
  EXPECT_EQ(program->needsSamplerValidation, 1u);
  ctx->programManager->currentPipeline = nullptr;
}

} // namespace
} // namespace qa::test
