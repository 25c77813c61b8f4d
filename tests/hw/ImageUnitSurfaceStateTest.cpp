// The image-unit surface states: the image format replaces the texture's,
// one level and the chosen layers are addressed, cubes become 2D arrays,
// multisampled textures are viewed sample by sample in the first copy, and
// the tracker of the sampled plane (or the imported resource) is prepared
// for the access before the states are used.
#include "hw/ImageUnitSurfaceState.h"

#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qa {
namespace {

using F = SurfaceField;

/// A texture's main SurfaceState: type, Depth, array flag, sample code and
/// a swizzled channel select that the image states must not keep.
SurfaceState textureState(uint32_t type, uint32_t depthMinusOne, bool array, uint32_t sampleCode = 0) {
  SurfaceState s{};
  s.set(F::SurfaceType, type);
  s.set(F::SurfaceFormat, 0x0C7);
  s.set(F::DepthMinusOne, depthMinusOne);
  s.set(F::SurfaceArray, array ? 1 : 0);
  s.set(F::SampleCountCode, sampleCode);
  s.set(F::MipCountOrLod, 8);
  s.set(F::RedSelect, 7);
  s.set(F::AlphaSelect, 4);
  if (type == kSurfaceTypeCube)
    s.set(F::CubeFaceEnables, 0x3F);
  s.set(F::AuxMode, 1);
  s.set(F::AuxPitchMinusOne, 9);
  s.setAuxBaseAddress(0x3000);
  return s;
}

/// What the hooks saw, in order.
std::vector<std::string> calls;
bool ensureResult = true;
bool resolveResult = true;

const ImageUnitTextureHooks kRecordingHooks = {
    [](void*) {
      calls.push_back("ensure");
      return ensureResult;
    },
    [](void*) { calls.push_back("drain"); },
    [](void*, const SurfaceState&) {
      calls.push_back("resolve");
      return resolveResult;
    },
    [](void*) { calls.push_back("release"); },
    [](void*) { calls.push_back("sampled"); },
    [](void*) { calls.push_back("refresh"); },
};

class ImageUnitSurfaceStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    calls.clear();
    ensureResult = true;
    resolveResult = true;
    trackerSlot.emplace();
    texture = ImageUnitTexture{};
    unit = ImageUnitBinding{};
    main = textureState(kSurfaceType2D, 0, false);
    tracker.binding.primary = &allocation;
    texture.hooks = &kRecordingHooks;
    texture.mainState = &main;
    texture.samples = 1;
    texture.reinterpretFormat = GL_RGBA8;
    texture.tracker = &tracker;
    texture.surfaceFields = &fields;
    unit.texture = &texture;
    unit.imageFormat = GL_RGBA8;
    unit.layered = 1;
  }

  void build(bool incompatible = false, bool readOnly = false) {
    buildImageUnitSurfaceState(ctx, unit, incompatible, readOnly);
  }

  SurfaceAccessContext ctx{};
  LinearBufferResource allocation, aux, imported, hiZ, buffer;
  // The tracking holds an atomic count, so each case makes it anew in place.
  std::optional<SurfRes> trackerSlot;
  SurfRes& tracker = trackerSlot.emplace();
  TextureSurfaceFields fields{};
  SurfaceState main = textureState(kSurfaceType2D, 0, false);
  ImageUnitTexture texture{};
  ImageUnitBinding unit{};
};

TEST(ImageFormatTable, EveryImageFormatHasItsSurfaceFormatAndOthersNone) {
  struct Row {
    uint32_t gl;
    uint32_t surface;
  };
  const Row rows[] = {
      {GL_RGBA32F, 0x000},       {GL_RGBA16F, 0x084},         {GL_RG32F, 0x085},
      {GL_RG16F, 0x0D0},         {GL_R11F_G11F_B10F, 0x0D3},  {GL_R32F, 0x0D8},
      {GL_R16F, 0x10E},          {GL_RGBA32UI, 0x002},        {GL_RGBA16UI, 0x083},
      {GL_RGB10_A2UI, 0x0C4},    {GL_RGBA8UI, 0x0CB},         {GL_RG32UI, 0x087},
      {GL_RG16UI, 0x0CF},        {GL_RG8UI, 0x109},           {GL_R32UI, 0x0D7},
      {GL_R16UI, 0x10D},         {GL_R8UI, 0x143},            {GL_RGBA32I, 0x001},
      {GL_RGBA16I, 0x082},       {GL_RGBA8I, 0x0CA},          {GL_RG32I, 0x086},
      {GL_RG16I, 0x0CE},         {GL_RG8I, 0x108},            {GL_R32I, 0x0D6},
      {GL_R16I, 0x10C},          {GL_R8I, 0x142},             {GL_RGBA16, 0x080},
      {GL_RGB10_A2, 0x0C2},      {GL_RGBA8, 0x0C7},           {GL_RG16, 0x0CC},
      {GL_RG8, 0x106},           {GL_R16, 0x10A},             {GL_R8, 0x140},
      {GL_RGBA16_SNORM, 0x081},  {GL_RGBA8_SNORM, 0x0C9},     {GL_RG16_SNORM, 0x0CD},
      {GL_RG8_SNORM, 0x107},     {GL_R16_SNORM, 0x10B},       {GL_R8_SNORM, 0x141},
      {GL_RGBA4, 0x104},         {GL_RGB5_A1, 0x102},         {GL_RGB565, 0x100},
      // Not image formats.
      {GL_RGB8, 0x1FE},          {GL_SRGB8_ALPHA8, 0x1FE},    {GL_DEPTH_COMPONENT32F, 0x1FE},
      {GL_RGBA, 0x1FE},          {0, 0x1FE},
  };
  for (const Row& r : rows)
    EXPECT_EQ(imageSurfaceFormat(r.gl), r.surface) << std::hex << r.gl;
}

