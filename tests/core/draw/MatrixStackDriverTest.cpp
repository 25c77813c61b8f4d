// The matrix entry points through the loaded driver: the stack depths of
// each kind with their overflow and underflow errors, the refusals of
// bad planes, modes and of a texture unit without a matrix, and, in a
// GLES 1 context, the fixed-point forms' matrices read back with
// glQueryMatrixxOES against a double-precision model of GL's transforms.
#include "tests/core/draw/ContextKindCases.h"
#include "tests/core/draw/MatrixModel.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace qa::test;
using namespace qa::test::matrix_model;

// A signed 16.16 number: the integer 65536 stands for 1.0.
typedef int32_t GLfixed;

constexpr GLenum kGlModelview = 0x1700, kGlProjection = 0x1701, kGlTexture = 0x1702, kGlMatrix0 = 0x88C0;
constexpr GLenum kGlTriangles = 0x0004;

// Rounds to the nearest 1/65536, halves away from zero: fixed(-0.75) is -49152. Magnitudes beyond
// 32768 do not fit the 32 bits.
GLfixed fixed(double v) { return GLfixed(std::lround(v * 65536.0)); }

class MatrixStackDriverTest : public ContextKindTest {};

// Climbs each stack to its limit and back to its base. A refused push or pop must leave the depth
// as it was: for the projection, 3 pushes succeed and the 4th overflows, then 3 pops succeed and
// the 4th underflows.
TEST_P(MatrixStackDriverTest, EachStackHoldsItsDepthAndRefusesBeyondIt) {
  struct Case {
    const char* what;
    GLenum mode;
    unsigned kinds;
    // Counts the base entry, which is there without a push, so depth - 1 pushes fit.
    int depth;
  };
  const Case cases[] = {
      {"modelview", kGlModelview, Compat | Gles1, 32},
      {"projection", kGlProjection, Compat | Gles1, 4},
      {"texture", kGlTexture, Compat | Gles1, 10},
      {"program matrix 3", kGlMatrix0 + 3, Compat, 2},
  };
  for (const Case& c : cases) {
    if ((c.kinds & GetParam().kind) == 0)
      continue;
    gl("glMatrixMode", c.mode);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    // The refused pop has to leave the base entry in place, or the pushes counted next would end
    // one off.
    gl("glPopMatrix");
    EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW)) << c.what << ": a fresh stack";
    for (int pushed = 1; pushed < c.depth; ++pushed) {
      gl("glPushMatrix");
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what << ": push " << pushed;
    }
    gl("glPushMatrix");
    EXPECT_EQ(glError(), GLenum(GL_STACK_OVERFLOW)) << c.what << ": push " << c.depth;
    for (int popped = 1; popped < c.depth; ++popped) {
      gl("glPopMatrix");
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what << ": pop " << popped;
    }
    gl("glPopMatrix");
    EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW)) << c.what << ": the base again";
  }
}

// A frustum needs positive near and far planes, and both projections need opposite planes that
// differ; an ortho depth range may be negative or reversed. In the fixed-point rows 65536 is 1.0,
// so the ortho of zero depth has both planes at 1.0. The last two rows go together: after the
// refused mode a load must still find a stack.
TEST_P(MatrixStackDriverTest, BadPlanesModesAndUnitsAreRefused) {
  const EntryPointCase cases[] = {
      {"frustum with near 0", Compat, call("glFrustum", -1.0, 1.0, -1.0, 1.0, 0.0, 10.0), GL_INVALID_VALUE},
      {"frustum with far below 0", Compat, call("glFrustum", -1.0, 1.0, -1.0, 1.0, 1.0, -10.0), GL_INVALID_VALUE},
      {"frustum of zero width", Compat, call("glFrustum", 1.0, 1.0, -1.0, 1.0, 1.0, 10.0), GL_INVALID_VALUE},
      {"frustum", Compat, call("glFrustum", -1.0, 1.0, -1.0, 1.0, 1.0, 10.0), GL_NO_ERROR},
      {"ortho with a negative depth range", Compat, call("glOrtho", 0.0, 1.0, 0.0, 1.0, 1.0, -1.0), GL_NO_ERROR},
      {"ortho of zero height", Compat, call("glOrtho", 0.0, 1.0, 2.0, 2.0, 1.0, -1.0), GL_INVALID_VALUE},
      {"fixed frustum with near 0", Gles1, call("glFrustumx", -65536, 65536, -65536, 65536, 0, 65536),
       GL_INVALID_VALUE},
      {"float frustum", Gles1, call("glFrustumf", -1.0f, 1.0f, -1.0f, 1.0f, 0.5f, 4.0f), GL_NO_ERROR},
      {"fixed ortho of zero depth", Gles1, call("glOrthox", 0, 65536, 0, 65536, 65536, 65536), GL_INVALID_VALUE},
      {"float ortho", Gles1, call("glOrthof", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, -1.0f), GL_NO_ERROR},
      {"an unknown matrix mode", Compat | Gles1, call("glMatrixMode", GLenum(GL_TEXTURE0)), GL_INVALID_ENUM},
      {"a load after the refused mode", Compat | Gles1, call("glLoadIdentity"), GL_NO_ERROR},
  };
  expectErrorsAndNoSubmission(cases);
}

