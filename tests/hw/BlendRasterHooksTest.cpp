// The blend, colour, raster and fog hooks on an attached hardware context,
// as one table: each row sets GL state (and runs the hooks that bring the
// images to its starting point), runs the hook under test, checks the
// fields it wrote and the exact dirty bits raised, then runs the hook again
// and checks that only what it raises unconditionally comes back. The
// table runs once without workarounds and once under each workaround the
// hooks read; rows whose outcome a workaround changes name it. Field
// positions and codes are written out from the command formats.
#include "hw/BlendRasterHooks.h"

#include "HardwareHalfFixture.h"
#include "HookWorkarounds.h"
#include "tests/support/ShadowStateView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace qa {
namespace {

// The shift is done in 64 bits because the positions used go up to 59.
constexpr uint64_t bit(unsigned n) { return uint64_t(1) << n; }
// The letter names the word a bit belongs to, in the order take() reads them: A is pipelineDirty,
// B is fixedFunctionDirty and C is streamOutDirty. The number is the bit position.
constexpr uint64_t kA4 = bit(4), kA14 = bit(14), kA30 = bit(30), kA31 = bit(31), kA34 = bit(34), kA35 = bit(35),
                   kA36 = bit(36), kA47 = bit(47), kA53 = bit(53), kA56 = bit(56), kA58 = bit(58), kA59 = bit(59);
constexpr uint64_t kB2 = bit(2), kB11 = bit(11), kB13 = bit(13);
constexpr uint64_t kC1 = bit(1);

// One reading of the three dirty words. Rows compare it whole, so an unexpected extra bit fails a
// row just as a missing one does.
struct Dirty {
  uint64_t a, b, c;
  bool operator==(const Dirty& o) const { return a == o.a && b == o.b && c == o.c; }
};

// GoogleTest prints mismatches through this operator. It ends with std::dec so that later numbers
// on the same stream are not left in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Dirty& d) {
  return out << std::hex << "{A 0x" << d.a << ", B 0x" << d.b << ", C 0x" << d.c << "}" << std::dec;
}

// Example: bits 3 to 6 of 0x78 are (0x78 >> 3) & 15 = 15. The count must stay below 32, or the
// shift that builds the mask is undefined.
uint32_t bitsOf(uint32_t word, unsigned shift, unsigned count) { return (word >> shift) & ((1u << count) - 1); }

// The rows reach the fixture's state directly.
class BlendRasterHooks : public HardwareHalfFixture, public ::testing::WithParamInterface<unsigned> {
public:
  using HardwareHalfFixture::gpu;

  // The starting images are saved after attach() and after the workaround is chosen, so restart()
  // returns to an attached context. The shadow block is copied on its own because the hardware
  // context only refers to it.
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    setHookWorkaround(wa, GetParam());
    gpu.indirectState.waTable = &wa;
    startShadow = std::make_unique<ShadowStateBlock>(*gpu.hardware.shadow);
    startHardware = gpu.hardware;
    std::memcpy(startConstants, gpu.hardware.fixedFunctionConstants, sizeof startConstants);
  }

  /// Back to the attached context's images and GL defaults for the next row.
  void restart() {
    // Rows may change global settings, as the OGL_nullRaster row does, so these are put back along
    // with the images.
    settings() = saved;
    *gpu.hardware.shadow = *startShadow;
    // The constants' address is taken before the context is overwritten, and their values are then
    // copied back through it.
    float* constants = gpu.hardware.fixedFunctionConstants;
    gpu.hardware = startHardware;
    std::memcpy(constants, startConstants, sizeof startConstants);
    // Value initialisation zeroes the state; the lines after it set the fields whose starting
    // value is not zero. The members raster, viewportRects, scissorBoxes and viewports are not
    // reset here, so a row that changed them would affect the rows after it.
    gl = BlendRasterGlState{};
    gl.drawBufferCount = 1;
    for (BlendTargetState& t : gl.targets)
      t = {FactorOne, FactorZero, FactorOne, FactorZero, EquationAdd, EquationAdd, {1, 1, 1, 1}};
    gl.frontFace = FrontFaceCcw;
    gl.cullFace = CullBack;
    // An attachment index of -1 means that the draw buffer has none. Draw buffer 0 alone gets an
    // attachment, with one sample.
    fb = DrawFramebufferFacts{};
    fb.exists = true;
    for (int32_t& attachment : fb.drawBufferAttachment)
      attachment = -1;
    fb.drawBufferAttachment[0] = 0;
    fb.colorSamples[0] = 1;
    depth = DepthStencilGlState{};
    depth.depthFunction = CompareLess;
    depth.viewportCount = 1;
    depth.hasDrawFramebuffer = true;
  }

  // Reads and clears in one step, so each call reports just the bits raised since the previous
  // one.
  Dirty take() {
    Dirty d{gpu.hardware.dirty.pipelineDirty, gpu.hardware.dirty.fixedFunctionDirty,
            gpu.hardware.dirty.streamOutDirty};
    gpu.hardware.dirty = HardwareDirtyBits{};
    return d;
  }

  ShadowStateBlock& shadow() { return *gpu.hardware.shadow; }
  test::ShadowStateView view() const { return test::ShadowStateView(gpu); }

  BlendRasterGlState gl{};
  DrawFramebufferFacts fb{};
  DepthStencilGlState depth{};
  RasterGlState raster{};
  ViewportRect viewportRects[kShadowViewportCount] = {};
  ScissorBox scissorBoxes[kShadowViewportCount] = {};
  ViewportGlState viewports{viewportRects, scissorBoxes, 0, false, false, 0, 0};
  std::unique_ptr<ShadowStateBlock> startShadow;
  HardwareContext startHardware{};
  float startConstants[8] = {};
};

using Fx = BlendRasterHooks;

