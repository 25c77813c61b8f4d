// The matrix and bindless-handle setters on a bare context over a hand-laid
// storage and one hand-made fragment stage: where each column lands in the
// value slots (the double second-slot rules, the untouched fourth
// component), the per-column writes into the constant registers with their
// dirty word (compare first, -0.0 a change, nothing for a program that is
// not live), the lost-context rule of the double forms, the handle words,
// mark and unchanged test, and the getters' first checks.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "tests/core/glsl/HandLaidProgramFixture.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// Handed to createShaderProgramObject as the kind of the second program, which shares the first
// program's object table.
constexpr uint32_t kProgramKind = 0x8B40;
// More than one bit is set here, so the tests compare the masked flags with the whole mask to see
// a change and with 0 to see none.
constexpr uint64_t kImageChanged = 0x100400000000000ull;
// The stage bits are distinct, so a test can tell from the dirty word which stage's registers were
// written. place() copies them into the slots it lays.
constexpr uint32_t kVertexDirty = 1;
constexpr uint32_t kFragmentDirty = 16;
// Non-zero in every byte, so a word the setter skipped can be told from one it wrote as zero.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

// Copies the bits instead of converting the value, so comparisons are exact and 0.0 differs from
// -0.0, which compare equal as floats.
uint32_t uniformMatrixSettersBitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A slot has four 32-bit words and so holds two doubles: half 0 is words 0 and 1, half 1 is words
// 2 and 3. A column of three or four rows therefore needs a second slot. half must be 0 or 1.
double doubleAt(const UniformValueSlot& slot, uint32_t half) {
  double value;
  std::memcpy(&value, &slot.value[2 * half], sizeof value);
  return value;
}

/// The hand-laid program and a second program of the same table; the
/// uniforms sit in the fragment stage.
class MatrixAndHandleSetters : public test::HandLaidProgram {
protected:
  void SetUp() override {
    HandLaidProgram::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so it has to be
    // checked here before ctx is used.
    if (HasFatalFailure())
      return;
    otherName = createShaderProgramObject(ctx->glslTableCell, ctx, kProgramKind);
    other = objectOf(otherName);
    ASSERT_NE(other, nullptr);
    stageConstantsInRegion({0, 1, 2, 3, 4, 5});
  }

  // Some tests end with the context still marked lost. Both states are cleared first so that the
  // base tear-down runs on a context in its ordinary state.
  void TearDown() override {
    ctx->contextLost = 0;
    ctx->flags &= ~kContextFlagInsideBeginEnd;
    HandLaidProgram::TearDown();
  }

  /// Appends a uniform as the storage build lays it (every value word the
  /// sentinel), with register slots in the fragment stage from \p word on,
  /// four words a slot; its first location.
  GLint add(const char* uniformName, uint8_t kind, uint32_t baseType, uint32_t rows, uint32_t columns,
            uint32_t elements, uint32_t word, uint8_t isHandle = 0) {
    // A double column takes two slots whatever its row count, so a dmat2 has 4 slots and a dmat3
    // has 6, while a float mat3 has 3. This count also sets how many registers the uniform covers:
    // a dmat3 laid at word 0 uses words 0 to 23, and the next uniform must start past them.
    const uint32_t slotsPerElement = kind == UniformValueKind::Double ? 2 * columns : columns;
    const GLint first = appendUniform(uniformName, baseType, rows, columns, elements, slotsPerElement, [&](uint32_t) {
      UniformValueSlot slot;
      slot.kind = kind;
      slot.isHandle = isHandle;
      for (uint32_t& component : slot.value)
        component = kSentinel;
      return slot;
    });
    // The register slots are indexed by the uniform's first location, so they can only be placed
    // once appendUniform has returned it.
    place(fragment, uint32_t(first), elements * slotsPerElement, word, kFragmentDirty);
    return first;
  }

