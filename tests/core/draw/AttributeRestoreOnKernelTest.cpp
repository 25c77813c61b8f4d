// The hardware re-derivation after glPopAttrib on a compatibility context
// over the simulated kernel, seen through a recording layer over the
// hardware state hooks: which hooks each mask runs, in which order, with
// the argument the enable hooks get. The window framebuffer is
// single-sampled and the point and line modes do not change unless a
// case says so, so no width hook comes from a mode derivation.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/AttributeStack.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/VertexFetch.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

using U = HwStateUpdate;

// These masks are single bits, so a case can OR them: kEnableBit | kColorBufferBit is 0x6000 and
// names two groups at once.
constexpr uint32_t kEnableBit = 0x2000;
constexpr uint32_t kColorBufferBit = 0x4000;
constexpr uint32_t kPointBit = 0x2;
constexpr uint32_t kMultisampleBit = 0x20000000;
constexpr uint32_t kTextureBit = 0x40000;
constexpr uint32_t kTransformBit = 0x1000;
constexpr GLenum kGlPointSmooth = 0x0B10;
constexpr GLenum kGlModelview = 0x1700;
constexpr GLenum kGlProjection = 0x1701;
/// The GL_TEXTURE_2D slot of a unit's bindings.
constexpr uint32_t kTexture2DSlot = 1;

// One recorded run of the state-update hook. Equality takes the argument as well as the image, so
// comparing two vectors of calls checks which hooks ran, their order, their number and what they
// were given.
struct Call {
  U image;
  uint32_t argument;
  bool operator==(const Call& o) const { return image == o.image && argument == o.argument; }
};

// gtest finds this operator when a comparison fails and prints the image as its number, which has
// to be looked up in HwStateUpdate.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << "{" << uint32_t(c.image) << ", " << c.argument << "}";
}

// The hook table that was installed before the recording one. The recorder forwards through this
// copy; going through the installed table instead would call the recorder again without end.
HardwareContextOps gReal;
// Null means that hook runs are forwarded but not recorded. Otherwise it points at the local
// vector of the hooksOf call in progress, so it must not outlive that call.
std::vector<Call>* gCalls = nullptr;

// A plain function stored in the hook table carries no state of its own, which is why the list and
// the real table are globals. The call is noted before it is forwarded, so a run that the real
// hook itself started through the table would be listed after its cause.
void recordingUpdate(GlContext* ctx, U image, uint32_t argument) {
  if (gCalls)
    gCalls->push_back({image, argument});
  gReal.updateHwState(ctx, image, argument);
}

class AttributeRestoreOnKernel : public test::CurrentContextOnKernel {
protected:
  // If the context cannot be made, the macro leaves SetUp before the hook table is touched.
  // Otherwise the real table is copied and one entry replaced, so the other hooks keep working as
  // they are.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    gReal = hardwareContextOps();
    HardwareContextOps recording = gReal;
    recording.updateHwState = recordingUpdate;
    setHardwareContextOps(recording);
  }

  // The real table goes back before the base class tears the context down, so hooks run during
  // that teardown no longer pass through the recorder.
  void TearDown() override {
    gCalls = nullptr;
    setHardwareContextOps(gReal);
    CurrentContextOnKernel::TearDown();
  }

  /// The hooks \p body runs.
  template <typename Body> std::vector<Call> hooksOf(Body body) {
    // Recording lasts for the body alone. State a test prepares before the call, or changes after
    // it, leaves no entry in the result.
    std::vector<Call> calls;
    gCalls = &calls;
    body();
    gCalls = nullptr;
    return calls;
  }

  // Matches on the image and ignores the argument; a test that cares about the argument checks it
  // separately. Each comparison adds 0 or 1 to the sum.
  static size_t count(const std::vector<Call>& calls, U image) {
    size_t n = 0;
    for (const Call& c : calls)
      n += c.image == image;
    return n;
  }
};

