// glEnable and glDisable on a compatibility context over the simulated
// kernel, every capability of GL's table: the state each switches, the
// early return of an unchanged value, the hooks a change reaches in order
// (recorded by a HardwareContextOps that passes every call on) and the
// flag-word bits it sets, written out from GL's rules for each capability
// with the draw framebuffer single-sampled and multisampling on. Then the
// cases the table's rules single out: the veto, the indexed forms, the
// texture targets' effective target, the packed clip planes.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/SettingRestore.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace qa {
namespace {

// Builds a mask from bit numbers, so expectations can be written in the flag word's own numbering:
// {18, 20} gives 0x40000 | 0x100000 = 0x140000. The order of the numbers does not matter and a
// repeated one changes nothing. A number must stay below 64, because a wider shift of a uint64_t
// is undefined.
uint64_t flagBits(std::initializer_list<uint32_t> numbers) {
  uint64_t mask = 0;
  for (uint32_t n : numbers)
    mask |= uint64_t(1) << n;
  return mask;
}

/// Every flag-word bit a capability's change may set.
const uint64_t kWatchedFlags =
    flagBits({18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 40, 46, 50, 56, 61});

// One call of the hardware-update hook. The argument takes part in the comparison, so a hook that
// is reached with the wrong on or off value counts as a different call, and comparing two vectors
// of these checks both their contents and their order.
struct CapabilityTableHookCall {
  HwStateUpdate image;
  uint32_t argument;
  bool operator==(const CapabilityTableHookCall& o) const { return image == o.image && argument == o.argument; }
};
// Kept at namespace scope because the hook that fills it is a free function with no fixture to
// reach. It is shared by the tests of the fixture; change() empties it before the call it
// measures.
std::vector<CapabilityTableHookCall> capabilityTableRecordedHooks;
// The table that was installed before the recorder. SetUp fills it, the recorder forwards through
// it and TearDown puts it back, so it must be assigned before the recorder goes in.
HardwareContextOps capabilityTablePassedOn;

// Notes the call before forwarding it, which keeps the list in the order the calls were made even
// if the forwarded function should reach the hook again. Forwarding lets the rest of the update
// run as it would without a recorder.
void capabilityTableRecordHook(GlContext* ctx, HwStateUpdate image, uint32_t argument) {
  capabilityTableRecordedHooks.push_back({image, argument});
  capabilityTablePassedOn.updateHwState(ctx, image, argument);
}

using Hooks = std::vector<CapabilityTableHookCall>;

// Gives each test a fresh 4.4 compatibility context with the recorder installed. Tests measure a
// call through change() where hooks or flags matter, and call GL directly where reading the state
// afterwards is enough.
class CapabilityTableOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone. Without this
    // check the code below would go on to use a context that was not created.
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    // takeGlError also clears the error it returns, so each test starts with none pending and a
    // later check sees only what came after it.
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // Every extension a capability of the table needs.
    for (uint32_t e : {Ext_GL_ARB_depth_clamp, Ext_GL_AMD_depth_clamp_separate, Ext_GL_ARB_vertex_program,
                       Ext_GL_ARB_fragment_program, Ext_GL_ARB_seamless_cube_map, Ext_GL_NV_primitive_restart,
                       Ext_GL_ARB_texture_rectangle, Ext_GL_OES_EGL_image_external, Ext_GL_KHR_debug,
                       Ext_GL_ZAREL_conservative_rasterization, Ext_GL_KHR_blend_equation_advanced_coherent,
                       Ext_GL_ZAREL_coarse_fragment_shader, Ext_GL_EXT_direct_state_access})
      ctx->info.extensions.enabled[e] = 1;
    // Installed after the context exists, so the hooks reached while creating it go straight to
    // the original table. The table is copied and one entry replaced; the other entries stay as
    // they were.
    capabilityTablePassedOn = hardwareContextOps();
    HardwareContextOps recording = capabilityTablePassedOn;
    recording.updateHwState = capabilityTableRecordHook;
    setHardwareContextOps(recording);
  }

  void TearDown() override {
    // The original table returns before the base class tears the context down, so hooks reached
    // during teardown are no longer recorded.
    setHardwareContextOps(capabilityTablePassedOn);
    test::CurrentContextOnKernel::TearDown();
  }

  // What a measured call did: the hooks in order, the watched flag bits it left set, and the error
  // it raised. The hooks are a copy, so a later change() does not alter an earlier result.
  struct Change {
    Hooks hooks;
    uint64_t flags;
    GLenum error;
  };
  // Runs a call from a known start. The watched bits are cleared first, because a bit that was
  // already set could not be told from one the call sets; bits outside kWatchedFlags are neither
  // cleared nor reported. Taking the error here also removes it, so a check that follows change()
  // must read the error field rather than call takeGlError.
  Change change(const std::function<void()>& call) {
    capabilityTableRecordedHooks.clear();
    ctx->flags &= ~kWatchedFlags;
    call();
    return {capabilityTableRecordedHooks, ctx->flags & kWatchedFlags, takeGlError(ctx)};
  }
};

/// One capability: how its state reads, and what each direction does.
struct Row {
  const char* what;
  GLenum cap;
  // Reads the context's own state rather than asking GL, so the test sees the field that drawing
  // code uses, whether that is the enable word, a separate mask or a derived word.
  std::function<bool(const GlContext&)> on;
  // Compared for equality, order included. An empty list is a claim too: the capability must reach
  // no hook in that direction.
  Hooks enableHooks, disableHooks;
  // The complete set of watched bits expected after the call, so an extra bit fails just as a
  // missing one does. The two directions are separate since some capabilities mark more in one:
  // the near depth clamp sets bit 20 when enabled and none when disabled.
  uint64_t enableFlags, disableFlags;
};

