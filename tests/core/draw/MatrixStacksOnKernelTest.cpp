// The matrix cores on a compatibility context over the simulated kernel,
// called as the dispatch table calls them: the top matrix against a
// double-precision model of GL's transforms, the type flags, and the
// change marks a draw later reads (the stack's dirty bits, the flag-word
// bits and the program state groups).
#include "tests/core/draw/MatrixModel.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/MatrixStacks.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace qa {
namespace {

using namespace test::matrix_model;

// Program matrix n is named kGlMatrix0 + n.
constexpr GLenum kGlModelview = 0x1700, kGlProjection = 0x1701, kGlTexture = 0x1702, kGlMatrix0 = 0x88C0;
/// A general affine matrix and a projective one, column-major.
constexpr float kAffine[16] = {0.5f, 1.25f, -2, 0, 3, -0.75f, 1, 0, -1.5f, 2, 0.25f, 0, 4, -3, 7, 1};
// The last row, elements 3, 7, 11 and 15, is (0.125, 0, -0.5, 1.5) instead of (0, 0, 0, 1), which
// is what makes it projective.
constexpr float kProjective[16] = {1, 0.5f, 0, 0.125f, 0, 2, -1, 0, 0.75f, 0, 1, -0.5f, 1, 2, 3, 1.5f};
// Also the reference for byte comparisons, so its zeros must stay positive zeros.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A matrix change sets these bits together, whichever kind of stack it touches, so the tests
// compare them as one group.
constexpr uint64_t kChangeFlagBits =
    kFlagWordTransformState | kFlagWordLightingAndTransform | kFlagWordFragmentParameters;

// Reads the matrix state straight from the context. The tests issue no draw, so the marks a call
// leaves can be inspected right after it.
class MatrixStacksOnKernel : public test::CompatibilityContextOnKernel {
protected:
  // Looked up anew on each use, because the current stack follows the matrix mode and, in
  // GL_TEXTURE mode, the active unit.
  MatrixStack& current() { return *ctx->matrixStacks.current; }
  // Entry 0 of the top's forms is the matrix itself, column-major; the forms after it are derived
  // from it. The pointer names one stack slot, so fetch it again after a push or a pop.
  const float* top() { return current().top->matrices[0].m; }
  uint32_t topFlags() { return current().top->matrices[0].flags; }

  /// Clears every mark a matrix change makes.
  void clearMarks() {
    // The marks live in three places and all must be cleared, or an earlier change would pass for
    // the next call's. The flag word is masked because it holds other bits too.
    ctx->matrixStacks.dirtyBits = 0;
    ctx->flags &= ~kChangeFlagBits;
    ctx->raster.fragmentProgramStateChanges = 0;
  }

  // The tolerance is absolute up to magnitude 1 and relative above it: an expected element of 50
  // may be off by 0.001.
  void expectTop(const Model& expected, const char* what) {
    const Model got = Model::fromGl(top());
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got.a[r][c], expected.a[r][c], 2e-5 * std::fmax(1.0, std::fabs(expected.a[r][c])))
            << what << ": row " << r << ", column " << c;
  }
};