  /// Register slots for \p slots value slots of the uniform at \p first in
  /// \p stage, from \p word on.
  static void place(HardwareProgram& stage, uint32_t first, uint32_t slots, uint32_t word, uint32_t dirtyMask) {
    // Growing the table fills the new entries with kNoFirstSlot, so locations skipped on the way
    // do not appear to own registers in this stage.
    if (stage.userFirstSlot.size() <= first)
      stage.userFirstSlot.resize(first + 1, kNoFirstSlot);
    // Recorded before the slots are pushed, so it is the index of the first of them. The uniform's
    // slots then follow one another in userSlots, in the order of its value slots.
    stage.userFirstSlot[first] = uint32_t(stage.userSlots.size());
    for (uint32_t i = 0; i < slots; ++i) {
      UniformSlot slot;
      slot.dirtyMask = dirtyMask;
      // Each value slot owns four registers, used or not: the third slot of a uniform laid at word
      // 64 goes to word 72.
      slot.destination = word + 4 * i;
      stage.userSlots.push_back(slot);
    }
  }

  // Taking the error also clears it. Tests count on this when they expect GL_NO_ROR right after a
  // call that was refused.
  GLenum error() { return takeGlError(ctx); }

  uint32_t otherName = 0;
  ProgramObject* other = nullptr;
};

//===----------------------------------------------------------------------===//
// Matrices
//===----------------------------------------------------------------------===//

TEST_F(MatrixAndHandleSetters, DoubleColumnsKeepOrZeroTheRowsPastTheMatrix) {
  // The dmat3 covers words 0 to 23 and the dmat2 words 64 to 79, so their registers do not
  // overlap.
  const GLint dmat3 = add("dm3", UniformValueKind::Double, GL_DOUBLE, 3, 3, 1, 0);
  const GLint dmat2 = add("dm2", UniformValueKind::Double, GL_DOUBLE, 2, 2, 1, 64);
  const GLdouble values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const uint32_t sentinelHalf[2] = {kSentinel, kSentinel};

  // Both calls read the same array. Untransposed, column 1 of the dmat3 is 4, 5, 6: 4 and 5 fill
  // slot 2, and 6 takes the first half of slot 3. The dmat2 reads just the first four values.
  glProgramUniformMatrix3dv(name, dmat3, 1, GL_FALSE, values);
  glProgramUniformMatrix2dv(name, dmat2, 1, GL_FALSE, values);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  for (uint32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(doubleAt(slotAt(dmat3, 2 * c), 0), values[3 * c]);
    EXPECT_EQ(doubleAt(slotAt(dmat3, 2 * c), 1), values[3 * c + 1]);
    EXPECT_EQ(doubleAt(slotAt(dmat3, 2 * c + 1), 0), values[3 * c + 2]);
    EXPECT_EQ(std::memcmp(&slotAt(dmat3, 2 * c + 1).value[2], sentinelHalf, 8), 0) << "kept untransposed";
  }
  // Two rows fit in a column's first slot, and the untransposed path does not touch the second one
  // at all.
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t w = 0; w < 4; ++w)
      EXPECT_EQ(slotAt(dmat2, 2 * c + 1).value[w], kSentinel) << "second slot untouched untransposed";

  // The unused halves still hold the sentinel from the first pass, so a 0.0 found in them below
  // must have been stored by these transposed calls.
  glProgramUniformMatrix3dv(name, dmat3, 1, GL_TRUE, values);
  glProgramUniformMatrix2dv(name, dmat2, 1, GL_TRUE, values);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // Transposed input is read row after row, so column c gathers values c, 3 + c and 6 + c. Column
  // 1 is 2, 5, 8.
  for (uint32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(doubleAt(slotAt(dmat3, 2 * c), 0), values[c]);
    EXPECT_EQ(doubleAt(slotAt(dmat3, 2 * c), 1), values[3 + c]);
    EXPECT_EQ(doubleAt(slotAt(dmat3, 2 * c + 1), 0), values[6 + c]);
    EXPECT_EQ(doubleAt(slotAt(dmat3, 2 * c + 1), 1), 0.0) << "zeroed transposed";
  }
  // dmat2 transposed: M[c][r] = values[r * 2 + c].
  EXPECT_EQ(doubleAt(slotAt(dmat2, 0), 0), 1.0);
  EXPECT_EQ(doubleAt(slotAt(dmat2, 0), 1), 3.0);
  EXPECT_EQ(doubleAt(slotAt(dmat2, 2), 0), 2.0);
  EXPECT_EQ(doubleAt(slotAt(dmat2, 2), 1), 4.0);
  // Where the untransposed call left the second slot alone, the transposed one fills both of its
  // halves with zero.
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(doubleAt(slotAt(dmat2, 2 * c + 1), 0), 0.0);
    EXPECT_EQ(doubleAt(slotAt(dmat2, 2 * c + 1), 1), 0.0);
  }
}