// One case of the table. The test runs arrange once, then hook and check twice, so check must hold
// after a repeated call too.
struct Row {
  const char* what;
  /// GL state and the hooks that set the starting images.
  std::function<void(Fx&)> arrange;
  std::function<void(Fx&)> hook;
  std::function<void(Fx&)> check;
  // Bits the first call must raise, without those left over from arrange.
  Dirty first;
  // Bits an identical second call must raise. Zero means the hook marks state only when an image
  // changes; a bit present here is raised on every call.
  Dirty again;
  /// The row holds without workarounds and under every workaround except
  /// these (bit per HookWorkaround); onlyUnder rows hold under one alone.
  unsigned changedBy = 0;
  // Zero means no restriction. A behaviour that depends on a workaround takes two rows, one with
  // changedBy and one with onlyUnder naming the same workaround, so that each run executes exactly
  // one of them.
  unsigned onlyUnder = 0;
};

constexpr unsigned under(HookWorkaround w) { return 1u << w; }

// Enables blending on all eight targets through the hook itself, so that a row can then show it
// being taken away. It uses the GL state as it stands, so a row sets its draw buffer count first.
void blendOn(Fx& f) {
  f.gl.blendEnableMask = 0xFF;
  updateHwBlendState(f.gpu, f.gl, f.fb);
}

