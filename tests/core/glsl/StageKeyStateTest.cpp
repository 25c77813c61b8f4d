// What the draw state puts into the stage key images: every fragment-key
// field the hardware context's hooks keep, written by its hook, with the
// bound fragment program's flag byte deciding which optional fields take
// part (and the link's first key agreeing with the draw's), and the user
// clip planes, which only the last stage before rasterisation folds into
// its key, and only while its program writes clip distances. Expected
// bytes are the key layout's (flag bytes 0-2, the masks at 8 and 9, the
// plane masks after each key's flag word).
#include "tests/core/glsl/VariantCacheFixture.h"

#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/BlendRasterHooks.h"
#include "hw/ProgramInputHooks.h"
#include "hw/ShadowStateBlock.h"
#include "hw/StageKeys.h"

#include <cstring>
#include <functional>
#include <vector>

namespace qa {
namespace {

/// One expected byte of the key image: the bits of \p mask equal \p value.
struct ByteBits {
  uint32_t byte;
  uint8_t mask;
  uint8_t value;
};

/// Alpha test and alpha-to-coverage in the blend-state image's common dword.
constexpr uint32_t kAlphaTestBit = 1u << 27;
constexpr uint32_t kAlphaToCoverageBit = 1u << 31;

class FragmentKeyState : public VariantCacheFixture {
protected:
  void SetUp() override {
    VariantCacheFixture::SetUp();
    bound.shaderMetadata = createShaderMetadata(kVariantStageFragment);
  }
  void TearDown() override {
    main->hw().fragmentProgram = nullptr;
    VariantCacheFixture::TearDown();
  }

  /// The bound program's flag byte (packed-flags byte 4 of its metadata).
  void setProgramFlags(uint8_t flags) { bound.shaderMetadata->impl().mStageProperties.bytes[0] = flags; }
  uint8_t imageByte(uint32_t byte) { return main->hw().stageKeys.fragment[byte]; }

