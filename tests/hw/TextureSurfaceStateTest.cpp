// The surface states a texture is sampled through, built from resources the
// memory library lays out: surface types, array and depth fields, mip
// fields, channel selects, the buffer-texture surface with its cut and
// empty ranges, multisample layouts, the resource a tracker is sampled
// through, the failed build, the sampled-texture events and the sampling
// key.
#include "hw/TextureSurfaceState.h"

#include "core/context/Settings.h"
#include "hw/Workarounds.h"
#include "tests/hw/SurfaceFixture.h"
#include "tests/support/SurfResSampleModes.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace qa {
namespace {

using test::DecodedSurfaceState;
using test::TestResource;

// Channel-select codes as the decoded states report them. Zero and one return constants, and the
// codes from 4 up pick a channel of the texel.
constexpr uint32_t kSelectZero = 0, kSelectOne = 1, kSelectRed = 4, kSelectGreen = 5, kSelectBlue = 6,
                   kSelectAlpha = 7;

/// Descriptor fields of the formats the cases sample.
constexpr TextureFormatFields kRgba8 = {0xC7, 0xC8, 73, 0, 0};
// Shares its hardware format 0xC7 with kRgba8, so that value cannot tell the two apart. The format
// id (319 against 73) and the linear format do differ, and the channel-select cases expect alpha
// one here but the real alpha for kRgba8.
constexpr TextureFormatFields kRgb8AsRgba8 = {0xC7, 0xC7, 319, 0, 0};
// The last two values are the depth and stencil bits, here 24 and 8. The colour formats leave both
// at zero.
constexpr TextureFormatFields kDepth24Stencil8 = {0xD9, 0xD9, 304, 24, 8};
constexpr TextureFormatFields kDepth32FStencil8 = {0x1A0, 0x1A0, 305, 32, 8};
// Zero depth bits with eight stencil bits make this a stencil-only format, which the
// channel-select cases expect to ignore the depth mode.
constexpr TextureFormatFields kStencil8 = {0x140, 0x140, 1, 0, 8};
// One element is 16 bytes. The buffer-texture cases divide their byte ranges by that, and the
// pitch they expect is 16 - 1 = 15.
constexpr TextureFormatFields kRgba32F = {0x000, 0x000, 79, 0, 0};
constexpr TextureFormatFields kBlockCompressed = {0x187, 0x187, 340, 0, 0};

// Each case fills a TextureSurfaceInputs with inputsFor(), passes it to build() and decodes what
// landed in out. The same out serves every build of a test, so a later case also shows that fields
// of an earlier one were overwritten. Cases that need a tracker, an import or a buffer start from
// inputsFor() and change the storage or buffer fields.
class TextureSurfaceStateTest : public test::SurfaceFixture {
protected:
  // Describes a plain one-level texture with identity swizzle that owns its resource. The inputs
  // keep a bare pointer to the resource, so the caller must keep it alive until the build is done.
  TextureSurfaceInputs inputsFor(uint32_t target, TestResource& resource, TextureFormatFields format = kRgba8) {
    // Value initialisation zeroes the rest: no view, no external placement, no buffer, no plane
    // trackers and base level 0. A case sets just what it is about.
    TextureSurfaceInputs in{};
    in.target = target;
    // Far above any real level count, so the mip range is bounded by baseLevelsAvailable unless a
    // case lowers this.
    in.maxLevel = 1000;
    in.baseLevelsAvailable = 1;
    in.swizzleClass = kSwizzleClassOrdinary;
    in.swizzle[0] = GL_RED, in.swizzle[1] = GL_GREEN, in.swizzle[2] = GL_BLUE, in.swizzle[3] = GL_ALPHA;
    in.format = format;
    in.firstImageFormat = format;
    // Cases that sample through a tracker or an imported resource set this back to null, so that
    // the resource comes from the other source.
    in.storage.ownResource = &resource.resource;
    return in;
  }

  // A depth above 1 selects a 3D resource. Cube targets built from this get a 2D resource whose
  // layers are faces, unlike the cube resources that shaped() can make.
  std::unique_ptr<TestResource> layered(uint32_t layers, uint32_t depth = 1) {
    return shaped(depth > 1 ? Resource3D : Resource2D, layers, depth);
  }

  // Makes a tiled 16 x 16 R32 resource. What \p layers counts depends on the type: layers for a 2D
  // resource, whole cubes for ResourceCube.
  std::unique_ptr<TestResource> shaped(HvqResourceType type, uint32_t layers, uint32_t depth = 1) {
    HvqResourceDesc desc = description(type, test::fmt::R32, 16, 16, {HvqFlag::tiledTall});
    desc.arraySize = layers;
    desc.depth = depth;
    return make(desc);
  }

  // Returns the build's result code and overwrites out. The result has to be checked before
  // decoding, because a failed build also leaves decodable states, namely null surfaces.
  uint32_t build(const TextureSurfaceInputs& in) { return buildTextureSurfaceState(build_, in, out, 0); }
  DecodedSurfaceState main() const { return test::decodeSurfaceState(out.binding.primaryState); }
  // The second state written by the same build. It differs from main() in reading the format's
  // linear twin, and it has to follow each address change as well.
  DecodedSurfaceState variant() const { return test::decodeSurfaceState(out.binding.decodeSkippedState); }

