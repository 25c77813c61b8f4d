// The state getter's fixed-function and client-array rows through the
// loaded driver, in the compatibility and ES 1.1 contexts: current values,
// matrices and their stacks, the raw-bits matrix rows, lighting, fog and
// alpha-test state and the client arrays, each after the real GL call.
// Expected values are GL's defaults and the values the calls pass.
#include "tests/core/draw/ContextKindCases.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace qa::test;

// Compatibility names the core header lacks.
constexpr GLenum kFfCurrentColor = 0x0B00;
constexpr GLenum kFfCurrentNormal = 0x0B02;
constexpr GLenum kFfCurrentTextureCoords = 0x0B03;
constexpr GLenum kFfModelview = 0x1700;
constexpr GLenum kFfModelviewMatrix = 0x0BA6;
constexpr GLenum kFfTransposeModelviewMatrix = 0x84E3;
constexpr GLenum kFfModelviewStackDepth = 0x0BA3;
constexpr GLenum kFfProjectionStackDepth = 0x0BA4;
constexpr GLenum kFfTextureMatrix = 0x0BA8;
constexpr GLenum kFfModelviewMatrixBits = 0x898D;
constexpr GLenum kFfMatrixMode = 0x0BA0;
constexpr GLenum kFfColorArraySize = 0x8081;
constexpr GLenum kFfColorArrayType = 0x8082;
constexpr GLenum kFfTexCoordArraySize = 0x8088;
constexpr GLenum kFfTexCoordArrayType = 0x8089;
constexpr GLenum kFfTexCoordArrayStride = 0x808A;
constexpr GLenum kFfTexCoordArrayBufferBinding = 0x889A;
constexpr GLenum kFfLightModelTwoSide = 0x0B52;
constexpr GLenum kFfLightModelAmbient = 0x0B53;
constexpr GLenum kFfShadeModel = 0x0B54;
constexpr GLenum kFfFlat = 0x1D00;
constexpr GLenum kFfFogDensity = 0x0B62;
constexpr GLenum kFfFogMode = 0x0B65;
constexpr GLenum kFfFogColor = 0x0B66;
constexpr GLenum kFfExp2 = 0x0801;
constexpr GLenum kFfAlphaTestFunc = 0x0BC1;
constexpr GLenum kFfAlphaTestRef = 0x0BC2;

class FixedFunctionStateRowsDriverTest : public ContextKindTest {
protected:
  void SetUp() override {
    ContextKindTest::SetUp();
    if (!HasFatalFailure() && GetParam().kind != Compat && GetParam().kind != Gles1)
      GTEST_SKIP() << "fixed-function state is compatibility and ES 1.1 state";
  }
  bool compat() const { return GetParam().kind == Compat; }

  static std::vector<float> floats(GLenum pname, size_t n) {
    std::vector<float> v(n, -7.0f);
    gl("glGetFloatv", pname, v.data());
    return v;
  }
  static std::vector<GLint> ints(GLenum pname, size_t n) {
    std::vector<GLint> v(n, -7);
    gl("glGetIntegerv", pname, v.data());
    return v;
  }
};