// RGBA8 memory read as R32UI (the same texel size): the image format over
// the texture's resource, level 2 alone, identity channel selects.
TEST_F(ImageUnitSurfaceStateTest, AnRgba8TextureBoundAsR32uiReadsTheSameMemoryInR32ui) {
  unit.imageFormat = GL_R32UI;
  unit.level = 2;
  build();
  ASSERT_EQ(unit.valid, 1u);
  EXPECT_EQ(unit.resource, &allocation);
  for (const SurfaceState* s : {&unit.state, &unit.secondState}) {
    EXPECT_EQ(s->get(F::SurfaceFormat), 0x0D7u);
    EXPECT_EQ(s->get(F::MinLod), 2u);
    EXPECT_EQ(s->get(F::MipCountOrLod), 0u);
    EXPECT_EQ(s->get(F::RedSelect), 4u);
    EXPECT_EQ(s->get(F::GreenSelect), 5u);
    EXPECT_EQ(s->get(F::BlueSelect), 6u);
    EXPECT_EQ(s->get(F::AlphaSelect), 7u);
  }
  EXPECT_EQ(main.get(F::SurfaceFormat), 0x0C7u) << "the texture's own state is left as it was";
}

// Nothing that cannot be built leaves a usable unit: an incompatible
// format (RGBA16F on RGBA8: 8 against 4 bytes per texel), no texture, a
// texture state that cannot be made current, no resource behind it.
TEST_F(ImageUnitSurfaceStateTest, AUnitThatCannotBeBuiltStaysInvalid) {
  struct Case {
    const char* what;
    bool incompatible;
    bool noTexture;
    bool ensureFails;
    bool noResource;
  };
  const Case cases[] = {
      {"RGBA16F over RGBA8", true, false, false, false},
      {"no texture", false, true, false, false},
      {"texture state not buildable", false, false, true, false},
      {"no resource", false, false, false, true},
  };
  for (const Case& c : cases) {
    SetUp();
    unit.valid = 1;
    unit.imageFormat = GL_RGBA16F;
    if (c.noTexture)
      unit.texture = nullptr;
    ensureResult = !c.ensureFails;
    if (c.noResource)
      tracker.binding.primary = nullptr;
    build(c.incompatible);
    EXPECT_EQ(unit.valid, 0u) << c.what;
  }
}