// The default state: alpha test, dither's default on (1), logic op,
// line and polygon stipple off.
// The draw-buffer update of step 1 rewrites the colour masks and blend
// entries of the render targets it maps.
const std::vector<Call> kColorBufferStep = {
    {U::AlphaTestEnable, 0}, {U::AlphaTest, 0}, {U::Dither, 1},  {U::BlendColor, 0}, {U::ColorMask, 0},
    {U::Blend, 0},           {U::LogicOpEnable, 0}, {U::Blend, 0}, {U::LogicOp, 0},    {U::ColorClamp, 0}};
// Shared by the cases with every group and those with the enable group, since the polygon step
// runs for the enable bit too.
const std::vector<Call> kPolygonStep = {{U::CullMode, 0}, {U::PolygonOffsetEnables, 0}, {U::FrontFace, 0},
                                        {U::PolygonOffset, 0}};
// These two hooks close the expected list of each case that has the multisample or the enable bit.
const std::vector<Call> kMultisampleSteps = {{U::MultisampleRaster, 0}, {U::SampleCoverage, 0}};
// The colour hooks the enable steps run when the colour buffer group is not in the mask. The four
// also occur in kColorBufferStep, so with both groups they would be repeated if the enable steps
// did not leave them out.
const std::vector<Call> kColorEnables = {{U::AlphaTestEnable, 0}, {U::Dither, 1}, {U::LogicOpEnable, 0}, {U::Blend, 0}};
// The part of the enable steps that does not depend on the colour buffer bit: it is expected for
// 0x2000 and for 0x6000 alike.
const std::vector<Call> kOtherEnables = {{U::StencilEnables, 0},    {U::Stencil, 0},
                                         {U::DepthWriteEnable, 0},  {U::PointSprite, 0},
                                         {U::LineStippleEnable, 0}, {U::PolygonStippleEnable, 0},
                                         {U::Scissor, 0}};