// With a mask of several bits this is true while any of them is set, so a false result means that
// all are clear. The GL_DEPTH_CLAMP row passes three bits this way.
bool enabled(const GlContext& c, uint64_t bit) { return (c.raster.enables & bit) != 0; }

std::function<bool(const GlContext&)> enableBit(uint64_t bit) {
  // The bit is captured by value because the returned function outlives this call.
  return [bit](const GlContext& c) { return enabled(c, bit); };
}

const std::vector<Row>& capabilityRows() {
  using U = HwStateUpdate;
  // Flag sets that several rows share. This one is bit 20 alone, 0x100000, as used by depth test,
  // face culling, two-sided stencil and the depth clamps.
  const uint64_t v = flagBits({20});
  const uint64_t pointSmooth = flagBits({20, 28, 40, 50});
  const uint64_t sprite = flagBits({20, 28, 30});
  const uint64_t clip = flagBits({18, 20, 23, 40, 50});
  const uint64_t target = flagBits({20, 30, 40, 50});
  // Built on the first call and kept. The building lambda may capture the locals above by
  // reference because it runs at once, while they are alive; the rows store copies of the masks,
  // and a reader that needs a loop variable captures it by value.
  static const std::vector<Row> rows = [&] {
    std::vector<Row> r = {
        {"GL_ALPHA_TEST", 0x0BC0, enableBit(CapAlphaTest), {{U::AlphaTestEnable, 1}}, {{U::AlphaTestEnable, 0}}, 0, 0},
        {"GL_POINT_SPRITE", 0x8861, enableBit(CapPointSprite), {{U::PointSprite, 0}}, {{U::PointSprite, 0}}, sprite,
         sprite},
        {"GL_INDEX_LOGIC_OP", 0x0BF1, enableBit(CapIndexLogicOp), {}, {}, 0, 0},
        {"GL_DITHER", 0x0BD0, enableBit(CapDither), {{U::Dither, 1}}, {{U::Dither, 0}}, 0, 0},
        {"GL_DEPTH_TEST", GL_DEPTH_TEST, enableBit(CapDepthTest), {{U::DepthWriteEnable, 0}},
         {{U::DepthWriteEnable, 0}}, v, v},
        {"GL_FOG", 0x0B60, enableBit(CapFog), {}, {}, flagBits({20, 21}), flagBits({20, 21})},
        {"GL_LIGHTING, single colour", 0x0B50, enableBit(CapLighting), {}, {}, flagBits({19, 20}),
         flagBits({19, 20})},
        // Disabling writes the current colour into the tracked material
        // first, which marks the material as glMaterial does (25, 27).
        {"GL_COLOR_MATERIAL", 0x0B57, enableBit(CapColorMaterial), {}, {}, flagBits({19, 20}),
         flagBits({19, 20, 25, 27})},
        {"GL_LINE_STIPPLE", 0x0B24, enableBit(CapLineStipple), {{U::LineStippleEnable, 1}},
         {{U::LineStippleEnable, 0}}, 0, 0},
        {"GL_LINE_SMOOTH: smoothed, then aliased", GL_LINE_SMOOTH, enableBit(CapLineSmooth), {{U::LineWidth, 0}},
         {{U::LineWidth, 0}}, 0, 0},
        {"GL_POINT_SMOOTH: smoothed, then aliased", 0x0B10, enableBit(CapPointSmooth),
         {{U::PointSize, 0}, {U::PointSprite, 0}}, {{U::PointSize, 0}, {U::PointSprite, 0}}, pointSmooth,
         pointSmooth},
        {"GL_POLYGON_SMOOTH", GL_POLYGON_SMOOTH, enableBit(CapPolygonSmooth), {}, {}, 0, 0},
        {"GL_CULL_FACE", GL_CULL_FACE, enableBit(CapCullFace), {{U::CullMode, 0}}, {{U::CullMode, 0}}, v, v},
        {"GL_POLYGON_STIPPLE", 0x0B42, enableBit(CapPolygonStipple), {{U::PolygonStippleEnable, 1}},
         {{U::PolygonStippleEnable, 0}}, 0, 0},
        {"GL_SCISSOR_TEST", GL_SCISSOR_TEST,
         [](const GlContext& c) { return enabled(c, CapScissorTest) && (c.hints.scissorEnableMask & 1); },
         {{U::Scissor, 0}}, {{U::Scissor, 0}}, 0, 0},
        {"GL_STENCIL_TEST", GL_STENCIL_TEST, enableBit(CapStencilTest), {{U::StencilEnables, 0}},
         {{U::StencilEnables, 0}}, 0, 0},
        {"GL_NORMALIZE", 0x0BA1, enableBit(CapNormalize), {}, {}, flagBits({19}), flagBits({19})},
        {"GL_AUTO_NORMAL", 0x0D80, enableBit(CapAutoNormal), {}, {}, 0, 0},
        {"GL_POLYGON_OFFSET_POINT", GL_POLYGON_OFFSET_POINT, enableBit(CapPolygonOffsetPoint), {}, {}, 0, 0},
        {"GL_POLYGON_OFFSET_LINE: no hardware state", GL_POLYGON_OFFSET_LINE, enableBit(CapPolygonOffsetLine), {},
         {}, 0, 0},
        {"GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL,
         [](const GlContext& c) { return enabled(c, CapPolygonOffsetFill) && c.raster.depthOffsetEnabled; },
         {{U::PolygonOffsetEnables, 0}}, {{U::PolygonOffsetEnables, 0}}, flagBits({26}), flagBits({26})},
        {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP, enableBit(CapColorLogicOp), {{U::LogicOpEnable, 1}},
         {{U::LogicOpEnable, 0}}, 0, 0},
        {"GL_COLOR_SUM without lighting: the specular colour added separately", 0x8458, enableBit(CapColorSum), {},
         {}, flagBits({20, 40, 50}), flagBits({20, 40, 50})},
        {"GL_RESCALE_NORMAL", 0x803A, enableBit(CapRescaleNormal), {}, {}, flagBits({19}), flagBits({19})},
        {"GL_STENCIL_TEST_TWO_SIDE_EXT", 0x8910, enableBit(CapStencilTestTwoSide), {{U::Stencil, 0}},
         {{U::Stencil, 0}}, v, v},
        {"GL_RASTERIZER_DISCARD", GL_RASTERIZER_DISCARD, enableBit(CapRasterizerDiscard),
         {{U::RasterizerDiscard, 1}}, {{U::RasterizerDiscard, 0}}, 0, 0},
        {"GL_DEPTH_CLAMP with the separate clamps: all three bits", GL_DEPTH_CLAMP,
         enableBit(CapDepthClamp | CapDepthClampNear | CapDepthClampFar), {{U::DepthClamp, 0}}, {{U::DepthClamp, 0}},
         v, v},
        {"GL_DEPTH_CLAMP_NEAR_AMD", 0x901E, enableBit(CapDepthClampNear), {{U::DepthClamp, 0}},
         {{U::DepthClamp, 0}}, v, 0},
        {"GL_DEPTH_CLAMP_FAR_AMD", 0x901F, enableBit(CapDepthClampFar), {{U::DepthClamp, 0}}, {{U::DepthClamp, 0}},
         v, 0},
        {"GL_BLEND", GL_BLEND, [](const GlContext& c) { return c.colorBuffer.blendEnableMask == 0xFF; },
         {{U::Blend, 0}}, {{U::Blend, 0}}, 0, 0},
        {"GL_MULTISAMPLE", GL_MULTISAMPLE, [](const GlContext& c) { return c.raster.multisampleEnables & kMultisampleEnableBit; },
         {{U::MultisampleRaster, 0}, {U::AlphaToCoverage, 0}, {U::AlphaToOne, 0}, {U::SampleCoverage, 0}},
         {{U::MultisampleRaster, 0}, {U::AlphaToCoverage, 0}, {U::AlphaToOne, 0}, {U::SampleCoverage, 0}},
         pointSmooth, pointSmooth},
        {"GL_SAMPLE_ALPHA_TO_COVERAGE on a single-sampled framebuffer", GL_SAMPLE_ALPHA_TO_COVERAGE,
         enableBit(CapSampleAlphaToCoverage), {{U::AlphaToCoverage, 0}}, {{U::AlphaToCoverage, 0}}, 0, 0},
        {"GL_SAMPLE_ALPHA_TO_ONE with multisampling on", GL_SAMPLE_ALPHA_TO_ONE, enableBit(CapSampleAlphaToOne),
         {{U::AlphaToOne, 1}}, {{U::AlphaToOne, 0}}, 0, 0},
        {"GL_SAMPLE_COVERAGE", GL_SAMPLE_COVERAGE, [](const GlContext& c) { return c.raster.multisampleEnables & kSampleCoverageEnableBit; },
         {{U::SampleCoverage, 0}}, {{U::SampleCoverage, 0}}, 0, 0},
        {"GL_SAMPLE_MASK", GL_SAMPLE_MASK, [](const GlContext& c) { return c.raster.multisampleEnables & kSampleMaskEnableBit; },
         {{U::SampleCoverage, 0}}, {{U::SampleCoverage, 0}}, 0, 0},
        {"GL_SAMPLE_SHADING", GL_SAMPLE_SHADING, enableBit(CapSampleShading), {{U::SampleShading, 0}},
         {{U::SampleShading, 0}}, 0, 0},
        {"GL_VERTEX_PROGRAM_POINT_SIZE", 0x8642,
         [](const GlContext& c) { return draw::derivedState(const_cast<GlContext*>(&c)).programEnableWord & 4; },
         {{U::PointSize, 0}}, {{U::PointSize, 0}}, flagBits({28}), flagBits({28})},
        {"GL_VERTEX_PROGRAM_TWO_SIDE", 0x8643,
         [](const GlContext& c) { return draw::derivedState(const_cast<GlContext*>(&c)).programEnableWord & 2; }, {},
         {}, 0, 0},
        {"GL_TEXTURE_CUBE_MAP_SEAMLESS", GL_TEXTURE_CUBE_MAP_SEAMLESS, enableBit(CapCubeMapSeamless), {}, {},
         flagBits({40, 50}), flagBits({40, 50})},
        {"GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB, enableBit(CapFramebufferSrgb), {}, {}, flagBits({31, 32, 61}),
         flagBits({31, 32, 61})},
        {"GL_PRIMITIVE_RESTART", 0x8F9D,
         [](const GlContext& c) { return draw::drawState(const_cast<GlContext*>(&c)).primitiveRestartMode & 1; }, {},
         {}, 0, 0},
        {"GL_PRIMITIVE_RESTART_FIXED_INDEX", GL_PRIMITIVE_RESTART_FIXED_INDEX,
         [](const GlContext& c) { return draw::drawState(const_cast<GlContext*>(&c)).primitiveRestartMode & 2; }, {},
         {}, 0, 0},
        {"conservative rasterisation", 0x83FE, enableBit(CapConservativeRaster), {{U::ConservativeRaster, 1}},
         {{U::ConservativeRaster, 0}}, 0, 0},
    };
    // The light's number is its offset from 0x4000 and its bit in the mask: light 3 is 0x4003 and
    // reads bit 3.
    for (uint32_t i = 0; i < 16; ++i)
      r.push_back({"GL_LIGHTi", GLenum(0x4000 + i),
                   [i](const GlContext& c) { return (c.lighting.lightEnableMask >> i) & 1; }, {}, {}, flagBits({19}),
                   flagBits({19})});
    // Clip planes follow the same pattern from GL_CLIP_DISTANCE0, eight of them, with a mask of
    // their own and a wider flag set than the lights.
    for (uint32_t i = 0; i < 8; ++i)
      r.push_back({"GL_CLIP_DISTANCEi", GLenum(GL_CLIP_DISTANCE0 + i),
                   [i](const GlContext& c) { return (c.raster.clipPlaneEnableMask >> i) & 1; }, {}, {}, clip, clip});
    // The nine one-dimensional and nine two-dimensional evaluator maps, 0x0D90 to 0x0D98 and
    // 0x0DB0 to 0x0DB8. The two kinds use separate masks with the same bit numbers, and neither
    // kind reaches a hook or sets a watched flag.
    for (uint32_t i = 0; i < 9; ++i) {
      r.push_back({"GL_MAP1_*", GLenum(0x0D90 + i), [i](const GlContext& c) { return (c.raster.map1EnableMask >> i) & 1; },
                   {}, {}, 0, 0});
      r.push_back({"GL_MAP2_*", GLenum(0x0DB0 + i), [i](const GlContext& c) { return (c.raster.map2EnableMask >> i) & 1; },
                   {}, {}, 0, 0});
    }
    // The four coordinates S, T, R and Q. The switch belongs to the active texture unit, while the
    // reader looks at the context's one generation mask, which holds here because the test stays
    // on unit 0.
    for (uint32_t i = 0; i < 4; ++i)
      r.push_back({"GL_TEXTURE_GEN_*", GLenum(0x0C60 + i),
                   [i](const GlContext& c) { return (c.textureEnvironment.texGenEnableMask >> i) & 1; }, {}, {},
                   flagBits({20, 30}), flagBits({20, 30})});
    // Each target owns one bit of a unit's target word, and the bit's position is the number the
    // effective target reports: 2D has value 2, bit 1, and the cube map has value 16, bit 4.
    const struct {
      GLenum cap;
      uint32_t value;
    } targets[] = {{GL_TEXTURE_1D, 1}, {GL_TEXTURE_2D, 2}, {GL_TEXTURE_RECTANGLE, 4}, {GL_TEXTURE_3D, 8},
                   {GL_TEXTURE_CUBE_MAP, 16}, {0x8D65, 32}};
    for (const auto& t : targets)
      r.push_back({"a texture target", t.cap,
                   [value = t.value](const GlContext& c) { return (c.raster.unitTargetEnables[0] & value) != 0; }, {},
                   {}, target, target});
    return r;
  }();
  return rows;
}

