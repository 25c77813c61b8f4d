// The rasterisation, fog and point-parameter setters on a context over the
// simulated kernel, called as the dispatch table calls them, with what they
// leave in the context: the widths derived from the line-width ranges, the
// flag-word bits and program-state groups each change marks, the hooks it
// reaches (recorded by a HardwareContextOps that passes every call on), and
// the setters that still work in a lost context.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/SelectionFeedback.h"
#include "hw/GpuContextState.h"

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

constexpr uint64_t kRasterSettersBit(uint32_t n) { return uint64_t(1) << n; }

constexpr GLenum kGlFogDensity = 0x0B62, kGlFogStart = 0x0B63, kGlFogEnd = 0x0B64, kGlFogMode = 0x0B65,
                 kGlFogColor = 0x0B66, kGlExp = 0x0800, kGlExp2 = 0x0801, kGlFogCoordSrc = 0x8450,
                 kGlFogCoord = 0x8451, kGlFogIndex = 0x0B61;
constexpr GLenum kGlPointSizeMin = 0x8126, kGlPointFadeThreshold = 0x8128, kGlPointAttenuation = 0x8129,
                 kGlSpriteOrigin = 0x8CA0, kGlLowerLeft = 0x8CA1;

/// The hooks the setters reach, in order, with their arguments.
struct HookCall {
  HwStateUpdate image;
  uint32_t argument;
  bool operator==(const HookCall& o) const { return image == o.image && argument == o.argument; }
};
std::vector<HookCall> recordedHooks;
HardwareContextOps passedOn;

void recordHook(GlContext* ctx, HwStateUpdate image, uint32_t argument) {
  recordedHooks.push_back({image, argument});
  passedOn.updateHwState(ctx, image, argument);
}

class RasterSettersOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(major, minor, profile));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    passedOn = hardwareContextOps();
    HardwareContextOps recording = passedOn;
    recording.updateHwState = recordHook;
    setHardwareContextOps(recording);
    recordedHooks.clear();
  }

  void TearDown() override {
    setHardwareContextOps(passedOn);
    test::CurrentContextOnKernel::TearDown();
  }

  /// The hooks \p call reaches.
  std::vector<HookCall> hooksOf(const std::function<void()>& call) {
    recordedHooks.clear();
    call();
    return recordedHooks;
  }

  /// The bits of \p watched that \p call raises in the flag word.
  uint64_t flagsRaisedBy(uint64_t watched, const std::function<void()>& call) {
    ctx->flags &= ~watched;
    call();
    return ctx->flags & watched;
  }

  int32_t major = 4, minor = 4;
  ContextProfile profile = ProfileCompatibility;
};

// With an aliased range of 1 to 7 and a smooth range of 0.5 to 8 in steps
// of 0.125: aliased widths round to whole pixels within the range, smooth
// ones to the nearest step; a width past every integer converts too.
TEST_F(RasterSettersOnKernel, LineWidthsFollowTheAliasedAndSmoothRanges) {
  HardwareLimits& limits = ctx->info.hardwareLimits;
  limits.aliasedLineWidthRange[0] = 1;
  limits.aliasedLineWidthRange[1] = 7;
  limits.lineWidthRange[0] = 0.5f;
  limits.lineWidthRange[1] = 8;
  limits.lineWidthGranularity = 0.125f;
  const struct {
    float width, aliased, smooth;
  } cases[] = {
      {2.4f, 2, 2.375f}, {9.0f, 7, 8}, {0.3f, 1, 0.5f}, {1.3f, 1, 1.25f},
      {0.2f, 1, 0.5f},   {6.6f, 7, 6.625f}, {1e30f, 7, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    glLineWidth(c.width);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->raster.lineWidth, c.width);
    EXPECT_EQ(ctx->raster.hwLineWidth, c.aliased);
    EXPECT_EQ(ctx->raster.lineWidthSmooth, c.smooth);
  }
}