// The layers an image addresses, by the texture's shape.
TEST_F(ImageUnitSurfaceStateTest, LayersFollowTheTextureShapeAndTheLayeredFlag) {
  struct Case {
    const char* what;
    SurfaceState texture;
    bool layered;
    uint16_t layer;
    uint32_t type, array, depth, extent, firstLayer, faces;
  };
  const Case cases[] = {
      {"layered cube array of 2", textureState(kSurfaceTypeCube, 1, false), true, 0, kSurfaceType2D, 1, 11, 11, 0, 0},
      {"layered single cube", textureState(kSurfaceTypeCube, 0, false), true, 0, kSurfaceType2D, 1, 5, 5, 0, 0},
      // One face bound: the array still holds all six faces, so the face
      // lies inside it.
      {"face 4 of a cube", textureState(kSurfaceTypeCube, 0, false), false, 4, kSurfaceType2D, 1, 5, 5, 4, 0},
      {"face 9 of a cube array of 2", textureState(kSurfaceTypeCube, 1, false), false, 9, kSurfaceType2D, 1, 11, 11,
       9, 0},
      {"layer 3 of a 2D array of 6", textureState(kSurfaceType2D, 5, true), false, 3, kSurfaceType2D, 1, 5, 5, 3, 0},
      {"layered 2D array of 6", textureState(kSurfaceType2D, 5, true), true, 3, kSurfaceType2D, 1, 5, 5, 0, 0},
      {"layer 3 of a plain 2D texture", textureState(kSurfaceType2D, 0, false), false, 3, kSurfaceType2D, 0, 0, 0, 0,
       0},
      {"slice 2 of a 3D texture of 8", textureState(kSurfaceType3D, 7, false), false, 2, kSurfaceType3D, 0, 7, 2, 2, 0},
      {"layered 3D texture of 8", textureState(kSurfaceType3D, 7, false), true, 2, kSurfaceType3D, 0, 7, 7, 0, 0},
  };
  for (const Case& c : cases) {
    main = c.texture;
    unit.layered = c.layered;
    unit.layer = c.layer;
    build();
    ASSERT_EQ(unit.valid, 1u) << c.what;
    const SurfaceState& s = unit.state;
    EXPECT_EQ(s.get(F::SurfaceType), c.type) << c.what;
    EXPECT_EQ(s.get(F::SurfaceArray), c.array) << c.what;
    EXPECT_EQ(s.get(F::DepthMinusOne), c.depth) << c.what;
    EXPECT_EQ(s.get(F::ViewExtentMinusOne), c.extent) << c.what;
    EXPECT_EQ(s.get(F::MinArrayElement), c.firstLayer) << c.what;
    EXPECT_EQ(s.get(F::CubeFaceEnables), c.faces) << c.what;
    EXPECT_EQ(std::memcmp(unit.secondState.dwords, s.dwords, sizeof(s.dwords)), 0)
        << c.what << ": a single-sampled texture's two copies agree";
  }
}

// A multisampled texture: the first copy addresses each sample as a layer
// of a 2D array with the count's sample-position palette; the second keeps
// the multisampled description.
TEST_F(ImageUnitSurfaceStateTest, AMultisampledTextureIsViewedSampleBySampleInTheFirstCopy) {
  struct Case {
    uint32_t samples, sampleCode, layers, depth, palette;
  };
  const Case cases[] = {
      {4, 2, 1, 3, 2}, {8, 3, 1, 7, 3}, {16, 4, 1, 15, 4}, {2, 1, 1, 1, 0}, {4, 2, 3, 11, 2},
  };
  for (const Case& c : cases) {
    main = textureState(kSurfaceType2D, c.layers - 1, c.layers > 1, c.sampleCode);
    texture.samples = c.samples;
    build();
    ASSERT_EQ(unit.valid, 1u) << c.samples;
    EXPECT_EQ(unit.state.get(F::SurfaceType), kSurfaceType2D) << c.samples;
    EXPECT_EQ(unit.state.get(F::SurfaceArray), 1u) << c.samples;
    EXPECT_EQ(unit.state.get(F::DepthMinusOne), c.depth) << c.samples;
    EXPECT_EQ(unit.state.get(F::ViewExtentMinusOne), c.depth) << c.samples;
    EXPECT_EQ(unit.state.get(F::SampleCountCode), 0u) << c.samples;
    EXPECT_EQ(unit.state.get(F::SamplePositionPalette), c.palette) << c.samples;
    EXPECT_EQ(unit.secondState.get(F::SampleCountCode), c.sampleCode) << c.samples;
    EXPECT_EQ(unit.secondState.get(F::DepthMinusOne), c.layers - 1) << c.samples;
    EXPECT_EQ(unit.secondState.get(F::SamplePositionPalette), 0u) << c.samples;
    EXPECT_EQ(unit.secondState.get(F::AlphaSelect), 7u) << c.samples;
  }
}

// A read-write image over a tracked (compressible) texture: the tracker
// hears the external access before the states are built, and the texture
// refreshes its state afterwards; read-only images are sampled instead.
TEST_F(ImageUnitSurfaceStateTest, TheTrackerHearsHowTheImageIsAccessed) {
  build(false, false);
  ASSERT_EQ(unit.valid, 1u);
  ASSERT_EQ(tracker.logCount, 1u);
  EXPECT_EQ(tracker.log[0].event, kSurfResExternalAccess);
  EXPECT_EQ(calls, (std::vector<std::string>{"ensure", "refresh"}));

  struct Case {
    const char* what;
    uint32_t imageFormat;
    int32_t path;
    uint32_t accessMode;
    bool switches;
  };
  const Case cases[] = {
      {"reinterpreted on path 3 in mode 1", GL_R32UI, 3, 1, true},
      {"reinterpreted on path 3 already linear", GL_R32UI, 3, 2, false},
      {"reinterpreted on another path", GL_R32UI, 2, 1, false},
      {"the recorded format", GL_RGBA8, 3, 1, false},
  };
  for (const Case& c : cases) {
    SetUp();
    tracker.path = c.path;
    tracker.accessMode = c.accessMode;
    unit.imageFormat = c.imageFormat;
    build(false, true);
    ASSERT_EQ(unit.valid, 1u) << c.what;
    EXPECT_EQ(tracker.accessMode, c.switches ? 3u : c.accessMode) << c.what;
    EXPECT_EQ(calls, (std::vector<std::string>{"ensure", "sampled"})) << c.what;
    for (uint32_t i = 0; i < tracker.logCount; ++i)
      EXPECT_NE(tracker.log[i].event, kSurfResExternalAccess) << c.what;
  }
}

