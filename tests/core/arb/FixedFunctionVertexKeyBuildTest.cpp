// The fixed-function vertex key built from a context's state: the fields
// GL's fixed-function vertex processing depends on, each set only while
// the state it belongs to is in effect.
#include "tests/core/context/ContextLifeFixture.h"

#include "core/arb/FixedFunctionVertexProgram.h"
#include "core/context/GlContext.h"

namespace qa {
namespace {

// Compatibility-profile enums.
constexpr GLenum kKeyTestSeparateSpecular = 0x81FA;
constexpr GLenum kKeyTestFogCoordinate = 0x8451;
constexpr GLenum kKeyTestFragmentDepth = 0x8452;

// Each test gets its own compatibility context, writes straight into its state, and calls key()
// again after each change to see which bits moved.
class FixedFunctionVertexKeyBuildTest : public ContextLifeTest {
protected:
  void SetUp() override {
    ContextLifeTest::SetUp();
    ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    // The context goes first and the base fixture's teardown second, the reverse of SetUp.
    destroyGlContext(ctx);
    ContextLifeTest::TearDown();
  }
  // Nothing is cached here: the key is built anew from the current state at each call. key()
  // without an argument describes a draw with default facts.
  FixedFunctionVertexKey key(const FixedFunctionVertexDrawFacts& facts = {}) {
    return buildFixedFunctionVertexKey(ctx, facts);
  }
  GlContext* ctx = nullptr;
};

TEST_F(FixedFunctionVertexKeyBuildTest, LightingFieldsOnlyWithLighting) {
  LightingState& lighting = ctx->lighting;
  // Bits 0 and 2, so lights 0 and 2 are enabled.
  lighting.lightEnableMask = 0x5;
  lighting.localViewer = 1;
  lighting.twoSided = 1;
  lighting.colorControl = kKeyTestSeparateSpecular;
  // A non-zero w makes light 2 positional, while w = 0 leaves light 0 directional. Of the two
  // enabled lights only bit 2 is then expected in byte 7, giving 0x4.
  lighting.lights[2].eyePosition[3] = 1.0f;
  lighting.lights[2].isSpotLight = 1;
  lighting.lights[0].eyePosition[3] = 0.0f;
  ctx->raster.enables |= CapColorMaterial | CapColorSum;
  FixedFunctionVertexDrawFacts facts;
  facts.fragmentUsesSecondaryColor = true;
  // All the lighting state is in place but CapLighting is still off, so none of it may reach the
  // key. Otherwise unlit draws that differ only in unused state would get different keys.
  const FixedFunctionVertexKey unlit = key(facts);
  EXPECT_EQ(vertexKeyByte(unlit, 0) & 0xF, 0u);
  EXPECT_EQ(vertexKeyByte(unlit, 1), 0x1u) << "the unlit secondary colour only";
  EXPECT_EQ(vertexKeyByte(unlit, 5), 0u);
  EXPECT_EQ(vertexKeyByte(unlit, 7), 0u);

  ctx->raster.enables |= CapLighting;
  struct Case {
    GLenum face;
    // Bit 2 stands for the front face and bit 3 for the back. With the colour material bit 0x2,
    // byte 1 becomes 0x6, 0xA or 0xE.
    uint32_t faceBits;
  } faces[] = {{GL_FRONT, 0x4}, {GL_BACK, 0x8}, {GL_FRONT_AND_BACK, 0xC}};
  for (const Case& c : faces) {
    lighting.colorMaterialFace = c.face;
    lighting.colorMaterialProperty = 2;
    const FixedFunctionVertexKey lit = key(facts);
    EXPECT_EQ(vertexKeyByte(lit, 0) & 0xF, 0xFu);
    EXPECT_EQ(vertexKeyByte(lit, 1), 0x2u | c.faceBits) << "lit: colour material, no unlit secondary";
    EXPECT_EQ(vertexKeyByte(lit, 3), 2u);
    EXPECT_EQ(vertexKeyByte(lit, 5), 0x5u);
    EXPECT_EQ(vertexKeyByte(lit, 6), 0x4u);
    EXPECT_EQ(vertexKeyByte(lit, 7), 0x4u);
  }
}

TEST_F(FixedFunctionVertexKeyBuildTest, FogNormalsMaterialAndPoints) {
  ctx->raster.fogCoordSource = kKeyTestFogCoordinate;
  // In byte 0, bit 4 says that fog is needed and bit 5 that it comes from the fog coordinate,
  // hence the mask 0x30.
  EXPECT_EQ(vertexKeyByte(key(), 0) & 0x30, 0u) << "no fog: no source either";
  FixedFunctionVertexDrawFacts facts;
  facts.fragmentUsesFog = true;
  EXPECT_EQ(vertexKeyByte(key(facts), 0) & 0x30, 0x30u);
  ctx->raster.fogCoordSource = kKeyTestFragmentDepth;
  EXPECT_EQ(vertexKeyByte(key(facts), 0) & 0x30, 0x10u);
  ctx->raster.enables |= CapRescaleNormal;
  EXPECT_EQ(vertexKeyByte(key(), 0) & 0x80, 0x80u);
  ctx->raster.polygonModeBack = GL_LINE;
  EXPECT_EQ(vertexKeyByte(key(), 0) & 0x40, 0x40u);

  ctx->resolvedSettings.perVertexMaterial = 1;
  // The bit needs both the setting and an immediate-mode draw; here only the setting is on.
  EXPECT_EQ(vertexKeyByte(key(), 1) & 0x10, 0u) << "array draws read the material state";
  facts.immediateModeDraw = true;
  EXPECT_EQ(vertexKeyByte(key(facts), 1) & 0x10, 0x10u);
  ctx->resolvedSettings.perVertexMaterial = 0;
  EXPECT_EQ(vertexKeyByte(key(facts), 1) & 0x10, 0u);

  facts.pointSizeAttenuationActive = true;
  facts.pointSizeFromAttribute = true;
  // The mask keeps bits 6 and 7, because the lower six bits of byte 2 belong to the texture matrix
  // identity flags, which start at bit 14 of word 0.
  EXPECT_EQ(vertexKeyByte(key(facts), 2) & 0xC0, 0xC0u);
  ctx->raster.clipPlaneEnableMask = 0x21;
  EXPECT_EQ(vertexKeyByte(key(), 4), 0x21u);
}

TEST_F(FixedFunctionVertexKeyBuildTest, TextureWordsOnlyWhileTexturingAndForActiveUnits) {
  TextureEnvironmentState& env = ctx->textureEnvironment;
  env.texGenEnableMask = 0x31;  // unit 0 s, unit 1 s and t
  env.texGen[0][0].mode = TexGenSphereMap;
  env.texGen[1][0].mode = TexGenEyeLinear;
  env.texGen[1][1].mode = TexGenReflectionMap;
  // A coordinate's mode is carried whether or not it is enabled.
  env.texGen[0][1].mode = TexGenObjectLinear;
  // The non-zero flags stop unit 1's matrix from counting as identity.
  ctx->matrixStacks.texture[1].top->matrices[0].flags = 0x1;
  FixedFunctionVertexDrawFacts facts;
  // Four bits per unit: all four components for unit 0, and s and t for unit 1.
  facts.texCoordComponentsNeeded = 0x3F;
  facts.activeTextureUnitMask = 0x3;
  const FixedFunctionVertexKey off = key(facts);
  EXPECT_EQ(off.words[2], 0u);
  EXPECT_EQ(off.words[4], 0u);
  EXPECT_EQ(off.words[0] >> 14 & 0xFF, 0u);
  // The needed components are carried even with texturing off, unlike the generation words and the
  // identity flags.
  EXPECT_EQ(off.words[3], 0x3Fu);

  facts.textureEnabledAny = true;
  const FixedFunctionVertexKey on = key(facts);
  EXPECT_EQ(on.words[2], 0x31u);
  // Words 4 and up hold one coordinate each, with four bits of mode per unit, so unit 1's s mode
  // sits at bit 4 of word 4.
  EXPECT_EQ(on.words[4], uint32_t(TexGenSphereMap) | uint32_t(TexGenEyeLinear) << 4);
  EXPECT_EQ(on.words[5], uint32_t(TexGenObjectLinear) | uint32_t(TexGenReflectionMap) << 4);
  EXPECT_EQ(on.words[0] >> 14 & 0xFF, 0x1u) << "unit 0 identity, unit 1 not, others inactive";

  facts.activeTextureUnitMask = 0x2;
  const FixedFunctionVertexKey second = key(facts);
  // With unit 0 inactive its four bits are masked out: 0x31 becomes 0x30.
  EXPECT_EQ(second.words[2], 0x30u);
  EXPECT_EQ(second.words[4], uint32_t(TexGenEyeLinear) << 4);
  EXPECT_NE(hashFixedFunctionVertexKey(second), hashFixedFunctionVertexKey(on));
}

} // namespace
} // namespace qa