TEST_F(MatrixAndHandleSetters, AThreeRowFloatMatrixLeavesTheFourthComponent) {
  const GLint mat3 = add("m3", UniformValueKind::Float, GL_FLOAT, 3, 3, 1, 0);
  const GLfloat values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Both passes write the same storage. The sentinel in the fourth word must survive the two of
  // them, unlike the padding of the double forms, which a transposed call zeroes.
  for (GLboolean transpose : {GLboolean(GL_FALSE), GLboolean(GL_TRUE)}) {
    SCOPED_TRACE(int(transpose));
    glProgramUniformMatrix3fv(name, mat3, 1, transpose, values);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // For column 1, row 2 the untransposed call takes values[5], which is 6, and the transposed
    // call takes values[7], which is 8.
    for (uint32_t c = 0; c < 3; ++c) {
      for (uint32_t r = 0; r < 3; ++r)
        EXPECT_EQ(slotAt(mat3, c).value[r], uniformMatrixSettersBitsOf(values[transpose ? r * 3 + c : c * 3 + r]));
      EXPECT_EQ(slotAt(mat3, c).value[3], kSentinel);
    }
  }
}

TEST_F(MatrixAndHandleSetters, LiveColumnsAreComparedBeforeTheyAreWritten) {
  const GLint mat4 = add("m4", UniformValueKind::Float, GL_FLOAT, 4, 4, 1, 0);
  bind();
  // With registers in one stage alone the entry has singleSlot set. The two-stage test below
  // asserts the opposite, so between them both kinds of entry are written.
  ASSERT_TRUE(store->entryAt(uint32_t(mat4))->singleSlot);
  makeCurrent(program);
  std::vector<GLfloat> values(16, 0.0f);
  // Column 1, row 1. Four-row float columns fill their slots, so the index in the caller's array
  // equals the register index, here 5.
  values[5] = 2.5f;

  glUniformMatrix4fv(mat4, 1, GL_FALSE, values.data());
  EXPECT_EQ(ctx->renderConstantDirtyWord & kFragmentDirty, kFragmentDirty);
  EXPECT_EQ(registers()[5], uniformMatrixSettersBitsOf(2.5f));
  EXPECT_EQ(registers()[0], 0u);

  // Cleared by hand so that a bit found afterwards can only come from the next call.
  ctx->renderConstantDirtyWord = 0;
  glUniformMatrix4fv(mat4, 1, GL_FALSE, values.data());
  EXPECT_EQ(ctx->renderConstantDirtyWord, 0u) << "the same matrix again";

  // 0.0f == -0.0f holds for floats, so this change is seen only if the stored bits are compared.
  // The sign bit must then reach register 10.
  values[10] = -0.0f;
  glUniformMatrix4fv(mat4, 1, GL_FALSE, values.data());
  EXPECT_EQ(ctx->renderConstantDirtyWord & kFragmentDirty, kFragmentDirty) << "-0.0 for 0.0";
  EXPECT_EQ(registers()[10], 0x80000000u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(MatrixAndHandleSetters, AMatrixOfTwoStagesReachesBoth) {
  const GLint mat2 = add("m2", UniformValueKind::Float, GL_FLOAT, 2, 2, 1, 0);
  // Gives the same two columns registers in the vertex stage as well, at words 256 and 260. It is
  // done before bind(), so the entry is bound with both stages in place.
  place(vertex, uint32_t(mat2), 2, 256, kVertexDirty);
  bind();
  ASSERT_FALSE(store->entryAt(uint32_t(mat2))->singleSlot);
  makeCurrent(program);
  const GLfloat values[4] = {1, 2, 3, 4};
  glUniformMatrix2fv(mat2, 1, GL_TRUE, values);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // The whole word is compared, so both stages must be marked and no other bit may be.
  EXPECT_EQ(ctx->renderConstantDirtyWord, kVertexDirty | kFragmentDirty);
  // Transposed, 1, 2, 3, 4 becomes the columns (1, 3) and (2, 4). The second column starts four
  // registers after the first, in each stage's own range.
  for (uint32_t base : {0u, 256u}) {
    EXPECT_EQ(registers()[base + 0], uniformMatrixSettersBitsOf(1)) << base;
    EXPECT_EQ(registers()[base + 1], uniformMatrixSettersBitsOf(3)) << base;
    EXPECT_EQ(registers()[base + 4], uniformMatrixSettersBitsOf(2)) << base;
    EXPECT_EQ(registers()[base + 5], uniformMatrixSettersBitsOf(4)) << base;
  }
}

TEST_F(MatrixAndHandleSetters, DoubleColumnsReachTheRegistersHalfByHalf) {
  const GLint dmat3 = add("dm3", UniformValueKind::Double, GL_DOUBLE, 3, 3, 1, 0);
  bind();
  makeCurrent(program);
  const GLdouble values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  glUniformMatrix3dv(dmat3, 1, GL_FALSE, values);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->renderConstantDirtyWord & kFragmentDirty, kFragmentDirty);
  // Column c's halves sit at registers 8 c and 8 c + 4.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t r = 0; r < 3; ++r) {
      // r / 2 picks the slot and r % 2 the half in it. Column 1, row 2 is at 8 + 4 + 0 = 12 and
      // must read back as 6. A double spans two registers, hence the copy.
      double got;
      std::memcpy(&got, &registers()[8 * c + 4 * (r / 2) + 2 * (r % 2)], sizeof got);
      EXPECT_EQ(got, values[3 * c + r]) << c << " " << r;
    }
}