TEST_F(CapabilityTableOnKernel, EveryCapabilitySwitchesItsStateWithItsHooksAndFlags) {
  // All rows run on one context. Each row is switched away from its starting value and back, so
  // the next one meets the state it expects; GL_COLOR_SUM, for example, relies on the GL_LIGHTING
  // row having left lighting off.
  for (const Row& row : capabilityRows()) {
    // The number is part of the trace because rows built in a loop share one text, such as
    // GL_LIGHTi.
    SCOPED_TRACE(::testing::Message() << row.what << " 0x" << std::hex << row.cap);
    // Some capabilities begin enabled in GL, dithering and multisampling among them. Starting with
    // the opposite of the current value makes the first call a real change; a fixed
    // enable-then-disable order would meet the early return on those rows and find no hooks.
    const bool initially = row.on(*ctx);
    const bool first = !initially;
    const auto call = [&](bool on) { return change([&] { (on ? glEnable : glDisable)(row.cap); }); };
    for (bool on : {first, !first}) {
      const Change made = call(on);
      EXPECT_EQ(made.error, GLenum(GL_NO_ERROR));
      EXPECT_EQ(row.on(*ctx), on);
      EXPECT_EQ(made.hooks, on ? row.enableHooks : row.disableHooks) << (on ? "enable" : "disable");
      EXPECT_EQ(made.flags, on ? row.enableFlags : row.disableFlags) << (on ? "enable" : "disable");
      // The same call again, with the value already in place. It must stop before the hooks and
      // the flag word, so both come back empty even for a row whose real change sets many bits.
      const Change again = call(on);
      EXPECT_TRUE(again.hooks.empty()) << "unchanged";
      EXPECT_EQ(again.flags, 0u) << "unchanged";
    }
  }
}

