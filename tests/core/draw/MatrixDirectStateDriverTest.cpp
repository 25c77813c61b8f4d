// The matrix entry points that name their stack, and the double and
// transposed forms, through the loaded driver on a compatibility context:
// their errors, and their matrices where the GPU reads them, in the
// vertex default block of a program that reads gl_ModelViewMatrix and
// gl_TextureMatrix[3]. The block holds a matrix row after row, so the
// expected rows are worked from GL's column-major arrays by hand.
#include "tests/core/draw/MatrixModel.h"
#include "tests/support/VertexDefaultBlock.h"

#include <cmath>
#include <limits>
#include <vector>

namespace qa::test {
namespace {

using matrix_model::Model;

constexpr GLenum kGlModelview = 0x1700, kGlProjection = 0x1701, kGlTexture = 0x1702, kGlColor = 0x1800;
/// More than either matrix of the program takes, with room for the rest.
constexpr uint64_t kBlockBytes = 1024;

/// A scale by (2, 3, 4) and a general affine matrix, column-major.
constexpr float kScale234[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
constexpr float kAffine[16] = {0.5f, 1.25f, -2, 0, 3, -0.75f, 1, 0, -1.5f, 2, 0.25f, 0, 4, -3, 7, 1};

/// The 16 values of a model row after row, as the block holds them.
std::vector<float> rowsOf(const Model& m) {
  std::vector<float> rows;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      rows.push_back(float(m.a[r][c]));
  return rows;
}

std::vector<float> rowsOf(const float* columnMajor) { return rowsOf(Model::fromGl(columnMajor)); }

class MatrixDirectStateDriver : public VertexDefaultBlockContext {
protected:
  void SetUp() override {
    VertexDefaultBlockContext::SetUp();
    if (HasFatalFailure())
      return;
    usePositionProgram("gl_ModelViewMatrix * gl_TextureMatrix[3] * p");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The vertex default block a draw sends; empty when the draw sent none
  /// (nothing it reads changed).
  static std::vector<float> drawnBlock() {
    const uint64_t block = drawAndFindVertexDefaultBlock();
    return block ? gpuFloatsAt(block, kBlockBytes) : std::vector<float>{};
  }

  static bool holds(const std::vector<float>& block, const std::vector<float>& rows) {
    return findVec4Aligned(block, rows, 1e-5f) >= 0;
  }
};

TEST_F(MatrixDirectStateDriver, ANamedStackChangesWithoutTheMatrixMode) {
  gl("glMatrixMode", kGlModelview);
  gl("glLoadMatrixf", kScale234);
  gl("glMatrixMode", kGlProjection);
  ASSERT_TRUE(holds(drawnBlock(), rowsOf(kScale234)));

  gl("glMatrixLoadIdentityEXT", kGlModelview);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<float> afterReset = drawnBlock();
  ASSERT_FALSE(afterReset.empty()) << "the modelview's change made the draw send the block again";
  EXPECT_FALSE(holds(afterReset, rowsOf(kScale234)));

  // The mode is still GL_PROJECTION: a plain load goes there, and the
  // modelview the program reads stays the identity.
  gl("glLoadMatrixf", kAffine);
  const std::vector<float> afterLoad = drawnBlock();
  EXPECT_FALSE(holds(afterLoad, rowsOf(kAffine)));
  gl("glMatrixLoadfEXT", kGlModelview, kAffine);
  EXPECT_TRUE(holds(drawnBlock(), rowsOf(kAffine)));
}

TEST_F(MatrixDirectStateDriver, ATextureUnitModeNamesThatUnitsStackWhateverUnitIsActive) {
  gl("glActiveTexture", GLenum(GL_TEXTURE5));
  gl("glMatrixPushEXT", GLenum(GL_TEXTURE3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glMatrixLoadfEXT", GLenum(GL_TEXTURE3), kAffine);
  EXPECT_TRUE(holds(drawnBlock(), rowsOf(kAffine))) << "gl_TextureMatrix[3]";
  // The pop finds the pushed entry: the push went to unit 3's stack.
  gl("glMatrixPopEXT", GLenum(GL_TEXTURE3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(holds(drawnBlock(), rowsOf(kAffine)));
  gl("glMatrixPopEXT", GLenum(GL_TEXTURE3));
  EXPECT_EQ(glError(), GLenum(GL_STACK_UNDERFLOW));

  checkErrors({
      {"unit 8 has no matrix", [] { gl("glMatrixPushEXT", GLenum(GL_TEXTURE0 + 8)); }, GL_INVALID_ENUM},
      {"the colour matrix is not kept", [] { gl("glMatrixPushEXT", kGlColor); }, GL_INVALID_ENUM},
      {"program matrix 7", [] { gl("glMatrixPushEXT", GLenum(0x88C7)); }, GL_NO_ERROR},
      {"a frustum with near 0", [] { gl("glMatrixFrustumEXT", kGlProjection, -1.0, 1.0, -1.0, 1.0, 0.0, 1.0); },
       GL_INVALID_VALUE},
  });
}

TEST_F(MatrixDirectStateDriver, WithoutACurrentStackOnlyTheTransposedNamedFormsRefuse) {
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 9));
  gl("glMatrixMode", kGlTexture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const double affine[16] = {0.5, 1.25, -2, 0, 3, -0.75, 1, 0, -1.5, 2, 0.25, 0, 4, -3, 7, 1};
  checkErrors({
      {"a named load", [] { gl("glMatrixLoadfEXT", kGlModelview, kAffine); }, GL_NO_ERROR},
      {"a named transposed load", [] { gl("glMatrixLoadTransposefEXT", kGlModelview, kAffine); },
       GL_INVALID_OPERATION},
      {"a named transposed double load", [&] { gl("glMatrixLoadTransposedEXT", kGlModelview, affine); },
       GL_INVALID_OPERATION},
      {"a named transposed multiply", [] { gl("glMatrixMultTransposefEXT", kGlModelview, kAffine); },
       GL_INVALID_OPERATION},
      {"a named transposed double multiply", [&] { gl("glMatrixMultTransposedEXT", kGlModelview, affine); },
       GL_INVALID_OPERATION},
      {"the current stack's check comes before the mode's",
       [] { gl("glMatrixLoadTransposefEXT", kGlColor, kAffine); }, GL_INVALID_OPERATION},
      {"GL_TEXTURE names no stack on unit 9", [] { gl("glMatrixLoadfEXT", kGlTexture, kAffine); }, GL_INVALID_ENUM},
      {"the current-stack load", [] { gl("glLoadMatrixf", kAffine); }, GL_INVALID_OPERATION},
  });
  EXPECT_TRUE(holds(drawnBlock(), rowsOf(kAffine))) << "only the first load changed the modelview";
}

TEST_F(MatrixDirectStateDriver, DoublesAreRoundedToSinglePrecision) {
  gl("glMatrixMode", kGlModelview);
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m[12] = 1e40;
  m[5] = 1.0 / 3.0;
  gl("glLoadMatrixd", m);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(holds(drawnBlock(), {1, 0, 0, inf, 0, float(1.0 / 3.0), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}))
      << "1e40 is beyond single precision: infinity";
}

// GL's transposed array is the matrix row after row: multiplying by it
// is multiplying by the column-major array of its transpose.
TEST_F(MatrixDirectStateDriver, ATransposedMultiplyIsTheMultiplyOfTheTranspose) {
  float transposed[16];
  for (int k = 0; k < 16; ++k)
    transposed[k] = kAffine[4 * (k % 4) + k / 4];
  Model byRows{};
  for (int k = 0; k < 16; ++k)
    byRows.a[k / 4][k % 4] = kAffine[k];
  const std::vector<float> product = rowsOf(Model::fromGl(kScale234) * byRows);

  gl("glMatrixMode", kGlModelview);
  gl("glLoadMatrixf", kScale234);
  gl("glMultTransposeMatrixf", kAffine);
  EXPECT_TRUE(holds(drawnBlock(), product));
  gl("glLoadMatrixf", kScale234);
  gl("glMultMatrixf", transposed);
  EXPECT_TRUE(holds(drawnBlock(), product)) << "the same product through the plain multiply";
}

} // namespace
} // namespace qa::test