std::vector<Row> rows() {
  return {
      {"GL_DST_ALPHA on an attachment without alpha programs one",
       [](Fx& f) {
         // Bit 0 of noAlphaMask marks target 0 as having no alpha channel. Its destination alpha
         // counts as 1, so the factor becomes one (0x01) and its complement becomes zero (0x11).
         f.gl.blendEnableMask = 1;
         f.gl.targets[0].srcRgb = FactorDstAlpha;
         f.gl.targets[0].dstAlpha = FactorOneMinusDstAlpha;
         f.fb.noAlphaMask = 1;
       },
       [](Fx& f) { updateHwBlendState(f.gpu, f.gl, f.fb); },
       [](Fx& f) {
         EXPECT_EQ(f.view().blendEnable(0), 1u);
         EXPECT_EQ(f.view().srcColorFactor(0), 0x01u) << "destination alpha reads as one";
         EXPECT_EQ(f.view().dstColorFactor(0), 0x11u);
         EXPECT_EQ(f.view().dstAlphaFactor(0), 0x11u) << "one minus destination alpha reads as zero";
         EXPECT_EQ(f.gpu.hardware.anyTargetBlends, 1u);
       },
       {kA58, 0, 0}, {0, 0, 0}},
      {"GL_MIN and GL_MAX program one and one whatever the factors",
       [](Fx& f) {
         // The four factors are deliberately neither all one nor equal, so reading back 0x01 in
         // each slot shows that the equation overrides them. Colour and alpha use different
         // functions, which sets independent alpha blending; this is the only row that expects
         // kB13.
         f.gl.blendEnableMask = 1;
         f.gl.targets[0] = {FactorSrcAlpha, FactorOneMinusSrcAlpha, FactorDstColor, FactorZero, EquationMin,
                            EquationMax, {1, 1, 1, 1}};
       },
       [](Fx& f) { updateHwBlendState(f.gpu, f.gl, f.fb); },
       [](Fx& f) {
         EXPECT_EQ(f.view().srcColorFactor(0), 0x01u);
         EXPECT_EQ(f.view().dstColorFactor(0), 0x01u);
         EXPECT_EQ(f.view().srcAlphaFactor(0), 0x01u);
         EXPECT_EQ(f.view().dstAlphaFactor(0), 0x01u);
         EXPECT_EQ(f.view().colorBlendFunction(0), 3u) << "colour function min";
         EXPECT_EQ(f.view().alphaBlendFunction(0), 4u) << "alpha function max";
         EXPECT_EQ(f.view().independentAlphaBlend(), 1u) << "alpha blends apart from colour";
       },
       {kA58, kB13, 0}, {0, 0, 0}},
      {"alpha-to-one with the second-source alpha factors programs one and zero",
       [](Fx& f) {
         // With alpha forced to one, the second source's alpha is 1 as well, so the source factor
         // reduces to one and one-minus-alpha to zero, in the colour and alpha slots alike.
         f.gl.blendEnableMask = 1;
         f.gl.dualSource = true;
         f.gl.targets[0].srcRgb = f.gl.targets[0].srcAlpha = FactorSrc1Alpha;
         f.gl.targets[0].dstRgb = f.gl.targets[0].dstAlpha = FactorOneMinusSrc1Alpha;
       },
       [](Fx& f) { updateHwAlphaToOne(f.gpu, f.gl, f.fb, true); },
       [](Fx& f) {
         EXPECT_EQ(f.view().alphaToOne(), 1u);
         EXPECT_EQ(f.view().srcColorFactor(0), 0x01u);
         EXPECT_EQ(f.view().dstColorFactor(0), 0x11u);
         EXPECT_EQ(f.view().srcAlphaFactor(0), 0x01u);
         EXPECT_EQ(f.view().dstAlphaFactor(0), 0x11u);
       },
       {kA58, 0, 0}, {0, 0, 0}},
      {"an advanced equation turns blending off and selects its key code",
       [](Fx& f) {
         // The blend is left to the fragment program, so the fixed-function enable stays 0
         // although the GL mask enables target 0. The equation travels as a four-bit code in bits
         // 3 to 6 of the raster flags, which is why kA14 is expected and kA58 is not.
         f.gl.blendEnableMask = 1;
         f.gl.advancedBlend = true;
         f.gl.targets[0].equationRgb = f.gl.targets[0].equationAlpha = 0x4000; // GL_HSL_LUMINOSITY_KHR
       },
       [](Fx& f) { updateHwBlendState(f.gpu, f.gl, f.fb); },
       [](Fx& f) {
         EXPECT_EQ(f.view().blendEnable(0), 0u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.fragmentRasterFlags, 3, 4), 15u);
         EXPECT_EQ(f.gpu.hardware.anyTargetBlends, 0u);
       },
       {kA14, 0, 0}, {0, 0, 0}},
      {"an advanced equation with its flag clear writes function 0",
       [](Fx& f) {
         // Uses the same equation value as the row above but leaves advancedBlend clear. The hook
         // then takes the ordinary path, where the value matches no known equation.
         f.gl.blendEnableMask = 1;
         f.gl.targets[0].equationRgb = 0x4000;
         f.gl.targets[0].equationAlpha = 0x200;
       },
       [](Fx& f) { updateHwBlendState(f.gpu, f.gl, f.fb); },
       [](Fx& f) {
         EXPECT_EQ(f.view().colorBlendFunction(0), 0u);
         EXPECT_EQ(f.view().alphaBlendFunction(0), 0u);
         EXPECT_EQ(f.view().srcColorFactor(0), 0x11u) << "an unknown equation reads zero";
       },
       {kA58, 0, 0}, {0, 0, 0}},
      {"the colour logic op clears every blend enable",
       [](Fx& f) {
         // Eight draw buffers make the hooks cover every target that the check reads. Blending is
         // switched on first so that there are enables to clear.
         f.gl.drawBufferCount = 8;
         blendOn(f);
         f.gl.colorLogicOp = true;
       },
       [](Fx& f) {
         // Two hooks share the work: this one sets the logic-op enables, the next clears the blend
         // enables. Rows that run updateHwBlendState alone expect nothing from a repeat, so the
         // repeated kA58 comes from this call.
         updateHwLogicOpEnable(f.gpu, true);
         updateHwBlendState(f.gpu, f.gl, f.fb);
       },
       [](Fx& f) {
         for (unsigned t = 0; t < 8; ++t) {
           EXPECT_EQ(f.view().blendEnable(t), 0u) << t;
           EXPECT_EQ(f.view().logicOpEnable(t), 1u) << t;
         }
       },
       {kA58, 0, 0}, {kA58, 0, 0}},
      {"disabling the logic op restores the blend enables from the mask",
       [](Fx& f) {
         f.gl.drawBufferCount = 8;
         f.gl.colorLogicOp = true;
         updateHwLogicOpEnable(f.gpu, true);
         blendOn(f);
         f.gl.colorLogicOp = false;
         // Mask 0x05 enables targets 0 and 2, which differs from the 0xFF used in blendOn, so the
         // restored enables must come from the current mask and not from an earlier one.
         f.gl.blendEnableMask = 0x05;
       },
       [](Fx& f) {
         updateHwLogicOpEnable(f.gpu, false);
         updateHwBlendState(f.gpu, f.gl, f.fb);
       },
       [](Fx& f) {
         for (unsigned t = 0; t < 8; ++t) {
           EXPECT_EQ(f.view().blendEnable(t), t == 0 || t == 2 ? 1u : 0u) << t;
           EXPECT_EQ(f.view().logicOpEnable(t), 0u) << t;
         }
         // Targets 0 and 2 have equal factors and are both enabled, while the others are disabled
         // and so differ. Target 0 does not count itself, which leaves bit 2, or 0x04.
         EXPECT_EQ(f.gpu.hardware.blendSameAsFirstMask, 0x04u) << "only target 2 matches target 0";
       },
       {kA58 | kA14, 0, 0}, {kA58, 0, 0}},
      {"the logic-op function is the index with its bits reversed",
       [](Fx& f) { f.gl.logicOp = 1; }, // GL_AND
       [](Fx& f) { updateHwLogicOp(f.gpu, f.gl); },
       [](Fx& f) {
         // Index 1 is 0001 in four bits, and reversed it is 1000, or 8. All eight targets receive
         // it although one draw buffer is active.
         for (unsigned t = 0; t < 8; ++t)
           EXPECT_EQ(f.view().logicOpFunction(t), 8u) << t;
       },
       {kA58, 0, 0}, {kA58, 0, 0}},
      {"an integer attachment never blends after a framebuffer change",
       [](Fx& f) {
         // Blending is enabled while the attachment is still a normal one. Setting bit 0 of
         // integerMask then stands for binding an integer buffer, and the framebuffer hook has to
         // drop the enable.
         blendOn(f);
         f.fb.integerMask = 1;
       },
       [](Fx& f) { updateHwForDrawFramebuffer(f.gpu, f.depth, f.gl, f.fb, f.viewports); },
       [](Fx& f) {
         EXPECT_EQ(f.view().blendEnable(0), 0u);
         // In the framebuffer rows kA53 is expected from the first call only, while kA58, kA59,
         // kA14 and kA47 come back on every call.
         EXPECT_EQ(f.view().drawSampleCount(), 1u);
       },
       {kA58 | kA59 | kA14 | kA47 | kA53, 0, 0}, {kA58 | kA59 | kA14 | kA47, 0, 0}},
      {"a float attachment applies no logic op after a framebuffer change",
       [](Fx& f) {
         // Logic ops do not apply to floating-point buffers, so an enable that is already set has
         // to be removed when floatMask marks target 0.
         updateHwLogicOpEnable(f.gpu, true);
         f.fb.floatMask = 1;
       },
       [](Fx& f) { updateHwForDrawFramebuffer(f.gpu, f.depth, f.gl, f.fb, f.viewports); },
       [](Fx& f) { EXPECT_EQ(f.view().logicOpEnable(0), 0u); },
       {kA58 | kA59 | kA14 | kA47 | kA53, 0, 0}, {kA58 | kA59 | kA14 | kA47, 0, 0}},
      {"a four-sample framebuffer programs sample-count code 2",
       [](Fx& f) { f.fb.colorSamples[0] = 4; },
       [](Fx& f) { updateHwForDrawFramebuffer(f.gpu, f.depth, f.gl, f.fb, f.viewports); },
       [](Fx& f) {
         // The code is the base-2 logarithm of the sample count, so 4 samples give 2. This change
         // of code is where kB2 is expected.
         EXPECT_EQ(f.view().sampleCountCode(), 2u);
         EXPECT_EQ(f.view().drawSampleCount(), 4u);
       },
       {kA58 | kA59 | kA14 | kA47 | kA53, kB2, 0}, {kA58 | kA59 | kA14 | kA47, 0, 0}},
      {"several draw buffers keep the mask of those with attachments",
       [](Fx& f) {
         // Draw buffer 0 keeps attachment 0 from restart(), buffer 1 stays at -1 and buffer 2 gets
         // attachment 2. The mask is therefore binary 101, or 0x05.
         f.gl.drawBufferCount = 3;
         f.fb.drawBufferAttachment[2] = 2;
       },
       [](Fx& f) { updateHwForDrawFramebuffer(f.gpu, f.depth, f.gl, f.fb, f.viewports); },
       [](Fx& f) { EXPECT_EQ(f.gpu.hardware.renderTargetMask, 0x05u); },
       {kA58 | kA59 | kA14 | kA47 | kA53, 0, 0}, {kA58 | kA59 | kA14 | kA47, 0, 0}},
      {"the colour mask writes the disable bits and the writable byte",
       [](Fx& f) { f.gl.targets[0].colorMask[1] = f.gl.targets[0].colorMask[3] = 0; },
       [](Fx& f) { updateHwColorMask(f.gpu, f.gl); },
       [](Fx& f) {
         // The hardware field holds disables, the inverse of the GL mask. Clearing channels 1 and
         // 3 sets bits 1 and 3, binary 1010.
         EXPECT_EQ(f.view().writeDisables(0), 0xAu) << "green and alpha disabled";
         EXPECT_EQ(f.gpu.hardware.anyChannelWritable, 1u);
       },
       {kA58 | kA4 | kA35 | kA36, 0, 0}, {kA58, 0, 0}},
      {"the blend colour lands in the colour-calculator state",
       [](Fx& f) {
         // The four values are multiples of a quarter and exact in binary floating point, so the
         // check can compare for equality.
         const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
         std::memcpy(f.gl.blendColor, color, sizeof color);
       },
       [](Fx& f) { updateHwBlendColor(f.gpu, f.gl); },
       [](Fx& f) {
         for (unsigned c = 0; c < 4; ++c)
           EXPECT_EQ(f.view().blendColor(c), 0.25f * float(c + 1)) << c;
       },
       {kA56, 0, 0}, {0, 0, 0}},
      {"clamped fragment colours set the source clamp and range 0",
       [](Fx& f) { f.gl.clampFragmentColor = true; },
       [](Fx& f) { updateHwColorClamp(f.gpu, f.gl, f.fb); },
       [](Fx& f) {
         // The clamp rows expect no dirty bits at all, on either call. The clampChanged field is
         // what records the update.
         EXPECT_EQ(f.view().sourceClamp(0), 1u);
         EXPECT_EQ(f.view().clampRange(0), 0u);
         EXPECT_EQ(f.view().clampChanged(), 1u);
       },
       {0, 0, 0}, {0, 0, 0}},
      {"an integer attachment is never clamped",
       [](Fx& f) {
         // Clamping is first turned on for a normal attachment, so the row proves that the hook
         // undoes an existing clamp and does not merely leave it off.
         f.gl.clampFragmentColor = true;
         updateHwColorClamp(f.gpu, f.gl, f.fb);
         f.fb.integerMask = 1;
       },
       [](Fx& f) { updateHwColorClamp(f.gpu, f.gl, f.fb); },
       [](Fx& f) {
         EXPECT_EQ(f.view().sourceClamp(0), 0u);
         EXPECT_EQ(f.view().clampRange(0), 2u) << "the format's own range";
       },
       {0, 0, 0}, {0, 0, 0}},
      {"dithering on",
       [](Fx&) {},
       [](Fx& f) { updateHwDither(f.gpu, true); },
       [](Fx& f) { EXPECT_EQ(f.view().dither(), 1u); },
       {kA58, 0, 0}, {0, 0, 0}, under(Wa165_7)},
      {"dithering stays off where the platform forbids it",
       [](Fx&) {},
       [](Fx& f) { updateHwDither(f.gpu, true); },
       [](Fx& f) { EXPECT_EQ(f.view().dither(), 0u); },
       {kA58, 0, 0}, {kA58, 0, 0}, 0, under(Wa165_7)},
      {"alpha-to-coverage lets a bound fragment program kill pixels",
       [](Fx& f) {
         // The hook needs a bound fragment program, and the fixture's address gives a non-null
         // pointer. Refreshing the flag here puts it in its state for a bound program, so the row
         // sees only the change that coverage makes.
         f.gpu.hardware.fragmentProgram = &f;
         updateAlphaKillFlag(f.gpu);
       },
       [](Fx& f) { updateHwAlphaToCoverage(f.gpu, true); },
       [](Fx& f) {
         EXPECT_EQ(f.view().alphaToCoverage(), 1u);
         // Coverage derived from alpha can discard samples, so the promise that the program never
         // kills by alpha must be withdrawn. That change goes with kA14.
         EXPECT_FALSE(f.gpu.hardware.fragmentNoAlphaKill);
       },
       {kA58 | kA14, 0, 0}, {0, 0, 0}, under(Wa84_0)},
      {"alpha-to-coverage raises the derived pixel state on every call",
       [](Fx& f) {
         // The same arrangement as the row above, run only under Wa84_0. There kA34 is expected on
         // both calls, even though nothing has changed by the second.
         f.gpu.hardware.fragmentProgram = &f;
         updateAlphaKillFlag(f.gpu);
       },
       [](Fx& f) { updateHwAlphaToCoverage(f.gpu, true); },
       [](Fx& f) { EXPECT_EQ(f.view().alphaToCoverage(), 1u); },
       {kA58 | kA14 | kA34, 0, 0}, {kA34, 0, 0}, 0, under(Wa84_0)},
      {"GL_FRONT_AND_BACK culls with mode 0",
       [](Fx& f) {
         // Culling first runs with the default back face, so the row starts from the back-face
         // mode and the change to front-and-back is visible as kB11.
         f.gl.cullFaceEnabled = true;
         updateHwFrontFace(f.gpu, f.gl, f.fb);
         updateHwCullMode(f.gpu, f.gl, f.fb, f.raster);
         f.gl.cullFace = CullFrontAndBack;
       },
       [](Fx& f) { updateHwCullMode(f.gpu, f.gl, f.fb, f.raster); },
       [](Fx& f) { EXPECT_EQ(f.view().cullMode(), 0u); },
       {0, kB11, 0}, {0, 0, 0}},
      {"culling off programs mode 1 whatever the cull face",
       [](Fx& f) {
         // Culling is enabled and programmed first. Starting from the attached image instead might
         // leave nothing to change, and kB11 would then not be raised.
         f.gl.cullFaceEnabled = true;
         updateHwFrontFace(f.gpu, f.gl, f.fb);
         updateHwCullMode(f.gpu, f.gl, f.fb, f.raster);
         f.gl.cullFaceEnabled = false;
       },
       [](Fx& f) { updateHwCullMode(f.gpu, f.gl, f.fb, f.raster); },
       [](Fx& f) { EXPECT_EQ(f.view().cullMode(), 1u); },
       {0, kB11, 0}, {0, 0, 0}},
      {"GL_CCW winds clockwise on an upright framebuffer and back when flipped",
       [](Fx& f) {
         // updateHwFrontWinding is given no GL state, so the front face has to come from what
         // updateHwFrontFace left in the context. Flipping the image vertically reverses the
         // apparent winding, so the programmed value has to change with it.
         updateHwFrontFace(f.gpu, f.gl, f.fb);
         f.fb.yFlipped = true;
       },
       [](Fx& f) { updateHwFrontWinding(f.gpu, f.fb); },
       [](Fx& f) { EXPECT_EQ(f.view().frontWinding(), 1u); },
       {0, kB11, 0}, {0, 0, 0}},
      {"conservative rasterisation on",
       [](Fx&) {},
       [](Fx& f) { updateHwConservativeRaster(f.gpu, true); },
       [](Fx& f) {
         // The setting lives in two places that have to agree: the raster state, and bit 1 of the
         // flags kept for the fragment program.
         EXPECT_EQ(f.view().conservativeRaster(), 1u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.fragmentRasterFlags, 1, 1), 1u);
       },
       {kA14 | kA4, kB11, 0}, {kA14 | kA4, kB11, 0}},
      {"back-face culling under conservative rasterisation sets the back-cull flag",
       [](Fx& f) {
         // Conservative rasterisation has to be on before the cull hook runs, because the
         // back-cull flag depends on both. This row applies under Wa171_2, where setting the flag
         // also brings kA14.
         updateHwConservativeRaster(f.gpu, true);
         f.gl.cullFaceEnabled = true;
       },
       [](Fx& f) { updateHwCullMode(f.gpu, f.gl, f.fb, f.raster); },
       [](Fx& f) {
         EXPECT_EQ(f.view().cullMode(), 3u);
         EXPECT_EQ(f.gpu.hardware.conservativeBackCull, 1u);
       },
       {kA14, kB11, 0}, {0, 0, 0}, 0, under(Wa171_2)},
      {"back-face culling under conservative rasterisation needs no flag elsewhere",
       [](Fx& f) {
         // Counterpart of the row above for the other workaround settings. With the same state the
         // flag stays 0, and kB11 alone is raised for the new cull mode.
         updateHwConservativeRaster(f.gpu, true);
         f.gl.cullFaceEnabled = true;
       },
       [](Fx& f) { updateHwCullMode(f.gpu, f.gl, f.fb, f.raster); },
       [](Fx& f) { EXPECT_EQ(f.gpu.hardware.conservativeBackCull, 0u); },
       {0, kB11, 0}, {0, 0, 0}, under(Wa171_2)},
      {"sample shading with minimum 0 leaves per-sample shading off",
       [](Fx& f) { f.gl.sampleShading = true; },
       [](Fx& f) { updateHwSampleShading(f.gpu, f.gl); },
       [](Fx& f) { EXPECT_FALSE(f.gpu.hardware.fragmentSampleShading); },
       {kA36, 0, 0}, {kA36, 0, 0}},
      // Turning sample shading on also sends the pixel-dispatch setup
      // again, whose barycentrics move to the sample.
      {"sample shading with a minimum above 0 shades per sample",
       [](Fx& f) {
         // Both the enable and a minimum above zero are needed; the row before this one has the
         // enable alone. kA36 comes on every call, while kA35 and kA14 mark the switch to
         // per-sample shading.
         f.gl.sampleShading = true;
         f.gl.minSampleShading = 0.5f;
       },
       [](Fx& f) { updateHwSampleShading(f.gpu, f.gl); },
       [](Fx& f) { EXPECT_TRUE(f.gpu.hardware.fragmentSampleShading); },
       {kA36 | kA35 | kA14, 0, 0}, {kA36, 0, 0}},
      {"GL_RASTERIZER_DISCARD disables rendering and rejects every primitive",
       [](Fx& f) { f.gl.rasterizerDiscard = true; },
       [](Fx& f) { updateHwRasterizerDiscard(f.gpu, f.gl, true); },
       [](Fx& f) {
         // Discard acts twice: the stream-output state stops rendering, and clip mode 3 rejects
         // primitives. That is why bits in both the A and C words are expected.
         EXPECT_EQ(f.view().renderingDisable(), 1u);
         EXPECT_EQ(f.view().clipMode(), 3u);
       },
       {kA30 | kA31, 0, kC1}, {kA30 | kA31, 0, kC1}},
      {"GL_RASTERIZER_DISCARD off clips normally",
       [](Fx& f) { updateHwRasterizerDiscard(f.gpu, f.gl, true); },
       [](Fx& f) { updateHwRasterizerDiscard(f.gpu, f.gl, false); },
       [](Fx& f) {
         // Discard was turned on in the arrangement, so both fields must return from 1 and 3 to 0.
         EXPECT_EQ(f.view().renderingDisable(), 0u);
         EXPECT_EQ(f.view().clipMode(), 0u);
       },
       {kA30 | kA31, 0, kC1}, {kA30 | kA31, 0, kC1}},
      {"GL_RASTERIZER_DISCARD off keeps rejecting primitives under OGL_nullRaster",
       [](Fx& f) {
         // With this setting, clip mode 3 has to survive the end of discard. The rendering disable
         // still follows the GL state, so the two fields differ at the end.
         settings().OGL_nullRaster = 1;
         updateHwRasterizerDiscard(f.gpu, f.gl, true);
       },
       [](Fx& f) { updateHwRasterizerDiscard(f.gpu, f.gl, false); },
       [](Fx& f) {
         EXPECT_EQ(f.view().renderingDisable(), 0u);
         EXPECT_EQ(f.view().clipMode(), 3u);
       },
       {kA30 | kA31, 0, kC1}, {kA30 | kA31, 0, kC1}},
      {"GL_EXP fog with density 1",
       [](Fx& f) {
         f.gl.fogEnabled = true;
         f.gl.fogMode = FogExp;
         f.gl.fogDensity = 1.0f;
       },
       [](Fx& f) { updateFogState(f.gpu, f.gl); },
       [](Fx& f) {
         // Constant 6 is density / ln 2 and constant 7 is density / sqrt(ln 2), so a base-2
         // exponential can evaluate fog: exp(-d z) equals 2^(-z d / ln 2). For density 1 they are
         // about 1.4427 and 1.2011.
         const float* constants = f.gpu.hardware.fixedFunctionConstants;
         EXPECT_FLOAT_EQ(constants[6], float(1.0 / std::log(2.0)));
         EXPECT_FLOAT_EQ(constants[7], float(1.0 / std::sqrt(std::log(2.0))));
         // Bits 3 and 4 of the fields byte hold the fog mode: 1 for GL_EXP, 2 for GL_EXP2 and 3
         // for GL_LINEAR. Bits 5 and 6 hold the coordinate source, and bit 6 of the flags byte
         // says that fog is on.
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 1u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 5, 2), 2u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1), 1u);
       },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"linear fog stores end x scale and scale",
       [](Fx& f) {
         f.gl.fogEnabled = true;
         f.gl.fogMode = FogLinear;
         f.gl.fogEnd = 10.0f;
         f.gl.fogScale = 0.125f; // start 2
       },
       [](Fx& f) { updateFogState(f.gpu, f.gl); },
       [](Fx& f) {
         // The linear factor (end - z) x scale is stored as end x scale minus z x scale. Here that
         // is 1.25 - 0.125 z, which gives 1 at the start distance 2 and 0 at the end distance 10.
         EXPECT_EQ(f.gpu.hardware.fixedFunctionConstants[4], 1.25f);
         EXPECT_EQ(f.gpu.hardware.fixedFunctionConstants[5], 0.125f);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 3u);
       },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"a GLSL fragment program turns fixed-function fog off",
       [](Fx& f) {
         // Fog is switched on through the hook first, so the cleared flag is a real change. GL_FOG
         // itself stays enabled, which shows that the GLSL program overrides it.
         f.gl.fogEnabled = true;
         updateFogState(f.gpu, f.gl);
         f.gl.glslFragmentProgram = true;
       },
       [](Fx& f) { updateFogState(f.gpu, f.gl); },
       [](Fx& f) { EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1), 0u); },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"an assembly fragment program's GL_EXP2 fog option with GL_FOG off, density 2",
       [](Fx& f) {
         // GL's fog mode is linear while the program's option asks for GL_EXP2, and GL_FOG is off.
         // Mode 2 with the flag set shows that the program's choice wins over both.
         f.gl.fogMode = FogLinear;
         f.gl.fogDensity = 2.0f;
         f.gl.arbFragmentProgram = true;
         f.gl.arbFogOption = true;
         f.gl.arbFogMode = FogExp2;
       },
       [](Fx& f) { updateFogState(f.gpu, f.gl); },
       [](Fx& f) {
         const float* constants = f.gpu.hardware.fixedFunctionConstants;
         // The density still comes from GL state: 2 / ln 2 is about 2.885 and 2 / sqrt(ln 2) about
         // 2.402.
         EXPECT_FLOAT_EQ(constants[6], float(2.0 / std::log(2.0)));
         EXPECT_FLOAT_EQ(constants[7], float(2.0 / std::sqrt(std::log(2.0))));
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 2u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 5, 2), 2u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1), 1u);
       },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"an assembly fragment program without a fog option turns GL_FOG's fog off",
       [](Fx& f) {
         // Once an assembly program is bound, its fog option decides. Without the option, fog goes
         // off even though GL_FOG is still enabled.
         f.gl.fogEnabled = true;
         updateFogState(f.gpu, f.gl);
         f.gl.arbFragmentProgram = true;
       },
       [](Fx& f) { updateFogState(f.gpu, f.gl); },
       [](Fx& f) { EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1), 0u); },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"the fog colour reaches the constants, marked while fog is on",
       [](Fx& f) {
         // Fog is turned on first because the constants are marked only then. The hook does not
         // compare colours, so a repeat with the same colour raises kA4 again.
         f.gl.fogEnabled = true;
         updateFogState(f.gpu, f.gl);
         f.gl.fogColor[2] = 0.5f;
       },
       [](Fx& f) { updateFogColorConstants(f.gpu, f.gl); },
       [](Fx& f) { EXPECT_EQ(f.gpu.hardware.fixedFunctionConstants[2], 0.5f); },
       {kA4, 0, 0}, {kA4, 0, 0}},
      // The pixel draws' fog. Expected constants are the mode's factors
      // worked out from the stated divisors (ln 2 = 0.6931471 and its
      // square root 0.8325546); the context starts with fog off, the
      // fog-mode field 0 and the coordinate source 2.
      {"pixel-draw GL_EXP2 fog of density 0.5 sets the mode field to 2 and constants 6 and 7",
       [](Fx&) {},
       [](Fx& f) { updatePixelDrawFogState(f.gpu, FogExp2, 0.5f, 7.0f, 0.25f); },
       [](Fx& f) {
         // The end and scale arguments, 7 and 0.25, differ from the saved constants' use here: an
         // exponential mode must ignore them and write constants 6 and 7 alone.
         const float* constants = f.gpu.hardware.fixedFunctionConstants;
         EXPECT_FLOAT_EQ(constants[6], 0.5f / 0.6931471f);
         EXPECT_FLOAT_EQ(constants[7], 0.5f / 0.8325546f);
         EXPECT_EQ(constants[4], f.startConstants[4]) << "the linear factors are left";
         EXPECT_EQ(constants[5], f.startConstants[5]);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 2u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 5, 2), 2u);
         // updatePixelDrawFogState selects the mode and factors but does not switch fog on;
         // setPixelDrawFog does that.
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1), 0u);
       },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"pixel-draw GL_EXP fog of density 2 sets the mode field to 1 and constants 6 and 7",
       [](Fx&) {},
       [](Fx& f) { updatePixelDrawFogState(f.gpu, FogExp, 2.0f, 0.0f, 0.0f); },
       [](Fx& f) {
         // Expected values are 2 / 0.6931471, about 2.885, and 2 / 0.8325546, about 2.402. Both
         // factors are written for either exponential mode.
         const float* constants = f.gpu.hardware.fixedFunctionConstants;
         EXPECT_FLOAT_EQ(constants[6], 2.0f / 0.6931471f);
         EXPECT_FLOAT_EQ(constants[7], 2.0f / 0.8325546f);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 1u);
       },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"switching a fogged pixel draw from GL_EXP2 to GL_LINEAR marks the key once",
       [](Fx& f) {
         // The settings list mode, density, end, scale and colour. Going through setPixelDrawFog
         // leaves fog on, which the row needs for its repeated kA4.
         const PixelDrawFogSettings exp2{FogExp2, 0.5f, 10.0f, 0.125f, {0.0f, 0.0f, 0.0f, 0.0f}};
         setPixelDrawFog(f.gpu, &exp2);
       },
       [](Fx& f) { updatePixelDrawFogState(f.gpu, FogLinear, 0.5f, 10.0f, 0.125f); },
       [](Fx& f) {
         const float* constants = f.gpu.hardware.fixedFunctionConstants;
         // The mode field moves from 2 to 3, which marks the key on the first call. On the repeat
         // the field already holds 3, so kA14 stays clear.
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 3u);
         EXPECT_FLOAT_EQ(constants[4], 1.25f);
         EXPECT_FLOAT_EQ(constants[5], 0.125f);
         EXPECT_FLOAT_EQ(constants[6], 0.5f / 0.6931471f) << "the exponential factors are left";
       },
       // Fog is on: each call marks the constants again.
       {kA14 | kA4, 0, 0}, {kA4, 0, 0}},
      {"a fog mode index past GL_EXP2 only sets the coordinate source, even with fog on",
       [](Fx& f) {
         // Clears the coordinate source in bits 5 and 6, which is already 2 in the attached
         // context, so that the hook has something to change. The cast narrows the result back to
         // a byte.
         f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte] = uint8_t(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte] & ~(3u << 5));
         // Sets the fog-on flag directly. Although fog is on, the repeat expects no kA4, unlike
         // the switch to GL_LINEAR above.
         f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte] |= 1u << 6;
       },
       [](Fx& f) { updatePixelDrawFogState(f.gpu, 3, 4.0f, 4.0f, 4.0f); },
       [](Fx& f) {
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 5, 2), 2u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 0u);
         // The arguments of 4.0 would show up in the constants if the unknown mode were treated as
         // linear or exponential, so the whole block is compared.
         EXPECT_EQ(std::memcmp(f.gpu.hardware.fixedFunctionConstants, f.startConstants, sizeof f.startConstants), 0);
       },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"a fogged pixel draw copies the fog colour and turns fog on",
       [](Fx&) {},
       [](Fx& f) {
         const PixelDrawFogSettings linear{FogLinear, 1.0f, 8.0f, 0.25f, {0.25f, 0.5f, 0.75f, 1.0f}};
         setPixelDrawFog(f.gpu, &linear);
       },
       [](Fx& f) {
         // Constants 0 to 3 hold the colour and constant 4 holds end x scale, 8 x 0.25 = 2. The
         // repeated call raises kA4 again because fog is now on.
         const float* constants = f.gpu.hardware.fixedFunctionConstants;
         const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
         for (unsigned c = 0; c < 4; ++c)
           EXPECT_EQ(constants[c], colour[c]) << c;
         EXPECT_FLOAT_EQ(constants[4], 2.0f);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1), 1u);
         EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte], 3, 2), 3u);
       },
       {kA14 | kA4, 0, 0}, {kA4, 0, 0}},
      {"a pixel draw without fog turns fog off",
       [](Fx& f) {
         // Fog has to be on before the hook is given a null settings pointer, or clearing the flag
         // would change nothing and raise no bits.
         const PixelDrawFogSettings linear{FogLinear, 1.0f, 8.0f, 0.25f, {0.25f, 0.5f, 0.75f, 1.0f}};
         setPixelDrawFog(f.gpu, &linear);
       },
       [](Fx& f) { setPixelDrawFog(f.gpu, nullptr); },
       [](Fx& f) { EXPECT_EQ(bitsOf(f.gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte], 6, 1), 0u); },
       {kA14 | kA4, 0, 0}, {0, 0, 0}},
      {"the coarse-fragment hook changes nothing",
       [](Fx&) {},
       [](Fx& f) { updateHwCoarseFragment(f.gpu); },
       [](Fx& f) { EXPECT_EQ(std::memcmp(&f.shadow(), f.startShadow.get(), sizeof(ShadowStateBlock)), 0); },
       {0, 0, 0}, {0, 0, 0}},
  };
}

