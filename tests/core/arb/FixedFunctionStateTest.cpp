// The fixed-function cores on a context made over a fake device. Expected
// values are worked from GL's definitions: a product is the component-wise
// product of a light colour and a material colour carrying the material's
// alpha, a scene colour is emission + ambient x the light model's ambient
// carrying the diffuse alpha, an inverse transpose is checked against a
// double-precision Gauss-Jordan inverse.
#include "tests/core/context/ContextLifeFixture.h"

#include "core/arb/FixedFunctionDerivedState.h"
#include "core/arb/FixedFunctionLighting.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/draw/DerivedState.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qa {
namespace {

class FixedFunctionStateTest : public ContextLifeTest {
protected:
  void SetUp() override {
    ContextLifeTest::SetUp();
    ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    destroyGlContext(ctx);
    ContextLifeTest::TearDown();
  }
  void clearMarks() {
    LightingState& l = ctx->lighting;
    l.frontProductsDirty = l.backProductsDirty = l.lightingChangeFlags = 0;
    ctx->raster.vertexProgramStateChanges = ctx->raster.fragmentProgramStateChanges = 0;
    ctx->flags = 0;
    ctx->errorCode = GL_NO_ERROR;
  }
  GlContext* ctx = nullptr;
};

constexpr uint64_t kMaterialFlags =
    kFlagWordLightsOrModelview | kFlagWordLightingAndTransform | kFlagWordFragmentParameters;

// What each property stores and marks: every light's products of the
// face for a colour that takes part in them, the scene colour (bit 16)
// for ambient, emission and the diffuse colour (whose alpha it takes),
// ambient and emission also counting as ambient-or-emission changes; the groups are material 0x4, light model 0x10, products 0x20.
TEST_F(FixedFunctionStateTest, AMaterialPropertyGoesToItsFaceAndMarksWhatDependsOnIt) {
  struct Case {
    const char* what;
    uint32_t face, property;
    float (MaterialRecord::*field)[4];
    uint32_t products, lightingFlags, groups;
  } cases[] = {
      {"front emission", 0, MaterialEmission, &MaterialRecord::emission, 0x10000, 1u << 24, 0x14},
      {"back ambient", 1, MaterialAmbient, &MaterialRecord::ambient, 0x1FFFF, 1u << 24, 0x34},
      {"front diffuse, whose alpha the scene colour takes", 0, MaterialDiffuse, &MaterialRecord::diffuse, 0x1FFFF, 0,
       0x34},
      {"back specular", 1, MaterialSpecular, &MaterialRecord::specular, 0xFFFF, 0, 0x24},
      {"face 2 is the front", 2, MaterialSpecular, &MaterialRecord::specular, 0xFFFF, 0, 0x24},
      {"front ambient and diffuse", 0, MaterialAmbientAndDiffuse, &MaterialRecord::diffuse, 0x1FFFF, 1u << 24, 0x34},
  };
  const float values[4] = {0.5f, 0.25f, 0.125f, 2.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearMarks();
    const uint32_t face = c.face == 1 ? 1 : 0;
    const MaterialRecord other = ctx->raster.materials[1 - face];
    EXPECT_TRUE(setMaterialParameter(ctx, c.face, c.property, values));
    const MaterialRecord& stored = ctx->raster.materials[face];
    EXPECT_EQ(std::memcmp(stored.*c.field, values, sizeof values), 0);
    if (c.property == MaterialAmbientAndDiffuse) {
      EXPECT_EQ(std::memcmp(stored.ambient, values, sizeof values), 0);
    }
    if (c.property == MaterialDiffuse || c.property == MaterialAmbientAndDiffuse) {
      EXPECT_EQ(stored.diffuseAlpha, 2.0f);
    }
    EXPECT_EQ(std::memcmp(&ctx->raster.materials[1 - face], &other, sizeof other), 0) << "the other face";
    EXPECT_EQ(face ? ctx->lighting.backProductsDirty : ctx->lighting.frontProductsDirty, c.products);
    EXPECT_EQ(face ? ctx->lighting.frontProductsDirty : ctx->lighting.backProductsDirty, 0u);
    EXPECT_EQ(ctx->lighting.lightingChangeFlags, c.lightingFlags);
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, c.groups);
    EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, c.groups);
    EXPECT_EQ(ctx->flags, kMaterialFlags);
  }
}

