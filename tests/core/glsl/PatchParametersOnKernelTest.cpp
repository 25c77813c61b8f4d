// The patch-parameter and bounding-box entry points on an OpenGL ES 3.2
// context over the simulated kernel: what each call leaves in the
// context's patch record and state-change word, and the patch-list
// topology a GL_PATCHES draw then programs (31 + vertices per patch).
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace qa {
namespace {

constexpr uint64_t kPatchChangeBits = (uint64_t(1) << 41) | (uint64_t(1) << 51);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class PatchParametersOnKernel : public test::CurrentContextOnKernel {
protected:
  // A fatal assertion in the base SetUp only returns from that function, so it has to be tested
  // for here before ctx is used.
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(3, 2, ProfileGles2));
    // Starting with no pending error means that whatever a test takes later was raised by its own
    // calls.
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  PatchAndBoundingBoxState& record() { return *ctx->defaultStateRecord; }

  /// The patch bits \p call raises in the state-change word, after
  /// clearing them.
  uint64_t patchBitsRaisedBy(void (*call)()) {
    // Only the two patch bits are cleared and returned, so other pending state changes neither get
    // lost nor disturb the comparison. The parameter is a plain function pointer, so only lambdas
    // without captures fit.
    ctx->flags &= ~kPatchChangeBits;
    call();
    return ctx->flags & kPatchChangeBits;
  }
};

TEST_F(PatchParametersOnKernel, VertexCountsAreStoredAndMarkedOnlyWhenTheyChange) {
  // The rows run in order on one context and each depends on the one before. The first expects no
  // marks because the count already starts at 3; the refused rows expect 32 because that is the
  // last accepted count.
  struct Case {
    const char* what;
    void (*call)();
    GLenum error;
    uint32_t vertices;
    uint64_t bits;
  } cases[] = {
      {"the default count again", [] { glPatchParameteri(GL_PATCH_VERTICES, 3); }, GL_NO_ERROR, 3, 0},
      {"the largest count", [] { glPatchParameteri(GL_PATCH_VERTICES, 32); }, GL_NO_ERROR, 32, kPatchChangeBits},
      {"the same count twice", [] { glPatchParameteri(GL_PATCH_VERTICES, 32); }, GL_NO_ERROR, 32, 0},
      {"one past the largest", [] { glPatchParameteri(GL_PATCH_VERTICES, 33); }, GL_INVALID_VALUE, 32, 0},
      {"zero", [] { glPatchParameteri(GL_PATCH_VERTICES, 0); }, GL_INVALID_VALUE, 32, 0},
      {"negative", [] { glPatchParameteri(GL_PATCH_VERTICES, -1); }, GL_INVALID_VALUE, 32, 0},
      {"a level through the integer form",
       [] { glPatchParameteri(GL_PATCH_DEFAULT_INNER_LEVEL, 4); }, GL_INVALID_ENUM, 32, 0},
      {"the smallest count", [] { glPatchParameteri(GL_PATCH_VERTICES, 1); }, GL_NO_ERROR, 1, kPatchChangeBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This line makes the call, so it must come before the error and the stored counts are read.
    EXPECT_EQ(patchBitsRaisedBy(c.call), c.bits);
    EXPECT_EQ(takeGlError(ctx), c.error);
    EXPECT_EQ(record().mPatchVertices, c.vertices);
    // The draw state holds its own copy of the count, which has to agree with the record after
    // refused calls too.
    EXPECT_EQ(draw::drawState(ctx).emit.patchVertices, c.vertices);
  }
}

// The count is handed to the hardware context after every accepted call:
// a repeat that changes nothing of the record (and marks nothing) still
// puts it back into the tessellation stages' field.
TEST_F(PatchParametersOnKernel, ARepeatedCountStillRefreshesTheTessellationStages) {
  glPatchParameteri(GL_PATCH_VERTICES, 7);
  ASSERT_EQ(gpu().hardware.stageBinds.patchVertices, 7u);
  // Overwriting the field behind the API makes the refresh visible: had it stayed at 7, a repeated
  // call that did nothing would pass as well.
  gpu().hardware.stageBinds.patchVertices = 12;
  EXPECT_EQ(patchBitsRaisedBy([] { glPatchParameteri(GL_PATCH_VERTICES, 7); }), 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gpu().hardware.stageBinds.patchVertices, 7u);
  gpu().hardware.stageBinds.patchVertices = 12;
  glPatchParameteri(GL_PATCH_VERTICES, 33);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gpu().hardware.stageBinds.patchVertices, 12u) << "a refused count hands nothing over";
}

TEST_F(PatchParametersOnKernel, DefaultLevelsAreStoredWithTheirMirrors) {
  const GLfloat inner[2] = {2.0f, 3.0f};
  glPatchParameterfv(GL_PATCH_DEFAULT_INNER_LEVEL, inner);
  // The negative level shows that values are stored without clamping.
  const GLfloat outer[4] = {4.0f, 5.0f, -6.0f, 7.0f};
  glPatchParameterfv(GL_PATCH_DEFAULT_OUTER_LEVEL, outer);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const float expectedInner[2] = {2.0f, 3.0f};
  const float expectedOuter[4] = {4.0f, 5.0f, -6.0f, 7.0f};
  // Last inner first, then the outer levels from the last.
  const float expectedReversed[6] = {3.0f, 2.0f, 7.0f, -6.0f, 5.0f, 4.0f};
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(record().mDefaultInnerLevel[i], expectedInner[i]) << i;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(record().mDefaultOuterLevel[i], expectedOuter[i]) << i;
  // Inner level i sits at index 1 - i and outer level i at index 5 - i: outer level 2, which is
  // -6, is found at index 3.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(record().mReversedLevels[i], expectedReversed[i]) << i;

  EXPECT_EQ(patchBitsRaisedBy([] {
              const GLfloat same[4] = {4.0f, 5.0f, -6.0f, 7.0f};
              glPatchParameterfv(GL_PATCH_DEFAULT_OUTER_LEVEL, same);
            }),
            0u)
      << "unchanged levels mark nothing";
  // The second pass matters: the record then already holds NaN, and NaN compares unequal even to
  // itself, so storing the same levels again still raises both bits.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(patchBitsRaisedBy([] {
                const GLfloat nan[2] = {kNaN, 3.0f};
                glPatchParameterfv(GL_PATCH_DEFAULT_INNER_LEVEL, nan);
              }),
              kPatchChangeBits)
        << "a NaN level always counts as a change";
    EXPECT_TRUE(std::isnan(record().mDefaultInnerLevel[0]));
    EXPECT_TRUE(std::isnan(record().mReversedLevels[1]));
  }
  const GLfloat count[1] = {5.0f};
  glPatchParameterfv(GL_PATCH_VERTICES, count);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "the count only through the integer form";
  EXPECT_EQ(record().mPatchVertices, 3u);
}

