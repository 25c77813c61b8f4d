// The depth, stencil and alpha-test hooks on an attached hardware context:
// each case sets GL state, runs the hook and checks the image fields and
// the exact dirty bits raised, then runs the hook again and checks that
// only what the hook raises unconditionally comes back. Field positions and
// codes are written out from the command formats.
#include "hw/DepthStencilHooks.h"

#include "HardwareHalfFixture.h"
#include "HookWorkarounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qa {
namespace {

constexpr uint64_t bit(unsigned n) { return uint64_t(1) << n; }
// An A bit is tested against pipelineDirty and the B bit against fixedFunctionDirty, the two words
// that a() and b() return.
constexpr uint64_t kA14 = bit(14), kA31 = bit(31), kA34 = bit(34), kA53 = bit(53), kA54 = bit(54), kA55 = bit(55), kA56 = bit(56),
                   kA57 = bit(57), kA58 = bit(58), kA59 = bit(59), kB11 = bit(11);

// The image words hold raw float bits, so they are copied into a float; a numeric conversion would
// give a different value, and a pointer cast would break the aliasing rules.
float floatAt(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The members run write mask, function, reference, compare mask, then the operations for stencil
// fail, depth fail and depth pass.
StencilFaceState keepAll(uint8_t function) { return {0xFF, function, 0, 0xFF, StencilKeep, StencilKeep, StencilKeep}; }

// The parameter picks the hook workaround a case runs under, so an expectation has to hold for
// each of them unless the case skips itself.
class DepthStencilHooks : public HardwareHalfFixture, public ::testing::WithParamInterface<unsigned> {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    setHookWorkaround(wa, GetParam());
    // The hooks get a pointer to the fixture's own table, so workaround bits that a case sets
    // later with wa.set are seen by its next hook call.
    gpu.indirectState.waTable = &wa;
    gl.depthFunction = CompareLess;
    gl.alphaFunction = CompareAlways;
    gl.hasDrawFramebuffer = gl.framebufferHasDepth = gl.framebufferHasStencil = true;
    gl.stencilBitMask = 0xFF;
    gl.separateSet[0] = gl.separateSet[1] = keepAll(CompareAlways);
    gl.twoSideSet[0] = gl.twoSideSet[1] = keepAll(CompareAlways);
    gl.viewportCount = 1;
    // This is a pointer too: a case writes into ranges and the next hook call reads the new values
    // without another assignment.
    gl.depthRanges = ranges;
    // Dirty bits raised while attaching are dropped here, so a case starts with both words clear.
    clearDirty();
  }

  void clearDirty() { gpu.hardware.dirty = HardwareDirtyBits{}; }
  uint64_t a() const { return gpu.hardware.dirty.pipelineDirty; }
  uint64_t b() const { return gpu.hardware.dirty.fixedFunctionDirty; }
  uint32_t depthStencil(unsigned dword) const { return gpu.hardware.shadow->depthStencil[dword]; }
  // Reads a bit field of the depth-stencil image; field(1, 5, 3) gives bits 5 to 7 of dword 1. The
  // width must stay below 32, since the mask is built by shifting a 32-bit one.
  uint32_t field(unsigned dword, unsigned shift, unsigned bits) const {
    return (depthStencil(dword) >> shift) & ((1u << bits) - 1);
  }
  uint32_t blendCommon() const { return gpu.hardware.shadow->blendState[kBlendStateCommonDword]; }

  /// Runs \p hook; returns the A bits it raised and leaves them cleared.
  template <typename Hook> uint64_t raised(Hook hook) {
    // Clearing first keeps bits from an earlier direct hook call out of the result. Just the A
    // word is returned, so a hook that raises B bits has to be checked through b().
    clearDirty();
    hook();
    const uint64_t bits = a();
    return bits;
  }

  DepthStencilGlState gl{};
  // Near and far for each viewport. The initializer fills viewport 0 alone and leaves the others
  // at 0, 0, so a case using viewport 1 sets its own pair.
  double ranges[16][2] = {{0.0, 1.0}};
};

// The effective write bit depends on the test, the mask and the function together, so the function
// hook has to recompute it as well as the enable hook. Under GL_EQUAL a passing fragment has the
// depth already stored, so dropping the write loses nothing.
TEST_P(DepthStencilHooks, DepthWritesStayOffUnderEqualAndComeBackWithLess) {
  gl.depthTest = true;
  gl.depthWriteMask = true;
  EXPECT_EQ(raised([&] { updateHwDepthWriteEnable(gpu, gl); }), kA57 | kA59);
  EXPECT_EQ(field(1, 0, 2), 3u) << "test and write on";
  EXPECT_EQ(raised([&] { updateHwDepthWriteEnable(gpu, gl); }), 0u) << "nothing changes the second time";

  gl.depthFunction = CompareEqual;
  // Turning writes off raises kA57 alone; kA59 comes with the two changes in this case that turn
  // writes on.
  EXPECT_EQ(raised([&] { updateHwDepthFunc(gpu, gl); }), kA57);
  EXPECT_EQ(field(1, 5, 3), 3u);
  EXPECT_EQ(field(1, 0, 1), 0u) << "no depth writes under GL_EQUAL";
  EXPECT_EQ(raised([&] { updateHwDepthFunc(gpu, gl); }), 0u);

  gl.depthFunction = CompareLess;
  EXPECT_EQ(raised([&] { updateHwDepthFunc(gpu, gl); }), kA57 | kA59);
  EXPECT_EQ(field(1, 5, 3), 2u);
  EXPECT_EQ(field(1, 0, 1), 1u);
}

// The hardware code is the GL order plus one, modulo eight: less is 1 and becomes 2, greater is 4
// and becomes 5, and always is 7 and wraps to 0.
TEST_P(DepthStencilHooks, CompareFunctionsMapToTheirHardwareCodes) {
  const uint32_t codes[8] = {1, 2, 3, 4, 5, 6, 7, 0};
  for (uint8_t f = 0; f < 8; ++f) {
    gl.depthFunction = f;
    updateHwDepthFunc(gpu, gl);
    EXPECT_EQ(field(1, 5, 3), codes[f]) << int(f);
  }
}

// The write enable needs an operation that can really change the buffer. A depth-fail operation
// cannot run without depth testing, a function of never reaches just the stencil-fail operation,
// and a write mask of 0x100 has no bit in common with the 8-bit stencil mask 0xFF. The test enable
// stays on in those cases and drops only without a stencil buffer.
TEST_P(DepthStencilHooks, StencilEnablesFollowTheFramebufferAndTheFaces) {
  struct Case {
    const char* what;
    bool hasStencil;
    StencilFaceState front;
    bool depthTest;
    uint32_t test, write;
  } cases[] = {
      {"no stencil buffer", false, {0xFF, CompareLess, 0, 0xFF, StencilIncr, StencilIncr, StencilIncr}, true, 0, 0},
      {"always with every op kept", true, keepAll(CompareAlways), true, 1, 0},
      {"depth-fail increment without depth testing", true,
       {0xFF, CompareAlways, 0, 0xFF, StencilKeep, StencilIncr, StencilKeep}, false, 1, 0},
      {"depth-fail increment with depth testing", true,
       {0xFF, CompareAlways, 0, 0xFF, StencilKeep, StencilIncr, StencilKeep}, true, 1, 1},
      {"stencil-fail replace under less", true,
       {0xFF, CompareLess, 0, 0xFF, StencilReplace, StencilKeep, StencilKeep}, true, 1, 1},
      {"never with a depth-pass op", true, {0xFF, CompareNever, 0, 0xFF, StencilKeep, StencilKeep, StencilZero},
       true, 1, 0},
      {"write mask outside the stencil bits", true,
       {0x100, CompareLess, 0, 0xFF, StencilReplace, StencilKeep, StencilKeep}, true, 1, 0},
  };
  for (const Case& c : cases) {
    gl.stencilTest = true;
    gl.framebufferHasStencil = c.hasStencil;
    gl.depthTest = c.depthTest;
    // Both faces get the same state, so the outcome does not depend on double-sided stencil.
    gl.separateSet[0] = gl.separateSet[1] = c.front;
    updateHwStencilState(gpu, gl);
    EXPECT_EQ(field(1, 3, 1), c.test) << c.what;
    EXPECT_EQ(field(1, 2, 1), c.write) << c.what;
    // The stencil hook always raises its image; the enables alone do not.
    EXPECT_EQ(raised([&] { updateHwStencilState(gpu, gl); }), kA57) << c.what;
    EXPECT_EQ(raised([&] { updateHwStencilEnables(gpu, gl); }), 0u) << c.what;
  }
}

// Double-sided mode is derived by comparing the two faces, not set by the caller. The front face
// keeps the always function from SetUp, whose code is 0, while greater on the back gives 5.
TEST_P(DepthStencilHooks, DifferentFacesTurnDoubleSidedStencilOnAndEqualOnesOff) {
  gl.stencilTest = true;
  gl.separateSet[1].function = CompareGreater;
  updateHwStencilState(gpu, gl);
  EXPECT_EQ(field(1, 4, 1), 1u);
  EXPECT_EQ(field(1, 20, 3), 5u) << "back function";
  EXPECT_EQ(field(1, 8, 3), 0u) << "front function";
  gl.separateSet[1] = gl.separateSet[0];
  updateHwStencilState(gpu, gl);
  EXPECT_EQ(field(1, 4, 1), 0u);
}

TEST_P(DepthStencilHooks, StencilMasksOperationsAndReferencesLandInTheirFields) {
  gl.stencilTest = true;
  gl.separateSet[0] = {0x1F3, CompareLess, 300, 0x0F, StencilInvert, StencilIncrWrap, StencilDecrWrap};
  gl.separateSet[1] = {0x0C, CompareEqual, 7, 0x3C, StencilZero, StencilDecr, StencilReplace};
  updateHwStencilState(gpu, gl);
  EXPECT_EQ(field(1, 29, 3), 7u) << "front fail: invert";
  EXPECT_EQ(field(1, 26, 3), 5u) << "front depth-fail: increment with wrap";
  EXPECT_EQ(field(1, 23, 3), 6u) << "front depth-pass: decrement with wrap";
  EXPECT_EQ(field(1, 17, 3), 1u) << "back fail: zero";
  EXPECT_EQ(field(1, 14, 3), 4u) << "back depth-fail: decrement";
  EXPECT_EQ(field(1, 11, 3), 2u) << "back depth-pass: replace";
  // The back face fills the low half and the front the high half, each with the write mask below
  // the compare mask. The front write mask 0x1F3 is cut to 0xF3, so the dword is 0x0FF33C0C.
  EXPECT_EQ(depthStencil(2), 0x0C | (0x3Cu << 8) | (0xF3u << 16) | (0x0Fu << 24));
  // The reference is clamped to the largest 8-bit value; cutting it to its low byte would give 44
  // instead.
  EXPECT_EQ(field(3, 8, 8), 255u) << "a reference of 300 with 8 stencil bits";
  EXPECT_EQ(field(3, 0, 8), 7u);
}

TEST_P(DepthStencilHooks, DepthRangeAndClipControl) {
  ranges[0][0] = 0.25;
  ranges[0][1] = 0.75;
  updateHwDepthRange(gpu, gl);
  // A reversed range is sorted for the depth-range image, which holds minimum 0 and maximum 1,
  // while the clip viewport keeps the direction in the sign of its scale: (0 - 1) / 2 = -0.5, with
  // offset (1 + 0) / 2 = 0.5.
  ranges[0][0] = 1.0;
  ranges[0][1] = 0.0;
  EXPECT_EQ(raised([&] { updateHwDepthRange(gpu, gl); }), kA53 | kA54);
  const uint32_t* range = &gpu.hardware.shadow->depthRangeViewport[2];
  EXPECT_EQ(floatAt(range[0]), 0.0f);
  EXPECT_EQ(floatAt(range[1]), 1.0f);
  const uint32_t* clip = &gpu.hardware.shadow->clipViewport[2];
  EXPECT_EQ(floatAt(clip[2]), -0.5f) << "(far - near) / 2";
  EXPECT_EQ(floatAt(clip[5]), 0.5f);
  EXPECT_EQ(raised([&] { updateHwDepthRange(gpu, gl); }), 0u);

  gl.zeroToOneDepth = true;
  // With clip depth from zero to one the scale becomes far - near = -1 and the offset becomes near
  // = 1. The sorted range does not depend on the mode, so kA54 stays clear.
  EXPECT_EQ(raised([&] { updateHwDepthRange(gpu, gl); }), kA53) << "the range is unchanged";
  EXPECT_EQ(floatAt(clip[2]), -1.0f);
  EXPECT_EQ(floatAt(clip[5]), 1.0f);
  // The mode bit in the clip state belongs to a separate hook, so a change of clip control needs
  // both this one and the depth-range hook.
  EXPECT_EQ(raised([&] { updateHwClipDepthMode(gpu, gl); }), kA31);
  EXPECT_TRUE(gpu.hardware.shadow->clipState[2] & (1u << 30));
  EXPECT_EQ(raised([&] { updateHwClipDepthMode(gpu, gl); }), 0u);
}

TEST_P(DepthStencilHooks, TheNearClampAloneClearsOnlyTheNearTest) {
  updateHwDepthClamp(gpu, gl);
  // A reference, so the later checks read the image as the hook has left it. Bit 0 is the near
  // test; bit 26 has to survive a near-only clamp.
  const uint32_t& raster = gpu.hardware.shadow->rasterState[1];
  EXPECT_EQ(raster & 1u, 1u);
  EXPECT_EQ((raster >> 26) & 1u, 1u);
  gl.depthClampNear = true;
  clearDirty();
  updateHwDepthClamp(gpu, gl);
  EXPECT_EQ(b(), kB11);
  EXPECT_EQ(raster & 1u, 0u);
  EXPECT_EQ((raster >> 26) & 1u, 1u);
  clearDirty();
  updateHwDepthClamp(gpu, gl);
  EXPECT_EQ(b(), 0u);
}

TEST_P(DepthStencilHooks, AlphaTestFunctionReferenceAndEnable) {
  if (GetParam() == Wa36_2 || GetParam() == Wa84_0)
    GTEST_SKIP() << "the alpha workarounds have a case of their own";
  gl.alphaFunction = CompareGreater;
  gl.alphaReference = 0.25f;
  // The function lives in the blend state (kA58) and the reference in the color calculator state
  // (kA56), so each is uploaded on its own when it changes.
  EXPECT_EQ(raised([&] { updateHwAlphaTest(gpu, gl); }), kA58 | kA56);
  EXPECT_EQ((blendCommon() >> 24) & 7u, 5u);
  EXPECT_EQ(floatAt(gpu.hardware.shadow->colorCalc[3]), 0.25f);
  EXPECT_EQ(raised([&] { updateHwAlphaTest(gpu, gl); }), 0u);
  gl.alphaReference = std::nanf("");
  // A NaN compares unequal even to itself, so the hook's change check cannot settle and the
  // reference goes out on each call.
  EXPECT_EQ(raised([&] { updateHwAlphaTest(gpu, gl); }), kA56) << "a NaN always counts as changed";
  EXPECT_EQ(raised([&] { updateHwAlphaTest(gpu, gl); }), kA56);

  // A bound fragment program kills pixels while the test is on.
  gpu.hardware.fragmentProgram = &gl;
  gpu.hardware.fragmentNoAlphaKill = true;
  // fragmentNoAlphaKill is kept as the inverse of the enable while a fragment program is bound,
  // and kA14 reports its flip; the repeated call flips nothing and raises nothing.
  EXPECT_EQ(raised([&] { updateHwAlphaTestEnable(gpu, gl, true); }), kA58 | kA14);
  EXPECT_TRUE(blendCommon() & (1u << 27));
  EXPECT_FALSE(gpu.hardware.fragmentNoAlphaKill);
  EXPECT_EQ(raised([&] { updateHwAlphaTestEnable(gpu, gl, true); }), 0u);
  EXPECT_EQ(raised([&] { updateHwAlphaTestEnable(gpu, gl, false); }), kA58 | kA14);
  EXPECT_TRUE(gpu.hardware.fragmentNoAlphaKill);
}

TEST_P(DepthStencilHooks, WithTheAlphaWorkaroundTheFunctionFollowsTheEnable) {
  if (GetParam() != NoWorkaround)
    GTEST_SKIP() << "sets its workarounds itself";
  wa.set(WaBit36_2);
  wa.set(WaBit84_0);
  gl.alphaFunction = CompareLess;
  gl.alphaReference = 0.5f;
  EXPECT_EQ(raised([&] { updateHwAlphaTest(gpu, gl); }), 0u) << "held back while the test is off";
  // Enabling catches up on what was held back: function and reference both go out now, so kA56
  // appears although the reference was set before. Disabling raises no kA56, because the reference
  // stays as it is.
  EXPECT_EQ(raised([&] { updateHwAlphaTestEnable(gpu, gl, true); }), kA58 | kA56 | kA34);
  EXPECT_EQ((blendCommon() >> 24) & 7u, 2u);
  EXPECT_EQ(raised([&] { updateHwAlphaTestEnable(gpu, gl, false); }), kA58 | kA34);
  EXPECT_EQ((blendCommon() >> 24) & 7u, 0u) << "the function is cleared with the test";
}

TEST_P(DepthStencilHooks, AnIndexedDepthRangeChangeIsNotedEveryTime) {
  uint64_t contextFlags = 0;
  uint32_t stateWord = 0;
  const DepthRangeChangeMarks marks{&contextFlags, &stateWord};
  gl.viewportCount = 2;
  gpu.hardware.shadow->viewportCount = 2;
  ranges[1][0] = 0.5;
  ranges[1][1] = 0.25;
  // The second viewport comes into use with its own rectangle.
  const ViewportRect rects[kShadowViewportCount] = {{0, 0, 0, 0}, {0, 0, 8, 4}};
  const ScissorBox boxes[kShadowViewportCount] = {};
  // Viewport 1 is 8 wide and 4 high, which gives an x scale of 8 / 2 = 4.
  const ViewportGlState viewports{rects, boxes, 0, false, false, 8, 4};
  EXPECT_EQ(raised([&] { applyDepthRangeChange(gpu, gl, viewports, marks); }), kA53 | kA54 | kA55);
  EXPECT_EQ(floatAt(gpu.hardware.shadow->clipViewport[2 + 16]), 4.0f) << "viewport 1's x scale is half its width";
  EXPECT_EQ(contextFlags, uint64_t(1) << 27);
  EXPECT_EQ(stateWord, 1u << 9);
  // Range entries are 2 dwords per viewport and clip entries 16, both after an offset of 2. The
  // reversed pair 0.5, 0.25 is sorted here, and its z scale is (0.25 - 0.5) / 2 = -0.125.
  const uint32_t* range = &gpu.hardware.shadow->depthRangeViewport[2 + 2];
  EXPECT_EQ(floatAt(range[0]), 0.25f);
  EXPECT_EQ(floatAt(range[1]), 0.5f);
  EXPECT_EQ(floatAt(gpu.hardware.shadow->clipViewport[2 + 16 + 2]), -0.125f);
  // Both marks are wiped so that the second call has to set them itself, even though it finds no
  // image to change.
  contextFlags = 0;
  stateWord = 0;
  EXPECT_EQ(raised([&] { applyDepthRangeChange(gpu, gl, viewports, marks); }), 0u) << "the images are unchanged";
  EXPECT_EQ(contextFlags, uint64_t(1) << 27) << "but the change is noted again";
  EXPECT_EQ(stateWord, 1u << 9);
}

// The range stops before HookWorkaroundCount, so a new workaround is covered here once its value
// lies below that count.
INSTANTIATE_TEST_SUITE_P(Workarounds, DepthStencilHooks, ::testing::Range(0u, unsigned(HookWorkaroundCount)),
                         hookWorkaroundName);

} // namespace
} // namespace qa