// Runs one growing product through the transforms and checks the type flags as a whole word after
// each. A rotation, scale, translation or ortho ORs its kind into the flags already there, while a
// load, a general multiply or a frustum sets them anew. So the rotation about z turns Affine into
// Affine | RotateZ, and the frustum later drops all of that for Projective alone.
TEST_F(MatrixStacksOnKernel, TransformsPostMultiplyAsGlsMatricesDo) {
  struct Step {
    const char* what;
    std::function<void()> call;
    /// The top becomes factor instead of being multiplied by it.
    bool replaces;
    Model factor;
    uint32_t flags;
  };
  // Element k of the transpose comes from row and column swapped: k = 1 takes element 4, and k = 4
  // takes element 1, which is 0.5. Multiplying by this array through the transposed form must
  // therefore act as kProjective itself.
  float transposed[16];
  for (int k = 0; k < 16; ++k)
    transposed[k] = kProjective[4 * (k % 4) + k / 4];
  const Step steps[] = {
      {"load an affine matrix", [] { glLoadMatrixf(kAffine); }, true, Model::fromGl(kAffine), draw::kMatrixTypeAffine},
      {"multiply by a projective one", [] { glMultMatrixf(kProjective); }, false, Model::fromGl(kProjective),
       draw::kMatrixTypeProjective},
      {"load the affine matrix again", [] { glLoadMatrixf(kAffine); }, true, Model::fromGl(kAffine), draw::kMatrixTypeAffine},
      {"rotate about a general axis", [] { glRotatef(37, 1, 2, 3); }, false, rotation(37, 1, 2, 3), draw::kMatrixTypeAffine},
      {"rotate about z, axis not normalised", [] { glRotatef(-120, 0, 0, -4); }, false, rotation(-120, 0, 0, -4),
       draw::kMatrixTypeAffine | draw::kMatrixTypeRotateZ},
      {"scale", [] { glScalef(2, -3, 0.5f); }, false, scaling(2, -3, 0.5),
       draw::kMatrixTypeAffine | draw::kMatrixTypeRotateZ | draw::kMatrixTypeScale},
      {"translate", [] { glTranslatef(1, 2, -3); }, false, translation(1, 2, -3),
       draw::kMatrixTypeAffine | draw::kMatrixTypeRotateZ | draw::kMatrixTypeScale | draw::kMatrixTypeTranslate},
      {"frustum", [] { glFrustum(-1, 2, -0.5, 1.5, 0.75, 20); }, false, frustum(-1, 2, -0.5, 1.5, 0.75, 20),
       draw::kMatrixTypeProjective},
      {"ortho", [] { glOrtho(-3, 5, -2, 7, -1, 10); }, false, ortho(-3, 5, -2, 7, -1, 10),
       draw::kMatrixTypeProjective | draw::kMatrixTypeScale | draw::kMatrixTypeTranslate},
      {"ortho with a negative depth range", [] { glOrtho(0, 1, 0, 1, 1, -1); }, false, ortho(0, 1, 0, 1, 1, -1),
       draw::kMatrixTypeProjective | draw::kMatrixTypeScale | draw::kMatrixTypeTranslate},
      {"multiply by a transposed array", [&] { glMultTransposeMatrixf(transposed); }, false, Model::fromGl(kProjective),
       draw::kMatrixTypeProjective},
      {"multiply by doubles", [] {
         GLdouble d[16];
         // The floats widen to double exactly, so the factor is still kAffine.
         for (int k = 0; k < 16; ++k)
           d[k] = kAffine[k];
         glMultMatrixd(d);
       },
       false, Model::fromGl(kAffine), draw::kMatrixTypeProjective},
      {"rotate in doubles", [] { glRotated(200, -1, 0.5, 0.25); }, false, rotation(200, -1, 0.5, 0.25),
       draw::kMatrixTypeProjective | draw::kMatrixTypeAffine},
  };
  // Starts from the context's own top matrix, so the model is right even if the first step did not
  // replace it.
  Model model = Model::fromGl(top());
  for (const Step& step : steps) {
    step.call();
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << step.what;
    model = step.replaces ? step.factor : model * step.factor;
    expectTop(model, step.what);
    EXPECT_EQ(topFlags(), step.flags) << step.what;
  }
}

