// Immutable storage on whole contexts: what an allocation writes into the
// texture and its image records (shapes per target, level clamping,
// proxies, refused allocations), read from the records the draw-time code
// reads. The fake device of these contexts places no memory, so the tests
// install a storage allocator of their own; the storage in the kernel is
// tested through the loaded driver.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResource.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStorage.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/memory/LayoutTestSupport.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <vector>

namespace qa {
namespace {

/// The storages the fake allocator made, whether it refuses, and whether
/// its storage comes with a layout no image can be placed in.
int storagesMade = 0;
/// The bits per texel of every descriptor the fake allocator was given.
std::vector<int> storageTexelBits;
bool refuseStorage = false;
bool unplaceableStorage = false;

/// A device block with an empty layout record: no offset of any image
/// can be computed from it. The block is the test's; giving the resource
/// back only forgets it.
HvqResourceInfo emptyLayout{};
KernelBuffer unlaidBlock{};
int unplaceableReleased = 0;

struct UnplaceableResource : resources::ImageResource {
  bool releaseDeviceBuffer(KernelPort*) override {
    kernelBuffer = nullptr;
    ++unplaceableReleased;
    return true;
  }
};

/// A resource without device memory, as the fake device cannot place any.
GpuResource* fakeStorage(GlContext*, const TextureObject*, const TextureImage&, const PixelFormatDescriptor& format,
                         int32_t& status) {
  status = refuseStorage ? StorageOutOfMemory : StorageAllocated;
  if (refuseStorage)
    return nullptr;
  ++storagesMade;
  storageTexelBits.push_back(format.bitsPerPixel);
  if (!unplaceableStorage)
    return new resources::ImageResource;
  unlaidBlock.resourceInfo = &emptyLayout;
  auto* resource = new UnplaceableResource;
  resource->kernelBuffer = &unlaidBlock;
  return resource;
}

class TextureStorageTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    storagesMade = 0;
    storageTexelBits.clear();
    refuseStorage = false;
    unplaceableStorage = false;
    unplaceableReleased = 0;
    previous = setTextureStorageAllocator(fakeStorage);
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }

  void TearDown() override {
    CurrentContextTest::TearDown();
    setTextureStorageAllocator(previous);
  }

  TextureStorageAllocator previous = nullptr;

  /// The texture of a new name bound to target on the active unit.
  TextureObject* bound(GLenum target, uint32_t index) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    return ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[index];
  }

  TextureObject* proxy(uint32_t index) {
    return ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[index];
  }

  static const TextureImage& image(const TextureObject* t, uint32_t face, uint32_t level) {
    return *textureImage(t, face, level);
  }

  GlContext* ctx = nullptr;
};

struct LevelShape {
  int32_t width, height, depth;
};

struct ShapeCase {
  const char* what;
  GLenum target;
  uint32_t index;
  int dims;
  GLsizei levels;
  GLsizei width, height, depth;
  int32_t layerCount;
  /// Levels 0 to 3 (unused levels zero).
  LevelShape shapes[4];
};

