// glGenerateMipmap's core on whole contexts: the levels each face marks for
// generation from its base image, and the base levels and faces that must
// mark nothing rather than read past the level array or a missing image.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResource.h"
#include "core/resources/MipmapGeneration.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TextureStorage.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

/// A resource without device memory: the fake device of these contexts
/// places none.
GpuResource* storageWithoutMemory(GlContext*, const TextureObject*, const TextureImage&, const PixelFormatDescriptor&,
                                  int32_t& status) {
  status = StorageAllocated;
  return new resources::ImageResource;
}

class MipmapGenerationTest : public CurrentContextTest {
protected:
  /// An ES 3.1 context with an 8 x 8 integer texture of four levels bound
  /// to GL_TEXTURE_2D: ES cannot generate mipmaps of a format it cannot
  /// filter, so the level marks stay for the test to read.
  void SetUp() override {
    CurrentContextTest::SetUp();
    previous = setTextureStorageAllocator(storageWithoutMemory);
    ctx = make({3, 1, ProfileGles2});
    ASSERT_NE(ctx, nullptr);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 4, GL_RGBA8UI, 8, 8);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    texture = ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
    ASSERT_NE(texture, nullptr);
  }

  void TearDown() override {
    CurrentContextTest::TearDown();
    setTextureStorageAllocator(previous);
  }

  uint32_t marksAfterGeneration(int32_t baseLevel) {
    texture->faces[0].mipmapRegenerate = 0;
    texture->baseLevel = baseLevel;
    generateTextureMipmaps(ctx, texture, TextureTarget2D);
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
    return texture->faces[0].mipmapRegenerate;
  }

  TextureStorageAllocator previous = nullptr;
  GlContext* ctx = nullptr;
  TextureObject* texture = nullptr;
};

TEST_F(MipmapGenerationTest, EachFaceMarksTheLevelsItsBaseImageImplies) {
  EXPECT_EQ(marksAfterGeneration(0), 0xEu) << "8 x 8: levels 1 to 3";
  EXPECT_EQ(marksAfterGeneration(1), 0xCu) << "4 x 4 at level 1: levels 2 and 3";
  EXPECT_EQ(marksAfterGeneration(3), 0u) << "1 x 1 has nothing to generate";
  texture->maxLevel = 1;
  EXPECT_EQ(marksAfterGeneration(0), 0x2u) << "the maximum level ends the chain";
}

// GL_TEXTURE_BASE_LEVEL is the application's: a value past the level
// array, or a face without an image there, marks nothing (and reads
// nothing, under ASan).
TEST_F(MipmapGenerationTest, BaseLevelsWithoutAnImageMarkNothing) {
  EXPECT_EQ(marksAfterGeneration(20), 0u);
  EXPECT_EQ(marksAfterGeneration(int32_t(ctx->info.limits.textureLevelCount)), 0u);
  EXPECT_EQ(marksAfterGeneration(-1), 0u);
  TextureImage* base = texture->faces[0].levels[0];
  texture->faces[0].levels[0] = nullptr;
  EXPECT_EQ(marksAfterGeneration(0), 0u);
  texture->faces[0].levels[0] = base;
}

TEST_F(MipmapGenerationTest, TargetIndicesFollowTheTable) {
  struct Case {
    GLenum target;
    int32_t index;
  } cases[] = {
      {GL_TEXTURE_1D, 0}, {GL_TEXTURE_2D, 1}, {GL_TEXTURE_3D, 3}, {GL_TEXTURE_CUBE_MAP, 4},
      {GL_TEXTURE_1D_ARRAY, 6}, {GL_TEXTURE_2D_ARRAY, 7}, {GL_TEXTURE_RECTANGLE, -1},
      {GL_TEXTURE_2D_MULTISAMPLE, -1}, {GL_TEXTURE_CUBE_MAP_POSITIVE_X, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(textureTargetIndex(ctx, c.target), c.index) << c.target;
}

} // namespace
} // namespace qa