// Before any vertex call the current values are GL's defaults; a colour
// component of 1.0 reads as the largest integer.
TEST_P(FixedFunctionStateRowsDriverTest, CurrentValuesStartAtTheirDefaults) {
  EXPECT_EQ(floats(kFfCurrentColor, 4), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(ints(kFfCurrentColor, 4), (std::vector<GLint>{2147483647, 2147483647, 2147483647, 2147483647}));
  EXPECT_EQ(floats(kFfCurrentNormal, 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(floats(kFfCurrentTextureCoords, 4), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// glColor4fv and glNormal3fv land in the current values.
TEST_P(FixedFunctionStateRowsDriverTest, CurrentValuesFollowTheVertexCalls) {
  if (!compat())
    GTEST_SKIP() << "glColor4fv is a desktop entry point";
  const float color[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  const float normal[3] = {0.0f, 1.0f, 0.0f};
  gl("glColor4fv", color);
  gl("glNormal3fv", normal);
  EXPECT_EQ(floats(kFfCurrentColor, 4), (std::vector<float>{0.5f, 0.25f, 0.0f, 1.0f}));
  EXPECT_EQ(floats(kFfCurrentNormal, 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A loaded translation reads back column-major, its transpose row-major;
// a fresh stack is one deep and a push makes it two.
TEST_P(FixedFunctionStateRowsDriverTest, MatricesAndStacksFollowTheMatrixCalls) {
  EXPECT_EQ(ints(kFfModelviewStackDepth, 1), std::vector<GLint>{1});
  EXPECT_EQ(ints(kFfProjectionStackDepth, 1), std::vector<GLint>{1});
  EXPECT_EQ(ints(kFfMatrixMode, 1), std::vector<GLint>{GLint(kFfModelview)});
  const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  gl("glLoadMatrixf", translation);
  const std::vector<float> m = floats(kFfModelviewMatrix, 16);
  EXPECT_EQ((std::vector<float>{m[12], m[13], m[14], m[15]}), (std::vector<float>{1, 2, 3, 1}));
  EXPECT_EQ((std::vector<float>{m[3], m[7], m[11]}), (std::vector<float>{0, 0, 0}));
  if (compat()) {
    const std::vector<float> t = floats(kFfTransposeModelviewMatrix, 16);
    EXPECT_EQ((std::vector<float>{t[3], t[7], t[11]}), (std::vector<float>{1, 2, 3}));
  }
  gl("glPushMatrix");
  EXPECT_EQ(ints(kFfModelviewStackDepth, 1), std::vector<GLint>{2});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The raw-bits rows answer only glGetIntegerv, and only where the context
// offers them (ES 1.1).
TEST_P(FixedFunctionStateRowsDriverTest, TheRawBitsRowsAnswerIntegersOnly) {
  const std::vector<GLint> bits = ints(kFfModelviewMatrixBits, 16);
  if (!compat()) {
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(bits[k], k % 5 == 0 ? 0x3F800000 : 0) << k;
    floats(kFfModelviewMatrixBits, 16);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  } else {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(bits[0], -7);
  }
}

// The per-unit rows of the active unit stop at the eighth unit, whatever
// the client unit.
TEST_P(FixedFunctionStateRowsDriverTest, ActiveUnitRowsStopAtTheEighthUnit) {
  if (!compat())
    GTEST_SKIP() << "ES 1.1 has fewer texture units";
  gl("glActiveTexture", GLenum(GL_TEXTURE8));
  const GLenum rows[] = {kFfTexCoordArrayBufferBinding, kFfTextureMatrix, kFfCurrentTextureCoords};
  for (GLenum pname : rows) {
    EXPECT_EQ(ints(pname, 1), std::vector<GLint>{-7}) << std::hex << pname;
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << std::hex << pname;
  }
  EXPECT_EQ(ints(kFfTexCoordArraySize, 1), std::vector<GLint>{4}) << "the size row reads the client unit";
}

// The client arrays read back their pointer calls; a GL_BGRA colour array
// reads that size.
TEST_P(FixedFunctionStateRowsDriverTest, ClientArraysFollowThePointerCalls) {
  static const uint8_t data[64] = {};
  if (compat()) {
    gl("glColorPointer", GLint(GL_BGRA), GLenum(GL_UNSIGNED_BYTE), GLsizei(0), static_cast<const void*>(data));
    EXPECT_EQ(ints(kFfColorArraySize, 1), std::vector<GLint>{GLint(GL_BGRA)});
  } else {
    gl("glColorPointer", GLint(4), GLenum(GL_UNSIGNED_BYTE), GLsizei(0), static_cast<const void*>(data));
    EXPECT_EQ(ints(kFfColorArraySize, 1), std::vector<GLint>{4});
  }
  EXPECT_EQ(ints(kFfColorArrayType, 1), std::vector<GLint>{GL_UNSIGNED_BYTE});
  gl("glClientActiveTexture", GLenum(GL_TEXTURE1));
  gl("glTexCoordPointer", GLint(3), GLenum(GL_SHORT), GLsizei(12), static_cast<const void*>(data));
  EXPECT_EQ(ints(kFfTexCoordArraySize, 1), std::vector<GLint>{3});
  EXPECT_EQ(ints(kFfTexCoordArrayType, 1), std::vector<GLint>{GL_SHORT});
  EXPECT_EQ(ints(kFfTexCoordArrayStride, 1), std::vector<GLint>{12});
  EXPECT_EQ(ints(kFfTexCoordArrayBufferBinding, 1), std::vector<GLint>{0});
  gl("glClientActiveTexture", GLenum(GL_TEXTURE0));
  EXPECT_EQ(ints(kFfTexCoordArraySize, 1), std::vector<GLint>{4});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Fog, light-model, shading and alpha-test rows read back their setters.
TEST_P(FixedFunctionStateRowsDriverTest, FogLightModelAndAlphaTestFollowTheirSetters) {
  const float ambient[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float fogColor[4] = {0.5f, 0.0f, 1.0f, 0.0f};
  gl("glFogf", GLenum(kFfFogDensity), 0.5f);
  gl("glFogf", GLenum(kFfFogMode), float(kFfExp2));
  gl("glFogfv", GLenum(kFfFogColor), fogColor);
  gl("glLightModelfv", GLenum(kFfLightModelAmbient), ambient);
  gl("glLightModelf", GLenum(kFfLightModelTwoSide), 1.0f);
  gl("glShadeModel", GLenum(kFfFlat));
  gl("glAlphaFunc", GLenum(GL_GREATER), 0.25f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(floats(kFfFogDensity, 1), std::vector<float>{0.5f});
  EXPECT_EQ(ints(kFfFogMode, 1), std::vector<GLint>{GLint(kFfExp2)});
  EXPECT_EQ(floats(kFfFogColor, 4), (std::vector<float>{0.5f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(floats(kFfLightModelAmbient, 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(ints(kFfLightModelTwoSide, 1), std::vector<GLint>{1});
  EXPECT_EQ(ints(kFfShadeModel, 1), std::vector<GLint>{GLint(kFfFlat)});
  EXPECT_EQ(ints(kFfAlphaTestFunc, 1), std::vector<GLint>{GL_GREATER});
  EXPECT_EQ(floats(kFfAlphaTestRef, 1), std::vector<float>{0.25f});
  // A normalised 0.25 through the integer getter: 0.25 x (2^31 - 1), rounded.
  EXPECT_EQ(ints(kFfAlphaTestRef, 1), std::vector<GLint>{536870912});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The pixel-transfer, pixel-map, grid, edge-flag, list and stack rows of
// a new context (GL's initial values), then after the calls that set
// them.
TEST_P(FixedFunctionStateRowsDriverTest, PixelEvaluatorAndStackRowsStartAtGlsDefaults) {
  if (!compat())
    GTEST_SKIP() << "desktop state";
  const struct {
    GLenum pname;
    std::vector<float> expected;
  } defaults[] = {
      {0x0D10, {0}},          // GL_MAP_COLOR
      {0x0D12, {0}},          // GL_INDEX_SHIFT
      {0x0D14, {1}},          // GL_RED_SCALE
      {0x0D1D, {0}},          // GL_ALPHA_BIAS
      {0x0D1E, {1}},          // GL_DEPTH_SCALE
      {0x0D16, {1}},          // GL_ZOOM_X
      {0x0D17, {1}},          // GL_ZOOM_Y
      {0x0CB0, {1}},          // GL_PIXEL_MAP_I_TO_I_SIZE
      {0x0CB9, {1}},          // GL_PIXEL_MAP_A_TO_A_SIZE
      {0x0DD0, {0, 1}},       // GL_MAP1_GRID_DOMAIN
      {0x0DD1, {1}},          // GL_MAP1_GRID_SEGMENTS
      {0x0DD2, {0, 1, 0, 1}}, // GL_MAP2_GRID_DOMAIN
      {0x0DD3, {1, 1}},       // GL_MAP2_GRID_SEGMENTS
      {0x0B43, {1}},          // GL_EDGE_FLAG
      {0x0B32, {0}},          // GL_LIST_BASE
      {0x0BB0, {0}},          // GL_ATTRIB_STACK_DEPTH
      {0x0BB1, {0}},          // GL_CLIENT_ATTRIB_STACK_DEPTH
      {0x0D70, {0}},          // GL_NAME_STACK_DEPTH
      {0x0DF4, {0}},          // GL_SELECTION_BUFFER_SIZE
      {0x0DF1, {0}},          // GL_FEEDBACK_BUFFER_SIZE
      {0x0DF2, {0x0600}},     // GL_FEEDBACK_BUFFER_TYPE: GL_2D
      {0x0C20, {0}},          // GL_INDEX_CLEAR_VALUE
  };
  for (const auto& row : defaults)
    EXPECT_EQ(floats(row.pname, row.expected.size()), row.expected) << "pname " << row.pname;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  const GLfloat entries[7] = {};
  gl("glPixelMapfv", GLenum(0x0C77), GLsizei(7), entries); // GL_PIXEL_MAP_G_TO_G
  gl("glPushAttrib", GLbitfield(0x000FFFFF) /* GL_ALL_ATTRIB_BITS */);
  gl("glPushAttrib", GLbitfield(0x000FFFFF) /* GL_ALL_ATTRIB_BITS */);
  gl("glPushClientAttrib", GLbitfield(0xFFFFFFFF) /* GL_CLIENT_ALL_ATTRIB_BITS */);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ints(0x0CB7, 1), std::vector<GLint>{7});
  EXPECT_EQ(ints(0x0BB0, 1), std::vector<GLint>{2});
  EXPECT_EQ(ints(0x0BB1, 1), std::vector<GLint>{1});
  gl("glPopAttrib");
  EXPECT_EQ(ints(0x0BB0, 1), std::vector<GLint>{1});

  // Selection and feedback report the buffers they were given; the name
  // stack counts what was pushed in selection mode.
  GLuint selection[16] = {};
  GLfloat feedback[24] = {};
  gl("glSelectBuffer", GLsizei(16), selection);
  gl("glFeedbackBuffer", GLsizei(24), GLenum(0x0603) /* GL_3D_COLOR_TEXTURE */, feedback);
  gl("glRenderMode", GLenum(0x1C02) /* GL_SELECT */);
  gl("glInitNames");
  gl("glPushName", GLuint(5));
  gl("glPushName", GLuint(6));
  EXPECT_EQ(ints(0x0D70, 1), std::vector<GLint>{2});
  gl("glPopName");
  EXPECT_EQ(ints(0x0D70, 1), std::vector<GLint>{1});
  gl("glRenderMode", GLenum(0x1C00) /* GL_RENDER */);
  EXPECT_EQ(ints(0x0DF4, 1), std::vector<GLint>{16});
  EXPECT_EQ(ints(0x0DF1, 1), std::vector<GLint>{24});
  EXPECT_EQ(ints(0x0DF2, 1), std::vector<GLint>{0x0603});
  gl("glClearIndex", GLfloat(3.5f));
  gl("glIndexMask", GLuint(0x55));
  EXPECT_EQ(floats(0x0C20, 1), std::vector<float>{3.5f});
  EXPECT_EQ(ints(0x0C21, 1), std::vector<GLint>{0x55});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FixedFunctionStateRowsDriverTest, ::testing::ValuesIn(kContextCases),
                         contextCaseName);

} // namespace