// Expected shapes by the halving rule written out per level: width and
// height halve down to 1, depth only for 3D; a 1D array's height is its
// layer count.
constexpr ShapeCase kShapes[] = {
    {"1D array 64 x 10", GL_TEXTURE_1D_ARRAY, TextureTarget1DArray, 2, 1, 64, 10, 1, 10,
     {{64, 1, 10}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {"3D 16 x 16 x 64", GL_TEXTURE_3D, TextureTarget3D, 3, 7, 16, 16, 64, 1,
     {{16, 16, 64}, {8, 8, 32}, {4, 4, 16}, {2, 2, 8}}},
    {"2D array 16 x 16 x 64", GL_TEXTURE_2D_ARRAY, TextureTarget2DArray, 3, 4, 16, 16, 64, 64,
     {{16, 16, 64}, {8, 8, 64}, {4, 4, 64}, {2, 2, 64}}},
    {"2D 8 x 2", GL_TEXTURE_2D, TextureTarget2D, 2, 4, 8, 2, 1, 1,
     {{8, 2, 1}, {4, 1, 1}, {2, 1, 1}, {1, 1, 1}}},
    {"cube 4 x 4", GL_TEXTURE_CUBE_MAP, TextureTargetCubeMap, 2, 3, 4, 4, 1, 6,
     {{4, 4, 1}, {2, 2, 1}, {1, 1, 1}, {0, 0, 0}}},
};

TEST_F(TextureStorageTest, EveryFaceAndLevelTakesItsShape) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.what);
    TextureObject* t = bound(c.target, c.index);
    ASSERT_NE(t, nullptr);
    if (c.dims == 2)
      glTexStorage2D(c.target, c.levels, GL_RGBA8, c.width, c.height);
    else
      glTexStorage3D(c.target, c.levels, GL_RGBA8, c.width, c.height, c.depth);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(t->immutable, 1);
    EXPECT_EQ(t->immutableLevels, c.levels);
    EXPECT_EQ(t->storageLevels, c.levels);
    EXPECT_EQ(t->layerCount, c.layerCount);
    EXPECT_EQ(t->format, pixelFormat(PixelFormatRow::Rgba8));
    EXPECT_EQ(t->storageFlags[2], c.levels == 1);
    for (uint32_t f = 0; f < t->faceCount; ++f) {
      EXPECT_EQ(t->faces[f].verifiedLevelMask, (1u << c.levels) - 1) << "face " << f;
      EXPECT_EQ(t->faces[f].allocatedLevelMask, (1u << c.levels) - 1) << "face " << f;
      for (uint32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const TextureImage& im = image(t, f, n);
        EXPECT_EQ(im.width, c.shapes[n].width);
        EXPECT_EQ(im.height, c.shapes[n].height);
        EXPECT_EQ(im.depth, c.shapes[n].depth);
        if (int32_t(n) < c.levels) {
          EXPECT_EQ(im.levelsFromHere, c.levels - int32_t(n));
          EXPECT_EQ(im.internalFormat, GLenum(GL_RGBA8));
          EXPECT_EQ(im.activeLayout, &im.subresourceLayout);
        }
      }
    }
  }
}

TEST_F(TextureStorageTest, LevelLimitsAreClampedToTheStorage) {
  TextureObject* t = bound(GL_TEXTURE_2D, TextureTarget2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 5);
  ASSERT_EQ(t->baseLevel, 5);
  glTexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 16, 16);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->baseLevel, 2);
  EXPECT_EQ(t->requestedBaseLevel, 5);
  EXPECT_EQ(t->maxLevel, 2) << "the default 1000 is clamped to the last level";
  EXPECT_EQ(t->requestedMaxLevel, 1000);

  TextureObject* u = bound(GL_TEXTURE_2D, TextureTarget2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 16, 16);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(u->baseLevel, 1);
  EXPECT_EQ(u->maxLevel, 1) << "a maximum below the base becomes the base";
}

TEST_F(TextureStorageTest, CompressedStorageCountsBlocks) {
  TextureObject* t = bound(GL_TEXTURE_2D, TextureTarget2D);
  glTexStorage2D(GL_TEXTURE_2D, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 10, 6);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // ceil(10 / 4) x ceil(6 / 4), then 5 x 3 gives 2 x 1.
  EXPECT_EQ(t->widthBlocks, 3);
  EXPECT_EQ(t->heightBlocks, 2);
  EXPECT_EQ(image(t, 0, 1).widthBlocks, 2);
  EXPECT_EQ(image(t, 0, 1).heightBlocks, 1);
  EXPECT_EQ(t->internalFormat, GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
}

TEST_F(TextureStorageTest, RectangleImagesHaveTheFixedLogSizes) {
  TextureObject* t = bound(GL_TEXTURE_RECTANGLE, TextureTargetRectangle);
  glTexStorage2D(GL_TEXTURE_RECTANGLE, 1, GL_RGBA8, 40, 24);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(image(t, 0, 0).log2Width, 15);
  EXPECT_EQ(image(t, 0, 0).log2Height, 15);
  EXPECT_EQ(image(t, 0, 0).log2Depth, 0);
  TextureObject* u = bound(GL_TEXTURE_2D, TextureTarget2D);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 40, 24);
  EXPECT_EQ(image(u, 0, 0).log2Width, 5);
  EXPECT_EQ(image(u, 0, 0).log2Height, 4);
}

// A proxy keeps its image records filled for the queries after a
// successful call and zeroed after a failing one, never storage, and never
// becomes immutable.
TEST_F(TextureStorageTest, ProxiesFillOrZeroTheirImages) {
  TextureObject* p = proxy(TextureTargetProxy2DArray);
  glTexStorage3D(GL_PROXY_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 16, 16, 4);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(image(p, 0, 0).width, 16);
  EXPECT_EQ(image(p, 0, 1).depth, 4);
  EXPECT_EQ(p->immutable, 0);
  EXPECT_EQ(p->storage->wholeResource(), nullptr);
  // 4096 layers pass the entry checks (depth is not compared there) and
  // fail the size test of the allocation: silently, every level zeroed.
  glTexStorage3D(GL_PROXY_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 16, 16, 4096);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  for (uint32_t n = 0; n < 2; ++n) {
    EXPECT_EQ(image(p, 0, n).width, 0);
    EXPECT_EQ(image(p, 0, n).height, 0);
    EXPECT_EQ(image(p, 0, n).depth, 0);
  }
  EXPECT_EQ(p->immutable, 0);
}

