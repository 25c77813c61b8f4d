// Texture completeness and the level checks on textures of whole contexts
// whose image records are written the way the image-specification paths
// write them: the level masks of sampling, the attachment check, the size
// adoption from images, the cube condition, and the fast path of a texture
// verified before.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureCompleteness.h"
#include "core/resources/TextureObject.h"

#include <vector>

namespace qa {
namespace {

struct Level {
  int32_t width, height, depth;
  GLenum internalFormat;
  GLenum unsizedType;
};

class TextureCompletenessTest : public CurrentContextTest {
protected:
  GlContext* context(const Request& r) {
    ctx = make(r);
    return ctx;
  }

  /// A new texture of a target index, without the caller's reference.
  TextureObject* texture(uint32_t targetIndex) {
    TextureObject* t = createTextureForName(ctx, targetIndex, ++lastName);
    if (t)
      t->releaseViewChainReference(ctx);
    return t;
  }

  /// Writes the levels of a face from level 0; the base image counts the
  /// levels given.
  static void define(TextureObject* t, uint32_t face, const std::vector<Level>& levels,
                     uint32_t first = 0) {
    for (size_t i = 0; i < levels.size(); ++i) {
      TextureImage& image = *textureImage(t, face, first + uint32_t(i));
      image.width = levels[i].width;
      image.height = levels[i].height;
      image.depth = levels[i].depth;
      image.internalFormat = levels[i].internalFormat;
      image.unsizedType = levels[i].unsizedType;
      image.samples = 0;
      image.levelsFromHere = int32_t(levels.size() - i);
    }
  }

  static SamplerParams sampler(uint32_t minFilter) {
    SamplerParams params{};
    params.minFilter = minFilter;
    params.magFilter = FilterLinear;
    return params;
  }