// The switches that run on every call, the unchanged ones too.
TEST_F(CapabilityTableOnKernel, TheProgramSwitchesAndTheSetWithoutTestRowsRunEveryTime) {
  const uint64_t vertexOn = flagBits({19, 20, 22, 23, 25, 28, 30});
  const uint64_t fragmentOn = flagBits({20, 21, 24, 26, 27, 30, 40, 50});
  // The second pass meets debug output and coherent blending already enabled, since the loop turns
  // neither off, and the same state must be read back.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    // Seeded with bit 10, which lies inside the mask that disabling applies, so the value after
    // the disable below is known exactly.
    ctx->raster.vertexProgramStateChanges = 0x400;
    EXPECT_EQ(change([] { glEnable(0x8620); }).flags, vertexOn);
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0x1FFFFFFu);
    // Disabling marks the same parts as enabling except bit 25; for fragment programs below, the
    // bit left out is 27.
    EXPECT_EQ(change([] { glDisable(0x8620); }).flags, vertexOn & ~flagBits({25}));
    // Enabling left 0x01FFFFFF. ANDed with 0xFE000400, bits 25 to 31 of the mask meet zeros and
    // bit 10 alone survives, giving 0x400 again.
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0x400u) << "ANDed with 0xFE000400";
    EXPECT_EQ(change([] { glEnable(0x8804); }).flags, fragmentOn);
    EXPECT_EQ(change([] { glDisable(0x8804); }).flags, fragmentOn & ~flagBits({27}));
    glEnable(GL_DEBUG_OUTPUT);
    EXPECT_EQ(ctx->debugOutput.debugOutputEnabled, 1u);
    glEnable(GL_BLEND_ADVANCED_COHERENT_KHR);
    EXPECT_TRUE(enabled(*ctx, CapBlendAdvancedCoherent));
  }
  // Both program switches were last turned off, so bits 0 and 3 of the word must be clear. Bits 1
  // and 2 are left out: they belong to two-sided colour and program point size, which have rows of
  // their own in the table.
  EXPECT_EQ(draw::derivedState(ctx).programEnableWord & 9u, 0u);
  EXPECT_TRUE(change([] { glEnable(0x9503); }).hooks.empty()) << "the coarse-fragment capability has no state";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// Each program switch hands the draw its program: on, the program bound to