  FragmentShaderVariantCache bound;
};

struct HookCase {
  const char *what;
  /// The bound program's flag byte.
  uint8_t programFlags;
  std::function<void(GpuContextState &)> hook;
  ByteBits expected;
};

TEST_F(FragmentKeyState, EachHookWritesItsFieldIntoTheKeyImageAndMarksTheKeyChanged) {
  const HookCase cases[] = {
      {"the alpha test kills pixels", 0,
       [](GpuContextState &gpu) {
         gpu.hardware.shadow->blendState[kBlendStateCommonDword] |= kAlphaTestBit;
         updateAlphaKillFlag(gpu);
       },
       {0, 0x10, 0x00}},
      {"alpha-to-coverage kills pixels", 0,
       [](GpuContextState &gpu) {
         gpu.hardware.shadow->blendState[kBlendStateCommonDword] |= kAlphaToCoverageBit;
         updateAlphaKillFlag(gpu);
       },
       {0, 0x10, 0x00}},
      {"conservative rasterisation", 0, [](GpuContextState &gpu) { updateHwConservativeRaster(gpu, true); },
       {1, 0xFA, 0x02}},
      {"a blend target unlike the first", 0,
       [](GpuContextState &gpu) {
         gpu.hardware.shadow->blendState[kBlendStateCommonDword + 1 + 2 * 3] ^= 0x1u;
         updateBlendTargetsSameAsFirst(gpu, 1u << 3, kBlendTargetCount);
       },
       {9, 0xFF, 0xF6}},
      {"per-sample shading for a program that can", FragmentProgramFlag::SampleShading,
       [](GpuContextState &gpu) { updateSampleShadingBits(gpu, true); }, {2, 0x02, 0x02}},
      {"bit 5 for a program that follows it", 0,
       [](GpuContextState &gpu) {
         gpu.hardware.fragmentBit5Flag = 1;
         FragmentProgramInputs fs{};
         fs.bound = true;
         fs.firstFlag = true;
         updateFragmentKeyBit5(gpu, fs);
       },
       {0, 0x20, 0x20}},
  };
  for (const HookCase &c : cases) {
    SCOPED_TRACE(c.what);
    CacheContext context(port, hardware);
    ASSERT_TRUE(context.attached);
    setProgramFlags(c.programFlags);
    bindFragmentProgram(context.hw(), &bound);
    context.hw().dirty.pipelineDirty = 0;
    c.hook(*context.gpu);
    EXPECT_EQ(context.hw().stageKeys.fragment[c.expected.byte] & c.expected.mask, c.expected.value);
    EXPECT_NE(context.hw().dirty.pipelineDirty & kPipelineDirtyFragmentProgramKey, 0u);
    context.hw().fragmentProgram = nullptr;
  }
}

TEST_F(FragmentKeyState, PerSampleShadingAskedForAProgramThatCannotChangesNoKey) {
  setProgramFlags(0);
  bindFragmentProgram(main->hw(), &bound);
  updateSampleShadingBits(*main->gpu, true);
  EXPECT_EQ(imageByte(2) & 0x02, 0);
}

TEST_F(FragmentKeyState, BindingAProgramTakesItsFlagsAndTheLinkKeyAgreesWithTheDrawKey) {
  struct Case {
    const char *what;
    uint8_t programFlags;
    bool alphaTest;
    ByteBits expected[4];
  };
  const Case cases[] = {
      {"a program without flags, alpha test off", 0, false,
       {{0, 0x10, 0x10}, {1, 0x05, 0x00}, {2, 0x0A, 0x00}, {0, 0, 0}}},
      {"the propagation and blend-state masks take part", FragmentProgramFlag::PropagationMask |
                                                                FragmentProgramFlag::BlendStateMask,
       false, {{1, 0x05, 0x05}, {2, 0x0A, 0x00}, {0, 0, 0}, {0, 0, 0}}},
      {"the state value takes part, alpha test on", FragmentProgramFlag::StateValue, true,
       {{2, 0x08, 0x08}, {0, 0x10, 0x00}, {1, 0x05, 0x00}, {0, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HardwareContext &hw = main->hw();
    uint32_t &common = hw.shadow->blendState[kBlendStateCommonDword];
    common = c.alphaTest ? common | kAlphaTestBit : common & ~kAlphaTestBit;
    setProgramFlags(c.programFlags);
    // The link compiles its first variant before the program is bound.
    bindFragmentProgram(hw, nullptr);
    const FragmentVariantKey linked = contextFragmentKey(main->ctx, bound.shaderMetadata);
    bindFragmentProgram(hw, &bound);
    EXPECT_EQ(hw.fragmentProgramKeyFlags, c.programFlags);
    for (const ByteBits &b : c.expected)
      EXPECT_EQ(imageByte(b.byte) & b.mask, b.value) << "byte " << b.byte;
    EXPECT_EQ(hw.fragmentNoAlphaKill, !c.alphaTest);
    const FragmentVariantKey drawn = currentFragmentKey(hw);
    EXPECT_TRUE(fastEqual(linked, drawn)) << "a draw after the link resolves the link's variant";
    EXPECT_FALSE(drawn < linked || linked < drawn);
  }
}

/// The user clip planes: which stages are bound, which of them write clip
/// distances, and the key that takes the planes.
struct ClipPlaneCase {
  const char *what;
  bool domain, geometry;
  /// The stage whose program writes clip distances (0 vertex, 1 domain,
  /// 2 geometry, -1 none).
  int writer;
  /// The key that takes the flag (same numbering).
  int holder;
};

class ClipPlaneKeys : public VariantCacheFixture {
protected:
  /// Whether the key image of stage \p s (vertex, domain, geometry) holds
  /// the clip-plane flag, and its plane mask.
  bool flagOf(int s) {
    const HardwareContext &hw = main->hw();
    switch (s) {
    case 0: return (hw.stageKeys.vertex[0] & 0x08) != 0;
    case 1: return (hw.stageKeys.domain[0] & 0x80) != 0;
    default: return (hw.stageKeys.geometry[0] & 0x02) != 0;
    }
  }
  uint32_t maskOf(int s) {
    const HardwareContext &hw = main->hw();
    const uint8_t *at = s == 0 ? hw.stageKeys.vertex + 20 : s == 1 ? hw.stageKeys.domain + 4 : hw.stageKeys.geometry + 4;
    uint32_t mask;
    std::memcpy(&mask, at, sizeof mask);
    return mask;
  }
};

TEST_F(ClipPlaneKeys, TheLastStageBeforeRasterisationTakesThePlanesWhileItWritesClipDistances) {
  const ClipPlaneCase cases[] = {
      {"vertex and fragment", false, false, 0, 0},
      {"tessellation: the domain stage", true, false, 1, 1},
      {"geometry after tessellation", true, true, 2, 2},
      {"geometry after the vertex stage", false, true, 2, 2},
      {"a vertex stage writing distances before a geometry stage that does not", false, true, 0, -1},
      {"no stage writes clip distances", false, false, -1, -1},
  };
  constexpr uint64_t kKeyBits[3] = {kPipelineDirtyVertexProgramKey, kPipelineDirtyDomainProgramKey,
                                    kPipelineDirtyGeometryProgramKey};
  for (const ClipPlaneCase &c : cases) {
    SCOPED_TRACE(c.what);
    FragmentShaderVariantCache programs[3];
    for (int s = 0; s < 3; ++s) {
      programs[s].shaderMetadata = createShaderMetadata(kVariantStageVertex);
      programs[s].shaderMetadata->impl().mOutputDeclInfo.clipDistanceMask = s == c.writer ? 0x3u : 0u;
    }
    HardwareContext &hw = main->hw();
    hw.vertexProgram = &programs[0];
    hw.domainProgram = c.domain ? &programs[1] : nullptr;
    hw.geometryProgram = c.geometry ? &programs[2] : nullptr;

    hw.dirty.pipelineDirty = 0;
    updateUserClipPlaneKeys(hw, 0x05);
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(flagOf(s), s == c.holder) << "stage " << s;
      EXPECT_EQ(maskOf(s), s == c.holder ? 0x05u : 0u) << "stage " << s;
      EXPECT_EQ((hw.dirty.pipelineDirty & kKeyBits[s]) != 0, s == c.holder) << "stage " << s;
    }
    hw.dirty.pipelineDirty = 0;
    updateUserClipPlaneKeys(hw, 0x05);
    EXPECT_EQ(hw.dirty.pipelineDirty, 0u) << "the same planes change no key";

    updateUserClipPlaneKeys(hw, 0);
    for (int s = 0; s < 3; ++s)
      EXPECT_FALSE(flagOf(s)) << "no plane enabled, stage " << s;
    if (c.holder >= 0) {
      EXPECT_NE(hw.dirty.pipelineDirty & kKeyBits[c.holder], 0u);
    }
    hw.vertexProgram = hw.domainProgram = hw.geometryProgram = nullptr;
  }
}

// The binds put the enabled planes where the new last stage before
// rasterisation keeps them, before any draw: a vertex program writing clip
// distances takes them, a geometry program bound after it takes them over
// (the vertex key drops them), and with the geometry stage gone the vertex
// key holds them again.
TEST_F(ClipPlaneKeys, TheBindsPutThePlanesIntoTheNewLastStagesKey) {
  VertexShaderVariantCache vertex;
  GeometryShaderVariantCache geometry;
  for (ShaderVariantCache *cache : {static_cast<ShaderVariantCache *>(&vertex), static_cast<ShaderVariantCache *>(&geometry)}) {
    cache->shaderMetadata = createShaderMetadata(kVariantStageVertex);
    cache->shaderMetadata->impl().mOutputDeclInfo.clipDistanceMask = 0x3u;
  }
  HardwareContext &hw = main->hw();
  hw.clipPlaneEnableMask = 0x05;
  const struct Step {
    const char *what;
    void (*bind)(HardwareContext &, const ShaderVariantCache *);
    const ShaderVariantCache *program;
    int holder;
  } steps[] = {
      {"the vertex program", bindVertexProgram, &vertex, 0},
      {"a geometry program after it", bindGeometryProgram, &geometry, 2},
      {"the geometry stage gone", bindGeometryProgram, nullptr, 0},
      {"the vertex stage gone", bindVertexProgram, nullptr, -1},
  };
  for (const Step &step : steps) {
    step.bind(hw, step.program);
    for (int s : {0, 2}) {
      EXPECT_EQ(flagOf(s), s == step.holder) << step.what << ", stage " << s;
      EXPECT_EQ(maskOf(s), s == step.holder ? 0x05u : 0u) << step.what << ", stage " << s;
    }
  }
  hw.clipPlaneEnableMask = 0;
}

/// Binding a vertex program writes bit 2 of its flag byte into bit 2 of
/// the vertex key image's first byte (the link's first key takes the same
/// bit, so that the program's first draw finds the linked variant); the
/// other bits of that byte stay, and only a change marks the vertex key.
TEST_F(VariantCacheFixture, TheVertexBindWritesTheProgramsFlagIntoTheVertexKey) {
  const struct Step {
    const char *what;
    /// The bound program's flag byte.
    uint8_t programFlags;
    bool keyBit;
    bool keyMarked;
  } steps[] = {
      {"a program with the flag", 0x04, true, true},
      {"a program without it, its other bits set", 0xFB, false, true},
      {"another program without it", 0x00, false, false},
      {"a program with the flag again", 0x07, true, true},
  };
  HardwareContext &hw = main->hw();
  // The colour clamp; the clip-plane flag is the bind's own (no plane is
  // enabled here, so it stays clear).
  constexpr uint8_t kOtherBits = 0x02;
  hw.stageKeys.vertex[0] = kOtherBits;
  VertexShaderVariantCache programs[4];
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step &step = steps[i];
    SCOPED_TRACE(step.what);
    programs[i].shaderMetadata = createShaderMetadata(kVariantStageVertex);
    programs[i].shaderMetadata->impl().mStageProperties.bytes[0] = step.programFlags;
    bindVertexProgram(hw, nullptr);
    hw.dirty.pipelineDirty = 0;
    const uint8_t before = hw.stageKeys.vertex[0];
    bindVertexProgram(hw, &programs[i]);
    EXPECT_EQ((hw.stageKeys.vertex[0] & 0x04) != 0, step.keyBit);
    EXPECT_EQ(hw.stageKeys.vertex[0] & ~0x04, kOtherBits);
    EXPECT_EQ(hw.stageKeys.vertex[0] != before, step.keyMarked);
    EXPECT_NE(hw.dirty.pipelineDirty & kPipelineDirtyVertexProgramKey, 0u) << "a bind always marks the key";
  }
  bindVertexProgram(hw, nullptr);
  hw.dirty.pipelineDirty = 0;
  bindVertexProgram(hw, nullptr);
  EXPECT_EQ(hw.dirty.pipelineDirty & kPipelineDirtyVertexProgramKey, 0u) << "an absent stage marks no key";
}

/// Binding a hull program writes its tessellation mode into the hull key
/// image (byte 0 bit 1 for mode 0, bit 2 for mode 2, neither otherwise) and
/// its program flag into byte 1 bit 2, keeping the patch-size field; only
/// a change marks the hull key.
TEST_F(VariantCacheFixture, TheHullBindWritesTheProgramsTessellationModeAndFlagIntoTheHullKey) {
  const struct Step {
    uint8_t mode;
    uint8_t flag;
    uint8_t byte0Bits;
    uint8_t byte1Bit;
    bool changes;
  } steps[] = {
      {0, 0, 0x02, 0x00, true}, {2, 0, 0x04, 0x00, true}, {1, 0, 0x00, 0x00, true},
      {1, 1, 0x00, 0x04, true}, {3, 1, 0x00, 0x04, false}, {0, 0, 0x02, 0x00, true},
  };
  HardwareContext &hw = main->hw();
  HullShaderVariantCache programs[6];
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step &step = steps[i];
    SCOPED_TRACE(i);
    programs[i].outputControl = step.mode;
    programs[i].programProperty = step.flag;
    hw.stageKeys.hull[0] |= 0x01; // the colour clamp stays
    const uint8_t before[2] = {hw.stageKeys.hull[0], hw.stageKeys.hull[1]};
    bindHullProgram(hw, &programs[i]);
    EXPECT_EQ(hw.stageKeys.hull[0] & 0x07, 0x01 | step.byte0Bits);
    EXPECT_EQ(hw.stageKeys.hull[1] & 0x04, step.byte1Bit);
    EXPECT_EQ(before[0] != hw.stageKeys.hull[0] || before[1] != hw.stageKeys.hull[1], step.changes);
    hw.dirty.pipelineDirty = 0;
    bindHullProgram(hw, &programs[i]);
    EXPECT_EQ(hw.dirty.pipelineDirty & kPipelineDirtyHullProgramKey, 0u) << "binding what is bound marks nothing";
  }
  bindHullProgram(hw, nullptr);
}

/// On a platform whose hull key takes it (WaBit41_3), the hull bind writes
/// bit 0 of the program's flag byte into hull key byte 0 bit 3; elsewhere
/// the bind leaves that bit as it is.
TEST_F(VariantCacheFixture, TheHullBindWritesTheFlagBitWhereThePlatformsHullKeyTakesIt) {
  const struct Step {
    bool platformTakesIt;
    uint8_t flagBit0;
    bool bit3;
  } steps[] = {
      {true, 1, true}, {true, 0, false}, {true, 1, true}, {false, 1, true}, {false, 0, true},
  };
  HardwareContext &hw = main->hw();
  HullShaderVariantCache programs[5];
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step &step = steps[i];
    SCOPED_TRACE(i);
    hw.stageBinds.hullKeyTakesProgramFlag = step.platformTakesIt;
    programs[i].outputControl = 1;
    programs[i].flagByteBit0 = step.flagBit0;
    bindHullProgram(hw, &programs[i]);
    EXPECT_EQ((hw.stageKeys.hull[0] & 0x08) != 0, step.bit3);
  }
  bindHullProgram(hw, nullptr);
  hw.stageBinds.hullKeyTakesProgramFlag = false;
}

} // namespace
} // namespace qa
