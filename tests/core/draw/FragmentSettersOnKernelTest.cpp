// The fragment-test, clear-value and blend-equation setters on a
// compatibility context over the simulated kernel, called as the dispatch
// table calls them, with the records they leave in the context: the
// stencil face records each form writes, the values stored unclamped or
// clamped as GL says, and the advanced-equation codes.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/Framebuffer.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareDirtyBits.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace qa {
namespace {

/// Records 0 and 1: the two-side front and back; 2 and 3: the separate
/// front and back.
constexpr uint32_t kRecords = 4;

/// The compatibility clip-plane enum the core header lacks.
constexpr GLenum kGlClipPlane0 = 0x3000;

class FragmentSettersOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// Which of the four stencil records \p call changed.
  uint32_t changedRecords(const std::function<void()>& call) {
    StencilRecord before[kRecords];
    std::memcpy(before, ctx->raster.stencil, sizeof before);
    call();
    uint32_t changed = 0;
    for (uint32_t i = 0; i < kRecords; ++i)
      if (std::memcmp(&before[i], &ctx->raster.stencil[i], sizeof before[i]) != 0)
        changed |= 1u << i;
    return changed;
  }
};

TEST_F(FragmentSettersOnKernel, EachStencilFormWritesItsRecords) {
  struct Case {
    const char* what;
    uint32_t activeFace;
    std::function<void()> call;
    GLenum error;
    uint32_t records;
  };
  const Case cases[] = {
      {"write mask, front face active", 0, [] { glStencilMask(0x0F); }, GL_NO_ERROR, 0b1101},
      {"write mask, back face active", 1, [] { glStencilMask(0x3C); }, GL_NO_ERROR, 0b0010},
      {"function, back face active", 1, [] { glStencilFunc(GL_LESS, 4, 0x7F); }, GL_NO_ERROR, 0b0010},
      {"one bad operation", 0, [] { glStencilOp(GL_KEEP, 0x1234, GL_REPLACE); }, GL_INVALID_ENUM, 0},
      {"operations, front face active", 0, [] { glStencilOp(GL_ZERO, GL_INCR_WRAP, GL_INVERT); }, GL_NO_ERROR,
       0b1101},
      {"separate function of both faces", 0, [] { glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_EQUAL, 1, 0xFF); },
       GL_NO_ERROR, 0b1100},
      {"separate mask of the back face", 0, [] { glStencilMaskSeparate(GL_BACK, 0x11); }, GL_NO_ERROR, 0b1000},
      {"separate operations with a bad face", 0,
       [] { glStencilOpSeparate(GL_LEFT, GL_KEEP, GL_KEEP, GL_KEEP); }, GL_INVALID_ENUM, 0},
      {"two functions at once", 0, [] { glStencilFuncSeparateATI(GL_NOTEQUAL, GL_GEQUAL, 9, 0x0F); }, GL_NO_ERROR,
       0b1100},
      {"two functions, the back one bad", 0, [] { glStencilFuncSeparateATI(GL_LESS, 0x1234, 9, 0x0F); },
       GL_INVALID_ENUM, 0},
  };
  for (const Case& c : cases) {
    ctx->raster.activeStencilFace = c.activeFace;
    EXPECT_EQ(changedRecords(c.call), c.records) << c.what;
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
  }
  ctx->raster.activeStencilFace = 0;
  glStencilFunc(GL_LESS, -5, 0xFF);
  EXPECT_EQ(ctx->raster.stencil[0].ref, 0) << "a negative reference is stored as 0";
  EXPECT_EQ(ctx->raster.stencil[2].func, GLenum(GL_LESS));
  glStencilFuncSeparateATI(GL_NOTEQUAL, GL_GEQUAL, -2, 0x0F);
  EXPECT_EQ(ctx->raster.stencil[2].func, GLenum(GL_NOTEQUAL));
  EXPECT_EQ(ctx->raster.stencil[3].func, GLenum(GL_GEQUAL));
  EXPECT_EQ(ctx->raster.stencil[3].ref, 0);
}