// Setting the unit and the mode raises no error; only the calls that need the current stack are
// refused. Selecting unit 2 gives GL_TEXTURE mode a stack again without a second glMatrixMode, so
// the order of the rows matters.
TEST_P(MatrixStackDriverTest, TextureModeOnAUnitWithoutAMatrixRefusesTheCalls) {
  if (GetParam().kind != Compat)
    GTEST_SKIP() << "units above the eighth are a compatibility context's";
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 9));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const EntryPointCase cases[] = {
      {"texture mode on unit 9", Compat, call("glMatrixMode", kGlTexture), GL_NO_ERROR},
      {"load identity", Compat, call("glLoadIdentity"), GL_INVALID_OPERATION},
      {"push", Compat, call("glPushMatrix"), GL_INVALID_OPERATION},
      {"rotate", Compat, call("glRotatef", 30.0f, 0.0f, 0.0f, 1.0f), GL_INVALID_OPERATION},
      {"unit 2 has a matrix", Compat, call("glActiveTexture", GLenum(GL_TEXTURE0 + 2)), GL_NO_ERROR},
      {"and takes the load", Compat, call("glLoadIdentity"), GL_NO_ERROR},
  };
  expectErrorsAndNoSubmission(cases);
}

TEST_P(MatrixStackDriverTest, InsideBeginEndEveryMatrixCallIsRefused) {
  if (GetParam().kind != Compat)
    GTEST_SKIP() << "glBegin is a compatibility context's";
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const EntryPointCase cases[] = {
      {"matrix mode", Compat, call("glMatrixMode", kGlProjection), GL_INVALID_OPERATION},
      {"load", Compat, call("glLoadMatrixf", m), GL_INVALID_OPERATION},
      {"multiply", Compat, call("glMultMatrixf", m), GL_INVALID_OPERATION},
      {"push", Compat, call("glPushMatrix"), GL_INVALID_OPERATION},
      {"pop", Compat, call("glPopMatrix"), GL_INVALID_OPERATION},
      {"scale", Compat, call("glScalef", 1.0f, 2.0f, 3.0f), GL_INVALID_OPERATION},
  };
  // Each call gets its own glBegin and glEnd, so its error cannot hide behind an earlier one.
  for (const EntryPointCase& c : cases) {
    gl("glBegin", kGlTriangles);
    c.call();
    // The pair is closed before the error is read, since glGetError is itself not allowed between
    // glBegin and glEnd.
    gl("glEnd");
    EXPECT_EQ(glError(), c.error) << c.what;
  }
}

// The kinds are picked by position, so reordering kContextCases changes which contexts run.
INSTANTIATE_TEST_SUITE_P(Kinds, MatrixStackDriverTest,
                         ::testing::Values(kContextCases[0], kContextCases[2]), contextCaseName);

class FixedMatrixDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }

  /// The current matrix by rows, read back in 16.16 mantissas and
  /// exponents; the status is that of the query.
  Model query(GLbitfield& status) {
    GLfixed mantissa[16];
    GLint exponent[16];
    status = gl<GLbitfield>("glQueryMatrixxOES", mantissa, exponent);
    float m[16];
    // An element is mantissa / 65536 * 2^exponent: 1.0 comes back as 32768 and 1, which is 0.5 *
    // 2.
    for (int k = 0; k < 16; ++k)
      m[k] = float(std::ldexp(mantissa[k] / 65536.0, exponent[k]));
    return Model::fromGl(m);
  }
};