// the target; off, the context's default one (name 0). Either switch of
// vertex programs marks every part of the fixed-function program state
// changed, either switch of fragment programs the parts of units 0 to 7.
TEST_F(CapabilityTableOnKernel, TheProgramSwitchesChooseTheEffectiveProgram) {
  const struct {
    GLenum target;
    uint32_t kind;
    // The change mask expected after each switch. 0x7FFFFFFF is bits 0 to 30. 0xFF << 21 is bits
    // 21 to 28, one for each of units 0 to 7, so unit 2 has bit 23.
    uint32_t unitChangeOn;
    uint32_t unitChangeOff;
  } cases[] = {
      {GL_VERTEX_PROGRAM_ARB, kArbVertexKind, 0x7FFFFFFFu, 0x7FFFFFFFu},
      {GL_FRAGMENT_PROGRAM_ARB, kArbFragmentKind, 0xFFu << 21, 0xFFu << 21},
  };
  const ArbContextState& programs = ctx->arbPrograms;
  // A reference, since the test writes zero through it before a switch and then reads what the
  // switch stored.
  uint32_t& unitChanges = draw::derivedState(ctx).textureUnitChangeMask;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The name is never 0, so the program bound is not the context's default one. Binding an
    // unused name creates the program object, so no separate creation is needed.
    glBindProgramARB(c.target, 5 + c.kind);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    ArbProgram* bound = programs.boundPrograms[c.kind];
    ASSERT_NE(bound, nullptr);
    // The checks below tell the two programs apart by pointer; if the bound one were the default
    // one, they would pass whichever the switch chose.
    ASSERT_NE(bound, programs.defaultPrograms[c.kind]);
    unitChanges = 0;
    // The capability is still off in a new context, yet the full change mask is expected: this
    // switch does its work without first comparing the old value.
    glDisable(c.target);
    EXPECT_EQ(programs.effectivePrograms[c.kind], programs.defaultPrograms[c.kind]);
    EXPECT_EQ(unitChanges, c.unitChangeOff);
    unitChanges = 0;
    glEnable(c.target);
    EXPECT_EQ(programs.effectivePrograms[c.kind], bound);
    EXPECT_EQ(unitChanges, c.unitChangeOn);
    // Turned off once more after having been on, which shows that the choice goes back to the
    // default program and leaves the capability off for the checks after the loop.
    glDisable(c.target);
    EXPECT_EQ(programs.effectivePrograms[c.kind], programs.defaultPrograms[c.kind]);
    EXPECT_EQ(programs.boundPrograms[c.kind], bound) << "the binding stays";
  }
  EXPECT_EQ(draw::drawState(ctx).program.fragmentProgramEnabled, 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The draw-time update after a primitive or point-state change: without a
// vertex program, point-size attenuation applies to a primitive drawn as
// points whose size attenuates (b or c not 0) or which are sprites, while
// the size range is usable; each update sends the sprite state once. With
// a vertex program only the sprite state is sent, the flag left alone.
TEST_F(CapabilityTableOnKernel, PointSizeAttenuationAppliesToAttenuatedOrSpritePoints) {
  // Compatibility-profile enums the core header does not carry.
  constexpr GLenum kPointSizeMin = 0x8126, kPointSizeMax = 0x8127, kDistanceAttenuation = 0x8129;
  constexpr GLenum kPointSprite = 0x8861;
  // Neither 0 nor 1, the two values an update writes, so a flag that was left alone can be told
  // from one that was computed.
  constexpr uint8_t kUntouched = 7;
  const struct {
    const char* what;
    GLenum mode;
    // The linear and quadratic coefficients of GL's distance attenuation. The constant one is
    // fixed at 1, so b = c = 0 means that the size does not change with distance.
    float b, c;
    bool sprite;
    // The range is usable while the minimum does not exceed the maximum. The case with 8 and 4
    // turns attenuation off although b is 0.5.
    float minimum, maximum;
    bool vertexProgram;
    /// Generic attribute 1's array, whose slot the point-size array of
    /// OpenGL ES 1 shares: it sizes no point.
    bool genericOne;
    uint8_t expected;
  } cases[] = {
      {"linear attenuation", GL_POINTS, 0.5f, 0.0f, false, 1.0f, 64.0f, false, false, 1},
      {"quadratic attenuation", GL_POINTS, 0.0f, 0.25f, false, 1.0f, 64.0f, false, false, 1},
      {"sprites", GL_POINTS, 0.0f, 0.0f, true, 1.0f, 64.0f, false, false, 1},
      {"neither", GL_POINTS, 0.0f, 0.0f, false, 1.0f, 64.0f, false, false, 0},
      {"generic attribute 1's array", GL_POINTS, 0.0f, 0.0f, false, 1.0f, 64.0f, false, true, 0},
      {"lines", GL_LINES, 0.5f, 0.0f, true, 1.0f, 64.0f, false, false, 0},
      {"an empty size range", GL_POINTS, 0.5f, 0.0f, false, 8.0f, 4.0f, false, false, 0},
      {"a vertex program", GL_POINTS, 0.5f, 0.0f, false, 1.0f, 64.0f, true, false, kUntouched},
  };
  uint8_t& active = draw::derivedState(ctx).pointSizeAttenuationActive;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GLfloat attenuation[3] = {1.0f, c.b, c.c};
    glPointParameterfv(kDistanceAttenuation, attenuation);
    glPointParameterf(kPointSizeMin, c.minimum);
    glPointParameterf(kPointSizeMax, c.maximum);
    (c.sprite ? glEnable : glDisable)(kPointSprite);
    (c.vertexProgram ? glEnable : glDisable)(GL_VERTEX_PROGRAM_ARB);
    (c.genericOne ? glEnableVertexAttribArray : glDisableVertexAttribArray)(1);
    // Stands in for the mode a draw call would pass. It comes before change(), so whatever it
    // marks is not counted as part of the update.
    draw::notePrimitiveType(ctx, c.mode);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // Seeded after all the setup, so the value read back was written by the validation or by
    // nothing.
    active = kUntouched;
    const Change made = change([this] {
      // Set inside the measured call because change() clears the watched bits first and would
      // remove any of them set beforehand. Validation is then run directly, which exercises the
      // draw-time update without issuing a draw.
      ctx->flags |= kFlagWordPrimitiveDependent;
      draw::validateDerivedState(ctx);
    });
    EXPECT_EQ(active, c.expected);
    // Counts the sprite hook alone. The setup calls may have left other state to send, so the full
    // hook list is not fixed here, but the sprite state must go out once, neither skipped nor
    // repeated.
    size_t sprites = 0;
    for (const CapabilityTableHookCall& h : made.hooks)
      sprites += h.image == HwStateUpdate::PointSprite;
    EXPECT_EQ(sprites, 1u);
  }
  glDisable(GL_VERTEX_PROGRAM_ARB);
  glDisableVertexAttribArray(1);
  glDisable(kPointSprite);
}