// Appends the parts in the order given. That order is part of the expectation, because the result
// is compared with the recorded calls element by element.
std::vector<Call> join(std::initializer_list<std::vector<Call>> parts) {
  std::vector<Call> all;
  for (const std::vector<Call>& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The expected lengths show how the steps combine. The enable group alone gives 4 + 4 + 7 + 2 = 17
// calls; with the colour buffer group it is 10 + 4 + 7 + 2 = 23, as the ten hooks of step 1 take
// the place of the four colour enables. The full mask contains the enable bit, yet its 30 calls
// include no separate enable steps.
TEST_F(AttributeRestoreOnKernel, EachMaskRunsItsStepsInOrder) {
  const struct Case {
    const char* what;
    uint32_t mask;
    std::vector<Call> hooks;
  } cases[] = {
      {"every group: steps 1 to 12, no enable steps", 0xFFFFFFFFu,
       join({kColorBufferStep,
             {{U::DepthWriteEnable, 0}, {U::DepthFunc, 0}, {U::DepthWriteEnable, 0}},
             {{U::Fog, 0}},
             {{U::ShadeModel, 0}},
             {{U::PointSprite, 0}},
             {{U::LineStippleEnable, 0}, {U::LineWidth, 0}},
             kPolygonStep,
             {{U::PolygonStippleEnable, 0}},
             {{U::Viewport, 0}, {U::DepthRange, 0}},
             {{U::Scissor, 0}},
             {{U::StencilEnables, 0}, {U::Stencil, 0}},
             kMultisampleSteps})},
      {"the enable group alone: the polygon step and the enable steps with the colour enables", kEnableBit,
       join({kPolygonStep, kColorEnables, kOtherEnables, kMultisampleSteps})},
      {"enables with the colour buffer: step 1, and the enable steps without its hooks",
       kEnableBit | kColorBufferBit, join({kColorBufferStep, kPolygonStep, kOtherEnables, kMultisampleSteps})},
      {"the multisample group alone", kMultisampleBit, kMultisampleSteps},
      {"a mask naming no group", 0x40000000u, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The derivation is called directly with the mask, with no push or pop around it. The context
    // keeps its default state, which is why the arguments expected are the defaults, such as 1 for
    // dither.
    const std::vector<Call> calls = hooksOf([&] { rederiveStateAfterPopAttrib(ctx, c.mask); });
    EXPECT_EQ(calls, c.hooks);
  }
}

// Alpha to coverage stays enabled in the context throughout; what changes is multisampling, on
// which its effect in the hardware depends.
TEST_F(AttributeRestoreOnKernel, MultisampleRestoredOffTurnsAlphaToCoverageOff) {
  glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glDisable(GL_MULTISAMPLE);
  // Saved with multisampling off and then switched on, so the pop has a change from on to off to
  // carry out.
  glPushAttrib(kMultisampleBit);
  glEnable(GL_MULTISAMPLE);
  const std::vector<Call> off = hooksOf([] { glPopAttrib(); });
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count(off, U::AlphaToCoverage), 1u);
  EXPECT_EQ(count(off, U::AlphaToOne), 1u);
  // The counts above look at the image alone, so a hook that ran once with the wrong argument
  // would pass them. This loop checks that the argument was 0.
  for (const Call& c : off) {
    if (c.image == U::AlphaToCoverage || c.image == U::AlphaToOne) {
      EXPECT_EQ(c.argument, 0u) << "switched off in the hardware";
    }
  }

  // The opposite direction: saved on, switched off, restored on. The first pop has already taken
  // its level, so this push starts from an empty stack again.
  glEnable(GL_MULTISAMPLE);
  glPushAttrib(kMultisampleBit);
  glDisable(GL_MULTISAMPLE);
  const std::vector<Call> on = hooksOf([] { glPopAttrib(); });
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(count(on, U::AlphaToCoverage), 0u) << "restored on over a single-sampled framebuffer";
  // Shows that the multisample steps did run, so the count of zero above is not simply the result
  // of a pop that did nothing.
  EXPECT_EQ(count(on, U::MultisampleRaster), 1u);
}

TEST_F(AttributeRestoreOnKernel, PointSmoothRestoredOnGivesSmoothPointsOnce) {
  glDisable(GL_MULTISAMPLE);
  glEnable(kGlPointSmooth);
  // The derived point mode is 2 with smoothing on and 0 with it off. Both are asserted before the
  // pop, so the 2 expected afterwards must come from the restore.
  ASSERT_EQ(ctx->raster.pointRasterMode, 2u);
  glPushAttrib(kPointBit);
  glDisable(kGlPointSmooth);
  ASSERT_EQ(ctx->raster.pointRasterMode, 0u);
  const std::vector<Call> calls = hooksOf([] { glPopAttrib(); });
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->raster.pointRasterMode, 2u);
  // The pop has two grounds for the size hook, the point group being restored and the mode going
  // from 0 to 2. Exactly one run is expected for both.
  EXPECT_EQ(count(calls, U::PointSize), 1u);
}

// Unit 3 holds texture 4 at the push; texture 5 bound there since keeps
// its own parameters, texture 4 gets its saved ones back.
TEST_F(AttributeRestoreOnKernel, TheTextureGroupRebindsAndWritesTheSavedParameters) {
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // A reference and not a copy, so the reads after the pop see the binding as it is then.
  TextureUnitBinding& unit = ctx->texture.textureUnits[3];
  TextureObject* four = unit.boundTexture[kTexture2DSlot];
  ASSERT_EQ(four->name, 4u);
  // The filter is kept as the number the sampler stores and is compared with other stored numbers,
  // so the test does not depend on how GL_LINEAR is encoded.
  const uint32_t savedFilter = four->sampler.minFilter;
  glPushAttrib(kTextureBit);
  // Changed while texture 4 is still bound, so binding it again is not enough: the pop must also
  // write its saved filter back.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 5);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  TextureObject* five = unit.boundTexture[kTexture2DSlot];
  const uint32_t nearest = five->sampler.minFilter;
  // If both filters were stored as the same number, the checks after the pop would hold even
  // without a restore.
  ASSERT_NE(nearest, savedFilter);
  // Leaves unit 3 before the pop, so the restored active unit differs from the current one, and
  // the parameters of unit 3 have to come back while another unit is selected.
  glActiveTexture(GL_TEXTURE0);
  glPopAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(unit.boundTexture[kTexture2DSlot], four);
  EXPECT_EQ(four->sampler.minFilter, savedFilter);
  EXPECT_EQ(five->sampler.minFilter, nearest);
  EXPECT_EQ(ctx->texture.activeTextureUnit, 3u) << "the saved active unit";
}

TEST_F(AttributeRestoreOnKernel, TextureTargetEnablesComeBackOnlyWithTheEnableGroup) {
  const struct Case {
    const char* what;
    uint32_t mask;
    bool enabledAfter;
  } cases[] = {
      {"the texture group alone", kTextureBit, false},
      {"with the enable group", kTextureBit | kEnableBit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Enables the target anew for each case, because the first case ends with it disabled.
    glEnable(GL_TEXTURE_2D);
    ASSERT_NE(ctx->raster.unitTargetEnables[0], 0u);
    glPushAttrib(c.mask);
    glDisable(GL_TEXTURE_2D);
    glPopAttrib();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The mask of the unit and the summary flag over the units are stored separately, so both must
    // follow the restored enables.
    EXPECT_EQ(ctx->raster.unitTargetEnables[0] != 0, c.enabledAfter);
    EXPECT_EQ(ctx->raster.anyUnitEnabled != 0, c.enabledAfter);
  }
}

TEST_F(AttributeRestoreOnKernel, TheTransformGroupSelectsTheSavedStackAgain) {
  glMatrixMode(kGlProjection);
  glPushAttrib(kTransformBit);
  glMatrixMode(kGlModelview);
  // The selected stack is kept as a pointer beside the mode. Asserting that it moved to modelview
  // makes sure the pop has to set the pointer back, and not just the enum.
  ASSERT_EQ(ctx->matrixStacks.current, &ctx->matrixStacks.modelview);
  glPopAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->matrixStacks.matrixMode, kGlProjection);
  EXPECT_EQ(ctx->matrixStacks.current, &ctx->matrixStacks.projection);
}

// The current values come back through their entry points; a texture
// coordinate given with two components comes back as the four it holds.
TEST_F(AttributeRestoreOnKernel, TheCurrentGroupRestoresValuesWithTheirDefaultComponents) {
  constexpr uint32_t kColorSlot = 18, kUnitOneSlot = 22;
  const GLfloat color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const GLfloat twoComponents[2] = {0.5f, 0.25f};
  const GLfloat red[4] = {1, 0, 0, 1};
  const GLfloat four[4] = {1, 2, 3, 4};
  glColor4fv(color);
  glMultiTexCoord2fv(GL_TEXTURE1, twoComponents);
  glPushAttrib(0x1 /* current */);
  glColor4fv(red);
  glMultiTexCoord4fv(GL_TEXTURE1, four);
  glPopAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const ImmediateVertexStore& store = immediateStore(ctx);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(store.currentValues[kColorSlot][c], color[c]) << "colour component " << c;
  // The two components given, 0.5 and 0.25, are filled up with 0 and 1. Between push and pop the
  // coordinate was (1, 2, 3, 4), so a restore of two components alone would leave 3 and 4 in the
  // last places.
  const float expected[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(store.currentValues[kUnitOneSlot][c], expected[c]) << "unit 1 component " << c;
  EXPECT_EQ(store.streams[kUnitOneSlot].components, 4u) << "every coordinate set holds four components";
}

} // namespace
} // namespace qa

