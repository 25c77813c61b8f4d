// The fragment block of the draw validators on real fragment caches:
// which parts of the fragment key tell variants apart, what a selection
// rewrites and what only a new kernel description publishes, the empty
// push-constant entry, another program's last variant, and the refresh of
// the key's extra-attribute bytes from the stages' declarations.
#include "tests/core/glsl/VariantCacheFixture.h"

#include "core/glsl/FragmentStageOps.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "hw/FragmentStageVariants.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint64_t kPixelStageCommands = uint64_t(7) << 34;

class FragmentStageOpsTest : public VariantCacheFixture {
protected:
  void SetUp() override {
    VariantCacheFixture::SetUp();
    installFragmentStageOps();
  }
  void TearDown() override {
    setFragmentStageOps({});
    VariantCacheFixture::TearDown();
  }

  static void setKey(HardwareContext &hw, const FragmentVariantKey &key) {
    std::memcpy(hw.stageKeys.fragment, &key, kFragmentKeyBytes);
  }

  FragmentShaderVariantCache *fragmentCache(const FragmentVariantKey &first) {
    setKey(main->hw(), first);
    return create<FragmentShaderVariantCache>(compileInfo(kVariantStageFragment, &first));
  }

  /// One fragment block on the main context with \p cache bound; the key
  /// bit set when \p keyChanged.
  bool runBlock(const FragmentShaderVariantCache *cache, bool keyChanged = true) {
    HardwareContext &hw = main->hw();
    hw.fragmentProgram = cache;
    hw.validationContext = main->ctx;
    hw.dirty.pipelineDirty = keyChanged ? kPipelineDirtyFragmentProgramKey : 0;
    return selectFragmentVariant(*main->gpu);
  }

  /// The kernel description of the cache's first variant, which the test
  /// may script before the block reads it.
  static uint8_t *firstKernelInfo(FragmentShaderVariantCache &cache) {
    const ExecutableShader *e = cache.variantMap.begin()->second.executable;
    return const_cast<uint8_t *>(stageKernelInfoOf(getFragmentShaderBackEndOutput(e)));
  }
};

TEST_F(FragmentStageOpsTest, ANewKernelDescriptionRewritesExactlyTheFormatDwords) {
  FragmentShaderVariantCache *cache = fragmentCache(FragmentVariantKey{});
  ASSERT_NE(cache, nullptr);
  uint32_t formats[32] = {};
  formats[1] = 3;
  formats[16] = 2;
  formats[31] = 5; // only the low two bits count
  std::memcpy(firstKernelInfo(*cache) + FragmentInfo::AttributeFormats, formats, sizeof formats);
  uint32_t *setup = main->hw().shadow->attributeSetup;
  uint32_t before[6];
  for (uint32_t i = 0; i < 6; ++i)
    setup[i] = before[i] = 0xA5A50000u + i;

  const int compiles = CountingBackEnd::compiles;
  ASSERT_TRUE(runBlock(cache));
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
  const uint64_t dirty = main->hw().dirty.pipelineDirty;
  EXPECT_EQ(dirty & kPixelStageCommands, kPixelStageCommands);
  EXPECT_NE(dirty & kPipelineDirtyAttributeSetup, 0u);
  EXPECT_EQ(setup[4], 3u << 2);
  EXPECT_EQ(setup[5], 2u | 1u << 30);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(setup[i], before[i]) << "dword " << i;
  EXPECT_NE(main->hw().fragmentStage.selected.backEndOutput, nullptr);

  // The same key: the counts are rewritten, nothing is published.
  main->hw().fragmentStage.driverEntryCount = 77;
  setup[4] = 0;
  ASSERT_TRUE(runBlock(cache));
  EXPECT_EQ(main->hw().fragmentStage.driverEntryCount, 0u);
  EXPECT_EQ(main->hw().dirty.pipelineDirty & (kPixelStageCommands | kPipelineDirtyAttributeSetup), 0u);
  EXPECT_EQ(setup[4], 0u);

  // The key unchanged: the last variant is fetched.
  main->hw().fragmentStage.selected = StageVariantView{};
  ASSERT_TRUE(runBlock(cache, false));
  EXPECT_NE(main->hw().fragmentStage.selected.backEndOutput, nullptr);
}

TEST_F(FragmentStageOpsTest, TheFlatInputsOfANewKernelAreKeptAndTellWhetherTheProvokingVertexShows) {
  struct Case {
    uint32_t mask;
    bool shows;
  } cases[] = {{0x12, true}, {0, false}};
  for (const Case &c : cases) {
    FragmentShaderVariantCache *cache = fragmentCache(FragmentVariantKey{});
    ASSERT_NE(cache, nullptr);
    std::memcpy(firstKernelInfo(*cache) + FragmentInfo::FlatInputMask, &c.mask, sizeof c.mask);
    main->hw().fragmentFlatInputMask = 0xDEAD;
    ASSERT_TRUE(runBlock(cache));
    EXPECT_EQ(main->hw().fragmentFlatInputMask, c.mask) << "kept for the attribute routing";
    EXPECT_EQ(ProgramHw::dependsOnProvokingVertex(*cache, main->ctx), c.shows) << c.mask;
  }
}