TEST_F(MatrixAndHandleSetters, AProgramThatIsNotLiveKeepsItsValuesInItsSlots) {
  const GLint mat2 = add("m2", UniformValueKind::Float, GL_FLOAT, 2, 2, 1, 0);
  bind();
  // Nothing in this test links the second program, so its linked flag is set by hand before it is
  // made current.
  other->linked = 1;
  makeCurrent(other);
  const GLfloat values[4] = {1, 2, 3, 4};
  glProgramUniformMatrix2fv(name, mat2, 1, GL_FALSE, values);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // The last of the four values, column 1, row 1, shows that the whole matrix reached the slots of
  // the named program.
  EXPECT_EQ(slotAt(mat2, 1).value[1], uniformMatrixSettersBitsOf(4.0f));
  EXPECT_EQ(ctx->renderConstantDirtyWord, 0u);
  EXPECT_EQ(ctx->computeConstantDirtyWord, 0u);
  EXPECT_EQ(registers()[0], 0u);
}

// The state is updated even though no element is copied, so SetByApplication alone does not prove
// that a value was stored.
TEST_F(MatrixAndHandleSetters, CountZeroMarksTheEntrySetAndStoresNothing) {
  const GLint mat2 = add("m2", UniformValueKind::Float, GL_FLOAT, 2, 2, 1, 0);
  const GLfloat values[4] = {1, 2, 3, 4};
  glProgramUniformMatrix2fv(name, mat2, 0, GL_FALSE, values);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(store->entryAt(uint32_t(mat2))->setState, UniformSetState::SetByApplication);
  EXPECT_EQ(slotAt(mat2).value[0], kSentinel);
}