// A refusal by a setting or a missing extension is silent; the
// deprecated capabilities of a core context are GL_INVALID_ENUM (shown
// through the loaded driver).
TEST_F(CapabilityTableOnKernel, TheVetoRefusesSilently) {
  {
    test::SettingRestore restore{settings().OGL_allowBlend};
    settings().OGL_allowBlend = 0;
    for (void (*call)(GLenum) : {glEnable, glDisable}) {
      const Change made = change([&] { call(GL_BLEND); });
      EXPECT_EQ(made.error, GLenum(GL_NO_ERROR));
      EXPECT_TRUE(made.hooks.empty());
    }
    // The indexed form obeys the same veto. Had it gone through, draw buffer 2 would have left
    // 0x04 in the mask.
    glEnablei(GL_BLEND, 2);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->colorBuffer.blendEnableMask, 0u);
  }
  // Clears an entry that SetUp had set. The capability is checked against this table at the call,
  // so the change takes effect without a new context.
  ctx->info.extensions.enabled[Ext_GL_KHR_debug] = 0;
  glEnable(GL_DEBUG_OUTPUT);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->debugOutput.debugOutputEnabled, 0u);
  ctx->info.extensions.enabled[Ext_GL_ZAREL_coarse_fragment_shader] = 0;
  glEnable(0x9503);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // A missing extension is not silent for every capability: debug output and the coarse-fragment
  // capability above raise nothing, while the near clamp gives GL_INVALID_ENUM.
  ctx->info.extensions.enabled[Ext_GL_AMD_depth_clamp_separate] = 0;
  glEnable(0x901E);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "a capability whose extension is missing";
  glEnable(GL_DEPTH_CLAMP);
  // Without the separate clamps the plain capability sets its own bit and leaves the near and far
  // bits clear. With the extension present, the table's row covers all three.
  EXPECT_EQ(ctx->raster.enables & (CapDepthClamp | CapDepthClampNear | CapDepthClampFar), uint64_t(CapDepthClamp));
}