TEST_F(FragmentStageOpsTest, TheComparedPartsOfTheKeyAreThoseItsWordSelects) {
  using namespace FragmentKeyFlag;
  struct Case {
    const char *what;
    void (*base)(FragmentVariantKey &);
    void (*change)(FragmentVariantKey &);
    bool compiles;
  };
  const Case cases[] = {
      {"blend mask beside propagation 0", [](FragmentVariantKey &k) { k.flags = PropagationMask; },
       [](FragmentVariantKey &k) { k.blendStateMask = 9; }, false},
      {"blend mask beside propagation 1",
       [](FragmentVariantKey &k) {
         k.flags = PropagationMask;
         k.propagationMask = 1;
       },
       [](FragmentVariantKey &k) { k.blendStateMask = 9; }, false},
      {"blend mask beside propagation 2",
       [](FragmentVariantKey &k) {
         k.flags = PropagationMask;
         k.propagationMask = 2;
       },
       [](FragmentVariantKey &k) { k.blendStateMask = 9; }, true},
      {"extra-attribute bits without bit 6", [](FragmentVariantKey &) {},
       [](FragmentVariantKey &k) {
         k.yuvAndOptionsAB = 0x78;
         k.optionsCD = 0x7F;
         k.optionE = 0xF;
       },
       false},
      {"render-target format without bit 6", [](FragmentVariantKey &) {},
       [](FragmentVariantKey &k) { k.yuvAndOptionsAB = 0x03; }, true},
      {"extra-attribute byte with bit 6", [](FragmentVariantKey &k) { k.flags = Options; },
       [](FragmentVariantKey &k) { k.optionsCD = 0x05; }, true},
      {"the 32-bit word with bit 19", [](FragmentVariantKey &k) { k.flags = StateValue; },
       [](FragmentVariantKey &k) { k.stateWord = 1; }, true},
      {"the byte after it with bit 19", [](FragmentVariantKey &k) { k.flags = StateValue; },
       [](FragmentVariantKey &k) { k.stateByte = 1; }, true},
      {"the bytes behind them with bit 19", [](FragmentVariantKey &k) { k.flags = StateValue; },
       [](FragmentVariantKey &k) { std::memset(k.reserved1, 0xFF, sizeof k.reserved1); }, false},
      {"swizzle modes alone",
       [](FragmentVariantKey &k) {
         k.flags = TextureGroup;
         k.texture.conversionFlag = 1;
       },
       [](FragmentVariantKey &k) { k.texture.swizzleModes[3] = 2; }, true},
      {"interpolation mode alone", [](FragmentVariantKey &k) { k.flags = 3; },
       [](FragmentVariantKey &k) { k.flags = 2; }, true},
  };
  for (const Case &c : cases) {
    FragmentVariantKey key;
    c.base(key);
    FragmentShaderVariantCache *cache = fragmentCache(key);
    ASSERT_NE(cache, nullptr) << c.what;
    ASSERT_TRUE(runBlock(cache)) << c.what;
    const int compiles = CountingBackEnd::compiles;
    c.change(key);
    setKey(main->hw(), key);
    ASSERT_TRUE(runBlock(cache)) << c.what;
    EXPECT_EQ(CountingBackEnd::compiles, compiles + (c.compiles ? 1 : 0)) << c.what;
    EXPECT_EQ(cache->variantMap.size(), c.compiles ? 2u : 1u) << c.what;
  }
}

TEST_F(FragmentStageOpsTest, TheEmptyEntryGoesOnlyToAVariantThatReadsNothingOnPlatformsThatNeedIt) {
  struct Case {
    bool workaround;
    uint32_t gathered;
    uint8_t zeroEntry;
  };
  for (const Case c : {Case{true, 0, 1}, Case{false, 0, 0}, Case{true, 1, 0}}) {
    CountingBackEnd::gatheredCount = c.gathered;
    if (c.workaround)
      wa.set(WaBit180_4);
    else
      wa.clear(WaBit180_4);
    FragmentVariantKey key;
    key.flags = c.gathered + (c.workaround ? 4 : 0);
    FragmentShaderVariantCache *cache = fragmentCache(key);
    ASSERT_NE(cache, nullptr);
    main->hw().fragmentStage.zeroEntry = 2;
    ASSERT_TRUE(runBlock(cache));
    EXPECT_EQ(main->hw().fragmentStage.zeroEntry, c.zeroEntry) << c.workaround << " " << c.gathered;
  }
  wa.clear(WaBit180_4);
}