// glLineWidth, glPointSize and glFrontFace with the value they hold draw
// no pending vertices and program nothing; a new value does both.
TEST_F(RasterSettersOnKernel, AnUnchangedWidthSizeOrWindingNeitherFlushesNorProgramsAnything) {
  const struct {
    const char* what;
    std::function<void()> same, other;
    HwStateUpdate image;
  } cases[] = {
      {"glLineWidth", [] { glLineWidth(1.0f); }, [] { glLineWidth(3.0f); }, HwStateUpdate::LineWidth},
      {"glPointSize", [] { glPointSize(1.0f); }, [] { glPointSize(3.0f); }, HwStateUpdate::PointSize},
      {"glFrontFace", [] { glFrontFace(GL_CCW); }, [] { glFrontFace(GL_CW); }, HwStateUpdate::FrontFace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->flags |= kContextFlagPendingVertices;
    EXPECT_TRUE(hooksOf(c.same).empty());
    EXPECT_NE(ctx->flags & kContextFlagPendingVertices, 0u) << "no flush";
    EXPECT_EQ(hooksOf(c.other), (std::vector<HookCall>{{c.image, 0}}));
    EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u) << "the pending vertices were drawn";
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
}

// The point size marks the point-size program-state group (bit 20), flag
// bit 25 before its hook and bits 20, 28 and 30 after it.
TEST_F(RasterSettersOnKernel, APointSizeMarksItsGroupAndThePrimitiveState) {
  ctx->raster.vertexProgramStateChanges = 0;
  const uint64_t watched = kRasterSettersBit(20) | kRasterSettersBit(25) | kRasterSettersBit(28) | kRasterSettersBit(30);
  EXPECT_EQ(flagsRaisedBy(watched, [] { glPointSize(6.0f); }), watched);
  EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 1u << 20);
}

// Bits 20 and 28 mark a switch of some face to or from points; bit 20 is
// raised by every accepted call. Only a call that writes the back mode
// hands the hook argument 1.
// The edge flag is needed (bit 29 of the vertex needs) while either face
// is not filled.
TEST_F(RasterSettersOnKernel, PolygonModeMarksTheSwitchesToAndFromPoints) {
  const struct {
    GLenum face, mode;
    bool pointSwitch;
    bool edgeFlagNeeded;
  } steps[] = {
      {GL_FRONT, GL_LINE, false, true},          {GL_FRONT, GL_POINT, true, true},
      {GL_FRONT, GL_POINT, false, true},         {GL_BACK, GL_POINT, true, true},
      {GL_FRONT_AND_BACK, GL_POINT, false, true}, {GL_FRONT_AND_BACK, GL_FILL, true, false},
      {GL_FRONT_AND_BACK, GL_FILL, false, false}, {GL_BACK, GL_LINE, false, true},
      {GL_FRONT_AND_BACK, GL_FILL, false, false}, {GL_FRONT_AND_BACK, GL_POINT, true, true},
      {GL_BACK, GL_LINE, true, true},
  };
  uint32_t& needs = draw::derivedState(ctx).vertexAttributeNeeds;
  needs = draw::kVertexNeedPassThrough;
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.face << " " << s.mode);
    std::vector<HookCall> hooks;
    const uint64_t raised =
        flagsRaisedBy(kRasterSettersBit(20) | kRasterSettersBit(28), [&] { hooks = hooksOf([&] { glPolygonMode(s.face, s.mode); }); });
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(raised, kRasterSettersBit(20) | (s.pointSwitch ? kRasterSettersBit(28) : 0));
    EXPECT_EQ(hooks, (std::vector<HookCall>{{HwStateUpdate::PolygonMode, s.face == GL_FRONT ? 0u : 1u}}));
    EXPECT_EQ(needs, draw::kVertexNeedPassThrough | (s.edgeFlagNeeded ? draw::kVertexNeedEdgeFlag : 0u))
        << "the other needs are kept";
  }
  EXPECT_EQ(ctx->raster.polygonModeFront, GLenum(GL_POINT));
  EXPECT_EQ(ctx->raster.polygonModeBack, GLenum(GL_LINE));
}

