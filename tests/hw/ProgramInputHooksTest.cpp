// The point-sprite, patch-size and fragment-key bit 5 hooks on an attached
// hardware context: each case sets the GL and program facts, runs the hook
// and checks the fields and the exact dirty bits; expected masks are worked
// out here from the shifts and flags of the case.
#include "hw/ProgramInputHooks.h"

#include "HardwareHalfFixture.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// The 1 is widened before the shift because bit 33 would not fit a 32-bit integer.
constexpr uint64_t programInputHooksBit(unsigned n) { return uint64_t(1) << n; }
// The pipeline dirty bits the cases expect; a combined expectation is their OR, as where one patch
// count reaches both the hull and the domain key.
constexpr uint64_t kHullKey = programInputHooksBit(11), kDomainKey = programInputHooksBit(12), kFragmentKey = programInputHooksBit(14), kAttributeSetup = programInputHooksBit(33);

class ProgramInputHooks : public HardwareHalfFixture {
protected:
  // The final take() drops whatever set-up left raised, so a test's first take() reports its own
  // hook calls.
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    take();
  }

  // Returns the pipeline bits raised since the previous call and clears the whole dirty structure,
  // not just the word it returns. A second call in a row therefore gives 0.
  uint64_t take() {
    const uint64_t raised = gpu.hardware.dirty.pipelineDirty;
    gpu.hardware.dirty = HardwareDirtyBits{};
    return raised;
  }

  // Reads the sprite origin from bit 20 of attribute-setup word 1 in the shadow, which the hook
  // rewrites in place.
  uint32_t originBit() const { return (gpu.hardware.shadow->attributeSetup[1] >> 20) & 1; }

  /// A fragment program with four inputs: 0 and 3 plain, 1 plain, 2 a
  /// special input; their semantic indices as given.
  FragmentProgramInputs program(uint8_t first, uint8_t second, const uint8_t (&semantics)[4], uint32_t texMask) {
    // Copied because the result refers to the fixture's array, and a braced list passed by a
    // caller is gone once its statement ends. A later call overwrites the semantics an earlier
    // result sees.
    for (unsigned i = 0; i < 4; ++i)
      this->semantics[i] = semantics[i];
    FragmentProgramInputs fs{};
    fs.bound = true;
    fs.coordinateShift[0] = first;
    fs.coordinateShift[1] = second;
    fs.inputCount = 4;
    fs.inputFlags = flags;
    fs.inputSemantics = this->semantics;
    fs.texCoordInputMask = texMask;
    return fs;
  }

  // Flag 0x04 marks input 2 as the special one, which no sprite mask may select even when its
  // semantic matches.
  const uint8_t flags[4] = {0, 0, 0x04, 0};
  uint8_t semantics[4] = {};
};

TEST_F(ProgramInputHooks, SpritesReplaceTheInputsOfTheirUnits) {
  // The coordinate mask is the units plus bit 8, so 0x05 gives 0x105. Shifted right by the first
  // shift and left by the second, then cut by texMask, it selects semantics; bit i of the inputs
  // is set when input i has a selected one. In the first case 0x105 & 0xFF leaves semantics 0 and
  // 2, hence inputs 0 and 3: 0x9.
  struct Case {
    const char* what;
    bool enabled;
    uint32_t override;
    uint8_t units;
    uint8_t shifts[2];
    uint8_t semantics[4];
    uint32_t texMask;
    uint32_t coordMask, inputs;
  } cases[] = {
      // Units 0 and 2: inputs of semantics 0 and 2, the special input left.
      {"units 0 and 2", true, 0, 0x05, {0, 0}, {0, 1, 2, 2}, 0xFF, 0x105, 0x9},
      // (0x105 >> 1) << 2 = 0x208: semantics 3 and 9.
      {"shifted mask", true, 0, 0x05, {1, 2}, {3, 9, 9, 1}, 0x3FF, 0x105, 0x3},
      {"masked by the program's coordinates", true, 0, 0x05, {0, 0}, {0, 1, 2, 2}, 0x01, 0x105, 0x1},
      {"no coordinate inputs", true, 0, 0x05, {0, 255}, {0, 1, 2, 2}, 0xFF, 0x105, 0},
      {"sprites off", false, 0, 0x05, {0, 0}, {0, 1, 2, 2}, 0xFF, 0, 0},
      // The override keeps bit 8 on, which semantic 8 takes.
      {"sprites off with the override", false, 1, 0x05, {0, 0}, {8, 1, 8, 0}, 0x1FF, 0x100, 0x1},
  };
  for (const Case& c : cases) {
    // Bit 31 lies outside every mask expected here, so the hook sees a changed mask and has to
    // work out the inputs anew, and a field it failed to write would show.
    gpu.hardware.coordReplaceMask = 0x80000000u;
    gpu.hardware.spriteInputMask = 0x80000000u;
    gpu.hardware.spriteOverride = c.override;
    take();
    updateHwPointSpriteState(gpu, PointSpriteGlState{c.enabled, c.units, true, false},
                             program(c.shifts[0], c.shifts[1], c.semantics, c.texMask));
    EXPECT_EQ(gpu.hardware.coordReplaceMask, c.coordMask) << c.what;
    EXPECT_EQ(gpu.hardware.spriteInputMask, c.inputs) << c.what;
    EXPECT_NE(take() & kAttributeSetup, 0u) << c.what;
  }
}