TEST_F(FragmentSettersOnKernel, ValuesAreStoredClampedOnlyWhereGlClampsThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void()> call;
    double clearDepth;
  };
  const Case cases[] = {
      {"glClearDepth(-1)", [] { glClearDepth(-1.0); }, 0.0},
      {"glClearDepthf(3)", [] { glClearDepthf(3.0f); }, 1.0},
      {"glClearDepthx(0x8000)", [] { glClearDepthx(0x8000); }, 0.5},
      {"glClearDepth(0.25)", [] { glClearDepth(0.25); }, 0.25},
      {"glClearDepth(NaN)", [=] { glClearDepth(nan); }, 1.0},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(ctx->raster.depthClearValue, c.clearDepth) << c.what;
  }
  glClearStencil(0x1FF);
  EXPECT_EQ(ctx->raster.stencilClearValue, 0x1FF) << "stored as given";
  glAlphaFunc(GL_GREATER, 2.5f);
  EXPECT_EQ(ctx->colorBuffer.alphaRef, 2.5f);
  glAlphaFuncx(GL_LESS, -0x18000);
  EXPECT_EQ(ctx->colorBuffer.alphaRef, -1.5f);
  EXPECT_EQ(ctx->colorBuffer.alphaFunc, GLenum(GL_LESS));
  glAlphaFunc(0x1234, 0.5f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ctx->colorBuffer.alphaRef, -1.5f) << "a refused call changes nothing";
  glClearColorx(0x10000, -0x20000, 0x8000, 0x30000);
  const float expected[4] = {1.0f, -2.0f, 0.5f, 3.0f};
  EXPECT_EQ(std::memcmp(ctx->colorBuffer.clearColor, expected, sizeof expected), 0) << "unclamped";
}

// Both integer forms write one set of four words, as given; the float
// clear colour is another value. A lost context stores nothing.
TEST_F(FragmentSettersOnKernel, IntegerClearColoursShareTheirFourWords) {
  auto words = [&] {
    const uint32_t* w = ctx->colorBuffer.integerClearColor;
    return std::vector<uint32_t>(w, w + 4);
  };
  EXPECT_EQ(words(), (std::vector<uint32_t>{0, 0, 0, 0})) << "the default";
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClearColorIiEXT(-1, 2, std::numeric_limits<GLint>::min(), 7);
  EXPECT_EQ(words(), (std::vector<uint32_t>{0xFFFFFFFFu, 2, 0x80000000u, 7}));
  glClearColorIuiEXT(0xFFFFFFFEu, 0, 5, 0x7FFFFFFFu);
  EXPECT_EQ(words(), (std::vector<uint32_t>{0xFFFFFFFEu, 0, 5, 0x7FFFFFFFu})) << "the unsigned form overwrites them";
  const float floatColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(std::memcmp(ctx->colorBuffer.clearColor, floatColour, sizeof floatColour), 0);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->contextLost = 1;
  glClearColorIiEXT(1, 1, 1, 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST));
  glClearColorIuiEXT(1, 1, 1, 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST));
  ctx->contextLost = 0;
  EXPECT_EQ(words(), (std::vector<uint32_t>{0xFFFFFFFEu, 0, 5, 0x7FFFFFFFu})) << "unchanged when lost";
}

// Without the squared factors a desktop context refuses a colour factor
// on the side that names its own colour; an ES context always takes it.
// A second-source factor marks a desktop context's dual-source use, an ES
// context's call clears it.
TEST_F(FragmentSettersOnKernel, FactorSidesFollowTheSquaredFactorsAndTheApi) {
  ctx->info.extensions.enabled[Ext_GL_NV_blend_square] = 0;
  ctx->info.extensions.enabled[Ext_GL_ARB_blend_func_extended] = 1;
  struct Case {
    const char* what;
    bool es;
    GLenum source, destination;
    GLenum error;
    uint8_t dualSource;
  };
  const Case cases[] = {
      {"source colour as source", false, GL_SRC_COLOR, GL_ZERO, GL_INVALID_ENUM, 0},
      {"its complement as source", false, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_INVALID_ENUM, 0},
      {"source colour as destination", false, GL_ONE, GL_SRC_COLOR, GL_NO_ERROR, 0},
      {"destination colour as destination", false, GL_ONE, GL_DST_COLOR, GL_INVALID_ENUM, 0},
      {"destination colour as source", false, GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_NO_ERROR, 0},
      {"alpha saturate as destination", false, GL_ONE, GL_SRC_ALPHA_SATURATE, GL_NO_ERROR, 0},
      {"a second source, desktop", false, GL_SRC1_ALPHA, GL_ONE, GL_NO_ERROR, 1},
      {"source colour as source, ES", true, GL_SRC_COLOR, GL_ZERO, GL_NO_ERROR, 0},
      {"destination colour as destination, ES", true, GL_ONE, GL_DST_COLOR, GL_NO_ERROR, 0},
      {"a second source, desktop again", false, GL_SRC1_COLOR, GL_ONE, GL_NO_ERROR, 1},
      {"a second source, ES", true, GL_SRC1_ALPHA, GL_ONE, GL_NO_ERROR, 0},
  };
  const uint8_t gles = ctx->version.gles;
  for (const Case& c : cases) {
    ctx->version.gles = c.es;
    glBlendFunc(c.source, c.destination);
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
    EXPECT_EQ(ctx->colorBuffer.dualSourceBlendUsed, c.dualSource) << c.what;
  }
  ctx->version.gles = gles;
}