namespace qa {
namespace {

constexpr uint32_t kCurrentBit = 0x1;
constexpr uint32_t kPixelModeBit = 0x20;
constexpr uint32_t kFogBit = 0x80;
constexpr uint32_t kEvalBit = 0x10000;
constexpr uint32_t kListBit = 0x20000;
constexpr uint32_t kPolygonBit = 0x8;
// Compatibility-profile capabilities the core header lacks.
constexpr GLenum kGlAutoNormal = 0x0D80;
constexpr GLenum kGlMap1Color4 = 0x0D90;
constexpr GLenum kGlMap1Vertex4 = 0x0D98;
constexpr GLenum kGlMap2Normal = 0x0DB2;
constexpr GLenum kGlMap2TextureCoord2 = 0x0DB4;
constexpr GLenum kGlMap2Vertex3 = 0x0DB7;

/// State no entry point sets yet, written straight into the context: one
/// of two distinct settings, and everything the group keeps read back as
/// numbers.
struct KeptState {
  const char* what;
  // The group whose push must save the state. The test uses the fog group as the one that must not
  // touch it.
  uint32_t group;
  // Plain function pointers, so the lambdas in the table cannot capture and get the context as an
  // argument. The number is 0 for the setting that is pushed and 1 for the one made after the
  // push.
  void (*set)(GlContext* ctx, int which);
  // Doubles hold the floats, 32-bit masks and integers used here exactly, so different kinds of
  // field can be compared in one vector without rounding.
  std::vector<double> (*read)(GlContext* ctx);
};

const KeptState kKeptStates[] = {
    {"map grids", kEvalBit,
     [](GlContext* ctx, int which) {
       // Start, end and division count differ between the settings: 2, 3 and 5 against 0.5, 4 and
       // 9. The last member is the same in both and is not read back.
       ctx->evaluators.grid1 = EvaluatorGrid{which ? 0.5f : 2.0f, which ? 4.0f : 3.0f, which ? 9 : 5, 1.0f};
       ctx->evaluators.grid2[1] = EvaluatorGrid{which ? -1.0f : 0.25f, 1.0f, which ? 3 : 7, 1.0f};
     },
     [](GlContext* ctx) {
       const EvaluatorState& e = ctx->evaluators;
       return std::vector<double>{e.grid1.start, e.grid1.end, double(e.grid1.divisions), e.grid2[1].start,
                                  double(e.grid2[1].divisions)};
     }},
    {"kGlAutoNormal and the map enables", kEvalBit,
     [](GlContext* ctx, int which) {
       // Each setting enables one map and disables its counterpart, so both masks are non-zero
       // either way and a restore that merely cleared them would be noticed.
       glEnable(which ? kGlMap1Vertex4 : kGlMap1Color4);
       glDisable(which ? kGlMap1Color4 : kGlMap1Vertex4);
       glEnable(which ? kGlMap2Normal : kGlMap2TextureCoord2);
       glDisable(which ? kGlMap2TextureCoord2 : kGlMap2Normal);
       (which ? glDisable : glEnable)(kGlAutoNormal);
     },
     [](GlContext* ctx) {
       return std::vector<double>{double(ctx->raster.map1EnableMask), double(ctx->raster.map2EnableMask),
                                  double((ctx->raster.enables & CapAutoNormal) != 0)};
     }},
    {"the list base", kListBit, [](GlContext* ctx, int which) { ctx->listBase = which ? 40 : 7; },
     [](GlContext* ctx) { return std::vector<double>{double(ctx->listBase)}; }},
    {"transfer word, index shift and offset, zoom", kPixelModeBit,
     [](GlContext* ctx, int which) {
       // Setting 0 is the one pushed, and its zoom (2, 0.5) and index offset 5 differ from the GL
       // defaults of 1 and 0. A pop that reset the fields instead of restoring them would fail.
       PixelTransferState& p = ctx->pixelTransfer;
       p.transferFlags = which ? 0x1Cu : 0x1u;
       p.indexShift = which ? -3 : 2;
       p.indexOffset = which ? 0 : 5;
       p.zoom[0] = which ? 1.0f : 2.0f;
       p.zoom[1] = which ? 1.0f : 0.5f;
     },
     [](GlContext* ctx) {
       const PixelTransferState& p = ctx->pixelTransfer;
       return std::vector<double>{double(p.transferFlags), double(p.indexShift), double(p.indexOffset), p.zoom[0],
                                  p.zoom[1]};
     }},
    {"the colour index", kCurrentBit,
     [](GlContext* ctx, int which) { immediateStore(ctx).currentColorIndex = which ? 9.0f : 3.0f; },
     [](GlContext* ctx) { return std::vector<double>{immediateStore(ctx).currentColorIndex}; }},
    // The enable group keeps every enable and the transfer word as well.
    {"the map enables through the enable group", kEnableBit,
     [](GlContext* ctx, int which) {
       (which ? glDisable : glEnable)(kGlMap2Vertex3);
       (which ? glEnable : glDisable)(kGlAutoNormal);
     },
     [](GlContext* ctx) {
       return std::vector<double>{double(ctx->raster.map2EnableMask), double((ctx->raster.enables & CapAutoNormal) != 0)};
     }},
    {"the transfer word through the enable group", kEnableBit,
     [](GlContext* ctx, int which) { ctx->pixelTransfer.transferFlags = which ? 0x2u : 0x18u; },
     [](GlContext* ctx) { return std::vector<double>{double(ctx->pixelTransfer.transferFlags)}; }},
};

// Each group gives back what it kept; a push of another group does not.
TEST_F(AttributeRestoreOnKernel, GroupsWithoutSettersYetKeepTheirState) {
  // The setting is first applied both ways to learn what each reads back as. Setting 0 is then
  // pushed with its own group and overwritten by setting 1, and the pop must bring back the first
  // reading.
  for (const KeptState& k : kKeptStates) {
    SCOPED_TRACE(k.what);
    k.set(ctx, 0);
    const std::vector<double> first = k.read(ctx);
    k.set(ctx, 1);
    const std::vector<double> second = k.read(ctx);
    ASSERT_NE(first, second) << "the two settings differ";
    k.set(ctx, 0);
    glPushAttrib(k.group);
    k.set(ctx, 1);
    glPopAttrib();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(k.read(ctx), first) << "restored";
    // At this point setting 0 is in force again. It is overwritten under a push of the fog group,
    // so setting 1 must survive the pop.
    glPushAttrib(kFogBit);
    k.set(ctx, 1);
    glPopAttrib();
    EXPECT_EQ(k.read(ctx), second) << "left alone by the fog group";
  }
}

// The vertex needs start again from the pass-through bit, with the edge
// flag while a face is not filled; every unit's change bit is set.
TEST_F(AttributeRestoreOnKernel, ARestoreDerivesTheVertexNeedsAgain) {
  draw::DerivedState& derived = draw::derivedState(ctx);
  draw::VertexFetchState* fetch = draw::vertexFetchState(ctx);
  ASSERT_NE(fetch, nullptr);
  const struct {
    const char* what;
    GLenum mode;
    uint32_t needs;
  } cases[] = {
      {"filled", GL_FILL, draw::kVertexNeedPassThrough},
      {"outlined", GL_LINE, draw::kVertexNeedPassThrough | draw::kVertexNeedEdgeFlag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is set before the push and not changed afterwards, so the results must come from
    // the derivation that the pop runs, not from a change of the polygon mode.
    glPolygonMode(GL_FRONT_AND_BACK, c.mode);
    glPushAttrib(kPolygonBit);
    // Four values the derivation must replace. The needs must shrink to the expected bits, the
    // next two must become 0, and the change mask must go from 0 to bits 0 to 30 set.
    derived.vertexAttributeNeeds = 0xFFFFFFFFu;
    derived.texCoordComponentsNeeded = 0xF0u;
    fetch->vertexInputsRequired = 0x10001u;
    derived.textureUnitChangeMask = 0;
    glPopAttrib();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(derived.vertexAttributeNeeds, c.needs);
    EXPECT_EQ(derived.texCoordComponentsNeeded, 0u);
    EXPECT_EQ(fetch->vertexInputsRequired, 0u);
    EXPECT_EQ(derived.textureUnitChangeMask, 0x7FFFFFFFu);
  }
}

// A program target the enable restore switches on draws with the program
// bound to it, as after glEnable (the vertex side for either of its two
// enables); one it switches off keeps its effective program until the
// draw's own choice. The draw's copy of the fragment enable follows the
// restored word both ways. The effective program is set to the default
// one after the push, as a disable or a generated program leaves it.
TEST_F(AttributeRestoreOnKernel, AProgramTargetSwitchedOnByTheRestoreTakesItsBoundProgram) {
  constexpr GLenum kTwoSide = 0x8643;
  const struct {
    const char* what;
    GLenum target;
    // Index into the bound, default and effective program arrays. Two-sided colour uses the vertex
    // kind, as it is an enable of the vertex side.
    uint32_t kind;
    bool onAtPush;
    uint32_t mask;
    bool effectiveIsBound;
  } cases[] = {
      {"vertex programs back on", GL_VERTEX_PROGRAM_ARB, kArbVertexKind, true, kEnableBit, true},
      {"two-sided colour back on", kTwoSide, kArbVertexKind, true, kEnableBit, true},
      {"fragment programs back on", GL_FRAGMENT_PROGRAM_ARB, kArbFragmentKind, true, kEnableBit, true},
      {"vertex programs back off", GL_VERTEX_PROGRAM_ARB, kArbVertexKind, false, kEnableBit, false},
      {"fragment programs back off", GL_FRAGMENT_PROGRAM_ARB, kArbFragmentKind, false, kEnableBit, false},
      {"no enable group", GL_FRAGMENT_PROGRAM_ARB, kArbFragmentKind, true, kTextureBit, false},
  };
  ArbContextState& programs = ctx->arbPrograms;
  // A reference to the draw's own copy of the enable, so that the value can be read before and
  // after the pop.
  uint8_t& fragmentEnabled = draw::drawState(ctx).program.fragmentProgramEnabled;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The kind is added to the name so that the vertex and fragment targets get different
    // programs; a program name belongs to the target it was first bound to.
    glBindProgramARB(c.kind == kArbVertexKind ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB, 6 + c.kind);
    ArbProgram* bound = programs.boundPrograms[c.kind];
    // With the default program bound, the final comparison could not tell whether the bound or the
    // default program was chosen.
    ASSERT_NE(bound, programs.defaultPrograms[c.kind]);
    (c.onAtPush ? glEnable : glDisable)(c.target);
    glPushAttrib(c.mask);
    (c.onAtPush ? glDisable : glEnable)(c.target);
    // Whatever the disable or enable above left here is overwritten, so finding the bound program
    // after the pop means that the pop put it there.
    programs.effectivePrograms[c.kind] = programs.defaultPrograms[c.kind];
    // Needed for the case without the enable group, where the pop must leave the draw's copy as it
    // was, whatever that value is.
    const bool enabledBeforePop = fragmentEnabled != 0;
    glPopAttrib();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(programs.effectivePrograms[c.kind], c.effectiveIsBound ? bound : programs.defaultPrograms[c.kind]);
    if (c.target == GL_FRAGMENT_PROGRAM_ARB) {
      EXPECT_EQ(fragmentEnabled != 0, c.mask == kEnableBit ? c.onAtPush : enabledBeforePop);
    }
    // The cases share one context, so each ends with its target switched off.
    glDisable(c.target);
  }
}

} // namespace
} // namespace qa