  // Holds pointers to the fixture's workaround table and manager, so a workaround set in the
  // middle of a test takes effect at the next build.
  TextureBuildContext build_{&wa, &manager};
  TextureHardwareState out{};
};

TEST_F(TextureSurfaceStateTest, TargetsChooseTheSurfaceTypeArrayAndDepth) {
  struct Case {
    const char* what;
    uint32_t target;
    uint32_t layers, depth;
    uint32_t type, array, depthField, faces;
  };
  // The cube rows use 2D resources with one layer per face, so the layer count is divided by six:
  // 12 layers are 2 cubes and the field holds 1. The other arrays store layers - 1 (6 gives 5),
  // and the 3D texture stores slices - 1 (4 gives 3).
  const Case cases[] = {
      {"a 2D array of 6 layers", kTexture2DArray, 6, 1, kSurfaceType2D, 1, 5, 0},
      {"a cube map", kTextureCubeMap, 6, 1, kSurfaceTypeCube, 0, 0, 0x3F},
      {"a cube-map array of 12 layers", kTextureCubeMapArray, 12, 1, kSurfaceTypeCube, 1, 1, 0x3F},
      {"a 3D texture of depth 4", kTexture3D, 1, 4, kSurfaceType3D, 0, 3, 0},
      {"a 2D texture", kTexture2D, 1, 1, kSurfaceType2D, 0, 0, 0},
      {"a 1D array of 3 layers", kTexture1DArray, 3, 1, kSurfaceType1D, 1, 2, 0},
      {"a rectangle", kTextureRectangle, 1, 1, kSurfaceType2D, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto resource = layered(c.layers, c.depth);
    ASSERT_EQ(build(inputsFor(c.target, *resource)), kTextureBuildSucceeded);
    const DecodedSurfaceState s = main();
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.surfaceArray, c.array);
    // The decoder returns the stored field plus one, so the subtraction gives back the raw field
    // listed in the table.
    EXPECT_EQ(s.depth - 1, c.depthField);
    EXPECT_EQ(s.cubeFaces, c.faces);
    EXPECT_EQ(s.width, 16u);
    EXPECT_EQ(s.height, 16u);
    EXPECT_EQ(out.binding.allocation, &resource->resource);
  }
}

// A cube resource, as a cube texture's storage is allocated, counts its
// array in cubes of six faces: Depth is the cube count - 1.
TEST_F(TextureSurfaceStateTest, ACubeResourceCountsItsArrayInCubes) {
  struct Case {
    const char* what;
    uint32_t target, cubes, array, depthField;
  };
  const Case cases[] = {
      {"a cube map", kTextureCubeMap, 1, 0, 0},
      {"a cube-map array of 2 cubes", kTextureCubeMapArray, 2, 1, 1},
      {"a cube-map array of 7 cubes", kTextureCubeMapArray, 7, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The array size is already in cubes, so it must not be divided by six again: 7 cubes have to
    // give 6, where a second division would give 7 / 6 = 1 cube and a field of 0.
    auto resource = shaped(ResourceCube, c.cubes);
    ASSERT_EQ(build(inputsFor(c.target, *resource)), kTextureBuildSucceeded);
    const DecodedSurfaceState s = main();
    EXPECT_EQ(s.type, uint32_t(kSurfaceTypeCube));
    EXPECT_EQ(s.surfaceArray, c.array);
    EXPECT_EQ(s.depth - 1, c.depthField);
    EXPECT_EQ(s.cubeFaces, 0x3Fu);
  }
}

// A proxy target has nothing to sample even when the inputs carry a resource. The build counts as
// a success, yet it binds the null surface and names no allocation.
TEST_F(TextureSurfaceStateTest, AProxyTargetIsANullSurface) {
  auto resource = layered(1);
  EXPECT_EQ(build(inputsFor(kTextureFirstProxy + kTexture2D, *resource)), kTextureBuildSucceeded);
  EXPECT_EQ(main().type, uint32_t(kSurfaceTypeNull));
  EXPECT_EQ(out.binding.allocation, nullptr);
}

TEST_F(TextureSurfaceStateTest, AnExternallyPlacedImageTakesItsAddressAndOffsets) {
  struct Case {
    const char* what;
    int32_t attributes[2];
    bool placed;
  };
  // Either attribute being set is enough in these cases, and a negative first one does not block
  // the second. The unplaced row comes last, so it also shows that the address and offsets of the
  // placed builds before it do not linger in out.
  const Case cases[] = {
      {"the first attribute set", {1, 0}, true},
      {"the second with the first not negative", {0, 1}, true},
      {"the second with the first negative", {-1, 1}, true},
      {"neither", {0, 0}, false},
  };
  auto resource = layered(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureSurfaceInputs in = inputsFor(kTexture2D, *resource);
    in.placement = ExternalPlacement{{c.attributes[0], c.attributes[1]}, 0x12000, 8, 12};
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(main().surfaceBase, c.placed ? 0x12000u : 0u);
    // The state holds the offsets in units of four: 8 becomes 2 here and 12 becomes 3 below.
    EXPECT_EQ(main().xOffset, c.placed ? 2u : 0u);
    EXPECT_EQ(main().yOffset, c.placed ? 3u : 0u);
  }
}

// A 1D or 2D view's Depth counts the layers up to its last, so that they
// lie within the surface, and its extent its own layers; on a cube
// surface Depth counts the view's cubes.
TEST_F(TextureSurfaceStateTest, AViewSelectsItsLayers) {
  struct Case {
    const char* what;
    uint32_t target;
    HvqResourceType resourceType;
    uint32_t resourceLayers;
    uint16_t firstLayer, layers;
    uint32_t depth;
  };
  // For the 2D array, first layer 3 plus 2 layers gives depth 5. For the cube array, 12 faces / 6
  // gives depth 2, although the resource holds 3 cubes. These are decoded depths, one more than
  // the stored field.
  const Case cases[] = {
      {"layers 3-4 of a 2D array of 8", kTexture2DArray, Resource2D, 8, 3, 2, 5},
      {"12 faces of a cube array of 3 cubes", kTextureCubeMapArray, ResourceCube, 3, 0, 12, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto resource = shaped(c.resourceType, c.resourceLayers);
    TextureSurfaceInputs in = inputsFor(c.target, *resource);
    in.isView = true;
    // View layers are counted in faces even where the resource counts cubes, which is why the cube
    // row passes 12 and not 2.
    in.viewFirstLayer = c.firstLayer;
    in.viewLayerCount = c.layers;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(main().surfaceArray, 1u);
    EXPECT_EQ(main().depth, c.depth);
    EXPECT_EQ(main().minArrayElement, c.firstLayer);
    // The extent is stored as the layer count less one, so 2 layers give 1. The cube row leaves
    // this field unchecked.
    if (c.resourceType != ResourceCube) {
      EXPECT_EQ(main().viewExtent, c.layers - 1u);
    }
  }
}

TEST_F(TextureSurfaceStateTest, MipCountAndFirstLevelFollowTheLevelRange) {
  struct Case {
    const char* what;
    int32_t base, max, available;
    uint8_t viewFirst;
    uint32_t mipCount, firstLevel;
  };
  // The mip count is the smaller of available - 1 and max - base: min(9, 1000) = 9, min(9, 3) = 3,
  // min(8, 999) = 8. The first level is the base level plus the view's first level, 1 + 2 = 3 in
  // the last row, and the view's first level does not reduce the mip count.
  const Case cases[] = {
      {"ten levels, max level 1000", 0, 1000, 10, 0, 9, 0},
      {"ten levels, max level 3", 0, 3, 10, 0, 3, 0},
      {"base level 1", 1, 1000, 9, 0, 8, 1},
      {"a view from level 2 of base 1", 1, 1000, 9, 2, 8, 3},
  };
  // One 16 x 16 resource serves all rows. It could hold at most five levels, so an expected mip
  // count of 9 can come from the inputs alone, not from the resource's layout.
  auto resource = layered(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureSurfaceInputs in = inputsFor(kTexture2D, *resource);
    in.baseLevel = c.base;
    in.maxLevel = c.max;
    in.baseLevelsAvailable = c.available;
    in.viewFirstLevel = c.viewFirst;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(main().mipCount, c.mipCount);
    EXPECT_EQ(main().minLod, c.firstLevel);
  }
}

TEST_F(TextureSurfaceStateTest, ChannelSelectsFollowTheSwizzleAndTheDepthMode) {
  struct Case {
    const char* what;
    TextureFormatFields format;
    uint8_t depthRow;
    uint32_t swizzleClass;
    uint32_t swizzle[4];
    uint32_t selects[4];
  };
  // The depth mode picks a row of four selects, and the swizzle then picks entries from that row.
  // Row 0 is red, zero, zero, one, so the swizzle {one, zero, red, alpha} gives one, zero, red,
  // one. The RGB and RGBA classes ignore the mode: both use row 1 here and still read red in the
  // colour channels. Any class like GL_RG reads zero for red, green and blue.
  const Case cases[] = {
      {"depth read as luminance", kDepth24Stencil8, 2, kSwizzleClassOrdinary, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
       {kSelectRed, kSelectRed, kSelectRed, kSelectOne}},
      {"depth read as alpha", kDepth24Stencil8, 1, kSwizzleClassOrdinary, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
       {kSelectZero, kSelectZero, kSelectZero, kSelectRed}},
      {"depth read as intensity", kDepth24Stencil8, 3, kSwizzleClassOrdinary, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
       {kSelectRed, kSelectRed, kSelectRed, kSelectRed}},
      {"stencil only, whatever the mode", kStencil8, 2, kSwizzleClassOrdinary, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
       {kSelectRed, kSelectZero, kSelectZero, kSelectOne}},
      {"depth with swizzle one and zero", kDepth24Stencil8, 0, kSwizzleClassOrdinary, {GL_ONE, GL_ZERO, GL_RED, GL_ALPHA},
       {kSelectOne, kSelectZero, kSelectRed, kSelectOne}},
      {"depth of the RGB class", kDepth24Stencil8, 1, GL_RGB, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
       {kSelectRed, kSelectRed, kSelectRed, kSelectOne}},
      {"depth of the RGBA class", kDepth24Stencil8, 1, GL_RGBA, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
       {kSelectRed, kSelectRed, kSelectRed, kSelectRed}},
      {"depth of another class", kDepth24Stencil8, 2, GL_RG, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE},
       {kSelectZero, kSelectZero, kSelectZero, kSelectOne}},
      {"RGB8 held as RGBA8 reads alpha one", kRgb8AsRgba8, 0, kSwizzleClassOrdinary, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
       {kSelectRed, kSelectGreen, kSelectBlue, kSelectOne}},
      {"RGBA8 swizzled", kRgba8, 0, kSwizzleClassOrdinary, {GL_ALPHA, GL_BLUE, GL_ZERO, GL_ONE},
       {kSelectAlpha, kSelectBlue, kSelectZero, kSelectOne}},
  };
  auto resource = layered(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureSurfaceInputs in = inputsFor(kTexture2D, *resource, c.format);
    in.depthModeRow = c.depthRow;
    // The ordinary class is the one that consults depthModeRow. The other classes listed bring
    // their own selects for depth formats.
    in.swizzleClass = c.swizzleClass;
    for (uint32_t i = 0; i < 4; ++i)
      in.swizzle[i] = c.swizzle[i];
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    const DecodedSurfaceState s = main();
    EXPECT_EQ(s.redSelect, c.selects[0]);
    EXPECT_EQ(s.greenSelect, c.selects[1]);
    EXPECT_EQ(s.blueSelect, c.selects[2]);
    EXPECT_EQ(s.alphaSelect, c.selects[3]);
  }
}

// One build fills both states. They must agree in shape and differ in format, 0xC7 against 0xC8,
// and the width check stands for the part they share.
TEST_F(TextureSurfaceStateTest, TheVariantReadsTheLinearTwin) {
  auto resource = layered(1);
  ASSERT_EQ(build(inputsFor(kTexture2D, *resource, kRgba8)), kTextureBuildSucceeded);
  EXPECT_EQ(main().format, uint32_t(kRgba8.hardwareFormat));
  EXPECT_EQ(variant().format, uint32_t(kRgba8.linearFormat));
  EXPECT_EQ(variant().width, main().width);
}

TEST_F(TextureSurfaceStateTest, MultisampledDepthLayoutExceptDepth32FStencil8) {
  struct Case {
    const char* what;
    TextureFormatFields format;
    uint32_t internalFormat;
    uint32_t samples, layout, sampleCode;
  };
  // The layout bit needs both a depth format and more than one sample, and D32FS8 is the exception
  // that stays at 0. The sample code is the base-2 logarithm of the count: 4 samples give 2, 1
  // sample gives 0.
  const Case cases[] = {
      {"4-sample D24S8", kDepth24Stencil8, GL_DEPTH24_STENCIL8, 4, 1, 2},
      {"4-sample D32FS8", kDepth32FStencil8, GL_DEPTH32F_STENCIL8, 4, 0, 2},
      {"single-sampled D24S8", kDepth24Stencil8, GL_DEPTH24_STENCIL8, 1, 0, 0},
      {"4-sample colour", kRgba8, GL_RGBA8, 4, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built from a description here because shaped() has no parameter for the sample count.
    HvqResourceDesc desc = description(Resource2D, test::fmt::R32, 16, 16, {HvqFlag::tiledTall});
    desc.samples = c.samples;
    auto resource = make(desc);
    TextureSurfaceInputs in = inputsFor(kTexture2DMultisample, *resource, c.format);
    // inputsFor() leaves the internal format at zero, so it is set to match the descriptor and the
    // two describe the same texture.
    in.internalFormat = c.internalFormat;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(main().depthStencilLayout, c.layout);
    EXPECT_EQ(main().sampleCode, c.sampleCode);
  }
}

TEST_F(TextureSurfaceStateTest, WorkaroundsOfTheSurfaceTypeAndTheSamplerBypass) {
  auto resource = layered(1);
  // These inputs are built before and after the workarounds are set, so any change in the result
  // comes from the workaround table.
  TextureSurfaceInputs depth1D = inputsFor(kTexture1D, *resource, kDepth24Stencil8);
  ASSERT_EQ(build(depth1D), kTextureBuildSucceeded);
  EXPECT_EQ(main().type, uint32_t(kSurfaceType1D));
  TextureSurfaceInputs compressed = inputsFor(kTexture2D, *resource, kBlockCompressed);
  ASSERT_EQ(build(compressed), kTextureBuildSucceeded);
  EXPECT_EQ(main().samplerBit, 0u);

  // Both bits go on together and stay on for the remaining builds. The 1D colour build is the
  // control: it must stay 1D, since the first workaround concerns depth formats.
  wa.set(workaroundBit(Workaround::OneDimensionalDepthAs2D));
  wa.set(workaroundBit(Workaround::SamplerL2BypassForBlockCompressed));
  ASSERT_EQ(build(depth1D), kTextureBuildSucceeded);
  EXPECT_EQ(main().type, uint32_t(kSurfaceType2D)) << "a 1D depth texture";
  ASSERT_EQ(build(inputsFor(kTexture1D, *resource, kRgba8)), kTextureBuildSucceeded);
  EXPECT_EQ(main().type, uint32_t(kSurfaceType1D)) << "a 1D colour texture";
  ASSERT_EQ(build(compressed), kTextureBuildSucceeded);
  EXPECT_EQ(main().samplerBit, 1u);
}

TEST_F(TextureSurfaceStateTest, ATextureBoundToAnImageUnitIsSampledThroughTheAlternateResource) {
  auto primary = layered(1);
  auto alternate = layered(1);
  // The tracker refers to both resources without owning them. Which one is sampled follows from
  // its sample mode and from the texture's image-unit count.
  SurfRes tracker;
  tracker.binding.primary = &primary->resource;
  tracker.binding.alternate = &alternate->resource;
  struct Case {
    const char* what;
    uint32_t sampleMode;
    int32_t imageUnits;
    const GpuResource* sampled;
  };
  // Modes 3 and 1 sample the primary resource and mode 4 the alternate. A nonzero image-unit count
  // overrules mode 3, so rows one and three differ in nothing but that count.
  const Case cases[] = {
      {"sampled with aux", 3, 0, &primary->resource},
      {"sampled with aux by clear colour", 1, 0, &primary->resource},
      {"sampled with aux but image-bound", 3, 1, &alternate->resource},
      {"only after a resolve", 4, 0, &alternate->resource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::setSampleAnswer(tracker, c.sampleMode);
    // The tracker is shared by all rows, so the cached mode is cleared to keep the previous row's
    // answer from being reused.
    tracker.cachedSampleMode = 0;
    TextureSurfaceInputs in = inputsFor(kTexture2D, *primary);
    // Without an own resource, the one to sample has to come from the tracker in plane 0.
    in.storage.ownResource = nullptr;
    in.storage.planes[0] = &tracker;
    in.imageUnitCount = c.imageUnits;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(out.binding.allocation, c.sampled);
  }
}

TEST_F(TextureSurfaceStateTest, BufferTexturesSplitTheirElementCountAndCutTheirRange) {
  constexpr uint64_t kMiB = 1u << 20;
  struct Case {
    const char* what;
    // A size of zero means everything from the offset to the end of the buffer.
    uint64_t bufferSize, offset, size;
    bool empty;
    uint32_t width, height, depth;
    uint64_t base;
  };
  // The element count less one is split into 7 bits of width, 14 bits of height and the rest in
  // depth. 1 MiB / 16 = 65536 elements, and 65535 gives 127, 511, 0. In the wrapping row, offset
  // plus size would overflow to a small number, so the range must be cut to the 4096 - 1024 = 3072
  // bytes left: 192 elements, and 191 = 1 * 128 + 63.
  const Case cases[] = {
      {"1 MiB of RGBA32F", kMiB, 0, 0, false, 127, 511, 0, 0},
      {"a 256-byte range at 4096", kMiB, 4096, 256, false, 15, 0, 0, 4096},
      {"a range past the end is cut", 4096, 2048, 8192, false, 127, 0, 0, 2048},
      {"offset plus size wraps", 4096, 1024, ~uint64_t(0) - 512, false, 63, 1, 0, 1024},
      // 2^28 elements are limited to 2^27: n - 1 = 0x7FFFFFF.
      {"more than 2^27 elements", uint64_t(1) << 32, 0, 0, false, 127, 0x3FFF, 0x3F, 0},
      {"an offset at the end", 4096, 4096, 16, true, 0, 0, 0, 0},
      {"an offset past the end", 4096, 8192, 0, true, 0, 0, 0, 0},
      {"a range smaller than one element", 4096, 0, 8, true, 0, 0, 0, 0},
      {"an empty buffer", 0, 0, 0, true, 0, 0, 0, 0},
  };
  // The store is far smaller than the sizes in the table. That does no harm, because the build
  // describes the range and these checks read no texels.
  auto store = layered(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureBufferAttachment buffer{&store->resource, 0, c.bufferSize, c.offset, c.size};
    TextureSurfaceInputs in = inputsFor(kTextureBuffer, *store, kRgba32F);
    in.buffer = &buffer;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    const DecodedSurfaceState s = main();
    // An empty range succeeds with a null surface and no allocation. This covers offsets at or
    // past the end, where the remaining size must not wrap below zero, and 8 bytes, which hold no
    // whole 16-byte element.
    if (c.empty) {
      EXPECT_EQ(s.type, uint32_t(kSurfaceTypeNull));
      EXPECT_EQ(out.binding.allocation, nullptr);
      continue;
    }
    EXPECT_EQ(s.type, uint32_t(kSurfaceTypeBuffer));
    // The store was laid out as a tiled resource, but a buffer surface has to be described as
    // linear.
    EXPECT_EQ(s.tileMode, 0u);
    EXPECT_EQ(s.pitch - 1, 15u) << "16-byte elements";
    EXPECT_EQ(s.width - 1, c.width);
    EXPECT_EQ(s.height - 1, c.height);
    EXPECT_EQ(s.depth - 1, c.depth);
    EXPECT_EQ(s.surfaceBase, c.base);
    EXPECT_EQ(out.binding.allocation, &store->resource);
  }
}

// Tells two absences apart. An attachment without storage is a valid state that samples nothing,
// even with a size of 4096, while a missing attachment is a failed build. Both leave a null
// surface in out.
TEST_F(TextureSurfaceStateTest, ABufferTextureWithoutStorageOrBindingSamplesNothing) {
  auto store = layered(1);
  TextureBufferAttachment noStorage{nullptr, 0, 4096, 0, 0};
  TextureSurfaceInputs in = inputsFor(kTextureBuffer, *store, kRgba32F);
  in.buffer = &noStorage;
  EXPECT_EQ(build(in), kTextureBuildSucceeded);
  EXPECT_EQ(main().type, uint32_t(kSurfaceTypeNull));
  in.buffer = nullptr;
  EXPECT_EQ(build(in), kTextureBuildFailed);
  EXPECT_EQ(main().type, uint32_t(kSurfaceTypeNull));
}

TEST_F(TextureSurfaceStateTest, TheBufferAddressFollowsAMovedStore) {
  auto first = layered(1);
  auto second = layered(1);
  // The address is the store's place in its allocation plus the range's offset: 64 + 128 = 192
  // before the move, 256 + 128 = 384 after it.
  TextureBufferAttachment buffer{&first->resource, 64, 4096, 128, 0};
  TextureSurfaceInputs in = inputsFor(kTextureBuffer, *first, kRgba32F);
  in.buffer = &buffer;
  ASSERT_EQ(build(in), kTextureBuildSucceeded);
  EXPECT_EQ(main().surfaceBase, 64u + 128u);
  // The inputs point at this attachment, so changing it in place is what the refresh sees. No
  // second build runs: the refresh alone must replace the allocation and patch the address in both
  // states.
  buffer.allocation = &second->resource;
  buffer.allocationOffset = 256;
  refreshTextureBufferAddress(in, out);
  EXPECT_EQ(out.binding.allocation, &second->resource);
  EXPECT_EQ(main().surfaceBase, 256u + 128u);
  EXPECT_EQ(variant().surfaceBase, 256u + 128u);
}

TEST_F(TextureSurfaceStateTest, AFailedBuildBindsNullSurfacesAndWaitsForTheNextChange) {
  auto resource = layered(1);
  // A good build first, so that a failure has something to leave behind.
  uint32_t valid = 0;
  // The last argument is the index whose bit in the valid mask is tested and set: index 0 turns 0
  // into 1.
  ASSERT_TRUE(ensureTextureSurfaceState(build_, inputsFor(kTexture2D, *resource), out, valid, 0));
  ASSERT_EQ(main().type, uint32_t(kSurfaceType2D));
  const int32_t stamp = out.surfaceStamp;
  // Cleared by hand so that the check below proves the failed build set it again.
  out.samplerStateInvalid = 0;

  // A tracker whose resource has no layout: the fill fails after the
  // tracker check passed.
  LinearBufferResource unlaid;
  SurfRes tracker;
  tracker.binding.primary = &unlaid;
  TextureSurfaceInputs broken = inputsFor(kTexture2D, *resource);
  broken.storage.ownResource = nullptr;
  broken.storage.planes[0] = &tracker;
  // A clear bit is what makes the next call build. Left set, the broken inputs would not be looked
  // at.
  valid = 0;
  // The call reports true although the build failed, because null surfaces are bound and the draw
  // can go on. Callers cannot learn of the failure from this result.
  EXPECT_TRUE(ensureTextureSurfaceState(build_, broken, out, valid, 0));
  EXPECT_EQ(valid, 1u) << "not retried before the next change";
  EXPECT_EQ(main().type, uint32_t(kSurfaceTypeNull));
  EXPECT_EQ(variant().type, uint32_t(kSurfaceTypeNull));
  EXPECT_EQ(out.binding.allocation, nullptr);
  // The stamp must move even on failure, since the contents of the states changed from a 2D
  // surface to a null one.
  EXPECT_NE(out.surfaceStamp, stamp);
  EXPECT_EQ(out.samplerStateInvalid, 1);

  // Valid: nothing is built.
  const int32_t after = out.surfaceStamp;
  // These inputs would build well, but the bit is still set, so the null surface stays until
  // something clears it.
  EXPECT_TRUE(ensureTextureSurfaceState(build_, inputsFor(kTexture2D, *resource), out, valid, 0));
  EXPECT_EQ(out.surfaceStamp, after);
}

TEST_F(TextureSurfaceStateTest, EnsureNeedsTheSampledPlaneTracker) {
  SurfRes depthPlane, stencilPlane;
  auto resource = layered(1);
  depthPlane.binding.primary = &resource->resource;
  TextureSurfaceInputs in = inputsFor(kTexture2D, *resource, kDepth24Stencil8);
  in.storage.ownResource = nullptr;
  in.storage.planes[0] = &depthPlane;
  in.storage.planes[1] = &stencilPlane;
  // Two different numbers, so that the checks below show each plane's generation landing in its
  // own slot.
  depthPlane.generation = 41;
  stencilPlane.generation = 42;
  uint32_t valid = 0;
  // Aspect 1 samples the stencil plane, whose tracker has no resource. The call then returns false
  // and leaves the valid bit clear, so a later call tries again.
  in.sampledAspect = 1;
  EXPECT_FALSE(ensureTextureSurfaceState(build_, in, out, valid, 0)) << "the stencil plane has no resource";
  EXPECT_EQ(valid, 0u);
  // With depth sampled, the same storage is enough. The stencil tracker's generation is recorded
  // too, although its plane has no resource and is not the one sampled.
  in.sampledAspect = 0;
  EXPECT_TRUE(ensureTextureSurfaceState(build_, in, out, valid, 0));
  EXPECT_EQ(valid, 1u);
  EXPECT_EQ(out.planeTrackerStamps[0], 41u);
  EXPECT_EQ(out.planeTrackerStamps[1], 42u);

  // With neither own resource nor tracker the call succeeds on a null surface, unlike the false
  // returned above for a tracker that is present but empty.
  TextureSurfaceInputs unallocated = inputsFor(kTexture2D, *resource);
  unallocated.storage.ownResource = nullptr;
  valid = 0;
  EXPECT_TRUE(ensureTextureSurfaceState(build_, unallocated, out, valid, 0)) << "nothing allocated yet";
  EXPECT_EQ(main().type, uint32_t(kSurfaceTypeNull));
  EXPECT_EQ(out.binding.allocation, nullptr);
}

TEST_F(TextureSurfaceStateTest, ImportedDepthIsSampledInItsSamplingFormat) {
  auto resource = layered(1);
  struct Case {
    uint16_t formatId;
    uint32_t format;
  };
  // The first five ids replace the descriptor's 0x111 with a format of their own. Id 304 keeps
  // 0x111, which shows that the choice depends on the id and not on the import alone.
  const Case cases[] = {{431, 0x10A}, {432, 0xD9}, {433, 0xD9}, {434, 0xD8}, {435, 0x88}, {304, 0x111}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formatId);
    TextureSurfaceInputs in = inputsFor(kTexture2D, *resource, {0x111, 0x111, c.formatId, 24, 0});
    in.storage.ownResource = nullptr;
    in.storage.imported = true;
    in.storage.importedResource = &resource->resource;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(main().format, c.format);
  }
}

TEST_F(TextureSurfaceStateTest, PlanarLayoutsReorderTheChannelsAndChooseTheirFormat) {
  auto resource = layered(1);
  struct Case {
    uint32_t layout;
    uint32_t format;
    uint32_t selects[3];
  };
  // Layouts 1 and 3 share a channel order but not a format, while 1 and 4 share a format but not
  // an order, so the two choices are checked apart. Each must also override the 0xC7 that
  // inputsFor() passes in.
  const Case cases[] = {
      {1, 0x1A5, {kSelectGreen, kSelectBlue, kSelectRed}},
      {3, 0x182, {kSelectGreen, kSelectBlue, kSelectRed}},
      {4, 0x1A5, {kSelectGreen, kSelectRed, kSelectBlue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    TextureSurfaceInputs in = inputsFor(kTextureExternal, *resource);
    in.storage.ownResource = nullptr;
    in.storage.imported = true;
    in.storage.importedResource = &resource->resource;
    in.planeLayout = c.layout;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(main().format, c.format);
    EXPECT_EQ(main().redSelect, c.selects[0]);
    EXPECT_EQ(main().greenSelect, c.selects[1]);
    EXPECT_EQ(main().blueSelect, c.selects[2]);
    EXPECT_EQ(main().alphaSelect, uint32_t(kSelectAlpha));
  }
  // The layout alone is not enough: with no resource to describe, the build must report failure.
  TextureSurfaceInputs missing = inputsFor(kTextureExternal, *resource);
  missing.storage.ownResource = nullptr;
  missing.planeLayout = 1;
  EXPECT_EQ(build(missing), kTextureBuildFailed) << "no tracker and no import";
}

TEST_F(TextureSurfaceStateTest, SamplingTellsTheTrackerWhatItWants) {
  auto resource = layered(1);
  SurfRes tracker;
  tracker.binding.primary = &resource->resource;
  struct Case {
    const char* what;
    uint32_t sampleMode;
    uint32_t mask;
    int32_t always;
    uint32_t logged;
  };
  constexpr uint32_t kNone = 0;
  // The mask has one bit per sample mode, so mode 3 is heard through bit 3 and a mask of bit 4
  // alone logs nothing. The last row has an empty mask and mode 0, and the always-active setting
  // still logs the event for sampling without aux.
  const Case cases[] = {
      {"with aux, wanted", 3, 1u << 3, 0, kSurfResSampleWithAux},
      {"without aux, wanted", 4, 1u << 4, 0, kSurfResSampleWithoutAux},
      {"with aux, not wanted", 3, 1u << 4, 0, kNone},
      {"without aux, always active", 0, 0, 1, kSurfResSampleWithoutAux},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is emptied for each row, so entry 0 below belongs to this row's call.
    tracker.logCount = 0;
    tracker.cachedSampleMode = 0;
    test::setSampleAnswer(tracker, c.sampleMode);
    settings().OGL_surfResEventAlwaysActive = c.always;
    TextureSurfaceInputs in = inputsFor(kTexture2D, *resource);
    in.storage.planes[0] = &tracker;
    in.storage.eventMasks[0] = c.mask;
    notifyTextureSampled(build_, in, SurfaceAccessContext{build_.indirectState, 0, 0});
    ASSERT_EQ(tracker.logCount, c.logged == kNone ? 0u : 1u);
    if (c.logged != kNone) {
      EXPECT_EQ(tracker.log[0].event, c.logged);
    }
  }
  // The last row leaves the setting at 1, so it is put back here.
  settings().OGL_surfResEventAlwaysActive = 0;
}

// A colour tracker whose aux surface holds fast-cleared blocks is sampled
// through it: the binding hands that allocation to the table writer, which
// relocates the state's aux address against it. An aux surface allocated
// but holding nothing is not named.
TEST_F(TextureSurfaceStateTest, ASampledColourAuxIsTheAllocationTheBindingRelocates) {
  auto resource = layered(1);
  auto auxSurface = layered(1);
  struct Case {
    const char* what;
    int32_t lifecycleState;
    bool named;
  };
  const Case cases[] = {
      {"fast-cleared blocks", kAuxPendingClear, true},
      {"blocks in use", kAuxActive, true},
      {"allocated, nothing in it", kAuxAllocated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurfRes tracker;
    tracker.binding.primary = &resource->resource;
    tracker.path = 2;
    tracker.ownFormat = PixelFormatFields{GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 73, 0xC7, 0xC8};
    // Points into the tracker itself, so the tracker must stay where it is while the pointer is in
    // use.
    tracker.format = &tracker.ownFormat;
    // The mode is written straight into the cache, so sampling with aux is settled and the
    // lifecycle state is the one thing that varies between rows.
    tracker.cachedSampleMode = 3;
    tracker.aux.allocation = &auxSurface->resource;
    tracker.aux.idle = 0;
    tracker.lifecycle.auxKind = kAuxKindColor;
    tracker.lifecycle.state = c.lifecycleState;
    TextureSurfaceInputs in = inputsFor(kTexture2D, *resource);
    in.storage.ownResource = nullptr;
    in.storage.planes[0] = &tracker;
    ASSERT_EQ(build(in), kTextureBuildSucceeded);
    EXPECT_EQ(out.binding.auxMode != 0, c.named);
    EXPECT_EQ(out.binding.auxAllocation, c.named ? &auxSurface->resource : nullptr);
    // The surface belongs to auxSurface and the next row uses it again, so the tracker lets go of
    // it before being destroyed at the end of the iteration.
    tracker.aux.allocation = nullptr;
    tracker.lifecycle.state = kAuxIdle;
  }
}

// A texture's built states are stale once a plane's tracker moved to
// another generation than the build recorded, or while sampling still has
// listeners for the event its sample mode sends (or events are always
// active); a split depth-stencil texture's stencil plane is judged as
// sampled for its stencil, whatever aspect the texture samples.
TEST_F(TextureSurfaceStateTest, BuiltStatesGoStaleWhenATrackerMovesOrSamplingHasListeners) {
  auto resource = layered(1);
  constexpr int32_t kNoPlane = -1;
  struct Case {
    const char* what;
    bool split;
    /// Added to each plane's recorded stamp.
    uint32_t moved[2];
    /// The plane whose event list gets a listener, and its event.
    int32_t listenedPlane;
    uint32_t listenedEvent;
    /// Each plane's sample answer: 3 with aux, 4 without.
    uint32_t answer[2];
    int32_t always;
    bool stale;
  };
  // The pairs differ in one condition each. A listener makes the state stale when it waits for the
  // event that plane's answer sends: answer 4 with the without-aux event is stale, answer 4 with
  // the with-aux event is not.
  const Case cases[] = {
      {"colour, nothing moved, no listener", false, {0, 0}, kNoPlane, 0, {4, 4}, 0, false},
      {"colour tracker moved on", false, {1, 0}, kNoPlane, 0, {4, 4}, 0, true},
      {"sampled without aux, its event listened", false, {0, 0}, 0, kSurfResSampleWithoutAux, {4, 4}, 0, true},
      {"sampled without aux, only the other event listened", false, {0, 0}, 0, kSurfResSampleWithAux, {4, 4}, 0,
       false},
      {"sampled with aux, its event listened", false, {0, 0}, 0, kSurfResSampleWithAux, {3, 3}, 0, true},
      {"events always active", false, {0, 0}, kNoPlane, 0, {4, 4}, 1, true},
      {"depth-stencil, nothing moved", true, {0, 0}, kNoPlane, 0, {4, 4}, 0, false},
      {"depth-stencil, stencil tracker moved on", true, {0, 1}, kNoPlane, 0, {4, 4}, 0, true},
      {"depth-stencil sampled for depth, the stencil plane listened", true, {0, 0}, 1, kSurfResSampleWithoutAux,
       {4, 4}, 0, true},
      {"depth-stencil, the depth plane's other event listened", true, {0, 0}, 0, kSurfResSampleWithAux, {4, 4}, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurfRes trackers[2];
    EventListNode listener{};
    initListNode(listener);
    for (uint32_t p = 0; p < 2; ++p) {
      trackers[p].binding.primary = &resource->resource;
      test::setSampleAnswer(trackers[p], c.answer[p]);
    }
    // The lists start at event 2, hence the subtraction that turns an event into a list index.
    if (c.listenedPlane != kNoPlane)
      pushFrontListNode(trackers[c.listenedPlane].eventLists[c.listenedEvent - 2], listener);
    settings().OGL_surfResEventAlwaysActive = c.always;
    TextureSurfaceInputs in = inputsFor(kTexture2D, *resource, c.split ? kDepth24Stencil8 : kRgba8);
    in.storage.ownResource = nullptr;
    in.storage.planes[0] = &trackers[0];
    in.storage.planes[1] = c.split ? &trackers[1] : nullptr;
    // No build runs here. The function under test compares recorded stamps with the trackers, so
    // filling in the stamps is enough.
    TextureHardwareState built{};
    // Shifting the recorded stamp by one has the same effect as a tracker moving on: the two
    // numbers no longer match.
    for (uint32_t p = 0; p < 2; ++p)
      built.planeTrackerStamps[p] = trackers[p].generation + c.moved[p];
    EXPECT_EQ(textureSamplingStateStale(in, built, SurfaceAccessContext{}), c.stale);
    // The node is linked into the tracker's list by address and is destroyed before the trackers,
    // being declared after them, so it is taken out first.
    if (c.listenedPlane != kNoPlane)
      unlinkListNode(trackers[c.listenedPlane].eventLists[c.listenedEvent - 2], listener);
  }
  settings().OGL_surfResEventAlwaysActive = 0;
  // The recorded stamps are plain zeros here, yet without trackers there is nothing to compare
  // them with and the state counts as current.
  TextureSurfaceInputs untracked = inputsFor(kTexture2D, *resource);
  EXPECT_FALSE(textureSamplingStateStale(untracked, TextureHardwareState{}, SurfaceAccessContext{}))
      << "a texture without trackers";
}

TEST_F(TextureSurfaceStateTest, ResettingTheSamplingKeyByShape) {
  struct Case {
    uint32_t shape;
    uint32_t codes;
    bool clearsThird;
  };
  // Shape 0 sets both codes to 4 and keeps the third field. Shapes 1 and 2 set the codes to 0 and
  // 2 and clear it.
  const Case cases[] = {{0, 4, false}, {1, 0, true}, {2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    TextureHardwareState key{};
    // The 9s and 7s are markers that differ from each expected code, so a field the reset skipped
    // is visible.
    key.shapeCodes[0] = key.shapeCodes[1] = 9;
    key.samplingKeyField = 9;
    key.planeTrackerStamps[0] = key.planeTrackerStamps[1] = 7;
    resetTextureSamplingKey(key, c.shape);
    EXPECT_EQ(key.shapeCodes[0], c.codes);
    EXPECT_EQ(key.shapeCodes[1], c.codes);
    EXPECT_EQ(key.samplingKeyField, c.clearsThird ? 0u : 9u);
    // Both stamps must go back to the no-tracker value whatever the shape, so that no generation
    // recorded earlier survives the reset.
    EXPECT_EQ(key.planeTrackerStamps[0], noTrackerStamp());
    EXPECT_EQ(key.planeTrackerStamps[1], noTrackerStamp());
  }
  // Recorded stamps are compared with this value later, so two calls have to return the same
  // number.
  EXPECT_EQ(noTrackerStamp(), noTrackerStamp()) << "drawn once, then fixed";
}

} // namespace
} // namespace qa