// GL_COLOR_INDEXES gives ambient, diffuse, specular; the record keeps
// ambient, specular, diffuse. A shininess outside [0, 128] is refused
// after the material group is marked; a property past the last stores
// nothing.
TEST_F(FixedFunctionStateTest, ColourIndexesShininessAndUnknownProperties) {
  clearMarks();
  const float indexes[3] = {1, 2, 3};
  EXPECT_TRUE(setMaterialParameter(ctx, 0, MaterialColorIndexes, indexes));
  const float* stored = ctx->raster.materials[0].colorIndexes;
  EXPECT_EQ(stored[0], 1.0f) << "ambient";
  EXPECT_EQ(stored[2], 2.0f) << "diffuse";
  EXPECT_EQ(stored[1], 3.0f) << "specular";
  EXPECT_EQ(ctx->lighting.frontProductsDirty, 0u);

  const float shininess[] = {128.0f, 129.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (float s : shininess) {
    SCOPED_TRACE(s);
    clearMarks();
    const bool stored128 = s == 128.0f;
    EXPECT_EQ(setMaterialParameter(ctx, 1, MaterialShininess, &s), stored128);
    EXPECT_EQ(ctx->raster.materials[1].shininess, 128.0f);
    EXPECT_EQ(ctx->errorCode, stored128 ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(ctx->lighting.lightingChangeFlags, stored128 ? 1u << 25 : 0u);
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0x4u) << "the material group stays marked";
    EXPECT_EQ(ctx->flags, kMaterialFlags);
  }
  clearMarks();
  const MaterialRecord before = ctx->raster.materials[0];
  const float values[4] = {9, 9, 9, 9};
  EXPECT_FALSE(setMaterialParameter(ctx, 0, 7, values));
  EXPECT_EQ(std::memcmp(&ctx->raster.materials[0], &before, sizeof before), 0);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
}

// The initial state: GL's material and light-model defaults, and every
// product and scene colour due at the first draw.
TEST_F(FixedFunctionStateTest, TheInitialLightingState) {
  const LightingState& l = ctx->lighting;
  EXPECT_EQ(l.directionalLightMask, ~0u);
  EXPECT_EQ(l.frontProductsDirty & 0x1FFFFu, 0x1FFFFu);
  EXPECT_EQ(l.backProductsDirty & 0x1FFFFu, 0x1FFFFu);
  EXPECT_EQ(l.colorMaterialFaceIndex, 2u);
  EXPECT_EQ(l.colorMaterialProperty, uint32_t(MaterialAmbientAndDiffuse));
  for (uint32_t n = 0; n < kLightCount; ++n) {
    SCOPED_TRACE(n);
    const LightRecord& light = l.lights[n];
    EXPECT_EQ(light.lightBit, 1u << n);
    EXPECT_EQ(light.spotCutoff, 180.0f);
    EXPECT_EQ(light.spotDirectionNormalized[3], -1.0f);
    EXPECT_EQ(light.spotDirectionNormalized[2], -1.0f);
    EXPECT_EQ(light.inverseConstantAttenuation, 1.0f);
    EXPECT_EQ(light.eyePosition[2], 1.0f);
    EXPECT_EQ(light.halfVector[2], 1.0f);
    EXPECT_EQ(light.diffuse[0], n == 0 ? 1.0f : 0.0f);
  }
  for (const MaterialRecord& m : ctx->raster.materials) {
    EXPECT_EQ(m.ambient[0], 0.2f);
    EXPECT_EQ(m.diffuse[0], 0.8f);
    EXPECT_EQ(m.diffuseAlpha, 1.0f);
    EXPECT_EQ(m.colorIndexes[0], 0.0f);
    EXPECT_EQ(m.colorIndexes[1], 1.0f);
    EXPECT_EQ(m.colorIndexes[2], 1.0f);
  }
}

/// A value of a fixed sequence, in [-2, 2).
float sequenceValue(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return float(state >> 8) / float(1u << 24) * 4.0f - 2.0f;
}

void fill(float* out, uint32_t count, uint32_t& state) {
  for (uint32_t i = 0; i < count; ++i)
    out[i] = sequenceValue(state);
}

// Every light with a dirty bit gets its products, enabled or not; only the
// lights and faces marked are computed; the scene colours follow bit 16;
// and the dirty bits are gone afterwards.
TEST_F(FixedFunctionStateTest, LightProductsAndSceneColoursFollowTheLightingTerms) {
  uint32_t state = 7;
  LightingState& l = ctx->lighting;
  for (LightRecord& light : l.lights) {
    fill(light.ambient, 4, state);
    fill(light.diffuse, 4, state);
    fill(light.specular, 4, state);
    std::memset(light.lightProducts, 0, sizeof light.lightProducts);
  }
  for (MaterialRecord& m : ctx->raster.materials) {
    fill(m.ambient, 4, state);
    fill(m.diffuse, 4, state);
    fill(m.specular, 4, state);
    fill(m.emission, 4, state);
    m.diffuseAlpha = m.diffuse[3];
    std::memset(m.sceneColor, 0, sizeof m.sceneColor);
  }
  fill(l.modelAmbient, 4, state);
  l.lightEnableMask = 0;
  l.frontProductsDirty = 0x1FFFF;
  l.backProductsDirty = 0x00A5;
  ctx->raster.vertexProgramStateChanges = 0x20;
  ctx->raster.fragmentProgramStateChanges = 0x10;
  updateLightProducts(ctx);

  for (uint32_t n = 0; n < kLightCount; ++n) {
    const LightRecord& light = l.lights[n];
    const float* colors[3] = {light.ambient, light.diffuse, light.specular};
    for (uint32_t face = 0; face < 2; ++face) {
      const MaterialRecord& m = ctx->raster.materials[face];
      const float* materialColors[3] = {m.ambient, m.diffuse, m.specular};
      const bool due = face == 0 || (0x00A5u & (1u << n));
      for (uint32_t p = 0; p < 3; ++p) {
        const float* got = light.lightProducts[face * 3 + p];
        for (int i = 0; i < 4; ++i) {
          SCOPED_TRACE(testing::Message() << "light " << n << " face " << face << " product " << p << " [" << i << "]");
          const double expected = !due ? 0.0 : i == 3 ? materialColors[p][3] : double(colors[p][i]) * materialColors[p][i];
          EXPECT_NEAR(got[i], expected, 1e-6);
        }
      }
    }
  }
  for (uint32_t face = 0; face < 2; ++face) {
    const MaterialRecord& m = ctx->raster.materials[face];
    const bool due = face == 0;
    for (int i = 0; i < 4; ++i) {
      const double expected =
          !due ? 0.0 : i == 3 ? m.diffuse[3] : double(m.emission[i]) + double(m.ambient[i]) * l.modelAmbient[i];
      EXPECT_NEAR(m.sceneColor[i], expected, 1e-6) << "face " << face << " [" << i << "]";
    }
  }
  EXPECT_EQ(l.frontProductsDirty, 0u);
  EXPECT_EQ(l.backProductsDirty, 0u);
}

// Without the product and light-model groups nothing is computed, and the
// dirty bits still go.
TEST_F(FixedFunctionStateTest, WithoutTheirGroupsNoProductIsComputed) {
  LightingState& l = ctx->lighting;
  std::memset(l.lights[0].lightProducts, 0, sizeof l.lights[0].lightProducts);
  std::memset(ctx->raster.materials[0].sceneColor, 0, sizeof ctx->raster.materials[0].sceneColor);
  l.frontProductsDirty = l.backProductsDirty = 0x1FFFF | (1u << 20);
  ctx->raster.vertexProgramStateChanges = ctx->raster.fragmentProgramStateChanges = 0;
  updateLightProducts(ctx);
  EXPECT_EQ(l.lights[0].lightProducts[FrontDiffuseProduct][0], 0.0f);
  EXPECT_EQ(ctx->raster.materials[0].sceneColor[3], 0.0f);
  EXPECT_EQ(l.frontProductsDirty, 1u << 20) << "bits above 16 are not the update's";
  EXPECT_EQ(l.backProductsDirty, 1u << 20);
}

// Light positions: the eye position as transformed, the divided position
// of a positional light, and the unit vectors towards the light and half
// way to the viewer.
TEST_F(FixedFunctionStateTest, ALightPositionTakesItsEyeSpaceForms) {
  // A translation by (0, 0, 2), column-major.
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
  struct Case {
    const char* what;
    float position[4];
    float eye[4], normalized[4];
    bool directional;
  } cases[] = {
      {"w = 0", {3, 0, 4, 0}, {3, 0, 4, 0}, {3, 0, 4, 0}, true},
      {"w = 2", {2, 4, -2, 2}, {2, 4, 2, 2}, {1, 2, 1, 1}, false},
      {"the eye's origin", {0, 0, -2, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t mask = 0;
    LightRecord light = ctx->lighting.lights[3];
    mask = c.directional ? 0 : light.lightBit;
    transformLightPosition(mask, translate, light, c.position);
    EXPECT_EQ(mask, c.directional ? light.lightBit : 0u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(light.eyePosition[i], c.eye[i]) << i;
      EXPECT_FLOAT_EQ(light.positionNormalized[i], c.normalized[i]) << i;
    }
    const double length = std::sqrt(double(c.normalized[0]) * c.normalized[0] +
                                    double(c.normalized[1]) * c.normalized[1] +
                                    double(c.normalized[2]) * c.normalized[2]);
    double toLight[3] = {0, 0, 0};
    for (int i = 0; i < 3 && length > 0; ++i)
      toLight[i] = c.normalized[i] / length;
    const double half[3] = {toLight[0], toLight[1], toLight[2] + 1};
    const double halfLength = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(light.directionToLight[i], toLight[i], 1e-6) << i;
      EXPECT_NEAR(light.halfVector[i], half[i] / halfLength, 1e-6) << i;
    }
    EXPECT_EQ(light.directionToLight[3], 1.0f);
    EXPECT_EQ(light.halfVector[3], 1.0f);
  }
}

TEST_F(FixedFunctionStateTest, NormalisationCopiesUnitVectorsAndZeroesTinyOnes) {
  struct Case {
    float in[3], out[3];
  } cases[] = {
      {{0, 0, 1}, {0, 0, 1}},
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{1e-20f, 0, 0}, {0, 0, 0}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    float out[3];
    normalizeVector3(c.in, out);
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(out[i], c.out[i]) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
}

/// The inverse of a column-major matrix in double precision by Gauss-Jordan
/// elimination with partial pivoting; false when singular.
bool inverseInDouble(const float* m, double* inverse) {
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[4 * c + r];
      a[r][4 + c] = r == c ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
        pivot = r;
    if (a[pivot][col] == 0.0)
      return false;
    for (int c = 0; c < 8; ++c)
      std::swap(a[col][c], a[pivot][c]);
    const double p = a[col][col];
    for (int c = 0; c < 8; ++c)
      a[col][c] /= p;
    for (int r = 0; r < 4; ++r)
      if (r != col) {
        const double f = a[r][col];
        for (int c = 0; c < 8; ++c)
          a[r][c] -= f * a[col][c];
      }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      inverse[4 * c + r] = a[r][4 + c];
  return true;
}

constexpr uint32_t kAffine = 1u << 3, kProjective = 1u << 4;

// The inverse transpose of random affine and projective matrices matches
// the transpose of a double-precision inverse.
TEST_F(FixedFunctionStateTest, InverseTransposesMatchADoublePrecisionInverse) {
  uint32_t state = 11;
  for (uint32_t round = 0; round < 64; ++round) {
    const bool projective = round % 2 == 1;
    float m[16];
    fill(m, 16, state);
    if (!projective) {
      m[3] = m[7] = m[11] = 0.0f;
      m[15] = 1.0f;
    }
    double inverse[16];
    if (!inverseInDouble(m, inverse))
      continue;
    float out[16];
    std::memset(out, 0, sizeof out);
    invertMatrix(out, m, projective ? kProjective : kAffine);
    double largest = 0;
    for (double v : inverse)
      largest = std::fmax(largest, std::fabs(v));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(out[4 * c + r], inverse[4 * r + c], 1e-4 * (1 + largest))
            << (projective ? "projective" : "affine") << " round " << round << " (" << r << ", " << c << ")";
  }
}

// A singular matrix leaves what was there; flags 0 stand for the identity.
TEST_F(FixedFunctionStateTest, ASingularMatrixKeepsThePreviousResult) {
  const float zeroScale[16] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1};
  const float singularProjective[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 0, 1};
  float out[16];
  for (float& v : out)
    v = 42.0f;
  invertMatrix(out, zeroScale, kAffine);
  invertMatrix(out, singularProjective, kProjective);
  for (float v : out)
    EXPECT_EQ(v, 42.0f);
  invertMatrix(out, zeroScale, 0);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(out[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

// The size divided by sqrt(a) is clamped, then rounded to the aliased and
// the smooth rasterisers' sizes; NaN takes the lower limit and a huge
// size the upper one, each without an undefined conversion.
TEST_F(FixedFunctionStateTest, DerivedPointSizes) {
  RasterState& r = ctx->raster;
  const float* aliased = ctx->info.hardwareLimits.pointSizeRange;
  const float* smooth = ctx->info.limits.pointSizeRange;
  const float granularity = ctx->info.limits.pointSizeGranularity;
  ASSERT_GT(granularity, 0.0f);
  struct Case {
    const char* what;
    float size, a, minimum;
    float s;
  } cases[] = {
      {"4 with a = 4", 4, 4, 0, 2},
      {"3.3 with a = 1", 3.3f, 1, 0, 3.3f},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 1, 1.5f, 1.5f},
      {"1e30", 1e30f, 1, 0, 1e30f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.pointSize = c.size;
    r.pointAttenuation[0] = c.a;
    r.pointSizeMin = c.minimum;
    ctx->flags = 0;
    updateDerivedPointSize(ctx);
    const double s = std::fmin(c.s, r.pointSizeMax);
    const int32_t expectedAliased =
        s < aliased[0] ? int32_t(aliased[0]) : int32_t(std::fmin(std::floor(s + 0.5), aliased[1]));
    EXPECT_EQ(r.aliasedPointSize, expectedAliased);
    const double expectedSmooth = s <= smooth[0]   ? smooth[0]
                                  : s >= smooth[1] ? smooth[1]
                                                   : std::floor((s - smooth[0]) / granularity + 0.5) * granularity +
                                                         smooth[0];
    EXPECT_NEAR(r.smoothPointSize, expectedSmooth, 1e-6);
    EXPECT_FLOAT_EQ(r.pointSizeReciprocal[0], float(1.0 / (expectedSmooth * 3.0)));
    EXPECT_EQ(r.pointSizeReciprocal[1], -r.pointSizeReciprocal[0]);
    EXPECT_EQ(ctx->flags, kFlagWordPointSize);
  }
}

// The coordinate components a changed unit needs, from the enabled target
// (1D s and q, 2D s, t and q, 3D s, t, r and q), r for a texture that
// compares depths, the render mode (GL_SELECT none, unit 0 all four in
// feedback that carries texture coordinates) and point sprites whose
// coordinates are replaced (none); the unit's attribute is needed unless
// it generates coordinates. An unchanged unit keeps what it had.
TEST_F(FixedFunctionStateTest, TheCoordinatesAUnitNeedsFollowItsTargetAndTheRenderMode) {
  constexpr uint32_t kRender = 0x1C00, kFeedback = 0x1C01, kSelect = 0x1C02;
  constexpr uint32_t k3DColor = 0x0602, k3DColorTexture = 0x0603;
  constexpr uint32_t kCompareRefToTexture = 0x884E;
  struct Case {
    const char* what;
    uint32_t unit;
    int8_t target;
    bool compare;
    uint32_t renderMode, feedbackType;
    bool sprite;
    uint32_t texGen;
    uint32_t nibble;
    bool attribute;
  };
  const Case cases[] = {
      {"no enabled target", 0, -1, false, kRender, 0, false, 0, 0x0, false},
      {"1D", 1, 0, false, kRender, 0, false, 0, 0x9, true},
      {"2D", 2, 1, false, kRender, 0, false, 0, 0xB, true},
      {"3D", 3, 3, false, kRender, 0, false, 0, 0xF, true},
      {"2D comparing depths", 0, 1, true, kRender, 0, false, 0, 0xF, true},
      {"2D with s generated", 2, 1, false, kRender, 0, false, 0x1, 0xB, false},
      {"GL_SELECT", 0, 1, false, kSelect, 0, false, 0, 0x0, false},
      {"feedback with texture coordinates, unit 0", 0, 1, false, kFeedback, k3DColorTexture, false, 0, 0xF, true},
      {"feedback with texture coordinates, unit 1", 1, 1, false, kFeedback, k3DColorTexture, false, 0, 0x0, false},
      {"feedback without texture coordinates", 0, 1, false, kFeedback, k3DColor, false, 0, 0x0, false},
      {"a point sprite replacing the coordinates", 4, 1, false, kRender, 0, true, 0, 0x0, false},
  };
  draw::DerivedState& derived = draw::derivedState(ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t u = c.unit;
    ctx->raster.unitEffectiveTarget[u] = c.target;
    TextureObject* texture = c.target >= 0 ? ctx->texture.textureUnits[u].boundTexture[c.target] : nullptr;
    if (texture)
      texture->sampler.compareMode = c.compare ? kCompareRefToTexture : 0;
    ctx->renderMode = c.renderMode;
    ctx->feedback.type = c.feedbackType;
    derived.rasterisesAsPoints = c.sprite;
    ctx->raster.enables =
        c.sprite ? ctx->raster.enables | CapPointSprite : ctx->raster.enables & ~uint64_t(CapPointSprite);
    ctx->textureEnvironment.texEnv[u].coordReplace = c.sprite;
    ctx->textureEnvironment.texGenEnableMask = c.texGen << (4 * u);
    // Another unit's nibble, unchanged, survives.
    derived.texCoordComponentsNeeded = 0x7u << (4 * ((u + 1) % 8));
    derived.vertexAttributeNeeds = 0;
    derived.textureUnitChangeMask = 1u << (21 + u);
    updateTexCoordNeedsFixedFunction(ctx);
    EXPECT_EQ(derived.texCoordComponentsNeeded >> (4 * u) & 0xF, c.nibble);
    EXPECT_EQ(derived.texCoordComponentsNeeded >> (4 * ((u + 1) % 8)) & 0xF, 0x7u) << "an unchanged unit";
    EXPECT_EQ((derived.vertexAttributeNeeds >> (21 + u)) & 1, c.attribute ? 1u : 0u);
    EXPECT_EQ((derived.vertexAttributeNeeds >> 17) & 1, c.texGen ? 1u : 0u) << "some unit generates coordinates";
    if (texture)
      texture->sampler.compareMode = 0;
    ctx->raster.unitEffectiveTarget[u] = -1;
  }
  ctx->renderMode = kRender;
}

} // namespace
} // namespace qa
