// glPixelTransferf / glPixelTransferi and glPixelStoref through the loaded
// driver: the stored parameters read back with glGetFloatv and
// glGetIntegerv, the integer names rounded half away from zero, the
// refused names, and every call refused inside glBegin/glEnd.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qa::test {
namespace {

enum : GLenum {
  kPtMapColor = 0x0D10,
  kPtMapStencil = 0x0D11,
  kPtIndexShift = 0x0D12,
  kPtIndexOffset = 0x0D13,
  kPtRedScale = 0x0D14,
  kPtRedBias = 0x0D15,
  kPtZoomX = 0x0D16,
  kPtZoomY = 0x0D17,
  kPtGreenScale = 0x0D18,
  kPtBlueBias = 0x0D1B,
  kPtAlphaScale = 0x0D1C,
  kPtDepthScale = 0x0D1E,
  kPtDepthBias = 0x0D1F,
};

class PixelTransferDriver : public LoadedContext {
protected:
  static float ptFloat(GLenum pname) {
    GLfloat v = -99;
    gl("glGetFloatv", pname, &v);
    return v;
  }
  static GLint ptInteger(GLenum pname) {
    GLint v = -99;
    gl("glGetIntegerv", pname, &v);
    return v;
  }
};

TEST_F(PixelTransferDriver, FloatParametersStoreAsGivenFromEitherForm) {
  struct Case {
    const char* what;
    GLenum pname;
    bool integerForm;
    float param;
    float stored;
  } const cases[] = {
      {"red scale", kPtRedScale, false, 1.0000001f, 1.0000001f},
      {"red scale from the integer form", kPtRedScale, true, 2, 2.0f},
      {"red bias", kPtRedBias, false, -0.25f, -0.25f},
      {"green scale", kPtGreenScale, false, 0.5f, 0.5f},
      {"blue bias", kPtBlueBias, true, -3, -3.0f},
      {"alpha scale", kPtAlphaScale, false, 4.0f, 4.0f},
      {"depth scale", kPtDepthScale, false, 0.75f, 0.75f},
      {"depth bias from the integer form", kPtDepthBias, true, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.integerForm)
      gl("glPixelTransferi", c.pname, GLint(c.param));
    else
      gl("glPixelTransferf", c.pname, GLfloat(c.param));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ptFloat(c.pname), c.stored);
  }
}