// With nothing left of the axis, the terms built from it vanish and the cosine stays on the upper
// three diagonal elements. At 90 degrees that is 0, so kAffine keeps only its translation column
// (4, -3, 7, 1). The flag goes by the axis as passed: x and y both 0 count as a rotation about z,
// while 1e-30 in x does not, although its square, 1e-60, is 0 in single precision.
TEST_F(MatrixStacksOnKernel, DegenerateAxesRotateAboutWhatIsLeftOfThem) {
  struct Case {
    const char* what;
    float angle, x, y, z;
    Model factor;
    uint32_t flag;
  };
  const double c30 = std::cos(30 * kPi / 180);
  const Case cases[] = {
      // A zero axis leaves a uniform scale by the cosine.
      {"zero axis, 90 degrees", 90, 0, 0, 0, scaling(0, 0, 0), draw::kMatrixTypeRotateZ},
      {"axis (0, 0, 2)", 30, 0, 0, 2, rotation(30, 0, 0, 1), draw::kMatrixTypeRotateZ},
      // Its squared length vanishes in single precision.
      {"axis (1e-30, 0, 0)", 30, 1e-30f, 0, 0, scaling(c30, c30, c30), draw::kMatrixTypeAffine},
  };
  for (const Case& c : cases) {
    const Model model = Model::fromGl(kAffine) * c.factor;
    glLoadMatrixf(kAffine);
    glRotatef(c.angle, c.x, c.y, c.z);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
    expectTop(model, c.what);
    // The load left Affine, and the rotation's own flag is added to it.
    EXPECT_EQ(topFlags(), draw::kMatrixTypeAffine | c.flag) << c.what;
  }
  glLoadIdentity();
  glRotatef(90, 0, 0, 0);
  EXPECT_EQ(topFlags(), draw::kMatrixTypeRotateZ) << "a rotation ORs its kind into the identity's 0";
}

// Each row changes one element of the identity. The last row decides first: anything but (0, 0, 0,
// 1) at 3, 7, 11 and 15 is projective. Otherwise a difference elsewhere makes the matrix affine,
// and no difference gives 0. The comparison is by value, so -0.0 equals 0 and a NaN differs from
// everything.
TEST_F(MatrixStacksOnKernel, ALoadIsClassifiedByItsValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int index;
    float value;
    uint32_t flags;
  };
  const Case cases[] = {
      {"the identity", 0, 1, 0},
      {"a translation", 12, 5, draw::kMatrixTypeAffine},
      {"a reflection", 0, -1, draw::kMatrixTypeAffine},
      {"a -0.0 off the diagonal", 4, -0.0f, 0},
      {"m[15] = 2", 15, 2, draw::kMatrixTypeProjective},
      {"m[3] nonzero", 3, 0.5f, draw::kMatrixTypeProjective},
      {"m[7] NaN", 7, nan, draw::kMatrixTypeProjective},
      {"m[11] nonzero", 11, -1, draw::kMatrixTypeProjective},
      {"a NaN in the translation", 13, nan, draw::kMatrixTypeAffine},
  };
  for (const Case& c : cases) {
    float m[16];
    std::memcpy(m, kIdentity, sizeof m);
    m[c.index] = c.value;
    glLoadMatrixf(m);
    EXPECT_EQ(topFlags(), c.flags) << c.what;
    // Compares bytes, because a float comparison would miss a lost sign of -0.0 and would fail on
    // a NaN that was stored correctly.
    EXPECT_EQ(std::memcmp(top(), m, sizeof m), 0) << c.what << ": stored as given";
  }
  // Loads a projective matrix first, so that the identity load has both values and flags to reset.
  glLoadMatrixf(kProjective);
  glLoadIdentity();
  EXPECT_EQ(topFlags(), 0u);
  EXPECT_EQ(std::memcmp(top(), kIdentity, sizeof kIdentity), 0);
}