// Each hint target has its slot; none calls a hook.
TEST_F(RasterSettersOnKernel, EachHintGoesIntoItsSlot) {
  const GLenum targets[9] = {0x0C50, 0x0C51, 0x0C52, 0x0C53, 0x0C54, 0x80F0, 0x84EF, 0x8192, 0x8B8B};
  for (uint32_t slot = 0; slot < 9; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE(hooksOf([&] { glHint(targets[slot], GL_NICEST); }).empty());
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (uint32_t other = 0; other < 9; ++other)
      EXPECT_EQ(ctx->hints.hints[other], GLenum(other <= slot ? GL_NICEST : GL_DONT_CARE)) << other;
  }
  glHint(0x0C53, GL_NICEST + 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
}

// The point, fog and clip-plane setters, the point size, the indexed
// scissors and the coarse-fragment setters do not read the lost flag:
// glPointSize still refuses a size of 0 with GL_INVALID_VALUE, and valid
// calls are stored. The others record GL_CONTEXT_LOST before any check.
TEST_F(RasterSettersOnKernel, SettersThatDoNotTestTheLostFlagKeepWorkingInALostContext) {
  ctx->contextLost = 1;
  const GLdouble plane[4] = {1, 0, 0, 0};
  const struct {
    const char* what;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"glPointSize(0)", [] { glPointSize(0.0f); }, GL_INVALID_VALUE},
      {"glPointSize(3)", [] { glPointSize(3.0f); }, GL_NO_ERROR},
      {"glFogf(GL_FOG_DENSITY, -0.5)", [] { glFogf(kGlFogDensity, -0.5f); }, GL_INVALID_VALUE},
      {"glFogf(GL_FOG_DENSITY, 0.25)", [] { glFogf(kGlFogDensity, 0.25f); }, GL_NO_ERROR},
      {"glPointParameterf(GL_POINT_SIZE_MIN, 2)", [] { glPointParameterf(kGlPointSizeMin, 2.0f); }, GL_NO_ERROR},
      {"glClipPlane(GL_CLIP_PLANE1)", [&] { glClipPlane(0x3001, plane); }, GL_NO_ERROR},
      {"glCoarseFragmentParameterfZAREL", [] { glCoarseFragmentParameterfZAREL(0x9505, 2.0f); }, GL_NO_ERROR},
      {"glScissorIndexed(3)", [] { glScissorIndexed(3, 1, 2, 3, 4); }, GL_NO_ERROR},
      {"glLineWidth tests the flag", [] { glLineWidth(4.0f); }, GL_CONTEXT_LOST},
      {"glFrontFace tests it before the mode", [] { glFrontFace(GL_LESS); }, GL_CONTEXT_LOST},
      {"glPolygonMode too", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, GL_CONTEXT_LOST},
      {"glBlendFunci tests it before the index", [] { glBlendFunci(8, 0x1234, GL_ONE); }, GL_CONTEXT_LOST},
      {"glEnable before the capability", [] { glEnable(0x1234); }, GL_CONTEXT_LOST},
      {"glHint before the target", [] { glHint(GL_DEPTH_TEST, GL_NICEST); }, GL_CONTEXT_LOST},
      {"glSampleMaski before the word", [] { glSampleMaski(1, 0); }, GL_CONTEXT_LOST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(takeGlError(ctx), c.error);
  }
  EXPECT_EQ(ctx->raster.pointSize, 3.0f);
  EXPECT_EQ(ctx->raster.fogDensity, 0.25f);
  EXPECT_EQ(ctx->raster.pointSizeMin, 2.0f);
  EXPECT_EQ(ctx->builtInSources.clipPlanes[1][0], 1.0f);
  EXPECT_EQ(ctx->colorBuffer.coarseFragmentParams[0], 2.0f);
  EXPECT_EQ(ctx->hints.scissor[3][3], 4);
  EXPECT_EQ(ctx->raster.lineWidth, 1.0f);
  EXPECT_EQ(ctx->raster.polygonModeFront, GLenum(GL_FILL));
  ctx->contextLost = 0;
}

// glFog's conversions: a float enum is truncated, an integer or fixed-point
// enum compared as given; glFogiv's colour is signed-normalised and
// glFogxv's divided by 65536. Start and end give the scale 1 / (end -
// start), 0 when they are equal.
TEST_F(RasterSettersOnKernel, FogValuesAreConvertedByTheirForm) {
  const RasterState& r = ctx->raster;
  glFogf(kGlFogEnd, 5.0f);
  glFogf(kGlFogStart, 5.0f);
  EXPECT_EQ(r.fogScale, 0.0f) << "start equals end";
  glFogi(kGlFogEnd, 10);
  EXPECT_FLOAT_EQ(r.fogScale, 0.2f);
  glFogf(kGlFogMode, 2048.9f);
  EXPECT_EQ(r.fogMode, GLenum(kGlExp)) << "2048.9 truncated is 0x800";
  glFogx(kGlFogMode, GLfixed(kGlExp2));
  EXPECT_EQ(r.fogMode, GLenum(kGlExp2)) << "the fixed-point enum is not converted";
  glFogi(kGlFogCoordSrc, GLint(kGlFogCoord));
  EXPECT_EQ(r.fogCoordSource, GLenum(kGlFogCoord));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const GLint colour[4] = {2147483647, 0, -2147483647 - 1, 1073741824};
  glFogiv(kGlFogColor, colour);
  EXPECT_EQ(r.fogColor[0], 1.0f);
  EXPECT_EQ(r.fogColor[1], 0.0f);
  EXPECT_EQ(r.fogColor[2], -1.0f);
  EXPECT_NEAR(r.fogColor[3], 0.5f, 1e-7f);
  const GLfixed fixedColour[4] = {0x8000, 0x10000, -0x4000, 0x30000};
  glFogxv(kGlFogColor, fixedColour);
  EXPECT_EQ(r.fogColor[0], 0.5f);
  EXPECT_EQ(r.fogColor[2], -0.25f);
  EXPECT_EQ(r.fogColor[3], 3.0f) << "unclamped";
  glFogx(kGlFogDensity, 0x18000);
  EXPECT_EQ(r.fogDensity, 1.5f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float mode : {nan, 1e20f, -1e20f, 2047.9f}) {
    SCOPED_TRACE(mode);
    glFogf(kGlFogMode, mode);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(r.fogMode, GLenum(kGlExp2));
  }
  glFogi(kGlFogColor, 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "the colour through a scalar form";
}

// What each fog parameter marks: the density and range the constant group
// (bit 8) with flag bits 25 and 27, the colour group 7 with the same bits
// and the colour constants programmed at once, the coordinate source flag
// bit 20; every accepted call flag bit 21. A refused call marks nothing.
TEST_F(RasterSettersOnKernel, EachFogParameterMarksItsGroupAndBit21) {
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const uint64_t watched = kRasterSettersBit(20) | kRasterSettersBit(21) | kRasterSettersBit(25) | kRasterSettersBit(27);
  const struct {
    const char* what;
    std::function<void()> call;
    uint32_t groups;
    uint64_t flags;
    std::vector<HookCall> hooks;
  } cases[] = {
      {"density", [] { glFogf(kGlFogDensity, 2.0f); }, 1u << 8, kRasterSettersBit(21) | kRasterSettersBit(25) | kRasterSettersBit(27), {}},
      {"start", [] { glFogf(kGlFogStart, 2.0f); }, 1u << 8, kRasterSettersBit(21) | kRasterSettersBit(25) | kRasterSettersBit(27), {}},
      {"end", [] { glFogf(kGlFogEnd, 3.0f); }, 1u << 8, kRasterSettersBit(21) | kRasterSettersBit(25) | kRasterSettersBit(27), {}},
      {"colour", [&] { glFogfv(kGlFogColor, colour); }, 1u << 7, kRasterSettersBit(21) | kRasterSettersBit(25) | kRasterSettersBit(27),
       {{HwStateUpdate::FogColor, 0}}},
      {"mode", [] { glFogi(kGlFogMode, GL_LINEAR); }, 0, kRasterSettersBit(21), {}},
      {"index", [] { glFogf(kGlFogIndex, 4.0f); }, 0, kRasterSettersBit(21), {}},
      {"coordinate source", [] { glFogi(kGlFogCoordSrc, GLint(kGlFogCoord)); }, 0, kRasterSettersBit(20) | kRasterSettersBit(21), {}},
      {"a refused density", [] { glFogf(kGlFogDensity, -1.0f); }, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->raster.vertexProgramStateChanges = ctx->raster.fragmentProgramStateChanges = 0;
    std::vector<HookCall> hooks;
    EXPECT_EQ(flagsRaisedBy(watched, [&] { hooks = hooksOf(c.call); }), c.flags);
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, c.groups);
    EXPECT_EQ(ctx->raster.fragmentProgramStateChanges, c.groups);
    EXPECT_EQ(hooks, c.hooks);
    takeGlError(ctx);
  }
  EXPECT_EQ(ctx->raster.fogIndex, 4.0f);
}

// The point parameters: the sizes and fade threshold mark group 20, the
// attenuation group 21; every accepted call flag bits 20, 28 and 30. The
// sprite origin is rounded, and only its hook programs anything.
TEST_F(RasterSettersOnKernel, PointParametersMarkTheirGroupsAndRoundTheOrigin) {
  const float attenuation[3] = {-1, 0, 0};
  const uint64_t watched = kRasterSettersBit(20) | kRasterSettersBit(25) | kRasterSettersBit(28) | kRasterSettersBit(30);
  const uint64_t every = kRasterSettersBit(20) | kRasterSettersBit(28) | kRasterSettersBit(30);
  const struct {
    const char* what;
    std::function<void()> call;
    GLenum error;
    uint32_t groups;
    uint64_t flags;
  } cases[] = {
      {"the minimum size", [] { glPointParameterf(kGlPointSizeMin, 2.0f); }, GL_NO_ERROR, 1u << 20, watched},
      {"the fade threshold", [] { glPointParameteri(kGlPointFadeThreshold, 3); }, GL_NO_ERROR, 1u << 20, watched},
      {"an attenuation with a negative term", [&] { glPointParameterfv(kGlPointAttenuation, attenuation); },
       GL_NO_ERROR, 1u << 21, watched},
      {"36001.4 rounds to GL_LOWER_LEFT", [] { glPointParameterf(kGlSpriteOrigin, 36001.4f); }, GL_NO_ERROR, 0,
       every},
      {"a negative origin", [] { glPointParameterf(kGlSpriteOrigin, -1.0f); }, GL_INVALID_VALUE, 0, 0},
      {"36002.6 rounds to no origin", [] { glPointParameterf(kGlSpriteOrigin, 36002.6f); }, GL_INVALID_ENUM, 0, 0},
      {"an origin past 2^31", [] { glPointParameterf(kGlSpriteOrigin, 3e9f); }, GL_INVALID_ENUM, 0, 0},
      {"the origin through a vector form", [] {
         const float v = float(kGlLowerLeft);
         glPointParameterfv(kGlSpriteOrigin, &v);
       },
       GL_INVALID_ENUM, 0, 0},
      {"the attenuation through a scalar form", [] { glPointParameterf(kGlPointAttenuation, 1.0f); },
       GL_INVALID_ENUM, 0, 0},
  };
  ctx->raster.pointSpriteOriginLowerLeft = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->raster.vertexProgramStateChanges = 0;
    EXPECT_EQ(flagsRaisedBy(watched, c.call), c.flags);
    EXPECT_EQ(takeGlError(ctx), c.error);
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, c.groups);
  }
  EXPECT_EQ(ctx->raster.pointSpriteOriginLowerLeft, 1u);
  EXPECT_EQ(ctx->raster.pointAttenuation[0], -1.0f);
}