// glEnablei(GL_BLEND, 3), then glEnable(GL_BLEND) enables the eight; a
// third call returns at once.
TEST_F(CapabilityTableOnKernel, ThePlainBlendEnableCompletesAnIndexedOne) {
  EXPECT_EQ(change([] { glEnablei(GL_BLEND, 3); }).hooks, (Hooks{{HwStateUpdate::Blend, 0}}));
  EXPECT_EQ(ctx->colorBuffer.blendEnableMask, 0x08u);
  // The early return of the plain form needs all eight bits set. The mask is 0x08 here, so the
  // call still has work to do and reaches the hook once.
  EXPECT_EQ(change([] { glEnable(GL_BLEND); }).hooks, (Hooks{{HwStateUpdate::Blend, 0}}));
  EXPECT_EQ(ctx->colorBuffer.blendEnableMask, 0xFFu);
  EXPECT_TRUE(change([] { glEnable(GL_BLEND); }).hooks.empty());
  EXPECT_TRUE(change([] { glEnablei(GL_BLEND, 3); }).hooks.empty()) << "unchanged";
  // Clears bit 0, leaving 0xFE. The plain disable must therefore act on a partly enabled mask as
  // well, and bring it to 0.
  glDisablei(GL_BLEND, 0);
  EXPECT_EQ(change([] { glDisable(GL_BLEND); }).hooks, (Hooks{{HwStateUpdate::Blend, 0}}));
  EXPECT_EQ(ctx->colorBuffer.blendEnableMask, 0u);
}

// The enable word's scissor bit says whether some viewport tests: the
// indexed forms keep it, the plain disable clears it.
TEST_F(CapabilityTableOnKernel, TheScissorSummaryBitFollowsTheViewports) {
  // Viewports 4 and 5 are used rather than 0, so the summary bit cannot be passing merely as a
  // copy of the first viewport's switch.
  glEnablei(GL_SCISSOR_TEST, 4);
  EXPECT_TRUE(enabled(*ctx, CapScissorTest));
  glEnablei(GL_SCISSOR_TEST, 5);
  glDisablei(GL_SCISSOR_TEST, 4);
  EXPECT_TRUE(enabled(*ctx, CapScissorTest)) << "viewport 5 still tests";
  glDisablei(GL_SCISSOR_TEST, 5);
  EXPECT_FALSE(enabled(*ctx, CapScissorTest)) << "the last viewport that tested";
  EXPECT_TRUE(change([] { glDisable(GL_SCISSOR_TEST); }).hooks.empty()) << "off already";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The seamless switch makes the sampler state of the cube map bound on the
// active unit stale; an image unit holding that texture is marked too.
TEST_F(CapabilityTableOnKernel, TheSeamlessSwitchMarksTheActiveUnitsCubeMap) {
  GLuint cube = 0;
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  glTexStorage2D(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 4, 4);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Unit 0 is active in a new context, so the bind above placed the cube map there. The test reads
  // the object itself because its cached sampler check has no GL query.
  TextureObject* texture = ctx->texture.textureUnits[0].boundTexture[TextureTargetCubeMap];
  ASSERT_NE(texture, nullptr);
  const struct {
    const char* what;
    bool onImageUnit;
    uint64_t flags;
  } cases[] = {
      {"sampled only", false, flagBits({40, 50})},
      {"held by image unit 0 as well", true, flagBits({40, 46, 50, 56})},
  };
  // The order matters: the image binding made by the second case stays in place, so the case
  // without one has to run first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.onImageUnit)
      glBindImageTexture(0, cube, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA8);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (bool on : {true, false}) {
      // Both cached values are seeded before each switch, so the resets checked below must come
      // from that switch and not from the one before.
      texture->samplerCheckStamp = 1;
      texture->samplerCheckVerdict = 2;
      const Change made = change([on] { (on ? glEnable : glDisable)(GL_TEXTURE_CUBE_MAP_SEAMLESS); });
      EXPECT_EQ(made.error, GLenum(GL_NO_ERROR));
      EXPECT_EQ(made.flags, c.flags) << (on ? "enable" : "disable");
      EXPECT_EQ(texture->samplerCheckStamp, kNoGenerationStamp) << "checked again at the next draw";
      EXPECT_EQ(texture->samplerCheckVerdict, 0u);
    }
  }
  // Releases the image unit before the texture is deleted, so the unit no longer refers to it.
  glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
  glDeleteTextures(1, &cube);
}