  GlContext* ctx = nullptr;
  uint32_t lastName = 100;
};

struct CompletenessCase {
  const char* what;
  uint32_t targetIndex;
  std::vector<Level> levels;
  int32_t baseLevel, maxLevel;
  uint32_t minFilter;
  bool complete;
  uint32_t mask;
  int32_t last;
};

const std::vector<CompletenessCase>& completenessCases() {
  static const std::vector<CompletenessCase> cases = {
      {"8, 4, 2 mipmapped", TextureTarget2D,
       {{8, 8, 1, GL_RGBA8, 0}, {4, 4, 1, GL_RGBA8, 0}, {2, 2, 1, GL_RGBA8, 0}}, 0, 1000,
       FilterLinearMipmapLinear, true, 0b111, 2},
      {"8, 4, 2 up to level 1", TextureTarget2D,
       {{8, 8, 1, GL_RGBA8, 0}, {4, 4, 1, GL_RGBA8, 0}, {2, 2, 1, GL_RGBA8, 0}}, 0, 1,
       FilterLinearMipmapLinear, true, 0b11, 1},
      {"8, 4, 2 not mipmapped", TextureTarget2D,
       {{8, 8, 1, GL_RGBA8, 0}, {4, 4, 1, GL_RGBA8, 0}, {2, 2, 1, GL_RGBA8, 0}}, 0, 1000,
       FilterLinear, true, 0b1, 0},
      {"5 x 5: 5, 2, 1", TextureTarget2D,
       {{5, 5, 1, GL_RGBA8, 0}, {2, 2, 1, GL_RGBA8, 0}, {1, 1, 1, GL_RGBA8, 0}}, 0, 1000,
       FilterNearestMipmapNearest, true, 0b111, 2},
      {"5 x 5: 5, 3, 1", TextureTarget2D,
       {{5, 5, 1, GL_RGBA8, 0}, {3, 3, 1, GL_RGBA8, 0}, {1, 1, 1, GL_RGBA8, 0}}, 0, 1000,
       FilterNearestMipmapNearest, false, 0, 2},
      {"another format at level 1", TextureTarget2D,
       {{4, 4, 1, GL_RGBA8, 0}, {2, 2, 1, GL_RGB8, 0}}, 0, 1000, FilterLinearMipmapNearest, false,
       0, 1},
      {"rectangle mipmapped", TextureTargetRectangle, {{6, 3, 1, GL_RGBA8, 0}}, 0, 1000,
       FilterLinearMipmapLinear, false, 0, 0},
      {"rectangle linear", TextureTargetRectangle, {{6, 3, 1, GL_RGBA8, 0}}, 0, 1000, FilterLinear,
       true, 0b1, 0},
      {"base level 2 without an image, mipmapped", TextureTarget2D, {{4, 4, 1, GL_RGBA8, 0}}, 2,
       1000, FilterLinearMipmapLinear, false, 0, 0},
      {"base level 2 without an image, linear", TextureTarget2D, {{4, 4, 1, GL_RGBA8, 0}}, 2, 1000,
       FilterLinear, false, 0, 0},
      {"maximum below the base, mipmapped", TextureTarget2D,
       {{4, 4, 1, GL_RGBA8, 0}, {2, 2, 1, GL_RGBA8, 0}}, 1, 0, FilterLinearMipmapLinear, false, 0,
       0},
      {"2D array of 4 layers, levels 0-1", TextureTarget2DArray,
       {{8, 8, 4, GL_RGBA8, 0}, {4, 4, 4, GL_RGBA8, 0}}, 0, 1000, FilterLinearMipmapLinear, true,
       0b11, 1},
      {"3D with depth halving", TextureTarget3D,
       {{8, 8, 4, GL_RGBA8, 0}, {4, 4, 2, GL_RGBA8, 0}, {2, 2, 1, GL_RGBA8, 0}}, 0, 1000,
       FilterLinearMipmapLinear, true, 0b111, 2},
      {"3D whose depth does not halve", TextureTarget3D,
       {{8, 8, 4, GL_RGBA8, 0}, {4, 4, 4, GL_RGBA8, 0}}, 0, 1000, FilterLinearMipmapLinear, false,
       0, 1},
  };
  return cases;
}

TEST_F(TextureCompletenessTest, LevelMasksOfSampling) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  for (const CompletenessCase& c : completenessCases()) {
    SCOPED_TRACE(c.what);
    TextureObject* t = texture(c.targetIndex);
    ASSERT_NE(t, nullptr);
    define(t, 0, c.levels);
    t->baseLevel = c.baseLevel;
    t->maxLevel = c.maxLevel;
    uint32_t mask = 0xdead;
    EXPECT_EQ(checkTextureCompleteness(ctx, t, sampler(c.minFilter), mask), c.complete);
    EXPECT_EQ(mask, c.mask);
    if (c.mask) {
      EXPECT_EQ(t->lastCompleteLevel, c.last);
    }
  }
}

TEST_F(TextureCompletenessTest, CubeFacesAreComparedWithFaceZero) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  TextureObject* cube = texture(TextureTargetCubeMap);
  for (uint32_t f = 0; f < 6; ++f)
    define(cube, f, {{4, 4, 1, f == 3 ? GLenum(GL_RGB8) : GLenum(GL_RGBA8), 0}});
  uint32_t mask = 0;
  EXPECT_FALSE(checkTextureCompleteness(ctx, cube, sampler(FilterLinear), mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_FALSE(cube->isCubeComplete(ctx));
  define(cube, 3, {{4, 4, 1, GL_RGBA8, 0}});
  EXPECT_TRUE(cube->isCubeComplete(ctx));
  EXPECT_TRUE(checkTextureCompleteness(ctx, cube, sampler(FilterLinear), mask));
  EXPECT_EQ(mask, 1u);
  define(cube, 5, {{4, 2, 1, GL_RGBA8, 0}});
  EXPECT_FALSE(cube->isCubeComplete(ctx)) << "a face of another size";
}

// Formats equal, client types not: OpenGL ES tells the chain apart.
TEST_F(TextureCompletenessTest, EsChainsCompareTheClientType) {
  ASSERT_NE(context({3, 0, ProfileGles2}), nullptr);
  TextureObject* t = texture(TextureTarget2D);
  define(t, 0, {{4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE}, {2, 2, 1, GL_RGBA, GL_FLOAT}});
  uint32_t mask = 0;
  EXPECT_FALSE(checkTextureCompleteness(ctx, t, sampler(FilterLinearMipmapLinear), mask));
  EXPECT_TRUE(checkTextureCompleteness(ctx, t, sampler(FilterLinear), mask))
      << "the base level alone";
}

TEST_F(TextureCompletenessTest, TheLevelCheckOfAttachments) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  TextureObject* array = texture(TextureTarget2DArray);
  define(array, 0, {{8, 8, 4, GL_RGBA8, 0}, {4, 4, 4, GL_RGBA8, 0}});
  EXPECT_TRUE(array->checkLevelForAttachment(ctx, 1, 0));
  EXPECT_EQ(array->faces[0].verifiedLevelMask, 0b10u);

  TextureObject* broken = texture(TextureTarget2D);
  define(broken, 0, {{8, 8, 1, GL_RGBA8, 0}, {3, 3, 1, GL_RGBA8, 0}});
  EXPECT_TRUE(broken->checkLevelForAttachment(ctx, 0, 0));
  EXPECT_FALSE(broken->checkLevelForAttachment(ctx, 1, 0));
  EXPECT_FALSE(broken->checkLevelForAttachment(ctx, 32, 0));
  broken->immutable = 1;
  EXPECT_TRUE(broken->checkLevelForAttachment(ctx, 1, 0)) << "immutable storage always passes";
}

TEST_F(TextureCompletenessTest, ImagesAdoptOrRefuseTheTextureSize) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  TextureObject* t = texture(TextureTarget2D);
  TextureImage image{};
  image.level = 2;
  image.width = image.height = image.depth = 1;
  image.internalFormat = GL_RGBA8;
  EXPECT_FALSE(t->adoptImageSize(ctx, image)) << "1 x 1 at level 2 cannot define a size";
  EXPECT_EQ(t->width, 0);