TEST_F(MatrixStacksOnKernel, AnIdentityMultiplyMarksNothingUnlessAMinusZeroDefeatsIt) {
  glLoadMatrixf(kAffine);
  clearMarks();
  glMultMatrixf(kIdentity);
  GLdouble identityDouble[16] = {};
  GLfixed identityFixed[16] = {};
  // Index 5 * i walks the diagonal, and 0x10000 is 1.0 in 16.16.
  for (int i = 0; i < 4; ++i) {
    identityDouble[5 * i] = 1;
    identityFixed[5 * i] = 0x10000;
  }
  glMultMatrixd(identityDouble);
  glMultMatrixx(identityFixed);
  // Checked once after the float, double and fixed-point multiplies, so a mark from one of the
  // three is enough to fail.
  EXPECT_EQ(ctx->matrixStacks.dirtyBits, 0u);
  EXPECT_EQ(ctx->flags & kChangeFlagBits, 0u);
  EXPECT_EQ(std::memcmp(top(), kAffine, sizeof kAffine), 0);
  EXPECT_EQ(topFlags(), draw::kMatrixTypeAffine);

  float minusZero[16];
  std::memcpy(minusZero, kIdentity, sizeof minusZero);
  // Equal to 0 by value but not by its bits. The identity test of a multiply does not accept it,
  // unlike the classification of a load, so the full product runs and the change is marked.
  minusZero[1] = -0.0f;
  glMultMatrixf(minusZero);
  EXPECT_EQ(ctx->matrixStacks.dirtyBits & 0x9u, 0x9u);
  EXPECT_EQ(ctx->flags & kChangeFlagBits, kChangeFlagBits);
}

// The dirty bits single out one stack: texture unit u has 0x10000 << u, so unit 7 has 0x800000,
// and program matrix n has 0x10 << n, so matrix 7 has 0x800. The program state groups are shared
// by all stacks of a kind.
TEST_F(MatrixStacksOnKernel, EachKindOfStackMarksItsOwnBitsAndGroups) {
  struct Case {
    const char* what;
    GLenum mode;
    uint32_t unit;
    uint32_t dirtyBits;
    uint32_t groups;
  };
  const Case cases[] = {
      {"modelview", kGlModelview, 0, 0x9, 0x82800},
      {"projection", kGlProjection, 0, 0x2, 0x3000},
      {"texture matrix of unit 0", kGlTexture, 0, 0x10000, 0x4000},
      {"texture matrix of unit 7", kGlTexture, 7, 0x800000, 0x4000},
      {"program matrix 0", kGlMatrix0, 0, 0x10, 0x10000},
      {"program matrix 7", kGlMatrix0 + 7, 0, 0x800, 0x10000},
  };
  for (const Case& c : cases) {
    // The unit has to be active before the translation, as GL_TEXTURE mode works on the active
    // unit's stack.
    glActiveTexture(GL_TEXTURE0 + c.unit);
    glMatrixMode(c.mode);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
    // Cleared after the selection calls, so that only marks of the translation are compared.
    clearMarks();
    glTranslatef(1, 0, 0);
    EXPECT_EQ(ctx->matrixStacks.dirtyBits, c.dirtyBits) << c.what;
    EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, c.groups) << c.what;
    EXPECT_EQ(ctx->flags & kChangeFlagBits, kChangeFlagBits) << c.what;
  }
}

// A push brings the derived forms up to date before it copies the entry, so the copy needs no new
// derivation. A pop marks a change only when the matrix it exposes differs from the one it
// removes.
TEST_F(MatrixStacksOnKernel, APushCarriesCurrentDerivedFormsAndAnEqualPopMarksNothing) {
  glTranslatef(2, -1, 4);
  // Without a pending transform change the check after the push would prove nothing.
  ASSERT_NE(ctx->flags & kFlagWordTransformState, 0u);
  glPushMatrix();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->flags & kFlagWordTransformState, 0u) << "the transform state was derived before the copy";
  // Refers to the live stack slot, not to a copy, so it must be read before glScalef below changes
  // that slot.
  const MatrixStackEntry& pushed = *current().top;
  EXPECT_EQ(std::memcmp(&pushed, current().top - 1, sizeof pushed), 0) << "all four forms travel with the copy";
  expectTop(translation(2, -1, 4), "the pushed matrix");
  // Form 1 is the inverse: for a translation by (2, -1, 4) it is one by (-2, 1, -4).
  const Model inverse = Model::fromGl(pushed.matrices[1].m);
  const Model expectedInverse = translation(-2, 1, -4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(inverse.a[r][c], expectedInverse.a[r][c], 1e-6) << "inverse row " << r << ", column " << c;

  clearMarks();
  glPushMatrix();
  glPopMatrix();
  EXPECT_EQ(ctx->matrixStacks.dirtyBits, 0u) << "a push and a pop with no change";
  EXPECT_EQ(ctx->flags & kChangeFlagBits, 0u);

  glScalef(3, 3, 3);
  // Drops the scale's own marks, leaving those of the pop.
  clearMarks();
  glPopMatrix();
  EXPECT_EQ(ctx->matrixStacks.dirtyBits, 0x9u) << "the pop exposed a different matrix";
  expectTop(translation(2, -1, 4), "the matrix under the scaled one");
}