TEST_F(FragmentStageOpsTest, AnotherProgramsMatchingLastVariantIsPublishedWithoutACompile) {
  FragmentShaderVariantCache *first = fragmentCache(FragmentVariantKey{});
  FragmentShaderVariantCache *second = fragmentCache(FragmentVariantKey{});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(runBlock(first));
  const void *firstInfo = main->hw().fragmentStage.kernelInfo;
  const int compiles = CountingBackEnd::compiles;
  ASSERT_TRUE(runBlock(second));
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
  EXPECT_NE(main->hw().fragmentStage.kernelInfo, firstInfo);
  EXPECT_EQ(main->hw().dirty.pipelineDirty & kPixelStageCommands, kPixelStageCommands);
}

TEST_F(FragmentStageOpsTest, AContextWithoutARecordInAPerContextCacheDrawsNothing) {
  FragmentShaderVariantCache *cache = fragmentCache(FragmentVariantKey{});
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->perContextMaps, 1u);
  CacheContext other(port, hardware);
  ASSERT_TRUE(other.attached);
  HardwareContext &hw = other.hw();
  hw.fragmentProgram = cache;
  hw.validationContext = other.ctx;
  const int compiles = CountingBackEnd::compiles;
  for (const uint64_t bits : {kPipelineDirtyFragmentProgramKey, uint64_t(0)}) {
    hw.dirty.pipelineDirty = bits;
    EXPECT_FALSE(selectFragmentVariant(*other.gpu)) << bits;
    EXPECT_EQ(hw.dirty.pipelineDirty & kPixelStageCommands, 0u);
  }
  EXPECT_EQ(ProgramHw::perContextDescriptor(*cache, other.ctx), nullptr);
  EXPECT_NE(ProgramHw::perContextDescriptor(*cache, main->ctx), nullptr);
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
  EXPECT_EQ(cache->perContext.count(other.ctx), 0u) << "no record is made for it";
}

TEST_F(FragmentStageOpsTest, TheBlockRefreshesTheExtraAttributeBytesBeforeItCompares) {
  FragmentVariantKey key;
  key.flags = FragmentKeyFlag::Options;
  key.yuvAndOptionsAB = 2u << 5;
  FragmentShaderVariantCache *cache = fragmentCache(key);
  ASSERT_NE(cache, nullptr);
  ShaderDeclInfo *inputs = ShaderMetadata::getInputDeclInfo(cache->shaderMetadata);
  inputs->flags1 |= kDeclSuppliesExtraAttribute;
  inputs->usage15Slot = 0x13;
  inputs->usage15Byte = 1;
  const int compiles = CountingBackEnd::compiles;
  ASSERT_TRUE(runBlock(cache));
  EXPECT_EQ(main->hw().stageKeys.fragment[offsetof(FragmentVariantKey, optionsCD)], 0x13 | 1 << 5);
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 1) << "the refreshed key is a new one";
}

TEST_F(FragmentStageOpsTest, TheVariantsOwnExtraWordsFillTheExtraImage) {
  FragmentShaderVariantCache *cache = fragmentCache(FragmentVariantKey{});
  ASSERT_NE(cache, nullptr);
  const FragmentStageState &fs = main->hw().fragmentStage;
  FragmentCompiledVariant &record = cache->variantMap.begin()->second;
  // The words the variant was made with, whatever its kernel description
  // says now: a description changed after the build does not reach them.
  const uint32_t value = 3;
  std::memcpy(firstKernelInfo(*cache) + FragmentInfo::ExtraCommand, &value, sizeof value);
  for (const uint32_t dword1 : {0x80000000u, 0x84000100u, 0xC8000004u}) {
    record.extraWords[1] = dword1;
    for (const bool keyChanged : {true, false}) {
      // A new stamp so that the unchanged key describes the record again.
      record.buildStamp += 1;
      ASSERT_TRUE(runBlock(cache, keyChanged)) << std::hex << dword1;
      ASSERT_NE(fs.extraCommand, nullptr) << std::hex << dword1;
      EXPECT_EQ(fs.extraCommand[0], record.extraWords[0]) << std::hex << dword1;
      EXPECT_EQ(fs.extraCommand[1], dword1) << std::hex << dword1 << " key changed " << keyChanged;
    }
  }
  EXPECT_NE(fs.extraCommand, record.extraWords) << "the block keeps its own copy of the words";
  main->hw().fragmentProgram = nullptr;
  ASSERT_TRUE(selectFragmentVariant(*main->gpu));
  EXPECT_EQ(fs.extraCommand, nullptr) << "no fragment program, no variant image";
}