  image.width = image.height = 4;
  EXPECT_TRUE(t->adoptImageSize(ctx, image));
  EXPECT_EQ(t->width, 16);
  EXPECT_EQ(t->height, 16);
  EXPECT_EQ(t->depth, 1);

  TextureImage levelOne = image;
  levelOne.level = 1;
  levelOne.width = levelOne.height = 8;
  EXPECT_TRUE(t->adoptImageSize(ctx, levelOne)) << "consistent with 16 x 16";
  levelOne.width = 7;
  EXPECT_FALSE(t->adoptImageSize(ctx, levelOne)) << "inconsistent level 1";
  EXPECT_EQ(t->width, 16);

  TextureImage levelZero = image;
  levelZero.level = 0;
  levelZero.width = 32;
  levelZero.height = 8;
  EXPECT_TRUE(t->adoptImageSize(ctx, levelZero)) << "level 0 redefines";
  EXPECT_EQ(t->width, 32);
  EXPECT_EQ(t->height, 8);

  TextureObject* array = texture(TextureTarget2DArray);
  TextureImage layers{};
  layers.level = 1;
  layers.width = layers.height = 4;
  layers.depth = 6;
  layers.internalFormat = GL_RGBA8;
  EXPECT_TRUE(array->adoptImageSize(ctx, layers));
  EXPECT_EQ(array->width, 8);
  EXPECT_EQ(array->depth, 6) << "layers are not shifted";
}

// Once verified, a second check of an unchanged texture is the mask test
// alone: it neither walks the chain again (a change behind its back goes
// unseen) nor adopts the size again.
TEST_F(TextureCompletenessTest, ASecondCheckTouchesOnlyTheMasks) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  TextureObject* t = texture(TextureTarget2D);
  define(t, 0, {{8, 8, 1, GL_RGBA8, 0}, {4, 4, 1, GL_RGBA8, 0}});
  uint32_t mask = 0;
  ASSERT_TRUE(checkTextureCompleteness(ctx, t, sampler(FilterLinearMipmapLinear), mask));
  EXPECT_EQ(t->faces[0].verifiedLevelMask, 0b11u);
  EXPECT_EQ(t->width, 8);
  textureImage(t, 0, 1)->width = 3;
  t->width = 99;
  EXPECT_TRUE(checkTextureCompleteness(ctx, t, sampler(FilterLinearMipmapLinear), mask));
  EXPECT_EQ(mask, 0b11u);
  EXPECT_EQ(t->width, 99);
  // A respecified level clears its bit; the next check walks again.
  t->faces[0].verifiedLevelMask &= ~0b10u;
  EXPECT_FALSE(checkTextureCompleteness(ctx, t, sampler(FilterLinearMipmapLinear), mask));
}

} // namespace
} // namespace qa