// A double load rounds each element to single precision first and is
// classified on what it stores: 1e-50 in the last row rounds to 0, so the
// matrix is affine, not projective.
TEST_F(MatrixStacksOnKernel, ADoubleLoadIsClassifiedOnItsRoundedValues) {
  // The largest finite float is about 3.4e38, so 1e40 rounds to infinity. In the translation that
  // still counts as affine, since only the last row makes a matrix projective.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // A plain function pointer, because the loop below compares it with glLoadTransposeMatrixd;
    // std::function has no such comparison. The lambda of the named row converts to it as it
    // captures nothing.
    void (*load)(const GLdouble*);
    int index;
    double value;
    float stored;
    uint32_t flags;
  };
  const Case cases[] = {
      {"1e40 in the translation", glLoadMatrixd, 12, 1e40, inf, draw::kMatrixTypeAffine},
      {"1e-50 in the last row", glLoadMatrixd, 3, 1e-50, 0.0f, draw::kMatrixTypeAffine},
      {"named, 1e-50 in the last row", [](const GLdouble* m) { glMatrixLoaddEXT(kGlModelview, m); }, 3, 1e-50,
       0.0f, draw::kMatrixTypeAffine},
      {"transposed, 1e-50 at row 3 column 0", glLoadTransposeMatrixd, 12, 1e-50, 0.0f, draw::kMatrixTypeAffine},
      {"a third", glLoadMatrixd, 0, 1.0 / 3.0, float(1.0 / 3.0), draw::kMatrixTypeAffine},
  };
  for (const Case& c : cases) {
    GLdouble m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[c.index] = c.value;
    // An element of the upper rows that is not the identity's, in either
    // order of the array: the result is affine at least.
    m[1] = 2;
    c.load(m);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
    // A transposed load moves the element: index 12 is stored at 4 * (12 % 4) + 12 / 4 = 3, in the
    // last row of the column-major matrix.
    const int stored = c.load == glLoadTransposeMatrixd ? 4 * (c.index % 4) + c.index / 4 : c.index;
    EXPECT_EQ(top()[stored], c.stored) << c.what;
    EXPECT_EQ(topFlags(), c.flags) << c.what;
  }
}