TEST_P(BlendRasterHooks, EveryRowWritesItsFieldsAndRaisesExactlyItsBits) {
  const unsigned workaround = GetParam();
  for (const Row& row : rows()) {
    // A row is skipped when the current workaround is listed in changedBy, or when onlyUnder is
    // set and does not list it. For example, the first dithering row is skipped under Wa165_7 and
    // the second runs only there.
    if ((row.changedBy & under(HookWorkaround(workaround))) ||
        (row.onlyUnder && !(row.onlyUnder & under(HookWorkaround(workaround)))))
      continue;
    SCOPED_TRACE(row.what);
    // Each row starts from the saved images, so rows do not depend on their order in the table.
    restart();
    row.arrange(*this);
    // Discards the bits raised by the arrangement, so the next reading belongs to the hook alone.
    take();
    row.hook(*this);
    EXPECT_EQ(take(), row.first);
    row.check(*this);
    // Repeats the call with unchanged GL state. This separates hooks that compare before marking
    // from those that mark every time.
    row.hook(*this);
    EXPECT_EQ(take(), row.again) << "the same call again";
    row.check(*this);
  }
}

// A target that blends, applies a logic op or keeps part of a pixel needs the old contents. The
// cases also show that the format matters: masking alpha needs no read with 8-bit channels, but
// does with 5-6-5.
TEST_P(BlendRasterHooks, ATargetReadsItsDestinationWhenItBlendsOrMasksPartOfAPixel) {
  struct Case {
    const char* what;
    uint8_t blendMask;
    bool logicOp;
    uint8_t colorMask[4];
    PixelFormatBits format;
    bool reads;
  } cases[] = {
      {"plain writes", 0, false, {1, 1, 1, 1}, {8, 8, 8, 8}, false},
      {"blending", 1, false, {1, 1, 1, 1}, {8, 8, 8, 8}, true},
      {"a logic op", 0, true, {1, 1, 1, 1}, {8, 8, 8, 8}, true},
      {"red masked", 0, false, {0, 1, 1, 1}, {8, 8, 8, 8}, true},
      {"alpha masked in whole bytes", 0, false, {1, 1, 1, 0}, {8, 8, 8, 8}, false},
      {"alpha masked in 5-6-5", 0, false, {1, 1, 1, 0}, {5, 6, 5, 0}, true},
  };
  for (const Case& c : cases) {
    // Without the reset, enables left by the previous case would make a later case read its
    // destination.
    restart();
    gl.blendEnableMask = c.blendMask;
    std::memcpy(gl.targets[0].colorMask, c.colorMask, 4);
    updateHwBlendState(gpu, gl, fb);
    updateHwColorMask(gpu, gl);
    // Called for both values, so the enable in the context always matches the case.
    // gl.colorLogicOp stays false throughout this test.
    updateHwLogicOpEnable(gpu, c.logicOp);
    // The function is given no GL state, so its answer rests on what the three hooks above stored
    // in the context and on the pixel format.
    EXPECT_EQ(renderTargetNeedsDestination(gpu, c.format, 0), c.reads) << c.what;
  }
}