TEST_F(MatrixAndHandleSetters, OnALostContextOnlyTheDoubleActiveFormsGoOn) {
  const GLint mat4 = add("m4", UniformValueKind::Float, GL_FLOAT, 4, 4, 1, 0);
  const GLint dmat4 = add("dm4", UniformValueKind::Double, GL_DOUBLE, 4, 4, 1, 128);
  makeCurrent(program);
  // Set after the program is made current, so the active forms below have a program to work on.
  ctx->contextLost = 1;
  const std::vector<GLfloat> f(16, 1.0f);
  const std::vector<GLdouble> d(16, 1.0);

  glUniformMatrix4fv(mat4, 1, GL_FALSE, f.data());
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(slotAt(mat4).value[0], kSentinel);
  // The named double form stops at the lost context like the float form does. Only the double form
  // that works on the active program goes past it.
  glProgramUniformMatrix4dv(name, dmat4, 1, GL_FALSE, d.data());
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(slotAt(dmat4).value[0], kSentinel);

  glUniformMatrix4dv(dmat4, 1, GL_FALSE, d.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Slot 7 is the second slot of column 3, and its second half is the sixteenth value, so the
  // matrix was stored to its end.
  EXPECT_EQ(doubleAt(slotAt(dmat4, 7), 1), 1.0);
}

// On a lost context every uniform getter records GL_CONTEXT_LOST before
// any other check (a negative size, an unknown name, inside glBegin/glEnd)
// and writes nothing.
TEST_F(MatrixAndHandleSetters, OnALostContextEveryGetterRecordsContextLostFirst) {
  const GLint mat2 = add("m2", UniformValueKind::Float, GL_FLOAT, 2, 2, 1, 0);
  makeCurrent(program);
  constexpr GLuint kUnknownName = 0xBAD;
  struct Getter {
    const char* what;
    // One signature for bounded and unbounded getters lets a single table drive them all. The
    // unbounded ones ignore bufSize. The lambdas capture nothing, so they convert to plain
    // function pointers.
    void (*call)(GLuint program, GLint location, GLsizei bufSize, void* out);
  };
  const Getter getters[] = {
      {"glGetUniformfv", [](GLuint p, GLint l, GLsizei, void* o) { glGetUniformfv(p, l, static_cast<GLfloat*>(o)); }},
      {"glGetUniformiv", [](GLuint p, GLint l, GLsizei, void* o) { glGetUniformiv(p, l, static_cast<GLint*>(o)); }},
      {"glGetUniformuiv", [](GLuint p, GLint l, GLsizei, void* o) { glGetUniformuiv(p, l, static_cast<GLuint*>(o)); }},
      {"glGetUniformdv", [](GLuint p, GLint l, GLsizei, void* o) { glGetUniformdv(p, l, static_cast<GLdouble*>(o)); }},
      {"glGetnUniformfv",
       [](GLuint p, GLint l, GLsizei n, void* o) { glGetnUniformfv(p, l, n, static_cast<GLfloat*>(o)); }},
      {"glGetnUniformiv",
       [](GLuint p, GLint l, GLsizei n, void* o) { glGetnUniformiv(p, l, n, static_cast<GLint*>(o)); }},
      {"glGetnUniformuiv",
       [](GLuint p, GLint l, GLsizei n, void* o) { glGetnUniformuiv(p, l, n, static_cast<GLuint*>(o)); }},
      {"glGetnUniformdvARB",
       [](GLuint p, GLint l, GLsizei n, void* o) { glGetnUniformdvARB(p, l, n, static_cast<GLdouble*>(o)); }},
  };
  struct Call {
    const char* what;
    GLuint program;
    GLsizei bufSize;
    bool insideBeginEnd;
  };
  // The first row is a call that has nothing else wrong with it. Each of the others adds one more
  // fault, which must not replace GL_CONTEXT_LOST.
  const Call calls[] = {
      {"a readable element", name, 64, false},
      {"a negative size", name, -1, false},
      {"an unknown name", kUnknownName, 64, false},
      {"inside glBegin/glEnd", name, 64, true},
  };
  for (const Getter& getter : getters)
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(getter.what) + ", " + call.what);
      // Larger than the 32 bytes a mat2 takes as doubles, so a getter that did write would stay
      // inside the buffer.
      uint8_t out[64];
      std::memset(out, 0x5A, sizeof out);
      ctx->contextLost = 1;
      if (call.insideBeginEnd)
        ctx->flags |= kContextFlagInsideBeginEnd;
      getter.call(call.program, mat2, call.bufSize, out);
      // Both states are taken back before the error is read, and the next round sets them afresh.
      ctx->contextLost = 0;
      ctx->flags &= ~kContextFlagInsideBeginEnd;
      EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
      // All 64 bytes are counted, so a partial write anywhere in the buffer shows up too.
      EXPECT_EQ(std::count(std::begin(out), std::end(out), uint8_t(0x5A)), 64) << "nothing written";
    }
}