// A real target failing the same test records GL_INVALID_VALUE and keeps
// reset images; the texture stays mutable.
TEST_F(TextureStorageTest, AFailingRealTargetKeepsResetImages) {
  TextureObject* t = bound(GL_TEXTURE_2D_ARRAY, TextureTarget2DArray);
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 16, 16, 4096);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(t->immutable, 0);
  EXPECT_EQ(image(t, 0, 0).width, 0);
  EXPECT_EQ(image(t, 0, 0).format, placeholderPixelFormat);
}

// A refused allocation leaves the texture mutable with reset images, so a
// later call can give it storage; the storage is allocated once per
// texture, and a 2048 x 2048 x 2048 texture (2^33 texels) is allocated too.
TEST_F(TextureStorageTest, AllocationFailureLeavesTheTextureMutable) {
  TextureObject* t = bound(GL_TEXTURE_2D, TextureTarget2D);
  refuseStorage = true;
  glTexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 8, 8);
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(t->immutable, 0);
  EXPECT_EQ(image(t, 0, 0).width, 0);
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 0u);
  refuseStorage = false;
  glTexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 8, 8);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->immutable, 1);
  EXPECT_NE(t->storage->wholeResource(), nullptr);
  EXPECT_EQ(t->allocatedWidth, 8);
  EXPECT_EQ(storagesMade, 1);

  TextureObject* big = bound(GL_TEXTURE_3D, TextureTarget3D);
  glTexStorage3D(GL_TEXTURE_3D, 1, GL_R8, 2048, 2048, 2048);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(storagesMade, 2);
  EXPECT_NE(big->storage->wholeResource(), nullptr);
}

// Memory whose layout gives no image a place fails the call like memory
// that was never had: GL_OUT_OF_MEMORY, the memory given back, and a
// mutable texture with no level allocated and its level limits as they
// were, which a later call can still give storage.
TEST_F(TextureStorageTest, StorageWhoseImagesCannotBePlacedChangesNothing) {
  TextureObject* t = bound(GL_TEXTURE_2D_ARRAY, TextureTarget2DArray);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 7);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  unplaceableStorage = true;
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 8, 8, 3);
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(t->immutable, 0);
  EXPECT_EQ(t->immutableLevels, 0);
  EXPECT_EQ(t->maxLevel, 7);
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 0u);
  EXPECT_EQ(image(t, 0, 0).width, 0);
  EXPECT_EQ(t->storage->wholeResource(), nullptr);
  EXPECT_EQ(unplaceableReleased, 1) << "the memory went back";
  unplaceableStorage = false;
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 8, 8, 3);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->immutable, 1);
  EXPECT_EQ(t->faces[0].allocatedLevelMask, 3u);
}

TEST_F(TextureStorageTest, MultisampleStorageRecordsItsSamples) {
  TextureObject* t = bound(GL_TEXTURE_2D_MULTISAMPLE, TextureTarget2DMultisample);
  glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 3, GL_RGBA8, 32, 16, GL_FALSE);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->immutable, 1);
  EXPECT_EQ(t->multisample, 1);
  EXPECT_EQ(t->samples, 4) << "three samples are rounded up to the next power of two";
  EXPECT_EQ(t->fixedSampleLocations, 0);
  EXPECT_EQ(t->immutableLevels, 1);
  EXPECT_EQ(image(t, 0, 0).samples, 4);
}

// The depth plane of a split depth-stencil storage is laid out for a
// texel as wide as the level's own, depth with its stencil, which the
// level's transfers write into it: 32 bits for 24-bit depth with stencil,
// 64 for float depth with stencil (the float, the stencil byte and 24
// unused bits). The stencil plane comes second; a float depth with
// stencil then has a float depth plane of 32-bit texels, which its depth
// buffer addresses.
TEST_F(TextureStorageTest, TheDepthPlaneHoldsTheLevelsWholeTexel) {
  struct Case {
    GLenum internalFormat;
    int levelTexelBits;
    size_t allocations;
  };
  const Case cases[] = {{GL_DEPTH24_STENCIL8, 32, 2}, {GL_DEPTH32F_STENCIL8, 64, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internalFormat);
    storageTexelBits.clear();
    TextureObject* t = bound(GL_TEXTURE_2D, TextureTarget2D);
    glTexStorage2D(GL_TEXTURE_2D, 1, c.internalFormat, 64, 64);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    ASSERT_NE(image(t, 0, 0).format, nullptr);
    EXPECT_EQ(image(t, 0, 0).format->bitsPerPixel, c.levelTexelBits);
    ASSERT_EQ(storageTexelBits.size(), c.allocations) << "one allocation per plane";
    EXPECT_EQ(storageTexelBits[0], c.levelTexelBits);
    if (c.allocations == 3) {
      EXPECT_EQ(storageTexelBits[2], 32);
    }
  }
}