// Range excludes its end, so the parameter takes each value below HookWorkaroundCount. GoogleTest
// pairs tests with instantiations when it registers them at start-up, so the TEST_P below this
// line is covered too.
INSTANTIATE_TEST_SUITE_P(Workarounds, BlendRasterHooks, ::testing::Range(0u, unsigned(HookWorkaroundCount)),
                         hookWorkaroundName);

TEST_P(BlendRasterHooks, EveryFactorAndLogicOpIndexReachesItsHardwareCode) {
  // Written out from the blend-factor and logic-function encodings.
  const uint32_t factors[19] = {0x11, 0x01, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14, 0x05, 0x15,
                                0x06, 0x07, 0x17, 0x08, 0x18, 0x09, 0x19, 0x0A, 0x1A};
  // Each entry is its index with four bits reversed: index 3 is 0011, which becomes 1100, or 12.
  const uint32_t logicOps[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // One reset is enough, because each pass of the loops below overwrites the whole field it tests.
  restart();
  gl.blendEnableMask = 1;
  for (uint8_t f = 0; f < 19; ++f) {
    // The same factor goes into all four slots, so every slot is checked against every index. The
    // add equation keeps the factors in effect, which GL_MIN and GL_MAX would not.
    gl.targets[0] = {f, f, f, f, EquationAdd, EquationAdd, {1, 1, 1, 1}};
    updateHwBlendState(gpu, gl, fb);
    EXPECT_EQ(view().srcColorFactor(0), factors[f]) << int(f);
    EXPECT_EQ(view().dstColorFactor(0), factors[f]) << int(f);
    EXPECT_EQ(view().srcAlphaFactor(0), factors[f]) << int(f);
    EXPECT_EQ(view().dstAlphaFactor(0), factors[f]) << int(f);
  }
  for (uint8_t op = 0; op < 16; ++op) {
    gl.logicOp = op;
    updateHwLogicOp(gpu, gl);
    // Reading the last target shows that the function reaches all the way to target 7, although
    // one draw buffer is active.
    EXPECT_EQ(view().logicOpFunction(7), logicOps[op]) << int(op);
  }
}

} // namespace
} // namespace qa