// The effective target of a unit is the highest it enables, -1 for none;
// whether any unit enables a target follows every unit.
TEST_F(CapabilityTableOnKernel, TheEffectiveTargetIsTheHighestEnabledOne) {
  const RasterState& r = ctx->raster;
  // The steps build on each other. After three enables unit 0 holds 1 + 2 + 16 = 19, whose highest
  // bit is 4. Without the cube map it holds 3, highest bit 1; then 1, highest bit 0; then 0, which
  // gives -1.
  const struct {
    const char* what;
    std::function<void()> call;
    int8_t effective;
    bool any;
  } steps[] = {
      {"2D", [] { glEnable(GL_TEXTURE_2D); }, 1, true},
      {"and the cube map", [] { glEnable(GL_TEXTURE_CUBE_MAP); }, 4, true},
      {"and 1D below them", [] { glEnable(GL_TEXTURE_1D); }, 4, true},
      {"the cube map off", [] { glDisable(GL_TEXTURE_CUBE_MAP); }, 1, true},
      {"2D off", [] { glDisable(GL_TEXTURE_2D); }, 0, true},
      {"1D off", [] { glDisable(GL_TEXTURE_1D); }, -1, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.call();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(r.unitEffectiveTarget[0], s.effective);
    EXPECT_EQ(r.anyUnitEnabled != 0, s.any);
  }
  // Unit 2 by index, with direct state access, while unit 0 is active.
  draw::derivedState(ctx).textureUnitChangeMask = 0;
  // With direct state access the index names a texture unit, so unit 2 changes without becoming
  // active, and unit 0 keeps the -1 left by the last step.
  glEnablei(GL_TEXTURE_2D, 2);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(r.unitEffectiveTarget[2], 1);
  EXPECT_EQ(r.unitEffectiveTarget[0], -1);
  EXPECT_TRUE(r.anyUnitEnabled);
  EXPECT_EQ(draw::derivedState(ctx).textureUnitChangeMask, 1u << 23) << "unit 2's change bit";
  // The indexed form refuses unit 8, although a higher unit can be switched by making it active,
  // as shown below with unit 191.
  glEnablei(GL_TEXTURE_2D, 8);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glDisablei(GL_TEXTURE_2D, 2);
  // Units past 7 have no change bit: unit 191 marks none.
  glActiveTexture(GL_TEXTURE0 + 191);
  // Change bits start at 21, so unit 191 would ask for bit 212 of a 32-bit mask. The update has to
  // leave the mask alone while still recording the unit's effective target.
  draw::derivedState(ctx).textureUnitChangeMask = 0;
  glEnable(GL_TEXTURE_2D);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(r.unitEffectiveTarget[191], 1);
  EXPECT_EQ(draw::derivedState(ctx).textureUnitChangeMask, 0u);
  glEnable(0x0C60);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "generation on a unit past 7";
  // Naming a unit by index for texture state comes from direct state access, so without that
  // extension even a low unit is refused.
  ctx->info.extensions.enabled[Ext_GL_EXT_direct_state_access] = 0;
  glEnablei(0x0C60, 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "without direct state access";
}

// Enabling plane 2 while planes 0 and 5 are on packs the three in plane
// order: two register pairs.
TEST_F(CapabilityTableOnKernel, EnabledClipPlanesArePackedInPlaneOrder) {
  // Each plane has a single nonzero coefficient, different in value and position, so a swapped
  // plane or component shows up. The modelview matrix is still the identity, so glClipPlane stores
  // the coefficients unchanged.
  const GLdouble planes[3][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 5, 0}};
  const uint32_t numbers[3] = {0, 2, 5};
  for (uint32_t k = 0; k < 3; ++k)
    glClipPlane(GL_CLIP_DISTANCE0 + numbers[k], planes[k]);
  glEnable(GL_CLIP_DISTANCE0);
  // Plane 5 is enabled before plane 2, so packing in the order of the calls would put them the
  // wrong way round.
  glEnable(GL_CLIP_DISTANCE0 + 5);
  glEnable(GL_CLIP_DISTANCE0 + 2);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const PushConstantInputs& in = draw::gpuState(ctx)->hardware.pushConstantInputs;
  // Two planes share a register pair, so three planes need (3 + 1) / 2 = 2 of them, the second
  // half filled.
  EXPECT_EQ(in.clipPlaneEntryCount, 2u);
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(in.packedClipPlanes[k][c], float(planes[k][c])) << k << " " << c;
}

// Line smoothing by profile, without multisampling: smoothed lines in a
// compatibility context, aliased ones where smooth lines are gone (core
// and forward-compatible contexts, OpenGL ES); points smooth only with
// the deprecated features.
struct ProfileCase {
  const char* name;
  int32_t major, minor;
  ContextProfile profile;
  // The line mode expected while GL_LINE_SMOOTH is on: 2 for smoothed lines, 0 for aliased ones.
  // Once it is disabled the mode is 0 in every case.
  uint32_t lineMode;
};

// The context is created in the test body rather than in SetUp, because its version and profile
// come from the parameter.
class LineSmoothingByProfile : public test::CurrentContextOnKernel,
                               public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(LineSmoothingByProfile, LineSmoothingSmoothsOnlyWithTheDeprecatedFeatures) {
  ASSERT_NO_FATAL_FAILURE(createCurrentContext(GetParam().major, GetParam().minor, GetParam().profile));
  glEnable(GL_LINE_SMOOTH);
  // The enable raises no error in any of the four profiles; where smooth lines are gone, the
  // capability is accepted and the line mode simply stays 0.
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->raster.lineRasterMode, GetParam().lineMode);
  glDisable(GL_LINE_SMOOTH);
  EXPECT_EQ(ctx->raster.lineRasterMode, 0u);
}

// The names become part of the test names, so they must be unique and hold only characters
// GoogleTest accepts. The OpenGL ES 3.1 case passes ProfileGles2, with the version numbers setting
// it apart.
const ProfileCase kProfileCases[] = {
    {"compat", 4, 4, ProfileCompatibility, 2},
    {"core", 3, 2, ProfileCore, 0},
    {"gles1", 1, 1, ProfileGles1, 0},
    {"gles3", 3, 1, ProfileGles2, 0},
};
INSTANTIATE_TEST_SUITE_P(Profiles, LineSmoothingByProfile, ::testing::ValuesIn(kProfileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

} // namespace
} // namespace qa