// The indexed scissor forms switch the context to sixteen records first
// (the others copied from record 0) and store their boxes as given; a
// negative size in the array stops there, keeping the boxes before it.
TEST_F(RasterSettersOnKernel, IndexedScissorsStoreTheirOwnBoxes) {
  glScissor(1, 2, 3, 4);
  ASSERT_EQ(ctx->raster.viewportsInUse, 1u);
  glScissorIndexed(5, 10, 20, 30, 40);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->raster.viewportsInUse, 16u);
  EXPECT_EQ(ctx->hints.scissor[5][2], 30);
  EXPECT_EQ(ctx->hints.scissor[4][0], 1) << "copied from box 0";
  EXPECT_EQ(ctx->hints.scissor[0][0], 1);
  const GLint boxes[12] = {7, 7, 7, 7, 8, 8, 8, 8, 9, 9, -9, 9};
  glScissorArrayv(1, 3, boxes);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ctx->hints.scissor[1][0], 7);
  EXPECT_EQ(ctx->hints.scissor[2][0], 8);
  EXPECT_EQ(ctx->hints.scissor[3][0], 1) << "the bad box is not stored";
  glScissorArrayv(15, 2, boxes);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ctx->hints.scissor[15][0], 1);
  glScissor(4, 4, 4, 4);
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(ctx->hints.scissor[i][0], 4) << "glScissor writes every record in use: " << i;
}

