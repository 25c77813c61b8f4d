// Texture completeness and the level checks on textures of whole contexts
// whose image records are written the way the image-specification paths
// write them: the level masks of sampling, the attachment check, the size
// adoption from images, the cube condition, and the fast path of a texture
// verified before.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "tests/support/EngineCallLogs.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureCompleteness.h"
#include "core/resources/TextureObject.h"

#include <atomic>
#include <cstdlib>
#include <thread>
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
      t->releaseTextureReference(ctx);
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

// The conditions glGenerateMipmap applies to the base image, per context
// kind. Unsized formats exist only in OpenGL ES; filterability and the
// cube-array rule are OpenGL ES questions (integer formats never filter);
// renderability follows the OpenGL ES render-target formats and holds for
// everything on desktop.
TEST_F(TextureCompletenessTest, MipmapGenerationConditionsOfTheBaseImage) {
  struct Case {
    const char* what;
    bool es;
    GLenum internalFormat, unsizedType;
    uint32_t minFilter, magFilter;
    bool unsized, filterable, renderable, cubeArray;
  } cases[] = {
      {"ES unsized RGBA bytes", true, GL_RGBA, GL_UNSIGNED_BYTE, FilterLinear, FilterLinear, true, true, true, true},
      {"ES unsized RGB 565", true, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, FilterLinear, FilterLinear, true, true, true,
       true},
      {"ES unsized alpha", true, 0x1906, GL_UNSIGNED_BYTE, FilterLinear, FilterLinear, true, true, false, true},
      {"ES unsized alpha", true, GL_ALPHA, GL_UNSIGNED_BYTE, FilterNearest, FilterNearest, true, true, false, true},
      {"ES RGBA8", true, GL_RGBA8, 0, FilterLinearMipmapLinear, FilterLinear, false, true, true, true},
      {"ES RGB9_E5", true, GL_RGB9_E5, 0, FilterLinear, FilterLinear, false, true, false, true},
      {"ES RGBA32I, linear", true, GL_RGBA32I, 0, FilterLinear, FilterLinear, false, false, true, false},
      {"ES RGBA32I, nearest", true, GL_RGBA32I, 0, FilterNearestMipmapNearest, FilterNearest, false, false, true,
       true},
      {"ES RGBA32I, linear magnification", true, GL_RGBA32I, 0, FilterNearest, FilterLinear, false, false, true,
       false},
      {"ES RGBA32I, nearest-linear mipmaps", true, GL_RGBA32I, 0, FilterNearestMipmapLinear, FilterNearest, false,
       false, true, false},
      {"desktop RGBA", false, GL_RGBA, 0, FilterLinear, FilterLinear, false, false, true, true},
      {"desktop RGBA32I", false, GL_RGBA32I, 0, FilterLinear, FilterLinear, false, false, true, true},
  };
  GlContext* es = context({3, 1, ProfileGles2});
  ASSERT_NE(es, nullptr);
  GlContext* desktop = make({4, 4, ProfileCompatibility}, false);
  ASSERT_NE(desktop, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject* t = texture(TextureTarget2D);
    ASSERT_NE(t, nullptr);
    define(t, 0, {{4, 4, 1, c.internalFormat, c.unsizedType}});
    t->sampler.minFilter = c.minFilter;
    t->sampler.magFilter = c.magFilter;
    const GlContext* asked = c.es ? es : desktop;
    EXPECT_EQ(t->isBaseFormatUnsized(asked), c.unsized);
    EXPECT_EQ(t->isBaseFormatFilterable(asked), c.filterable);
    EXPECT_EQ(t->isBaseFormatRenderable(asked), c.renderable);
    EXPECT_EQ(t->canGenerateCubeArrayMipmap(asked), c.cubeArray);
  }
  // A base level beyond the context's levels has no base image to ask.
  TextureObject* t = texture(TextureTarget2D);
  t->baseLevel = 1000;
  EXPECT_FALSE(t->isBaseFormatRenderable(es));
  EXPECT_FALSE(t->isBaseFormatUnsized(es));
}

TEST_F(TextureCompletenessTest, ResetBoundTextureImageMakesOneImageUndefined) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  ctx->texture.activeTextureUnit = 2;
  bindTextureToUnit(ctx, TextureTarget2D, 77, 2);
  TextureObject* t = ctx->texture.textureUnits[2].boundTexture[TextureTarget2D];
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->name, 77u);
  define(t, 0, {{8, 8, 1, GL_RGBA8, 0}, {4, 4, 1, GL_RGBA8, 0}});
  textureImage(t, 0, 1)->samples = 4;
  textureImage(t, 0, 1)->border = 1;
  textureImage(t, 0, 1)->stencilFormat = placeholderPixelFormat;
  t->changeCount = 0xFFFFFFFFu;

  resetBoundTextureImage(ctx, TextureTarget2D, 0, 1);
  EXPECT_EQ(t->changeCount, 1u) << "the count skips 0";
  const TextureImage& reset = *textureImage(t, 0, 1);
  EXPECT_EQ(reset.width, 0);
  EXPECT_EQ(reset.height, 0);
  EXPECT_EQ(reset.depth, 0);
  EXPECT_EQ(reset.border, 0);
  EXPECT_EQ(reset.samples, 0);
  EXPECT_EQ(reset.internalFormat, GLenum(GL_RGBA));
  EXPECT_EQ(reset.format, placeholderPixelFormat);
  EXPECT_EQ(reset.stencilFormat, nullptr);
  EXPECT_EQ(textureImage(t, 0, 0)->width, 8) << "the other level stays";

  resetBoundTextureImage(ctx, TextureTarget2D, 0, 0);
  EXPECT_EQ(t->changeCount, 2u);
  EXPECT_EQ(textureImage(t, 0, 0)->width, 0);
}