// The aux surface the binding table names beside the image.
TEST_F(ImageUnitSurfaceStateTest, TheAuxSurfaceComesFromTheImportedHiZOrTheTracker) {
  struct Case {
    const char* what;
    bool importedHiZ;
    uint32_t layoutKind;
    int32_t auxKind;
    bool auxDisabled;
    GpuResource* resource;
    GpuResource* auxResource;
    uint32_t auxMode;
  };
  const Case cases[] = {
      {"imported with hierarchical depth", true, 2, 1, false, &imported, &hiZ, 3},
      {"tracked, layout 4", false, 4, 1, false, &allocation, &aux, 1},
      {"tracked, layout 5", false, 5, 3, false, &allocation, &aux, 3},
      {"tracked, layout 2", false, 2, 1, false, &allocation, &aux, 0},
      {"tracked, aux unusable", false, 4, 1, true, &allocation, nullptr, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    tracker.auxAllocation = &aux;
    tracker.layoutKind = c.layoutKind;
    tracker.auxKind = c.auxKind;
    tracker.auxDisabled = c.auxDisabled ? 1 : 0;
    if (c.importedHiZ) {
      texture.importedResource = &imported;
      texture.hasImportedHiZ = 1;
      texture.importedHiZResource = &hiZ;
    }
    build();
    ASSERT_EQ(unit.valid, 1u) << c.what;
    EXPECT_EQ(unit.resource, c.resource) << c.what;
    EXPECT_EQ(unit.auxResource, c.auxResource) << c.what;
    EXPECT_EQ(unit.auxMode, c.auxMode) << c.what;
  }
}

// Compressed data of an imported resource is resolved into it and its
// record dropped, so the image reads and writes plain data; a multisampled
// resolve that fails leaves the unit invalid and the record in place.
TEST_F(ImageUnitSurfaceStateTest, AnImportedColorCompressionRecordIsResolvedAndDropped) {
  struct Case {
    const char* what;
    uint32_t samples;
    bool resolves;
    std::vector<std::string> calls;
    uint32_t valid;
  };
  const Case cases[] = {
      {"single-sampled", 1, true, {"ensure", "drain", "release"}, 1},
      {"multisampled", 4, true, {"ensure", "resolve", "release"}, 1},
      {"multisampled, resolve fails", 4, false, {"ensure", "resolve"}, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    texture.importedResource = &imported;
    texture.hasImportedColorAux = 1;
    texture.samples = c.samples;
    resolveResult = c.resolves;
    build();
    EXPECT_EQ(unit.valid, c.valid) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(tracker.logCount, 0u) << c.what << ": the imported path sends no tracker event";
    if (!c.valid) {
      EXPECT_EQ(main.get(F::AuxMode), 1u) << c.what;
      continue;
    }
    EXPECT_EQ(unit.resource, &imported) << c.what;
    EXPECT_EQ(unit.auxResource, nullptr) << c.what;
    EXPECT_EQ(unit.auxMode, 0u) << c.what;
    for (const SurfaceState* s : {&main, &unit.state, &unit.secondState}) {
      EXPECT_EQ(s->get(F::AuxMode), 0u) << c.what;
      EXPECT_EQ(s->get(F::AuxPitchMinusOne), 0u) << c.what;
      EXPECT_EQ(s->auxBaseAddress(), 0u) << c.what;
    }
  }
}

// A buffer texture is addressed in its data store's resource at the
// binding offset plus the allocation's address value.
TEST_F(ImageUnitSurfaceStateTest, ABufferTextureAddsTheAllocationAddressToItsOffset) {
  main = textureState(kSurfaceTypeBuffer, 0, false);
  texture.isBuffer = 1;
  texture.bufferResource = &buffer;
  texture.bufferOffset = 256;
  for (const auto& [hasAllocation, offset] : {std::pair<bool, uint32_t>{true, 0x10100}, {false, 256}}) {
    texture.bufferHasAllocation = hasAllocation;
    texture.bufferAddress = 0x10000;
    build();
    ASSERT_EQ(unit.valid, 1u);
    EXPECT_EQ(unit.resource, &buffer);
    EXPECT_EQ(unit.bufferOffset, offset) << hasAllocation;
    EXPECT_EQ(unit.state.get(F::SurfaceType), kSurfaceTypeBuffer);
  }
}

} // namespace
} // namespace qa