// One record is in use until an indexed setter switches to sixteen, each
// first a copy of record 0; glViewport then writes all of them, with the
// corner clamped and the size limited, and a repeated depth range marks
// nothing.
TEST_F(FragmentSettersOnKernel, AnIndexedViewportSwitchesToSixteenRecords) {
  glViewport(-40000, 50000, 20000, 20000);
  const ViewportRecord& zero = ctx->raster.viewports[0];
  EXPECT_EQ(zero.x, -40000.0f);
  EXPECT_EQ(zero.y, 50000.0f);
  EXPECT_EQ(zero.clampedX, -32768.0f);
  EXPECT_EQ(zero.clampedY, 32768.0f);
  EXPECT_EQ(zero.width, 16384.0f);
  EXPECT_EQ(zero.height, 16384.0f);
  EXPECT_EQ(ctx->raster.viewports[7].width, 0.0f) << "one record in use";

  glViewportIndexedf(5, 10, 20, 100, 50);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->raster.viewports[5].x, 10.0f);
  EXPECT_EQ(ctx->raster.viewports[9].clampedX, -32768.0f) << "the others copy record 0";
  glViewport(1, 2, 30, 40);
  for (uint32_t i = 0; i < kViewportCount; ++i) {
    EXPECT_EQ(ctx->raster.viewports[i].x, 1.0f) << "record " << i;
    EXPECT_EQ(ctx->raster.viewports[i].height, 40.0f) << "record " << i;
  }

  glDepthRangef(0.25f, 0.75f);
  ctx->raster.fragmentProgramStateChanges = 0;
  ctx->flags &= ~kFlagWordFragmentParameters;
  glDepthRangef(0.25f, 0.75f);
  EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, 0u) << "a repeated range";
  EXPECT_EQ(ctx->flags & kFlagWordFragmentParameters, 0u);
  glDepthRangef(0.5f, 0.75f);
  EXPECT_NE(ctx->raster.fragmentProgramStateChanges & 0x200u, 0u) << "the depth-range group";
  EXPECT_EQ(ctx->raster.viewports[12].nearZ, 0.5) << "every record";
}

// The class counts alpha only on a framebuffer with alpha bits: red, green
// and blue written is every channel on 5-6-5 but not on 8-8-8-8, and the
// write bits are the framebuffer's own channel masks of the written
// channels.
TEST_F(FragmentSettersOnKernel, ColourMaskClassesCountAlphaOnlyWithAlphaBits) {
  // A window-system framebuffer whose channel layout each case sets.
  Framebuffer* window = createFramebufferObject(nullptr, 0, nullptr);
  ASSERT_NE(window, nullptr);
  Framebuffer* saved = ctx->drawFramebuffer;
  ctx->drawFramebuffer = window;
  struct Channels {
    uint32_t red, green, blue, alpha, alphaBits;
  };
  constexpr Channels kRgba8{0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, 8};
  constexpr Channels kRgb565{0xF800u, 0x07E0u, 0x001Fu, 0, 0};
  struct Case {
    const char* what;
    Channels format;
    GLboolean mask[4];
    ColorMaskClass expectedClass;
    uint32_t expectedBits;
  };
  const Case cases[] = {
      {"8-8-8-8, every channel", kRgba8, {1, 1, 1, 1}, ColorMaskClass::EveryChannel, 0xFFFFFFFFu},
      {"8-8-8-8, alpha masked", kRgba8, {1, 1, 1, 0}, ColorMaskClass::SomeChannels, 0x00FFFFFFu},
      {"8-8-8-8, alpha only", kRgba8, {0, 0, 0, 1}, ColorMaskClass::SomeChannels, 0xFF000000u},
      {"8-8-8-8, nothing", kRgba8, {0, 0, 0, 0}, ColorMaskClass::NoChannel, 0},
      {"5-6-5, alpha masked", kRgb565, {1, 1, 1, 0}, ColorMaskClass::EveryChannel, 0xFFFFu},
      {"5-6-5, alpha asked for", kRgb565, {1, 1, 1, 1}, ColorMaskClass::EveryChannel, 0xFFFFu},
      {"5-6-5, green", kRgb565, {0, 1, 0, 0}, ColorMaskClass::SomeChannels, 0x07E0u},
      {"5-6-5, alpha only", kRgb565, {0, 0, 0, 1}, ColorMaskClass::NoChannel, 0},
  };
  FramebufferVisual& visual = window->state.visual;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    visual.redMask = k.format.red;
    visual.greenMask = k.format.green;
    visual.blueMask = k.format.blue;
    visual.alphaMask = k.format.alpha;
    visual.alphaBits = k.format.alphaBits;
    glColorMask(k.mask[0], k.mask[1], k.mask[2], k.mask[3]);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (uint32_t t = 0; t < kDrawBufferCount; ++t) {
      EXPECT_EQ(ctx->colorBuffer.colorMaskClass[t], k.expectedClass) << "target " << t;
      EXPECT_EQ(ctx->colorBuffer.colorWriteBits[t], k.expectedBits) << "target " << t;
      EXPECT_EQ(ctx->colorBuffer.colorMask[t][3], k.mask[3]) << "the flag is kept as given, target " << t;
    }
  }

  // One target only, with the framebuffer as it is at the call; the others
  // keep what the last glColorMask gave them on 5-6-5.
  visual.redMask = kRgba8.red;
  visual.greenMask = kRgba8.green;
  visual.blueMask = kRgba8.blue;
  visual.alphaMask = kRgba8.alpha;
  visual.alphaBits = kRgba8.alphaBits;
  glColorMaski(3, GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->colorBuffer.colorMaskClass[3], ColorMaskClass::SomeChannels);
  EXPECT_EQ(ctx->colorBuffer.colorWriteBits[3], 0xFF0000FFu);
  for (uint32_t t : {0u, 2u, 4u, 7u}) {
    EXPECT_EQ(ctx->colorBuffer.colorMaskClass[t], ColorMaskClass::NoChannel) << "target " << t;
    EXPECT_EQ(ctx->colorBuffer.colorWriteBits[t], 0u) << "target " << t;
  }
  ctx->drawFramebuffer = saved;
  destroyFramebufferObject(nullptr, window);
}