/// Surfaces of texture images whose storage kinds sync for sampling.
class AttachmentViewSyncTest : public TextureCompletenessTest {
protected:
  void TearDown() override {
    for (RenderSurface* surface : surfaces)
      destroyRenderSurface(surface);
    TextureCompletenessTest::TearDown();
  }

  RenderSurface* surfaceOf(TextureObject* t, uint32_t kind) {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
    if (!surface || !createSurfaceStorage(surface, kind)) {
      destroyRenderSurface(surface);
      return nullptr;
    }
    auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
    link->texture = t;
    surface->textureLink = link;
    surface->isTexture = 1;
    surfaces.push_back(surface);
    return surface;
  }

  static uint32_t resolvesOf(const RenderSurface* surface) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < surfaceHookCallCount(); ++i)
      count += surfaceHookCall(i).call == SurfaceHookCall::ResolveColorAuxInPlace &&
               surfaceHookCall(i).surface == surface;
    return count;
  }

  std::vector<RenderSurface*> surfaces;
};

// Every surface rendered since the storage was last sampled is synced
// once, whichever of the textures sharing the storage it belongs to; a
// depth-stencil surface, whose sampling sync leaves its entry listed, is
// taken off the list all the same.
TEST_F(AttachmentViewSyncTest, EveryRenderedSurfaceOfTheStorageIsSynced) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  TextureObject* origin = texture(TextureTarget2D);
  TextureObject* other = texture(TextureTarget2D);
  ASSERT_NE(origin, nullptr);
  ASSERT_NE(other, nullptr);
  // The second texture shares the first one's storage as a view does.
  TextureStorage* ownStorage = other->storage;
  other->storage = origin->storage;
  // A colour kind whose sampling sync reports its calls (a texture
  // image's resolves its fast clears, which these surfaces have none of).
  RenderSurface* a = surfaceOf(origin, kStorageRenderbufferColor);
  RenderSurface* b = surfaceOf(other, kStorageRenderbufferColor);
  RenderSurface* packed = surfaceOf(other, kStorageTextureDepthStencil);
  ASSERT_TRUE(a && b && packed);
  clearSurfaceHookLog();
  noteSurfaceRendered(a);
  noteSurfaceRendered(packed);
  noteSurfaceRendered(b);
  TextureStorage& storage = *origin->storage;
  ASSERT_EQ(storage.flags[kStorageResolvePendingFlag], 1);

  syncAttachmentTextureViews(ctx, a);
  EXPECT_EQ(storage.resolveSurfaces, nullptr);
  EXPECT_EQ(storage.flags[kStorageResolvePendingFlag], 0);
  EXPECT_EQ(resolvesOf(a), 1u);
  EXPECT_EQ(resolvesOf(b), 1u);
  for (RenderSurface* s : {a, b, packed})
    EXPECT_EQ(s->inResolveList, 0);

  // Nothing listed, nothing pending: nothing runs.
  clearSurfaceHookLog();
  syncAttachmentTextureViews(ctx, b);
  EXPECT_EQ(surfaceHookCallCount(), 0u);
  // A surface of no texture does nothing.
  RenderSurface* plain = createRenderbufferSurface(nullptr, 0, false);
  syncAttachmentTextureViews(ctx, plain);
  syncAttachmentTextureViews(ctx, nullptr);
  destroyRenderSurface(plain);
  EXPECT_EQ(surfaceHookCallCount(), 0u);
  other->storage = ownStorage;
}

// A context on another thread renders to a surface of the storage while
// this thread's context syncs the storage for sampling, over and over: the
// resolve list changes only under its lock (the thread sanitizer run checks
// it), and a last sync afterwards leaves nothing listed or pending.
TEST_F(AttachmentViewSyncTest, RenderingOnAnotherThreadDuringSyncsKeepsTheListWhole) {
  ASSERT_NE(context({4, 4, ProfileCompatibility}), nullptr);
  TextureObject* origin = texture(TextureTarget2D);
  TextureObject* other = texture(TextureTarget2D);
  ASSERT_NE(origin, nullptr);
  ASSERT_NE(other, nullptr);
  TextureStorage* ownStorage = other->storage;
  other->storage = origin->storage;
  RenderSurface* a = surfaceOf(origin, kStorageTextureColor);
  RenderSurface* b = surfaceOf(other, kStorageTextureColor);
  ASSERT_TRUE(a && b);
  // The renderer runs from before the first sync until after the last.
  std::atomic<bool> started{false}, synced{false};
  std::thread renderer([&] {
    noteSurfaceRendered(b);
    started = true;
    while (!synced)
      noteSurfaceRendered(b);
  });
  while (!started) {
  }
  for (int i = 0; i < 2000; ++i) {
    noteSurfaceRendered(a);
    syncAttachmentTextureViews(ctx, a);
  }
  synced = true;
  renderer.join();
  syncAttachmentTextureViews(ctx, a);
  TextureStorage& storage = *origin->storage;
  EXPECT_EQ(storage.resolveSurfaces, nullptr);
  EXPECT_EQ(storage.flags[kStorageResolvePendingFlag], 0);
  EXPECT_EQ(a->inResolveList, 0);
  EXPECT_EQ(b->inResolveList, 0);
  other->storage = ownStorage;
}

} // namespace
} // namespace qa
