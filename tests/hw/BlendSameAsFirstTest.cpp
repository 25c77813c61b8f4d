// The same-as-first mask of the blend hooks on an attached hardware
// context: bit i says target i's blend entry acts as target 0's, compared
// bit for bit when either blends and otherwise only in the write disables,
// clamps and logic op. Only targets below the draw-buffer count are ever
// rebuilt, so only they are compared; the others keep their bits (the
// attached context starts with every entry alike, mask 0xFE). Each row is
// a sequence of GL changes, each followed by its hook and the mask it must
// leave, in the context and in the fragment key.
#include "hw/BlendRasterHooks.h"

#include "HardwareHalfFixture.h"
#include "hw/StageKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace qa {
namespace {

// The rows' lambdas reach the fixture's state directly.
class BlendSameAsFirst : public HardwareHalfFixture {
public:
  using HardwareHalfFixture::gpu;

  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    gpu.indirectState.waTable = &wa;
    startShadow = std::make_unique<ShadowStateBlock>(*gpu.hardware.shadow);
    startHardware = gpu.hardware;
  }

  /// Back to the attached context's images, with GL's blend defaults on
  /// draw buffers 0 to count - 1, each with its own attachment.
  void restart(uint32_t count) {
    *gpu.hardware.shadow = *startShadow;
    gpu.hardware = startHardware;
    gl = BlendRasterGlState{};
    fb = DrawFramebufferFacts{};
    gl.drawBufferCount = count;
    for (BlendTargetState& t : gl.targets)
      t = {FactorOne, FactorZero, FactorOne, FactorZero, EquationAdd, EquationAdd, {1, 1, 1, 1}};
    fb.exists = true;
    for (uint32_t i = 0; i < kBlendTargetCount; ++i) {
      fb.drawBufferAttachment[i] = i < count ? int32_t(i) : -1;
      fb.colorSamples[i] = 1;
    }
  }

  void blend() { updateHwBlendState(gpu, gl, fb); }

  BlendRasterGlState gl{};
  DrawFramebufferFacts fb{};
  std::unique_ptr<ShadowStateBlock> startShadow;
  HardwareContext startHardware{};
};

struct Step {
  const char* what;
  std::function<void(BlendSameAsFirst&)> change;
  uint8_t mask;
};

struct SameAsFirstRow {
  const char* what;
  uint32_t drawBuffers;
  std::vector<Step> steps;
};

TEST_F(BlendSameAsFirst, OnlyDrawnTargetsAreComparedAndOnlyInWhatActsOnThem) {
  const SameAsFirstRow rows[] = {
      {"GL_BLEND with one draw buffer", 1,
       {{"blending target 0 leaves the undrawn targets' bits",
         [](BlendSameAsFirst& f) {
           f.gl.blendEnableMask = 0xFF;
           f.gl.targets[0].srcRgb = FactorSrcAlpha;
           f.blend();
         },
         0xFE}}},
      {"glEnablei and glDisablei of target 1 of two", 2,
       {{"target 1 blends alone",
         [](BlendSameAsFirst& f) {
           f.gl.blendEnableMask = 0x02;
           f.gl.targets[1].srcRgb = FactorSrcAlpha;
           f.blend();
         },
         0xFC},
        {"neither blends: the factors left in entry 1 do not count",
         [](BlendSameAsFirst& f) {
           f.gl.blendEnableMask = 0;
           f.blend();
         },
         0xFE}}},
      {"both of two blend", 2,
       {{"with another source factor on target 1",
         [](BlendSameAsFirst& f) {
           f.gl.blendEnableMask = 0x03;
           f.gl.targets[1].srcRgb = FactorSrcAlpha;
           f.blend();
         },
         0xFC},
        {"with the same factors",
         [](BlendSameAsFirst& f) {
           f.gl.targets[1].srcRgb = FactorOne;
           f.blend();
         },
         0xFE}}},
      {"a colour mask of four draw buffers", 4,
       {{"target 2 without green",
         [](BlendSameAsFirst& f) {
           f.gl.targets[2].colorMask[1] = 0;
           updateHwColorMask(f.gpu, f.gl);
         },
         0xFA}}},
      {"the fragment colour clamp of three draw buffers, the third integer", 3,
       {{"targets 0 and 1 clamp, target 2 does not",
         [](BlendSameAsFirst& f) {
           f.gl.clampFragmentColor = true;
           f.fb.integerMask = 0x04;
           updateHwColorClamp(f.gpu, f.gl, f.fb);
         },
         0xFA}}},
  };
  for (const SameAsFirstRow& row : rows) {
    SCOPED_TRACE(row.what);
    restart(row.drawBuffers);
    for (const Step& step : row.steps) {
      step.change(*this);
      EXPECT_EQ(unsigned(gpu.hardware.blendSameAsFirstMask), unsigned(step.mask)) << step.what;
      EXPECT_EQ(unsigned(gpu.hardware.stageKeys.fragment[FragmentKeyImage::BlendStateMask]), unsigned(step.mask))
          << step.what;
    }
  }
}

} // namespace
} // namespace qa