TEST_F(ProgramInputHooks, AnUnchangedMaskKeepsTheInputsAndTheOriginFollowsTheFlip) {
  const FragmentProgramInputs fs = program(0, 0, {0, 1, 2, 2}, 0xFF);
  updateHwPointSpriteState(gpu, PointSpriteGlState{true, 0x01, true, false}, fs);
  take();
  // A marker beyond the four inputs: recomputing from mask 0x101 would replace it with 0x1, so its
  // survival proves the inputs were skipped.
  gpu.hardware.spriteInputMask = 0x40;
  // The origin bit is 1 when upperLeft and yFlipped are equal. Run in this order the bit goes 0,
  // 1, 1, 0 from a start of 0, so both changed and unchanged origins are met.
  struct Case {
    bool upperLeft, yFlipped;
    uint32_t origin;
  } cases[] = {{true, false, 0}, {false, false, 1}, {true, true, 1}, {false, true, 0}};
  for (const Case& c : cases) {
    const uint32_t before = originBit();
    updateHwPointSpriteState(gpu, PointSpriteGlState{true, 0x01, c.upperLeft, c.yFlipped}, fs);
    EXPECT_EQ(originBit(), c.origin) << c.upperLeft << c.yFlipped;
    EXPECT_EQ(take(), before != c.origin ? kAttributeSetup : 0u) << "only a changed origin is marked";
  }
  EXPECT_EQ(gpu.hardware.spriteInputMask, 0x40u) << "the same mask leaves the inputs alone";
  const uint32_t origin = originBit();
  updateHwPointSpriteState(gpu, PointSpriteGlState{false, 0x01, false, true}, fs);
  EXPECT_EQ(originBit(), origin) << "sprites off leave the origin";
  // Turning sprites off changes the mask from 0x101 to 0, so the inputs are recomputed and the
  // marker goes.
  EXPECT_EQ(gpu.hardware.spriteInputMask, 0u);
}

TEST_F(ProgramInputHooks, KeyBit5NeedsTheFlagAndAProgramThatAsks) {
  FragmentProgramInputs fs{};
  // The bit needs a bound program, a nonzero flag, and either firstFlag or bit 0x10 of the info
  // byte; 0xEF has every other bit set and still fails. The rows build on each other: the key is
  // raised when the bit differs from the row before, so reordering them changes the expected
  // masks.
  struct Case {
    const char* what;
    bool bound;
    uint8_t flag;
    bool firstFlag;
    uint8_t infoByte;
    bool bit;
    uint64_t raised;
  } cases[] = {
      {"no program", false, 1, true, 0, false, 0},
      {"flag clear", true, 0, true, 0x10, false, 0},
      {"the first flag", true, 1, true, 0, true, kFragmentKey},
      {"the same again", true, 1, true, 0, true, 0},
      {"the info byte", true, 1, false, 0x10, true, 0},
      {"neither", true, 1, false, 0xEF, false, kFragmentKey},
  };
  for (const Case& c : cases) {
    gpu.hardware.fragmentBit5Flag = c.flag;
    fs.bound = c.bound;
    fs.firstFlag = c.firstFlag;
    fs.infoByte = c.infoByte;
    updateFragmentKeyBit5(gpu, fs);
    EXPECT_EQ(gpu.hardware.fragmentKeyBit5, c.bit) << c.what;
    EXPECT_EQ(take(), c.raised) << c.what;
  }
}

TEST_F(ProgramInputHooks, PatchSizesReachTheHullAndDomainKeys) {
  // The order matters: the hull's sizes are settled first, then its output size is copied to the
  // domain program, and the domain key is taken from that copy.
  const auto patch = [&](const PatchPrograms& programs, uint32_t n) {
    setPatchVertices(gpu.hardware, programs, n);
    copyPatchSizeToDomain(programs);
    updateDomainPatchSize(gpu.hardware, programs);
  };
  patch(PatchPrograms{nullptr, nullptr}, 4);
  EXPECT_EQ(hullKeyPatchVertices(gpu.hardware), 3u) << "no hull program: the key keeps the GL default of 3";
  EXPECT_EQ(take(), 0u);

  HullPatchSizes hull{0, 3, false};
  DomainPatchSizes domain{0};
  patch(PatchPrograms{&hull, &domain}, 4);
  EXPECT_EQ(hullKeyPatchVertices(gpu.hardware), 4u);
  EXPECT_EQ(hull.inputPatchSize, 4u);
  EXPECT_EQ(hull.outputPatchSize, 3u) << "a declared output patch is kept";
  EXPECT_EQ(domain.inputPatchSize, 3u) << "the domain reads the hull's output";
  EXPECT_EQ(domainKeyInputPatchSize(gpu.hardware), 3u);
  EXPECT_EQ(take(), kHullKey | kDomainKey);
  patch(PatchPrograms{&hull, &domain}, 4);
  EXPECT_EQ(take(), 0u) << "the same count again";

  // The output size starts at 3 to show that a pass-through program, unlike the one above, has it
  // overwritten by the new count.
  HullPatchSizes passThrough{0, 3, true};
  patch(PatchPrograms{&passThrough, &domain}, 32);
  EXPECT_EQ(passThrough.outputPatchSize, 32u) << "the pass-through program passes its input patch on";
  EXPECT_EQ(domain.inputPatchSize, 32u);
  EXPECT_EQ(hullKeyPatchVertices(gpu.hardware), 32u);
  EXPECT_EQ(domainKeyInputPatchSize(gpu.hardware), 32u);
  EXPECT_EQ(take(), kHullKey | kDomainKey);

  // The 7 differs from both the new count 9 and the 32 left in the key, so it can come from
  // nowhere but the domain program itself. The hull key is not raised although the count changed,
  // as no hull program is there to take it.
  DomainPatchSizes alone{7};
  patch(PatchPrograms{nullptr, &alone}, 9);
  EXPECT_EQ(alone.inputPatchSize, 7u) << "without a hull program the domain's input stays";
  EXPECT_EQ(domainKeyInputPatchSize(gpu.hardware), 7u);
  EXPECT_EQ(take(), kDomainKey);
}

} // namespace
} // namespace qa