// The array forms refuse a range that passes the sixteen records however
// first and count are chosen, the sum of a first near the top of its range
// wrapping back to a small one among them: nothing is written and the
// count of records in use stays. A negative size inside a viewport array
// stops there, after the switch to sixteen records, keeping the records
// before it without a hardware update; an indexed form checks its size
// before it switches.
TEST_F(RasterSettersOnKernel, ArrayFormsStayInsideTheSixteenRecords) {
  glViewport(1, 2, 3, 4);
  glScissor(1, 2, 3, 4);
  ASSERT_EQ(ctx->raster.viewportsInUse, 1u);
  const GLfloat views[64] = {};
  const GLint boxes[64] = {};
  ViewportRecord viewports[16];
  GLint scissors[16][4];
  std::memcpy(viewports, ctx->raster.viewports, sizeof viewports);
  std::memcpy(scissors, ctx->hints.scissor, sizeof scissors);
  struct Case {
    const char* what;
    std::function<void()> call;
  } const refused[] = {
      {"viewports from 0xFFFFFFF1, 15 of them", [&] { glViewportArrayv(0xFFFFFFF1u, 15, views); }},
      {"boxes from 0xFFFFFFF1, 15 of them", [&] { glScissorArrayv(0xFFFFFFF1u, 15, boxes); }},
      {"boxes from 0xFFFFFFF0, 17 of them", [&] { glScissorArrayv(0xFFFFFFF0u, 17, boxes); }},
      {"a negative viewport count", [&] { glViewportArrayv(1, -1, views); }},
      {"a negative box count", [&] { glScissorArrayv(1, -1, boxes); }},
      {"two viewports from 15", [&] { glViewportArrayv(15, 2, views); }},
      {"a viewport of negative width", [] { glViewportIndexedf(0, 0, 0, -1, 1); }},
  };
  for (const Case& c : refused) {
    EXPECT_TRUE(hooksOf(c.call).empty()) << c.what;
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE)) << c.what;
    EXPECT_EQ(ctx->raster.viewportsInUse, 1u) << c.what;
    EXPECT_EQ(std::memcmp(viewports, ctx->raster.viewports, sizeof viewports), 0) << c.what;
    EXPECT_EQ(std::memcmp(scissors, ctx->hints.scissor, sizeof scissors), 0) << c.what;
  }
  const GLfloat three[12] = {10, 20, 30, 40, 0, 0, 5, -1, 7, 7, 7, 7};
  glViewportArrayv(0, 3, three);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ctx->raster.viewportsInUse, 16u) << "switched before the bad record";
  EXPECT_EQ(ctx->raster.viewports[0].x, 10.0f) << "the record before it is stored";
  EXPECT_EQ(ctx->raster.viewports[0].width, 30.0f);
  EXPECT_EQ(ctx->raster.viewports[2].x, 1.0f) << "the one after it is not: a copy of record 0 as it was";
  // Sixteen records in use already, the stop leaves the hardware alone.
  const GLfloat again[12] = {11, 21, 31, 41, 0, 0, 5, -1, 7, 7, 7, 7};
  EXPECT_TRUE(hooksOf([&] { glViewportArrayv(0, 3, again); }).empty()) << "no hardware update";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ctx->raster.viewports[0].x, 11.0f);
  EXPECT_EQ(hooksOf([&] { glViewportArrayv(16, 0, views); }), (std::vector<HookCall>{{HwStateUpdate::Viewport, 0}}))
      << "an empty array at the end";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The pixel draws' feedback records: each its token, then the raster