TEST_F(MatrixAndHandleSetters, InsideBeginEndSettersAndGettersRefuse) {
  const GLint mat2 = add("m2", UniformValueKind::Float, GL_FLOAT, 2, 2, 1, 0);
  makeCurrent(program);
  ctx->flags |= kContextFlagInsideBeginEnd;
  const GLfloat values[4] = {1, 2, 3, 4};
  GLfloat out[4] = {-7, -7, -7, -7};
  glUniformMatrix2fv(mat2, 1, GL_FALSE, values);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(slotAt(mat2).value[0], kSentinel);
  glGetUniformfv(name, mat2, out);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out[0], -7.0f);

  ctx->flags &= ~kContextFlagInsideBeginEnd;
  ctx->contextLost = 1;
  // 16 bytes are enough for the four floats of a mat2, so the size cannot be what stops this call.
  glGetnUniformfv(name, mat2, 16, out);
  EXPECT_EQ(error(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(out[0], -7.0f);
}

//===----------------------------------------------------------------------===//
// Handles
//===----------------------------------------------------------------------===//

TEST_F(MatrixAndHandleSetters, AHandleTakesTwoWordsAndMarksTheUniform) {
  // A handle uniform is laid as two rows of one column, one 32-bit word for each half of the
  // handle. The last argument marks its slots as able to hold one.
  const GLint sampler = add("hs", UniformValueKind::Sampler, GL_UNSIGNED_INT64_ARB, 2, 1, 1, 0, 1);
  bind();
  makeCurrent(program);
  // The low word is stored first: 0x100000002 gives 2 in word 0 and 1 in word 1. The other two
  // words stay as they were.
  glProgramUniformHandleui64ARB(name, sampler, 0x100000002ull);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(slotAt(sampler).value[0], 2u);
  EXPECT_EQ(slotAt(sampler).value[1], 1u);
  EXPECT_EQ(slotAt(sampler).value[2], kSentinel);
  EXPECT_EQ(slotAt(sampler).handleState[0], 1u);
  EXPECT_EQ(registers()[0], 2u);
  EXPECT_EQ(registers()[1], 1u);
  EXPECT_EQ(ctx->renderConstantDirtyWord & kFragmentDirty, kFragmentDirty);
  GLint unit = -7;
  // The integer getter returns the low word of the handle, 2 here.
  glGetUniformiv(name, sampler, &unit);
  EXPECT_EQ(unit, 2);

  // A later integer setter takes the uniform back to a unit.
  const GLint one = 5;
  // The integer setter replaces word 0 and leaves the handle's old high word in place, so
  // handleState is what tells a unit from a handle.
  glProgramUniform1iv(name, sampler, 1, &one);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(slotAt(sampler).handleState[0], 0u);
  EXPECT_EQ(slotAt(sampler).value[0], 5u);
  EXPECT_EQ(slotAt(sampler).value[1], 1u);
}

TEST_F(MatrixAndHandleSetters, ASamplerWithoutHandleTakesNone) {
  // isHandle keeps its default of 0. That makes the handle setter refuse the uniform and leave
  // both its value and its handle state as they were.
  const GLint sampler = add("s", UniformValueKind::Sampler, GL_INT, 1, 1, 1, 0);
  glProgramUniformHandleui64ARB(name, sampler, 0x100000002ull);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(slotAt(sampler).value[0], kSentinel);
  EXPECT_EQ(slotAt(sampler).handleState[0], 0u);
}

TEST_F(MatrixAndHandleSetters, TheVectorFormClipsAtTheArrayEnd) {
  const GLint samplers = add("ha", UniformValueKind::Sampler, GL_UNSIGNED_INT64_ARB, 2, 1, 3, 0, 1);
  const GLuint64 handles[3] = {0x1111, 0x2222, 0x3333};
  // Three handles starting at element 1 of 3 leave room for two. The third, 0x3333, is dropped
  // without an error.
  glProgramUniformHandleui64vARB(name, samplers + 1, 3, handles);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(slotAt(samplers).value[0], kSentinel);
  EXPECT_EQ(slotAt(samplers + 1).value[0], 0x1111u);
  EXPECT_EQ(slotAt(samplers + 2).value[0], 0x2222u);
  EXPECT_EQ(slotAt(samplers + 1).handleState[0], 1u);
  EXPECT_EQ(slotAt(samplers + 2).handleState[0], 0u) << "only the location's entry is marked";

  glProgramUniformHandleui64vARB(name, samplers, 2, handles);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // On a uniform that is no array, a count above one is an error and is not clipped as it is for
  // an array.
  glProgramUniformHandleui64vARB(name, add("single", UniformValueKind::Sampler, GL_UNSIGNED_INT64_ARB, 2, 1, 1,
                                           64, 1),
                                 2, handles);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << "count 2 on a non-array";
}

TEST_F(MatrixAndHandleSetters, ImageHandlesAlreadyHeldAreNotStoredAgain) {
  const GLint images = add("hi", UniformValueKind::Image, GL_UNSIGNED_INT64_ARB, 2, 1, 2, 0, 1);
  GLuint64 handles[2] = {0x500000001ull, 0x600000002ull};
  glProgramUniformHandleui64vARB(name, images, 2, handles);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->flags & kImageChanged, kImageChanged);
  EXPECT_EQ(slotAt(images + 1).value[1], 6u);

  // Cleared by hand, so the next two checks show that neither the vector form nor the single form
  // sets it for handles already held.
  ctx->flags &= ~kImageChanged;
  glProgramUniformHandleui64vARB(name, images, 2, handles);
  EXPECT_EQ(ctx->flags & kImageChanged, 0u) << "the same handles";
  glProgramUniformHandleui64ARB(name, images + 1, handles[1]);
  EXPECT_EQ(ctx->flags & kImageChanged, 0u) << "the same handle";

  // Only the high word changes, from 6 to 7, while the low word stays 2. A comparison of the low
  // words alone would miss it.
  handles[1] = 0x700000002ull;
  glProgramUniformHandleui64vARB(name, images, 2, handles);
  EXPECT_EQ(ctx->flags & kImageChanged, kImageChanged);
  EXPECT_EQ(slotAt(images + 1).value[1], 7u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