TEST_F(PixelTransferDriver, IndexParametersRoundHalfAwayFromZeroAndSwitchesTakeAnyNonZero) {
  struct Case {
    const char* what;
    GLenum pname;
    float param;
    GLint stored;
  } const cases[] = {
      {"shift -1.5", kPtIndexShift, -1.5f, -2},
      {"shift 2.5", kPtIndexShift, 2.5f, 3},
      {"shift -0.4", kPtIndexShift, -0.4f, 0},
      {"offset 7.49", kPtIndexOffset, 7.49f, 7},
      {"offset far beyond int range saturates", kPtIndexOffset, 1e20f, 2147483647},
      {"map colour 0.25", kPtMapColor, 0.25f, 1},
      {"map colour 0", kPtMapColor, 0.0f, 0},
      {"map stencil NaN", kPtMapStencil, std::nanf(""), 1},
      {"map stencil -0", kPtMapStencil, -0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glPixelTransferf", c.pname, GLfloat(c.param));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ptInteger(c.pname), c.stored);
  }
  gl("glPixelTransferi", GLenum(kPtIndexShift), GLint(-9));
  EXPECT_EQ(ptInteger(kPtIndexShift), -9);
  gl("glPixelTransferi", GLenum(kPtMapColor), GLint(-3));
  EXPECT_EQ(ptInteger(kPtMapColor), 1);
}

TEST_F(PixelTransferDriver, UnknownNamesAndCallsInsideBeginEndChangeNothing) {
  checkErrors({
      {"GL_ZOOM_X", [] { gl("glPixelTransferf", GLenum(kPtZoomX), 2.0f); }, GL_INVALID_ENUM},
      {"GL_ZOOM_Y from the integer form", [] { gl("glPixelTransferi", GLenum(kPtZoomY), GLint(2)); },
       GL_INVALID_ENUM},
      {"a name between the colour parameters", [] { gl("glPixelTransferf", GLenum(0x0D17), 2.0f); },
       GL_INVALID_ENUM},
      {"GL_TEXTURE_2D", [] { gl("glPixelTransferi", GLenum(GL_TEXTURE_2D), GLint(1)); }, GL_INVALID_ENUM},
  });
  EXPECT_EQ(ptFloat(kPtZoomX), 1.0f);
  checkErrorsInsideBeginEnd({
      {"glPixelTransferf", [] { gl("glPixelTransferf", GLenum(kPtRedScale), 3.0f); }, GL_INVALID_OPERATION},
      {"glPixelTransferi", [] { gl("glPixelTransferi", GLenum(kPtIndexShift), GLint(3)); }, GL_INVALID_OPERATION},
      {"glPixelTransferi forwarding a float name",
       [] { gl("glPixelTransferi", GLenum(kPtDepthBias), GLint(3)); }, GL_INVALID_OPERATION},
      {"glPixelStoref", [] { gl("glPixelStoref", GLenum(GL_UNPACK_ALIGNMENT), 1.0f); }, GL_INVALID_OPERATION},
  });
  EXPECT_EQ(ptFloat(kPtRedScale), 1.0f);
  EXPECT_EQ(ptInteger(kPtIndexShift), 0);
  EXPECT_EQ(ptFloat(kPtDepthBias), 0.0f);
  EXPECT_EQ(ptInteger(GL_UNPACK_ALIGNMENT), 4);
}

TEST_F(PixelTransferDriver, PixelStorefRoundsItsIntegerNamesAndRefusesTheImageNames) {
  gl("glPixelStoref", GLenum(GL_UNPACK_ALIGNMENT), 3.6f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ptInteger(GL_UNPACK_ALIGNMENT), 4);
  gl("glPixelStoref", GLenum(GL_UNPACK_COMPRESSED_BLOCK_WIDTH), 4.5f);
  EXPECT_EQ(ptInteger(GL_UNPACK_COMPRESSED_BLOCK_WIDTH), 5);
  gl("glPixelStoref", GLenum(GL_PACK_LSB_FIRST), 0.1f);
  EXPECT_EQ(ptInteger(GL_PACK_LSB_FIRST), 1);
  checkErrors({
      {"GL_UNPACK_IMAGE_HEIGHT", [] { gl("glPixelStoref", GLenum(GL_UNPACK_IMAGE_HEIGHT), 4.0f); },
       GL_INVALID_ENUM},
      {"GL_UNPACK_SKIP_IMAGES", [] { gl("glPixelStoref", GLenum(GL_UNPACK_SKIP_IMAGES), 4.0f); },
       GL_INVALID_ENUM},
      {"GL_PACK_IMAGE_HEIGHT", [] { gl("glPixelStoref", GLenum(GL_PACK_IMAGE_HEIGHT), 4.0f); }, GL_INVALID_ENUM},
      {"GL_PACK_SKIP_IMAGES", [] { gl("glPixelStoref", GLenum(GL_PACK_SKIP_IMAGES), 4.0f); }, GL_INVALID_ENUM},
      {"GL_PACK_ALIGNMENT 3 reaches glPixelStorei's value check",
       [] { gl("glPixelStoref", GLenum(GL_PACK_ALIGNMENT), 3.4f); }, GL_INVALID_VALUE},
  });
  EXPECT_EQ(ptInteger(GL_UNPACK_IMAGE_HEIGHT), 0);
  EXPECT_EQ(ptInteger(GL_PACK_SKIP_IMAGES), 0);
  gl("glPixelStorei", GLenum(GL_UNPACK_IMAGE_HEIGHT), GLint(4));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the integer form takes it";
  EXPECT_EQ(ptInteger(GL_UNPACK_IMAGE_HEIGHT), 4);
}

} // namespace
} // namespace qa::test