// The steps accumulate without a reset, so each is checked on top of the product of those before
// it, and a failing step can make the later ones fail too.
TEST_F(FixedMatrixDriverTest, FixedPointFormsBuildGlsMatrices) {
  struct Step {
    const char* what;
    std::function<void()> call;
    Model factor;
  };
  const GLfixed m[16] = {fixed(0.5), fixed(1.25), fixed(-2), 0, fixed(3), fixed(-0.75), fixed(1), 0,
                         fixed(-1.5), fixed(2), fixed(0.25), 0, fixed(4), fixed(-3), fixed(7), fixed(1)};
  // The model takes its factor from the same fixed-point integers the driver gets, so both sides
  // start from equal values.
  float asFloats[16];
  for (int k = 0; k < 16; ++k)
    asFloats[k] = float(m[k]) / 65536.0f;
  const Step steps[] = {
      {"rotate", [] { gl("glRotatex", fixed(30), fixed(1), fixed(1), 0); }, rotation(30, 1, 1, 0)},
      {"translate", [] { gl("glTranslatex", fixed(1.5), fixed(-2), fixed(0.25)); }, translation(1.5, -2, 0.25)},
      {"scale", [] { gl("glScalex", fixed(2), fixed(0.5), fixed(-1)); }, scaling(2, 0.5, -1)},
      {"multiply", [&] { gl("glMultMatrixx", m); }, Model::fromGl(asFloats)},
      {"frustum", [] { gl("glFrustumx", fixed(-1), fixed(2), fixed(-1), fixed(1), fixed(1), fixed(8)); },
       frustum(-1, 2, -1, 1, 1, 8)},
      {"ortho", [] { gl("glOrthof", -2.0f, 2.0f, -1.0f, 3.0f, 0.5f, 5.0f); }, ortho(-2, 2, -1, 3, 0.5, 5)},
  };
  gl("glLoadIdentity");
  Model model = Model::identity();
  for (const Step& step : steps) {
    step.call();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
    // GL multiplies the current matrix on the right, so the newest factor goes last.
    model = model * step.factor;
    // Starts nonzero so that the check for 0 cannot pass on the initial value.
    GLbitfield status = 1;
    // Cutting a mantissa of at least 0.5 to steps of 1/65536 costs up to 2/65536 of the element,
    // about 3.1e-5, which fits the 1e-4 tolerance below.
    const Model got = query(status);
    EXPECT_EQ(status, 0u) << step.what;
    // The query keeps 16 bits of each mantissa.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got.a[r][c], model.a[r][c], 1e-4 * std::fmax(1.0, std::fabs(model.a[r][c])))
            << step.what << ": row " << r << ", column " << c;
  }
}

TEST_F(FixedMatrixDriverTest, TheQueryFlagsElementsThatAreNotFinite) {
  gl("glLoadIdentity");
  GLfixed mantissa[16];
  GLint exponent[16];
  EXPECT_EQ(gl<GLbitfield>("glQueryMatrixxOES", mantissa, exponent), 0u);
  // The diagonal of a 4x4 array sits at 0, 5, 10 and 15, the multiples of 5.
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(mantissa[k], k % 5 == 0 ? 32768 : 0) << "element " << k;
    EXPECT_EQ(exponent[k], k % 5 == 0 ? 1 : 0) << "element " << k;
  }
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m[6] = std::numeric_limits<float>::infinity();
  m[9] = std::numeric_limits<float>::quiet_NaN();
  gl("glLoadMatrixf", static_cast<const float*>(m));
  // Bit k of the status stands for element k of the column-major array: elements 6 and 9 give
  // 0x240.
  EXPECT_EQ(gl<GLbitfield>("glQueryMatrixxOES", mantissa, exponent), GLbitfield(1u << 6 | 1u << 9));
  // A flagged element reads back like a true zero, so only the status tells them apart.
  EXPECT_EQ(mantissa[6], 0);
  EXPECT_EQ(exponent[6], 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