// A plane is kept in eye space, the plane times the inverse modelview, so
// the same equation after a modelview change is a different plane: with a
// translation by (0, 0, 5) the plane z = 0 (0, 0, 1, 0) becomes z = 5,
// (0, 0, 1, -5).
TEST_F(FragmentSettersOnKernel, AnEqualEquationUnderAnotherModelviewIsStored) {
  const GLdouble plane[4] = {0, 0, 1, 0};
  glClipPlane(kGlClipPlane0 + 2, plane);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const float identityEye[4] = {0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(ctx->builtInSources.clipPlanes[2], identityEye, sizeof identityEye), 0);
  glTranslatef(0, 0, 5);
  glClipPlane(kGlClipPlane0 + 2, plane);
  const float* eye = ctx->builtInSources.clipPlanes[2];
  EXPECT_EQ(eye[2], 1.0f);
  EXPECT_NEAR(eye[3], -5.0f, 1e-6f);
}

// A window's own size goes in as glViewport would store it: clamped to the
// largest viewport, and into all sixteen records once they are in use.
TEST_F(FragmentSettersOnKernel, AWindowSizedViewportIsClampedLikeGlViewport) {
  ASSERT_TRUE(storeViewport(ctx, 0, 0, 20000, 300));
  EXPECT_EQ(ctx->raster.viewports[0].width, 16384.0f);
  EXPECT_EQ(ctx->raster.viewports[0].height, 300.0f);
  EXPECT_FALSE(storeViewport(ctx, 0, 0, -1, 300));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ctx->raster.viewports[0].width, 16384.0f) << "a refused size changes nothing";

  glViewportIndexedf(2, 0, 0, 10, 10);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_TRUE(storeViewport(ctx, -50000, 7, 640, 480));
  for (uint32_t i = 0; i < kViewportCount; ++i) {
    EXPECT_EQ(ctx->raster.viewports[i].x, -50000.0f) << "record " << i;
    EXPECT_EQ(ctx->raster.viewports[i].clampedX, -32768.0f) << "record " << i;
    EXPECT_EQ(ctx->raster.viewports[i].width, 640.0f) << "record " << i;
  }
}

// Programs read viewport 0's range as (near, far, far - near, 1) in single
// precision, the difference taken of the rounded values.
TEST_F(FragmentSettersOnKernel, TheDepthRangeVectorHoldsTheRoundedDifference) {
  glDepthRange(0.1, 0.7);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const volatile float nearZ = 0.1f, farZ = 0.7f;
  const float expected[4] = {nearZ, farZ, farZ - nearZ, 1.0f};
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(ctx->raster.depthRangeDerived[i], expected[i]) << "component " << i;
  EXPECT_NE(ctx->raster.depthRangeDerived[2], float(0.7 - 0.1)) << "not the double difference";
}