TEST_F(FragmentStageOpsTest, AVariantRebuiltInPlaceIsDescribedAgainWhileTheKeyStays) {
  FragmentShaderVariantCache *cache = fragmentCache(FragmentVariantKey{});
  ASSERT_NE(cache, nullptr);
  const FragmentStageState &fs = main->hw().fragmentStage;
  ASSERT_TRUE(runBlock(cache));
  ASSERT_NE(fs.extraCommand, nullptr);
  FragmentCompiledVariant &record = cache->variantMap.begin()->second;
  EXPECT_EQ(fs.extraCommand[1], record.extraWords[1]);

  // The record is made anew at the same address with other extra words:
  // the block must not keep the description of the record it replaced.
  FragmentCompiledVariant rebuilt;
  rebuilt.executable = record.executable;
  std::memcpy(rebuilt.hardwareWords, record.hardwareWords, sizeof rebuilt.hardwareWords);
  rebuilt.extraWords[0] = record.extraWords[0];
  rebuilt.extraWords[1] = 0x84000000u;
  rebuilt.kernelBuffer = record.kernelBuffer;
  rebuilt.scratchBuffer = record.scratchBuffer;
  record = std::move(rebuilt);
  ASSERT_TRUE(runBlock(cache, false));
  ASSERT_NE(fs.extraCommand, nullptr);
  EXPECT_EQ(fs.extraCommand[1], 0x84000000u) << "the new record's words";
}

TEST_F(FragmentStageOpsTest, TheYuvRenderTargetBitOfTheKeyReachesTheFragmentInputs) {
  FragmentShaderVariantCache *cache = fragmentCache(FragmentVariantKey{});
  ASSERT_NE(cache, nullptr);
  ShaderDeclInfo *inputs = ShaderMetadata::getInputDeclInfo(cache->shaderMetadata);
  ASSERT_NE(inputs, nullptr);
  HardwareContext &hw = main->hw();
  hw.fragmentProgram = cache;
  FragmentVariantKey key;
  struct Case {
    uint8_t before;
    bool yuv;
    uint8_t after;
  };
  for (const Case c : {Case{0x00, true, 0x02}, Case{0xFD, true, 0xFF}, Case{0xFF, false, 0xFD}, Case{0x02, false, 0x00}}) {
    key.flags = c.yuv ? FragmentKeyFlag::YuvRenderTarget : 0;
    setKey(hw, key);
    inputs->flags0 = c.before;
    syncYuvRenderTargetFlag(hw);
    EXPECT_EQ(inputs->flags0, c.after) << int(c.before) << " " << c.yuv;
  }
  // Without a bound fragment stage nothing is written.
  key.flags = FragmentKeyFlag::YuvRenderTarget;
  setKey(hw, key);
  inputs->flags0 = 0;
  hw.fragmentProgram = nullptr;
  syncYuvRenderTargetFlag(hw);
  EXPECT_EQ(inputs->flags0, 0u);
}

TEST(FragmentExtraAttribute, TheFragmentStagesOwnDeclarationWins) {
  ShaderDeclInfo fragment{}, last{};
  fragment.flags1 = kDeclSuppliesExtraAttribute;
  fragment.usage15Slot = 0x33; // 5 bits kept: 0x13
  fragment.usage15Byte = 2;
  last.flags1 = kDeclSuppliesExtraAttribute;
  last.usage15Byte = 1;
  ShaderDeclInfo silent{};
  struct Case {
    const char *what;
    const ShaderDeclInfo *fragment, *last;
    bool skip;
    uint8_t extra, mode;
  };
  // The key starts with its extra-attribute byte 0x80 | 0x1F and its mode
  // byte 0xF0 | 0x9: bit 7 and the high nibble survive every refresh.
  const Case cases[] = {
      {"fragment wins", &fragment, &last, false, 0x80 | 0x13 | 2 << 5, 0xF9},
      {"fragment alone", &fragment, nullptr, true, 0x80 | 0x13 | 2 << 5, 0xF9},
      {"last stage", &silent, &last, false, 0x80 | 1 << 5 | 6, 0xF3},
      {"last stage skipped", &silent, &last, true, 0x9F, 0xF9},
      {"neither", &silent, &silent, false, 0x9F, 0xF9},
      {"no records", nullptr, nullptr, false, 0x9F, 0xF9},
  };
  for (const Case &c : cases) {
    FragmentVariantKey key;
    key.optionsCD = 0x9F;
    key.optionE = 0xF9;
    updateFragmentKeyExtraAttribute(c.fragment, c.last, key, c.skip);
    EXPECT_EQ(key.optionsCD, c.extra) << c.what;
    EXPECT_EQ(key.optionE, c.mode) << c.what;
  }
}

} // namespace
} // namespace qa