TEST_F(PatchParametersOnKernel, TheBoxIsStoredAsGivenAndNothingChangesInsideBeginEnd) {
  // In x and w the box is unordered or ordered on purpose: a minimum x of 2 above a maximum x of
  // -2 must stay that way, and the NaN must survive.
  glPrimitiveBoundingBox(2.0f, -3.0f, kNaN, 1.0f, -2.0f, 3.0f, 0.5f, 2.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const float expectedMin[4] = {2.0f, -3.0f, kNaN, 1.0f};
  const float expectedMax[4] = {-2.0f, 3.0f, 0.5f, 2.0f};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    // EXPECT_EQ would fail for a NaN that was stored correctly, so that component is tested with
    // isnan.
    if (std::isnan(expectedMin[c]))
      EXPECT_TRUE(std::isnan(record().mBoundingBoxMin[c]));
    else
      EXPECT_EQ(record().mBoundingBoxMin[c], expectedMin[c]);
    EXPECT_EQ(record().mBoundingBoxMax[c], expectedMax[c]);
  }

  // OpenGL ES has no glBegin, so the state is entered by setting the flag directly.
  ctx->flags |= kContextFlagInsideBeginEnd;
  struct Case {
    const char* what;
    void (*call)();
  } refused[] = {
      {"vertex count", [] { glPatchParameteri(GL_PATCH_VERTICES, 7); }},
      {"outer levels",
       [] {
         const GLfloat nine[4] = {9.0f, 9.0f, 9.0f, 9.0f};
         glPatchParameterfv(GL_PATCH_DEFAULT_OUTER_LEVEL, nine);
       }},
      {"box", [] { glPrimitiveBoundingBox(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f); }},
      {"bad name", [] { glPatchParameteri(GL_PATCH_DEFAULT_INNER_LEVEL, 0); }},
  };
  // The refused values differ from the stored ones (7 against 3, 9 against 1, 0 against 2), so a
  // write that slipped through would show below. The bad name would give GL_INVALID_ENUM if names
  // were checked first.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "glBegin/glEnd is checked before the name";
  }
  ctx->flags &= ~kContextFlagInsideBeginEnd;
  EXPECT_EQ(record().mPatchVertices, 3u);
  // No accepted call in this test sets the outer levels, so 1 is their starting value, while the
  // box values come from the first call.
  EXPECT_EQ(record().mDefaultOuterLevel[0], 1.0f);
  EXPECT_EQ(record().mBoundingBoxMin[0], 2.0f);
  EXPECT_EQ(record().mBoundingBoxMax[1], 3.0f);
}

TEST_F(PatchParametersOnKernel, ALostContextKeepsItsRecord) {
  // The loss is simulated by setting the field. Both calls carry valid arguments, so the error can
  // only come from the lost context, and the record must keep its starting values.
  ctx->contextLost = 1;
  glPatchParameteri(GL_PATCH_VERTICES, 9);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST));
  glPrimitiveBoundingBox(5.0f, 5.0f, 5.0f, 5.0f, 6.0f, 6.0f, 6.0f, 6.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST));
  ctx->contextLost = 0;
  EXPECT_EQ(record().mPatchVertices, 3u);
  EXPECT_EQ(record().mBoundingBoxMin[0], -1.0f);
}

TEST_F(PatchParametersOnKernel, APatchDrawTakesTheCountAsItsTopology) {
  // 0x7FFF has bits 0 to 14 set, and GL_PATCHES is mode 14, the highest of them.
  draw::drawState(ctx).allowedPrimitiveModes = 0x7FFF;
  struct Case {
    GLint vertices;
    uint32_t topology;
  } cases[] = {{32, 63}, {1, 32}, {4, 35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices);
    glPatchParameteri(GL_PATCH_VERTICES, c.vertices);
    // Four vertices do not fill a patch of 32, yet the topology is still expected to be
    // programmed.
    glDrawArraysGles(GL_PATCHES, 0, 4);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // Only the low six bits are compared; 32 vertices give 31 + 32 = 63, the largest value that
    // fits in them.
    EXPECT_EQ(gpu().hardware.shadow->topology[1] & 0x3F, c.topology);
  }
}

} // namespace
} // namespace qa