// The size checks as a function, for the rewrites the entry points rely on.
TEST_F(TextureStorageTest, ValidationRewritesA1DArrayAndLeavesOthers) {
  int32_t levels = 7, width = 64, height = 10, depth = 1;
  GLenum format = GL_RGBA8;
  EXPECT_EQ(validateTexStorageSize(ctx, TextureTarget1DArray, levels, format, width, height, depth),
            GLenum(0));
  EXPECT_EQ(height, 1);
  EXPECT_EQ(depth, 10);
  levels = 8;
  height = 10;
  depth = 1;
  EXPECT_EQ(validateTexStorageSize(ctx, TextureTarget1DArray, levels, format, width, height, depth),
            GLenum(GL_INVALID_OPERATION))
      << "the layers do not count towards the levels";
  levels = 1;
  EXPECT_EQ(validateTexStorageSize(ctx, TextureTargetBuffer, levels, format, width, height, depth),
            GLenum(GL_INVALID_VALUE));
}


// A blit views one layer of a texture as a 2D array of one layer, with the
// array pitch of the allocation the texture is laid out in: the storage's
// own, or the plane surface the texture samples of a split storage.
TEST(BlitLayerViewOfTexture, TheLayerViewTakesThePitchOfTheSampledAllocation) {
  const test::InstalledContext layoutContext{12};
  HvqResourceDesc whole = test::textureDesc(Resource2D, test::fmt::R32, 64, 64, {HvqFlag::tiledTall});
  whole.arraySize = 4;
  HvqResourceDesc plane = whole;
  plane.height = 32;
  const test::InfoPtr wholeInfo = test::create(whole);
  const test::InfoPtr planeInfo = test::create(plane);
  ASSERT_TRUE(wholeInfo && planeInfo);
  ASSERT_NE(getArrayPitch(*wholeInfo), getArrayPitch(*planeInfo));
  KernelBuffer wholeBuffer{}, planeBuffer{};
  wholeBuffer.resourceInfo = wholeInfo.get();
  planeBuffer.resourceInfo = planeInfo.get();
  LinearBufferResource wholeResource, planeResource;
  wholeResource.kernelBuffer = &wholeBuffer;
  planeResource.kernelBuffer = &planeBuffer;
  SurfRes stencilPlane;
  stencilPlane.binding.primary = &planeResource;
  PixelFormatDescriptor depthStencil{};
  depthStencil.depthBits = 24;
  depthStencil.stencilBits = 8;

  TextureStorage storage{};
  TextureObject texture{};
  texture.storage = &storage;
  texture.format = &depthStencil;
  texture.depthStencilPlane = 1;
  BlitSurfaceDesc state{};
  state.set(SurfaceField::MinArrayElement, 2047);
  EXPECT_FALSE(describeBlitSurface(texture, state, 1)) << "no allocation";
  EXPECT_EQ(state.get(SurfaceField::MinArrayElement), 2047u) << "nothing changed";

  storage.resource = &wholeResource;
  ASSERT_TRUE(describeBlitSurface(texture, state, 1));
  test::DecodedSurfaceState s = test::decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.minArrayElement, 0u) << "2047 + 1 in eleven bits";
  EXPECT_EQ(s.arrayPitch, (getArrayPitch(*wholeInfo) / 4) & 0x7FFF);

  storage.resource = nullptr;
  storage.planes[1] = &stencilPlane;
  ASSERT_TRUE(describeBlitSurface(texture, state, 2));
  s = test::decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.minArrayElement, 2u);
  EXPECT_EQ(s.arrayPitch, (getArrayPitch(*planeInfo) / 4) & 0x7FFF) << "the stencil plane's";
  EXPECT_EQ(std::vector<uint32_t>({s.type, s.surfaceArray, s.depth, s.viewExtent}),
            std::vector<uint32_t>({1, 1, 3, 0}))
      << "the depth reaches layer 2";
}

} // namespace
} // namespace qa
