// The fixed-function setters that feed the built-in state uniforms, on a
// compatibility context over the simulated kernel with the entry points
// called directly: each change reaches, at the next draw, the built-in
// storage of the values the current program reads. Expected values are
// worked from GL's definitions of the state (eye-space light positions
// and clip planes, products of light and material colours, the normal
// scale from the inverse modelview matrix), not from the setters' code.
#include "tests/core/glsl/BuiltInStorageOnKernel.h"

#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/VertexArrayObject.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "hw/GpuResource.h"
#include "hw/GpuResourcePool.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace qa {
namespace {

constexpr GLenum kBuiltInSettersGlModelview = 0x1700;
constexpr GLenum kGlLight0 = 0x4000, kGlAmbient = 0x1200, kGlDiffuse = 0x1201, kGlSpecular = 0x1202;
constexpr GLenum kGlPosition = 0x1203, kGlSpotExponent = 0x1205, kGlSpotCutoff = 0x1206;
constexpr GLenum kGlEmission = 0x1600, kGlShininess = 0x1601, kGlLightModelAmbient = 0x0B53;
constexpr GLenum kGlAmbientAndDiffuse = 0x1602, kGlColorMaterial = 0x0B57;
constexpr GLenum kGlRescaleNormal = 0x803A, kGlClipPlane0 = 0x3000;
constexpr GLenum kGlPointSizeMin = 0x8126, kGlPointDistanceAttenuation = 0x8129;

/// Light i's ids start at 155 + 18 i: ambient, diffuse, specular,
/// position, half vector, spot direction, exponent, cut-off, its cosine,
/// three attenuations, then the front and back products.
constexpr uint32_t lightId(uint32_t light, uint32_t member) { return 155 + 18 * light + member; }

constexpr float kScale234[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
constexpr float kScale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};

class BuiltInSettersOnKernel : public test::BuiltInStorageOnKernel {
protected:
  void loadModelview(const float* m) {
    glMatrixMode(kBuiltInSettersGlModelview);
    glLoadMatrixf(m);
  }
};

TEST_F(BuiltInSettersOnKernel, ALightPositionIsTakenInEyeSpaceWhenSetAndReachesItsTwoIds) {
  use("p * gl_LightSource[3].position * gl_LightSource[3].halfVector * gl_LightSource[3].ambient");
  draw();
  loadModelview(kScale234);
  const float position[4] = {1, 2, 3, 1};
  glLightfv(kGlLight0 + 3, kGlPosition, position);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Eye space: (2, 6, 12, 1). The half vector is the unit vector towards
  // the light plus (0, 0, 1), made unit length.
  const float eye[4] = {2, 6, 12, 1};
  expectVector(lightId(3, 3), eye);
  const float l = std::sqrt(4.0f + 36.0f + 144.0f);
  float h[3] = {2 / l, 6 / l, 12 / l + 1};
  const float hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  const float half[4] = {h[0] / hl, h[1] / hl, h[2] / hl, 1};
  expectVector(lightId(3, 4), half);
  EXPECT_EQ(ctx->drawDirty.lightPositions & (1u << 3), 0u) << "the position bit is consumed";
  // A later modelview change does not move a light set before it.
  loadModelview(kScale2);
  const float ambient[4] = {0.5f, 0.25f, 0.125f, 1};
  glLightfv(kGlLight0 + 3, kGlAmbient, ambient);
  draw();
  expectVector(lightId(3, 3), eye);
  expectVector(lightId(3, 0), ambient);
}

TEST_F(BuiltInSettersOnKernel, SpotParametersReachTheLightsCutOffItsCosineAndExponent) {
  use("p * gl_LightSource[1].spotCutoff * gl_LightSource[1].spotCosCutoff * gl_LightSource[1].spotExponent");
  draw();
  EXPECT_EQ(valueOf(lightId(1, 7)), 180.0f) << "the initial cut-off";
  EXPECT_EQ(valueOf(lightId(1, 8)), -1.0f) << "cos 180";
  glLightf(kGlLight0 + 1, kGlSpotCutoff, 60.0f);
  glLighti(kGlLight0 + 1, kGlSpotExponent, 16);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(valueOf(lightId(1, 7)), 60.0f);
  EXPECT_NEAR(valueOf(lightId(1, 8)), 0.5f, 1e-6f);
  EXPECT_EQ(valueOf(lightId(1, 6)), 16.0f);
  // Refused values change nothing.
  glLightf(kGlLight0 + 1, kGlSpotCutoff, 90.5f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  glLightf(kGlLight0 + 1, kGlSpotExponent, 129.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  draw();
  EXPECT_EQ(valueOf(lightId(1, 7)), 60.0f);
  EXPECT_EQ(valueOf(lightId(1, 6)), 16.0f);
}

TEST_F(BuiltInSettersOnKernel, ProductsMaterialsAndSceneColoursFollowTheirColours) {
  // gl_FrontLightProduct[0].diffuse (168), gl_FrontMaterial.diffuse (67)
  // and .shininess (69), gl_BackMaterial.emission (70),
  // gl_FrontLightModelProduct.sceneColor (76), gl_LightModel.ambient (75).
  use("p * gl_FrontLightProduct[0].diffuse * gl_FrontMaterial.diffuse * gl_FrontMaterial.shininess"
      " * gl_BackMaterial.emission * gl_FrontLightModelProduct.sceneColor * gl_LightModel.ambient");
  draw();
  // Light 0's diffuse (1, 1, 1, 1) times the material's (0.8, 0.8, 0.8, 1).
  const float initialProduct[4] = {0.8f, 0.8f, 0.8f, 1};
  expectVector(168, initialProduct);
  const float materialDiffuse[4] = {0.5f, 0.25f, 1, 1};
  const float lightDiffuse[4] = {0.5f, 1, 0.5f, 1};
  glMaterialfv(GL_FRONT, kGlDiffuse, materialDiffuse);
  glLightfv(kGlLight0, kGlDiffuse, lightDiffuse);
  glMaterialf(GL_FRONT, kGlShininess, 32.0f);
  const float emission[4] = {0.125f, 0, 0, 1};
  glMaterialfv(GL_BACK, kGlEmission, emission);
  const float modelAmbient[4] = {0.5f, 0.5f, 0.5f, 1};
  glLightModelfv(kGlLightModelAmbient, modelAmbient);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const float product[4] = {0.25f, 0.25f, 0.5f, 1};
  expectVector(168, product);
  expectVector(67, materialDiffuse);
  EXPECT_EQ(valueOf(69), 32.0f);
  expectVector(70, emission);
  expectVector(75, modelAmbient);
  // The front emission (0, 0, 0) plus its ambient (0.2) times the model's
  // ambient; the alpha is the diffuse alpha.
  const float scene[4] = {0.1f, 0.1f, 0.1f, 1};
  expectVector(76, scene);
}

TEST_F(BuiltInSettersOnKernel, TheNormalScaleIsOneUnlessRescalingIsOn) {
  use("p * gl_NormalScale");
  loadModelview(kScale2);
  draw();
  EXPECT_EQ(valueOf(45), 1.0f) << "rescaling off";
  glEnable(kGlRescaleNormal);
  draw();
  // One over the length of the inverse's third row (0, 0, 0.5).
  EXPECT_EQ(valueOf(45), 2.0f);
  glDisable(kGlRescaleNormal);
  draw();
  EXPECT_EQ(valueOf(45), 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(BuiltInSettersOnKernel, ClipPlanesAreEyeSpaceAndOnlyEnabledOnesAreRefreshed) {
  use("p * gl_ClipPlane[0] * gl_ClipPlane[1]");
  const double plane0[4] = {1, 2, 3, 4}, plane1[4] = {0, 1, 0, 0};
  glClipPlane(kGlClipPlane0, plane0);
  glClipPlane(kGlClipPlane0 + 1, plane1);
  glEnable(kGlClipPlane0);
  draw();
  const float eye0[4] = {1, 2, 3, 4}, none[4] = {0, 0, 0, 0};
  expectVector(50, eye0);
  expectVector(51, none);
  // The plane times the inverse modelview: (1, 0, 0, 1) under a scale by 2
  // is (0.5, 0, 0, 1).
  loadModelview(kScale2);
  const double scaled[4] = {1, 0, 0, 1};
  glClipPlane(kGlClipPlane0, scaled);
  glEnable(kGlClipPlane0 + 1);
  draw();
  const float eyeScaled[4] = {0.5f, 0, 0, 1}, eye1[4] = {0, 1, 0, 0};
  expectVector(50, eyeScaled);
  expectVector(51, eye1);
  glDisable(kGlClipPlane0 + 1);
  const double later[4] = {0, 0, 1, 0};
  glClipPlane(kGlClipPlane0 + 1, later);
  draw();
  expectVector(51, eye1);
  glClipPlane(kGlClipPlane0 + 8, later);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
}

TEST_F(BuiltInSettersOnKernel, PointParametersAndTheDepthRangeReachGlPointAndGlDepthRange) {
  use("p * gl_Point.size * gl_Point.sizeMin * gl_Point.distanceLinearAttenuation * gl_DepthRange.diff");
  draw();
  EXPECT_EQ(valueOf(58), 1.0f);
  EXPECT_EQ(valueOf(48), 1.0f) << "far 1 minus near 0";
  glPointSize(4.0f);
  glPointParameterf(kGlPointSizeMin, 2.0f);
  const float attenuation[3] = {1, 0.5f, 0.25f};
  glPointParameterfv(kGlPointDistanceAttenuation, attenuation);
  glDepthRange(0.25, 0.75);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(valueOf(58), 4.0f);
  EXPECT_EQ(valueOf(59), 2.0f);
  for (uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(valueOf(62 + k), attenuation[k]) << "attenuation " << k;
  EXPECT_EQ(valueOf(46), 0.25f);
  EXPECT_EQ(valueOf(47), 0.75f);
  EXPECT_EQ(valueOf(48), 0.5f);
}

// Colour material writes the current colour into the material colours
// the selection tracks when the selection changes and when tracking is
// turned off; turning it on, or a selection made while it is off, writes
// nothing.
TEST_F(BuiltInSettersOnKernel, ColourMaterialGivesTheTrackedColoursTheCurrentColour) {
  // gl_FrontMaterial.emission (65), .ambient (66), .diffuse (67),
  // .specular (68), gl_BackMaterial.ambient (71).
  use("p * gl_FrontMaterial.emission * gl_FrontMaterial.ambient * gl_FrontMaterial.diffuse"
      " * gl_FrontMaterial.specular * gl_BackMaterial.ambient");
  // The current colour, as a glColor leaves it.
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
  std::memcpy(immediateStore(ctx).currentValues[kSlotColor], colour, sizeof colour);
  draw();
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, black[4] = {0, 0, 0, 1};
  const float none[4] = {0, 0, 0, 1};
  struct Step {
    const char* what;
    void (*change)();
    const float* front[4];
    const float* backAmbient;
  };
  const Step steps[] = {
      {"a selection made while tracking is off", [] { glColorMaterial(GL_FRONT, kGlSpecular); },
       {none, ambient, diffuse, black}, ambient},
      {"turning tracking on", [] { glEnable(kGlColorMaterial); }, {none, ambient, diffuse, black}, ambient},
      {"a new selection: the specular colour takes the colour",
       [] { glColorMaterial(GL_FRONT, kGlEmission); }, {none, ambient, diffuse, colour}, ambient},
      {"turning tracking off: the emission takes it", [] { glDisable(kGlColorMaterial); },
       {colour, ambient, diffuse, colour}, ambient},
      {"turning it off again", [] { glDisable(kGlColorMaterial); }, {colour, ambient, diffuse, colour}, ambient},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    draw();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (uint32_t m = 0; m < 4; ++m)
      expectVector(65 + m, step.front[m]);
    expectVector(71, step.backAmbient);
  }
  // Both faces' ambient and diffuse colours: the selection tracking is on
  // with.
  glColorMaterial(GL_FRONT_AND_BACK, kGlAmbientAndDiffuse);
  glEnable(kGlColorMaterial);
  glColorMaterial(GL_BACK, kGlSpecular);
  draw();
  expectVector(66, colour);
  expectVector(67, colour);
  expectVector(71, colour);
}

// What the light setters store beside the value and what they mark:
// every call on a light marks the light group and the constant refreshes
// (flag-word bits 25 and 27), a refused value included; an unchanged spot
// exponent marks no spot change; the attenuations keep their reciprocal
// and sum; the fixed-point forms scale colours by 2^-16; colour indexes
// are given ambient, diffuse, specular.
TEST_F(BuiltInSettersOnKernel, LightSettersStoreTheDerivedValuesAndMarkWhatChanged) {
  constexpr uint64_t kConstantRefreshes = (1ull << 25) | (1ull << 27);
  constexpr GLenum kGlConstant = 0x1207, kGlLinear = 0x1208, kGlQuadratic = 0x1209, kGlColorIndexes = 0x1603;
  LightingState& lighting = ctx->lighting;
  const auto clearMarks = [&] {
    lighting.lightSpotDirty = 0;
    ctx->raster.vertexProgramStateChanges = ctx->raster.fragmentProgramStateChanges = 0;
    ctx->flags &= ~kConstantRefreshes;
  };
  clearMarks();
  glLightf(kGlLight0 + 2, kGlSpotExponent, 5.0f);
  EXPECT_EQ(lighting.lightSpotDirty, 1u << 2);
  clearMarks();
  glLightf(kGlLight0 + 2, kGlSpotExponent, 5.0f);
  EXPECT_EQ(lighting.lightSpotDirty, 0u) << "the same exponent again";
  EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0x8u);
  EXPECT_EQ(ctx->flags & kConstantRefreshes, kConstantRefreshes);
  clearMarks();
  glLightf(kGlLight0 + 2, kGlSpotCutoff, 179.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(lighting.lights[2].spotCutoff, 180.0f);
  EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0x8u) << "a refused value still marks the lights";
  EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, 0x8u);
  EXPECT_EQ(ctx->flags & kConstantRefreshes, kConstantRefreshes);

  struct Attenuation {
    GLenum pname;
    float k, inverse, sum;
  } attenuations[] = {{kGlConstant, 0, 0, 0}, {kGlConstant, 4, 0.25f, 0}, {kGlLinear, 2, 0.25f, 2},
                      {kGlQuadratic, 3, 0.25f, 5}};
  for (const Attenuation& a : attenuations) {
    glLightf(kGlLight0 + 2, a.pname, a.k);
    EXPECT_EQ(lighting.lights[2].inverseConstantAttenuation, a.inverse) << a.pname << " " << a.k;
    EXPECT_EQ(lighting.lights[2].linearPlusQuadratic, a.sum) << a.pname << " " << a.k;
  }

  const GLfixed fixedColour[4] = {0x10000, 0x8000, 0, 0x10000};
  glLightxv(kGlLight0 + 1, kGlDiffuse, fixedColour);
  const float* diffuse = lighting.lights[1].diffuse;
  EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), (std::vector<float>{1, 0.5f, 0, 1}));

  const float indexes[3] = {1, 2, 3};
  glMaterialfv(GL_FRONT, kGlColorIndexes, indexes);
  const float* stored = ctx->raster.materials[0].colorIndexes;
  EXPECT_EQ(stored[0], 1.0f) << "ambient";
  EXPECT_EQ(stored[2], 2.0f) << "diffuse";
  EXPECT_EQ(stored[1], 3.0f) << "specular";

  lighting.frontProductsDirty = lighting.backProductsDirty = 0;
  const float ambient[4] = {0.5f, 0.5f, 0.5f, 1};
  glLightModelfv(kGlLightModelAmbient, ambient);
  EXPECT_EQ(lighting.frontProductsDirty, 1u << 16) << "the scene colours";
  EXPECT_EQ(lighting.backProductsDirty, 1u << 16);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// A selection as the material store's face (0 front, 1 back, 2 both) and
// property (0 emission, 1 ambient, 2 diffuse, 3 specular, 4 ambient and
// diffuse).
TEST_F(BuiltInSettersOnKernel, AColourMaterialSelectionTracksItsFacesColours) {
  struct Case {
    GLenum face, mode;
    uint32_t faceIndex, property;
  };
  const Case cases[] = {
      {GL_FRONT_AND_BACK, kGlAmbientAndDiffuse, 2, 4}, {GL_FRONT, kGlEmission, 0, 0},
      {GL_BACK, kGlSpecular, 1, 3},                    {GL_BACK, kGlDiffuse, 1, 2},
      {GL_FRONT_AND_BACK, kGlAmbient, 2, 1},
  };
  EXPECT_EQ(ctx->lighting.colorMaterialFaceIndex, 2u) << "the initial selection";
  EXPECT_EQ(ctx->lighting.colorMaterialProperty, 4u) << "the initial selection";
  for (const Case& c : cases) {
    glColorMaterial(c.face, c.mode);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->lighting.colorMaterialFaceIndex, c.faceIndex) << std::hex << c.face << " " << c.mode;
    EXPECT_EQ(ctx->lighting.colorMaterialProperty, c.property) << std::hex << c.face << " " << c.mode;
  }
  glColorMaterial(GL_FRONT, kGlShininess);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ctx->lighting.colorMaterialFaceIndex, 2u) << "a refused selection changes nothing";
  EXPECT_EQ(ctx->lighting.colorMaterialProperty, 1u) << "a refused selection changes nothing";
}

// The indexed depth ranges: glDepthRangeIndexed and glDepthRangeArrayv
// switch the context to sixteen viewport records, copying record 0 into
// the others first; viewport 0's range is gl_DepthRange's.
TEST_F(BuiltInSettersOnKernel, IndexedDepthRangesFillTheirRecordsAndViewportZeroIsGlDepthRange) {
  use("p * gl_DepthRange.near * gl_DepthRange.far * gl_DepthRange.diff");
  const auto range = [this](uint32_t i) {
    const ViewportRecord& viewport = ctx->raster.viewports[i];
    return std::pair{viewport.nearZ, viewport.farZ};
  };
  glDepthRange(0.125, 0.25);
  glViewport(0, 0, 20, 10);
  EXPECT_EQ(range(5), (std::pair{0.0, 1.0})) << "one record in use";
  glDepthRangeIndexed(1, -0.5, 2.0);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(range(1), (std::pair{0.0, 1.0})) << "clamped to [0, 1]";
  EXPECT_EQ(range(5), (std::pair{0.125, 0.25})) << "record 0 copied on the switch";
  EXPECT_EQ(ctx->raster.viewports[5].width, 20.0f);
  draw();
  EXPECT_EQ(valueOf(46), 0.125f);
  EXPECT_EQ(valueOf(47), 0.25f);
  const double v[4] = {0.25, 0.75, 0.5, 0.625};
  glDepthRangeArrayv(3, 2, v);
  EXPECT_EQ(range(3), (std::pair{0.25, 0.75}));
  EXPECT_EQ(range(4), (std::pair{0.5, 0.625}));
  glDepthRangeArrayv(0, 1, v);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(valueOf(46), 0.25f);
  EXPECT_EQ(valueOf(47), 0.75f);
  EXPECT_EQ(valueOf(48), 0.5f);
  // Refused calls store nothing.
  glDepthRangeArrayv(15, 2, v);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  glDepthRangeIndexed(16, 0.0, 0.5);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(range(15), (std::pair{0.125, 0.25}));
  // With sixteen records in use the non-indexed setters write them all.
  glDepthRange(0.5, 1.0);
  glViewport(1, 2, 30, 40);
  for (uint32_t i = 0; i < kViewportCount; ++i) {
    EXPECT_EQ(range(i), (std::pair{0.5, 1.0})) << "record " << i;
    EXPECT_EQ(ctx->raster.viewports[i].height, 40.0f) << "record " << i;
  }
}

// Built-ins live in the vertex stage's default uniform block: a value
// refreshed by a draw is in the copy of the block that same draw uploads.
TEST_F(BuiltInSettersOnKernel, TheDrawAfterAChangeUploadsTheNewValue) {
  use("p * gl_LightSource[2].diffuse");
  draw();
  const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1};
  glLightfv(kGlLight0 + 2, kGlDiffuse, diffuse);
  draw();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  HardwareProgram* vertex = ctx->programManager->boundStages[0];
  ASSERT_NE(vertex, nullptr);
  const UniformLocationEntry* entry = builtIns().entryAt(lightId(2, 1));
  ASSERT_NE(entry, nullptr);
  const UniformSlot* slot = vertex->uniformForLocation(ctx, builtIns().uniformIndexBase + entry->firstLocation, 0);
  ASSERT_TRUE(slot && slot->present && slot->residence == kSlotInMemory);
  const StageDrawState& state = ctx->programManager->stageDrawState[0];
  ASSERT_TRUE(state.ring && state.ring->current && state.ring->current->mappedAddress);
  const uint64_t offset = slot->destination - reinterpret_cast<uintptr_t>(vertex->defaultBlockShadow);
  float uploaded[4];
  std::memcpy(uploaded, static_cast<const uint8_t*>(state.ring->current->mappedAddress) + state.ringOffset + offset,
              sizeof uploaded);
  for (uint32_t w = 0; w < 4; ++w)
    EXPECT_EQ(uploaded[w], diffuse[w]) << "word " << w;
}

} // namespace
} // namespace qa
