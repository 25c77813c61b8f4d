// The level-parameter queries on images no GL call can make yet: images
// with a border (the image-specification calls do not define images yet)
// and a compressed image whose size passes 2^31 bytes, which the
// compressed read-back bounds by its whole size. The image records
// of a texture made by glTexStorage* are given their border or block
// counts directly.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureObject.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

constexpr GLenum kLevelBorder = 0x1005;

class TexLevelParameterOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// Level 0 of the texture bound to \p target on unit 0.
  TextureImage& levelZero(uint32_t targetIndex, uint32_t face = 0) {
    return *textureImage(ctx->texture.textureUnits[0].boundTexture[targetIndex], face, 0);
  }

  static GLint levelValue(GLenum target, GLenum pname) {
    GLint value = -7;
    glGetTexLevelParameteriv(target, 0, pname, &value);
    return value;
  }

  static void bindNew(GLenum target) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
  }
};

// A border adds two texels to each bordered size; a 1D image has none in
// height, and only 3D images have one in depth.
TEST_F(TexLevelParameterOnKernel, BorderedImagesAnswerTheirBorderedSizes) {
  bindNew(GL_TEXTURE_2D);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 30, 20);
  levelZero(TextureTarget2D).border = 1;
  bindNew(GL_TEXTURE_1D);
  glTexStorage1D(GL_TEXTURE_1D, 1, GL_RGBA8, 30);
  levelZero(TextureTarget1D).border = 1;
  bindNew(GL_TEXTURE_3D);
  glTexStorage3D(GL_TEXTURE_3D, 1, GL_RGBA8, 6, 6, 6);
  levelZero(TextureTarget3D).border = 1;
  bindNew(GL_TEXTURE_CUBE_MAP);
  glTexStorage2D(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 6, 6);
  levelZero(TextureTargetCubeMap, 2).border = 1;
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));

  struct Case {
    const char* what;
    GLenum target;
    GLenum pname;
    GLint value;
  };
  const Case cases[] = {
      {"2D width", GL_TEXTURE_2D, GL_TEXTURE_WIDTH, 32},
      {"2D height", GL_TEXTURE_2D, GL_TEXTURE_HEIGHT, 22},
      {"2D border", GL_TEXTURE_2D, kLevelBorder, 1},
      {"2D depth has no border", GL_TEXTURE_2D, GL_TEXTURE_DEPTH, 1},
      {"1D width", GL_TEXTURE_1D, GL_TEXTURE_WIDTH, 32},
      {"1D height has no border", GL_TEXTURE_1D, GL_TEXTURE_HEIGHT, 1},
      {"3D depth", GL_TEXTURE_3D, GL_TEXTURE_DEPTH, 8},
      {"3D height", GL_TEXTURE_3D, GL_TEXTURE_HEIGHT, 8},
      {"the bordered face", GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_WIDTH, 8},
      {"another face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_WIDTH, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(levelValue(c.target, c.pname), c.value) << c.what;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// 65536 x 65536 blocks of 8 bytes are 2^35 bytes: the integer form
// answers the nearest GLint, the float form the size itself. A 32-bit
// product would wrap to 0.
TEST_F(TexLevelParameterOnKernel, ACompressedSizeBeyondAGlintSaturates) {
  bindNew(GL_TEXTURE_2D);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_EQ(levelValue(GL_TEXTURE_2D, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 8);
  TextureImage& image = levelZero(TextureTarget2D);
  image.widthBlocks = 65536;
  image.heightBlocks = 65536;
  EXPECT_EQ(levelValue(GL_TEXTURE_2D, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), INT32_MAX);
  GLfloat asFloat = 0.0f;
  glGetTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &asFloat);
  EXPECT_EQ(asFloat, 34359738368.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The same image read back: the bound is the whole 2^35 bytes, so neither
// the largest bufSize nor a small pack buffer lets the copy start.
TEST_F(TexLevelParameterOnKernel, ACompressedSizeBeyondAGlintBoundsTheReadBack) {
  bindNew(GL_TEXTURE_2D);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  TextureImage& image = levelZero(TextureTarget2D);
  image.width = image.height = 65536 * 4;
  image.widthBlocks = image.heightBlocks = 65536;
  uint8_t guard[16] = {};
  glGetnCompressedTexImageARB(GL_TEXTURE_2D, 0, INT32_MAX, guard);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  glBufferData(GL_PIXEL_PACK_BUFFER, 8, nullptr, GL_STREAM_READ);
  glGetCompressedTexImage(GL_TEXTURE_2D, 0, nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  image.width = image.height = 4;
  image.widthBlocks = image.heightBlocks = 1;
}

} // namespace
} // namespace qa