// position as one GL_3D vertex in window coordinates; in GL_RENDER they
// write nothing.
TEST_F(RasterSettersOnKernel, PixelDrawFeedbackRecordsCarryTheRasterPosition) {
  constexpr GLenum kRsFeedback = 0x1C01, kRsRender = 0x1C00, kRs3D = 0x0601;
  std::vector<GLfloat> buffer(16, -7.0f);
  glWindowPos3f(5.0f, 6.0f, 0.25f);
  writeBitmapFeedback(ctx);
  glFeedbackBuffer(GLsizei(buffer.size()), kRs3D, buffer.data());
  EXPECT_EQ(glRenderMode(kRsFeedback), 0);
  writeBitmapFeedback(ctx);
  writeDrawPixelsFeedback(ctx);
  writeCopyPixelsFeedback(ctx);
  EXPECT_EQ(glRenderMode(kRsRender), 12);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(buffer, (std::vector<GLfloat>{1796, 5, 6, 0.25f, 1797, 5, 6, 0.25f, 1798, 5, 6, 0.25f, -7, -7, -7, -7}));
}

// A repeated glBlendFunc returns before its hook while the factors were
// last set for every target; after glBlendFunci the same call is stored
// again and programs the blend state.
TEST_F(RasterSettersOnKernel, ARepeatedBlendFunctionCallsNoHook) {
  const std::vector<HookCall> blend = {{HwStateUpdate::Blend, 0}};
  EXPECT_EQ(hooksOf([] { glBlendFunc(GL_SRC_ALPHA, GL_ONE); }), blend);
  EXPECT_TRUE(hooksOf([] { glBlendFunc(GL_SRC_ALPHA, GL_ONE); }).empty());
  EXPECT_TRUE(hooksOf([] { glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE); }).empty());
  EXPECT_EQ(hooksOf([] { glBlendFunci(3, GL_ONE, GL_ZERO); }), blend);
  EXPECT_EQ(hooksOf([] { glBlendFunc(GL_SRC_ALPHA, GL_ONE); }), blend);
  EXPECT_EQ(ctx->colorBuffer.blendSrcRgb[3], GLenum(GL_SRC_ALPHA));
  EXPECT_TRUE(hooksOf([] { glBlendFunc(GL_SRC_ALPHA, GL_ONE); }).empty());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The hint rules of an OpenGL ES 1 context: the fixed-function hints are
// its own, the others not.
class RasterSettersOnGles1 : public RasterSettersOnKernel {
protected:
  void SetUp() override {
    major = 1;
    minor = 1;
    profile = ProfileGles1;
    RasterSettersOnKernel::SetUp();
  }
};

TEST_F(RasterSettersOnGles1, FogTakesTheParametersOfTheApiAndHintsTheirTargets) {
  glFogx(kGlFogCoordSrc, GLfixed(kGlFogCoord));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glFogx(kGlFogIndex, 0x10000);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glFogx(kGlFogMode, GLfixed(kGlExp2));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->raster.fogMode, GLenum(kGlExp2));
  const struct {
    GLenum target, error;
  } hints[] = {{0x0C50, GL_NO_ERROR}, {0x0C54, GL_NO_ERROR}, {0x8192, GL_NO_ERROR},
               {0x0C53, GL_INVALID_ENUM}, {0x84EF, GL_INVALID_ENUM}};
  for (const auto& h : hints) {
    glHint(h.target, GL_FASTEST);
    EXPECT_EQ(takeGlError(ctx), h.error) << std::hex << h.target;
  }
}

} // namespace
} // namespace qa