// A new plane marks the clip-plane program group, its own bit and the
// constants of the stage that runs last before rasterisation; the same
// plane again marks nothing.
TEST_F(FragmentSettersOnKernel, ANewPlaneMarksTheLastStageBeforeRasterisation) {
  GpuContextState* gpu = draw::gpuState(ctx);
  ASSERT_NE(gpu, nullptr);
  constexpr uint64_t kStageConstants =
      kPipelineDirtyVertexConstants | kPipelineDirtyGeometryConstants | kPipelineDirtyDomainConstants;
  struct Case {
    const char* what;
    int32_t shape;
    uint64_t constants;
  };
  const Case cases[] = {
      {"vertex and fragment", kShapeVsFs, kPipelineDirtyVertexConstants},
      {"with geometry", kShapeVsGsFs, kPipelineDirtyGeometryConstants},
      {"tessellation", kShapeVsHsDsFs, kPipelineDirtyDomainConstants},
      {"every stage", kShapeAllStages, kPipelineDirtyGeometryConstants},
  };
  const int32_t savedShape = gpu->hardware.pipelineShape;
  double d = 1.0;
  uint32_t plane = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gpu->hardware.pipelineShape = k.shape;
    gpu->hardware.dirty.pipelineDirty &= ~kStageConstants;
    ctx->raster.vertexProgramStateChanges = 0;
    ctx->builtInSources.changedClipPlanes = 0;
    const GLdouble equation[4] = {d, 0, 0, 0};
    d += 1.0;
    glClipPlane(kGlClipPlane0 + plane, equation);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gpu->hardware.dirty.pipelineDirty & kStageConstants, k.constants);
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0x80000u);
    EXPECT_EQ(ctx->builtInSources.changedClipPlanes, 1u << plane);

    gpu->hardware.dirty.pipelineDirty &= ~kStageConstants;
    ctx->raster.vertexProgramStateChanges = 0;
    glClipPlane(kGlClipPlane0 + plane, equation);
    EXPECT_EQ(gpu->hardware.dirty.pipelineDirty & kStageConstants, 0u) << "the same plane";
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0u) << "the same plane";
    plane += 2;
  }
  gpu->hardware.pipelineShape = savedShape;

  // A modelview change marks the modelview, product and clip-plane groups
  // for vertex programs as for fragment programs.
  ctx->raster.vertexProgramStateChanges = ctx->raster.fragmentProgramStateChanges = 0;
  glTranslatef(1, 2, 3);
  EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0x82800u);
  EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, 0x82800u);
}

TEST_F(FragmentSettersOnKernel, AdvancedCodesMapBackToTheirEquations) {
  const GLenum equations[] = {
      GL_MULTIPLY_KHR,   GL_SCREEN_KHR,    GL_OVERLAY_KHR,   GL_DARKEN_KHR,         GL_LIGHTEN_KHR,
      GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR,      GL_DIFFERENCE_KHR,
      GL_EXCLUSION_KHR,  GL_HSL_HUE_KHR,   GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR,
  };
  for (uint32_t i = 0; i < 15; ++i)
    EXPECT_EQ(advancedBlendBitToEnum(1u << i), equations[i]) << "code 1 << " << i;
  for (uint32_t notACode : {0u, 3u, 1u << 15, 0xFFFFFFFFu})
    EXPECT_EQ(advancedBlendBitToEnum(notACode), GLenum(1280)) << notACode;
}

TEST_F(FragmentSettersOnKernel, ClearingTheAdvancedFlagLeavesEveryTargetARealEquation) {
  if (!ctx->info.extensions.enabled[Ext_GL_KHR_blend_equation_advanced])
    GTEST_SKIP() << "the context does not offer the advanced equations";
  glBlendEquation(GL_MULTIPLY_KHR);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->colorBuffer.advancedBlendActive, 1);
  glBlendEquationi(3, GL_FUNC_ADD);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->colorBuffer.advancedBlendActive, 0);
  // The targets the call did not name held the advanced equation, which
  // read as a basic one would blend wrongly: they add.
  for (uint32_t t = 0; t < kDrawBufferCount; ++t) {
    EXPECT_EQ(ctx->colorBuffer.blendEquationRgb[t], GLenum(GL_FUNC_ADD)) << "target " << t;
    EXPECT_EQ(ctx->colorBuffer.blendEquationAlpha[t], GLenum(GL_FUNC_ADD)) << "target " << t;
  }
  glBlendEquation(0x929D);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ctx->colorBuffer.advancedBlendActive, 0);
}

} // namespace
} // namespace qa