// Every form that names its stack against its current-stack twin: with
// the matrix mode on another stack, the named form leaves that stack and
// the mode alone and gives the named stack what the twin gives the
// current one, bit for bit.
TEST_F(MatrixStacksOnKernel, NamedFormsGiveWhatTheirCurrentStackTwinsGive) {
  const GLdouble affined[16] = {0.5, 1.25, -2, 0, 3, -0.75, 1, 0, -1.5, 2, 0.25, 0, 4, -3, 7, 1};
  struct Case {
    const char* what;
    std::function<void()> named;
    std::function<void()> twin;
  };
  // Values such as 0.1, 30.1 and 100.0 / 3.0 have no exact binary form, so a named form that
  // rounds at another point than its twin can show up in the bit comparison.
  const Case cases[] = {
      {"load identity", [] { glMatrixLoadIdentityEXT(kGlModelview); }, [] { glLoadIdentity(); }},
      {"load", [] { glMatrixLoadfEXT(kGlModelview, kProjective); }, [] { glLoadMatrixf(kProjective); }},
      {"load double", [&] { glMatrixLoaddEXT(kGlModelview, affined); }, [&] { glLoadMatrixd(affined); }},
      {"load transposed", [] { glMatrixLoadTransposefEXT(kGlModelview, kProjective); },
       [] { glLoadTransposeMatrixf(kProjective); }},
      {"load transposed double", [&] { glMatrixLoadTransposedEXT(kGlModelview, affined); },
       [&] { glLoadTransposeMatrixd(affined); }},
      {"multiply", [] { glMatrixMultfEXT(kGlModelview, kProjective); }, [] { glMultMatrixf(kProjective); }},
      {"multiply double", [&] { glMatrixMultdEXT(kGlModelview, affined); }, [&] { glMultMatrixd(affined); }},
      {"multiply transposed", [] { glMatrixMultTransposefEXT(kGlModelview, kProjective); },
       [] { glMultTransposeMatrixf(kProjective); }},
      {"multiply transposed double", [&] { glMatrixMultTransposedEXT(kGlModelview, affined); },
       [&] { glMultTransposeMatrixd(affined); }},
      {"rotate", [] { glMatrixRotatefEXT(kGlModelview, 30, 1, 2, 3); }, [] { glRotatef(30, 1, 2, 3); }},
      {"rotate double", [] { glMatrixRotatedEXT(kGlModelview, 30.1, 1, 2, 3); }, [] { glRotated(30.1, 1, 2, 3); }},
      {"scale", [] { glMatrixScalefEXT(kGlModelview, 2, -1, 0.5f); }, [] { glScalef(2, -1, 0.5f); }},
      {"scale double", [] { glMatrixScaledEXT(kGlModelview, 0.1, 3, 7); }, [] { glScaled(0.1, 3, 7); }},
      {"translate", [] { glMatrixTranslatefEXT(kGlModelview, 1, 2, 3); }, [] { glTranslatef(1, 2, 3); }},
      {"translate double", [] { glMatrixTranslatedEXT(kGlModelview, 0.1, 0.2, 0.3); },
       [] { glTranslated(0.1, 0.2, 0.3); }},
      {"frustum", [] { glMatrixFrustumEXT(kGlModelview, -1, 1.5, -0.5, 1, 0.1, 100.0 / 3.0); },
       [] { glFrustum(-1, 1.5, -0.5, 1, 0.1, 100.0 / 3.0); }},
      {"ortho", [] { glMatrixOrthoEXT(kGlModelview, -1, 1.5, -0.5, 1, 0.1, 100.0 / 3.0); },
       [] { glOrtho(-1, 1.5, -0.5, 1, 0.1, 100.0 / 3.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatrixStackState& stacks = ctx->matrixStacks;
    glMatrixMode(kGlModelview);
    glLoadMatrixf(kAffine);
    c.twin();
    // Copied by value, since the load that follows overwrites the same stack slot.
    const MatrixStackEntry expected = *stacks.modelview.top;

    // Puts the modelview back to the twin's starting matrix while the mode still selects it.
    glLoadMatrixf(kAffine);
    glMatrixMode(kGlProjection);
    // Gives the current stack known contents, so that a stray write by the named form is noticed.
    glLoadMatrixf(kIdentity);
    clearMarks();
    c.named();
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(stacks.matrixMode, kGlProjection);
    EXPECT_EQ(stacks.current, &stacks.projection);
    EXPECT_EQ(std::memcmp(stacks.projection.top->matrices[0].m, kIdentity, sizeof kIdentity), 0);
    // Compares the matrix form only; the derived forms of the entry are not part of the promise
    // tested here.
    EXPECT_EQ(std::memcmp(stacks.modelview.top->matrices[0].m, expected.matrices[0].m, sizeof kIdentity), 0);
    EXPECT_EQ(stacks.modelview.top->matrices[0].flags, expected.matrices[0].flags);
    EXPECT_EQ(stacks.dirtyBits, 0x9u) << "the modelview's bits, not the current stack's";
  }
}

// Each mode a named form takes picks its stack, in the order the modes
// are tested; the stack's own bits and program state groups are marked.
TEST_F(MatrixStacksOnKernel, EachNamedModeMarksTheStackItNames) {
  struct Case {
    const char* what;
    GLenum mode;
    uint32_t dirtyBits;
    uint32_t groups;
  };
  // The current stack is program matrix 6, whose dirty bit would be 0x10 << 6 = 0x400. No row
  // expects that bit, so a named form that falls back to the current stack fails. Unit 5 is active
  // only for the GL_TEXTURE row, which expects 0x10000 << 5 = 0x200000.
  glActiveTexture(GL_TEXTURE0 + 5);
  glMatrixMode(kGlMatrix0 + 6);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const Case cases[] = {
      {"unit 3", GL_TEXTURE0 + 3, 0x10000u << 3, 0x4000},
      {"unit 7", GL_TEXTURE0 + 7, 0x10000u << 7, 0x4000},
      {"program matrix 2", kGlMatrix0 + 2, 0x10u << 2, 0x10000},
      {"the projection", kGlProjection, 0x2, 0x3000},
      {"GL_TEXTURE takes the active unit 5", kGlTexture, 0x10000u << 5, 0x4000},
      {"the modelview", kGlModelview, 0x9, 0x82800},
  };
  for (const Case& c : cases) {
    clearMarks();
    glMatrixTranslatefEXT(c.mode, 1, 0, 0);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(ctx->matrixStacks.dirtyBits, c.dirtyBits) << c.what;
    EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, c.groups) << c.what;
    EXPECT_EQ(ctx->flags & kChangeFlagBits, kChangeFlagBits) << c.what;
    EXPECT_EQ(ctx->matrixStacks.matrixMode, kGlMatrix0 + 6) << c.what;
  }
  // Units from 8 up have no matrix stack; the refusal must come before anything is marked.
  clearMarks();
  glMatrixTranslatefEXT(GL_TEXTURE0 + 8, 1, 0, 0);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ctx->matrixStacks.dirtyBits, 0u);
}

// Calls the conversion directly on an array, without a matrix stack. For example 0.1 is 0.8 *
// 2^-3, and 0.8 * 65536 = 52428.8 is cut to 52428; -3 is -0.75 * 2^2, giving -49152 and 2.
TEST_F(MatrixStacksOnKernel, FixedPointQuerySplitsEachElement) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    GLfixed mantissa;
    GLint exponent;
    // Set for infinities and NaN, which yield 0 and 0 just as a true zero does, but also raise
    // their status bit.
    bool bad;
  };
  // v = m * 2^e with 0.5 <= |m| < 1, m in 16.16 truncated toward zero.
  const Case cases[] = {
      {1.0f, 32768, 1, false},      {0.0f, 0, 0, false},     {-3.0f, -49152, 2, false},
      {0.1f, 52428, -3, false},     {-0.1f, -52428, -3, false}, {1e20f, 44408, 67, false},
      {inf, 0, 0, true},            {-inf, 0, 0, true},      {std::numeric_limits<float>::quiet_NaN(), 0, 0, true},
      {0.75f, 49152, 0, false},
  };
  float m[16] = {};
  // The ten values fill 16 elements by wrapping around: elements 10 to 15 repeat the first six.
  // The three values that are not finite land on elements 6, 7 and 8 only, so the expected status
  // is 0x1C0.
  for (size_t k = 0; k < 16; ++k)
    m[k] = cases[k % (sizeof cases / sizeof cases[0])].value;
  GLfixed mantissa[16];
  GLint exponent[16];
  const GLbitfield status = draw::queryMatrixFixed(m, mantissa, exponent);
  GLbitfield expectedStatus = 0;
  for (size_t k = 0; k < 16; ++k) {
    const Case& c = cases[k % (sizeof cases / sizeof cases[0])];
    EXPECT_EQ(mantissa[k], c.mantissa) << "element " << k;
    EXPECT_EQ(exponent[k], c.exponent) << "element " << k;
    if (c.bad)
      expectedStatus |= 1u << k;
  }
  EXPECT_EQ(status, expectedStatus);
}

} // namespace
} // namespace qa
