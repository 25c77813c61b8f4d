// The geometry, domain and hull stages behind the draw validators: the
// stage command images a new variant's kernel description gives, field by
// field; the thread limit, the scratch code and the URB entry sizes; and
// the block on real caches: the shape's stages only, a bound stage without
// a last variant, publishing, and a kernel that finds no GPU memory.
#include "tests/core/glsl/VariantCacheFixture.h"

#include "core/context/GlError.h"
#include "core/glsl/GeometryStageOps.h"
#include "hw/GeometryStageVariants.h"

#include <cstring>
#include <vector>

namespace qa {
namespace {

/// A kernel description the back end could have written: zero but for
/// the words a case sets, with a kernel when \p withCode.
class ScriptedInfo {
public:
  // A zeroed description plus one pointer at codeField is the least that counts as having a
  // kernel. With withCode false the pointer stays null, and the tests expect the stage's enable
  // bit to be 0. The offset comes from the stage's own namespace (HullInfo, DomainInfo or
  // GeometryInfo), so a description built with one stage's offset must go to that stage's fill
  // function.
  explicit ScriptedInfo(uint32_t codeField, bool withCode = true) : bytes(1160, 0) {
    if (withCode) {
      // The description holds the address of the code, not its bytes, so it is the pointer itself
      // that is copied in. kCode is static, so the address stays good after the description is
      // gone.
      const uint8_t *code = kCode;
      std::memcpy(bytes.data() + codeField, &code, sizeof code);
    }
  }
  // Returning the object lets a case chain its words on a temporary. The offset counts bytes and
  // isn't checked against the 1,160 of the buffer. memcpy keeps the write free of alignment and
  // aliasing rules.
  ScriptedInfo &set(uint32_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return *this;
  }
  ScriptedInfo &setPointer(uint32_t offset) {
    const uint8_t *code = kCode;
    std::memcpy(bytes.data() + offset, &code, sizeof code);
    return *this;
  }
  // For fields of one byte, such as the geometry Flags: set() would also overwrite the three bytes
  // that follow.
  ScriptedInfo &setByte(uint32_t offset, uint8_t value) {
    bytes[offset] = value;
    return *this;
  }
  // The pointer reaches into the vector, so it lasts only as long as the description. The tests
  // that build a temporary pass data() to the fill function within the same expression, which
  // keeps the temporary alive until the call returns.
  const uint8_t *data() const { return bytes.data(); }

private:
  static constexpr uint8_t kCode[4] = {1, 2, 3, 4};
  std::vector<uint8_t> bytes;
};

// The shift binds tighter than the AND, so the field is moved down to bit 0 before it is masked:
// bits(0x35, 4, 2) is 0x35 >> 4 = 3, AND 3, which is 3. The width must stay below 32, because
// shifting 1u by 32 is undefined.
uint32_t bits(uint32_t dword, uint32_t first, uint32_t width) { return dword >> first & ((1u << width) - 1); }

// The first two flags are the thread-limit override and the geometry workaround, in the order
// ThreadLimitAndScratchCode fills them. Tests that need another flag copy this and set it by name.
constexpr StageFillSettings kPlain = {false, false, false, false};

// A bare array can't be returned by value; wrapped in a struct it can, which lets hullOf() be used
// inside an expectation.
struct Hull {
  uint32_t w[kHullStageCommandWords];
};
Hull hullOf(const ScriptedInfo &info, const StageFillSettings &s = kPlain) {
  Hull h;
  fillHullStageWords(info.data(), s, h.w);
  return h;
}

// Each rule is checked against a baseline of one instance and nothing else, then one description
// sets many fields at once to values chosen to tell clamping, masking and splitting apart.
TEST(OptionalStageFill, TheHullCommandTakesItsFieldsFromTheKernelDescription) {
  using namespace HullInfo;
  // The instance count is set even in the plain case because the command stores the count minus
  // one: 1 gives 0 here, and 4 gives 3 below.
  const Hull plain = hullOf(ScriptedInfo(KernelCode).set(InstanceCount, 1));
  EXPECT_EQ(plain.w[0], 0x781B0007u);
  EXPECT_EQ(bits(plain.w[2], 0, 4), 0u) << "one instance";
  EXPECT_EQ(bits(plain.w[2], 29, 1), 1u) << "statistics";
  EXPECT_EQ(bits(plain.w[2], 31, 1), 1u) << "a kernel enables the stage";
  EXPECT_EQ(bits(plain.w[7], 11, 6), 1u) << "input length 0 without vertex handles reads one";
  EXPECT_EQ(plain.w[8], 0u);

  EXPECT_EQ(bits(hullOf(ScriptedInfo(KernelCode, false).set(InstanceCount, 1)).w[2], 31, 1), 0u);
  EXPECT_EQ(bits(hullOf(ScriptedInfo(KernelCode).set(InstanceCount, 4)).w[2], 0, 4), 3u);
  const Hull handles = hullOf(ScriptedInfo(KernelCode).set(InstanceCount, 1).set(VertexHandles, 1));
  EXPECT_EQ(bits(handles.w[7], 11, 6), 0u) << "with vertex handles a length of 0 stays 0";
  EXPECT_EQ(bits(handles.w[7], 24, 1), 1u);
  // The read length and offset are clamped, not cut: 70 and 90 masked to six bits would give 6 and
  // 26, but both fields must read 63. The dispatch mode is masked instead: 6 AND 3 is 2, where a
  // clamp would give 3. The first register 0x2A is 101010 in binary, so its low five bits give
  // 0x0A and bit 5 goes to a field of its own. Any nonzero flag, such as 5 or 2, becomes a single
  // 1.
  const Hull wide = hullOf(ScriptedInfo(KernelCode)
                               .set(InstanceCount, 1)
                               .set(InputReadLength, 70)
                               .set(InputReadOffset, 90)
                               .set(FirstInputRegister, 0x2A)
                               .set(SamplerCount, 9)
                               .set(DispatchMode, 6)
                               .set(PrimitiveId, 5)
                               .set(SingleProgramFlow, 2));
  EXPECT_EQ(bits(wide.w[7], 11, 6), 63u);
  EXPECT_EQ(bits(wide.w[7], 4, 6), 63u);
  EXPECT_EQ(bits(wide.w[7], 19, 5), 0x0Au) << "register bits 0-4";
  EXPECT_EQ(bits(wide.w[7], 28, 1), 1u) << "register bit 5";
  EXPECT_EQ(bits(wide.w[1], 27, 3), 1u) << "sampler count AND 7";
  EXPECT_EQ(bits(wide.w[1], 18, 8), 0u);
  EXPECT_EQ(bits(wide.w[7], 17, 2), 2u);
  EXPECT_EQ(bits(wide.w[7], 0, 1), 1u);
  EXPECT_EQ(bits(wide.w[7], 27, 1), 1u);
}

// One fill writes two commands, the domain stage's into w and the tessellator's into t, so both
// are checked from the same description.
TEST(OptionalStageFill, TheDomainAndTessellatorCommandsTakeTheirFields) {
  using namespace DomainInfo;
  struct Case {
    uint32_t spacing, partitioning;
  };
  // Spacings 0 and 1 share partitioning 0; above that the value is the spacing minus one.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
    uint32_t w[kDomainStageCommandWords], t[kDomainSecondCommandWords];
    fillDomainStageWords(ScriptedInfo(KernelCode).set(Spacing, c.spacing).data(), kPlain, w, t);
    EXPECT_EQ(bits(t[1], 12, 2), c.partitioning) << "spacing " << c.spacing;
  }
  uint32_t w[kDomainStageCommandWords], t[kDomainSecondCommandWords];
  fillDomainStageWords(ScriptedInfo(KernelCode).set(DomainCode, 1).set(OutputTopology, 2).data(), kPlain, w, t);
  EXPECT_EQ(w[0], 0x781D0009u);
  EXPECT_EQ(t[0], 0x781C0002u);
  EXPECT_EQ(bits(w[7], 2, 1), 1u) << "triangles";
  EXPECT_EQ(bits(w[7], 10, 1), 1u) << "statistics";
  EXPECT_EQ(bits(w[7], 0, 1), 1u);
  EXPECT_EQ(bits(w[6], 11, 7), 1u) << "patch length 0 reads one";
  EXPECT_EQ(bits(w[8], 16, 5), 1u) << "output length 0 is 1";
  // The whole word is compared, so a stray bit would show. The domain code 1 lands at bit 4 and
  // the topology 2 at bit 8, giving 0x211; the spacing is unset, so bits 12 and 13 stay 0.
  EXPECT_EQ(t[1], 1u | 1u << 4 | 2u << 8);
  float levels[2];
  // The last two words hold floats, so their bits are copied out before comparing; comparing the
  // integers with 63 and 64 would fail.
  std::memcpy(levels, t + 2, sizeof levels);
  EXPECT_EQ(levels[0], 63.0f);
  EXPECT_EQ(levels[1], 64.0f);

  // Both limits lie below what the fields could hold: seven bits have room for 64 and five bits
  // for 17, yet the results must be 63 and 16. The field width alone therefore doesn't give the
  // limit. The domain code is back to 0 here, so the triangle bit must be clear.
  fillDomainStageWords(ScriptedInfo(KernelCode).set(PatchReadLength, 64).set(OutputLength, 17).data(), kPlain, w, t);
  EXPECT_EQ(bits(w[6], 11, 7), 63u);
  EXPECT_EQ(bits(w[8], 16, 5), 16u);
  EXPECT_EQ(bits(w[7], 2, 1), 0u);

  // The cache bit has two independent sources, the kernel description and the fill settings. Each
  // is tried with the other one off.
  fillDomainStageWords(ScriptedInfo(KernelCode).set(CacheDisable, 1).data(), kPlain, w, t);
  EXPECT_EQ(bits(w[7], 1, 1), 1u);
  StageFillSettings cacheOff = kPlain;
  cacheOff.domainCacheDisable = true;
  fillDomainStageWords(ScriptedInfo(KernelCode).data(), cacheOff, w, t);
  EXPECT_EQ(bits(w[7], 1, 1), 1u) << "the platform and the setting turn the cache off";
}

TEST(OptionalStageFill, TheDomainCacheIsOffOnlyWithTheWorkaroundAndTheSettingOrTheSkuFlag) {
  // Workaround flag 474 is byte 59 bit 2; SKU flag 1088 is byte 136 bit 0.
  struct Case {
    bool workaround, setting, sku, off;
  };
  // The second row turns on both the setting and the SKU flag without the workaround, which shows
  // that neither counts alone. The rows with the workaround then show that either one is enough.
  const Case cases[] = {
      {false, false, false, false}, {false, true, true, false}, {true, false, false, false},
      {true, true, false, true},    {true, false, true, true},  {true, true, true, true},
  };
  for (const Case &c : cases) {
    WaTable wa{};
    SkuFeatureTable sku{};
    wa.Bytes[59] = c.workaround ? 1u << 2 : 0;
    sku.Bytes[136] = c.sku ? 1u : 0;
    EXPECT_EQ(domainCacheDisabled(&wa, &sku, c.setting), c.off)
        << "workaround " << c.workaround << " setting " << c.setting << " sku " << c.sku;
  }
  // A null table reads as one with its flags clear. The first call has the workaround but no other
  // reason to turn the cache off; the second has the setting but no workaround to allow it.
  WaTable wa{};
  wa.Bytes[59] = 1u << 2;
  EXPECT_FALSE(domainCacheDisabled(&wa, nullptr, false)) << "no SKU table, no SKU flag";
  EXPECT_FALSE(domainCacheDisabled(nullptr, nullptr, true)) << "no workaround table, no workaround";
}

TEST(OptionalStageFill, TheSecondDomainKernelStartsAtTheNextMultipleOf64) {
  using namespace DomainInfo;
  struct Case {
    uint32_t firstSize;
    bool second;
    uint32_t offset;
  };
  // A first kernel of 64 bytes already ends on a boundary, so the second starts at 64; one byte
  // more moves it to 128. Without a second kernel the offset is 0, not the rounded size.
  for (const Case c : {Case{64, true, 64}, Case{65, true, 128}, Case{65, false, 0}}) {
    ScriptedInfo info(KernelCode);
    info.set(KernelSize, c.firstSize);
    if (c.second)
      info.setPointer(SecondKernelCode).set(SecondKernelSize, 32);
    uint32_t w[kDomainStageCommandWords], t[kDomainSecondCommandWords];
    fillDomainStageWords(info.data(), kPlain, w, t);
    EXPECT_EQ(w[9], c.offset) << c.firstSize << (c.second ? " with" : " without") << " a second kernel";
    EXPECT_EQ(bits(w[10], 0, 16), 0u);
  }
}

// The first register splits differently from the hull's: 0x35 is 110101 in binary, whose low four
// bits give 5 and whose upper two give 3. Vertex size and invocation count are stored minus one,
// so 4 gives 3 and 3 gives 2.
TEST(OptionalStageFill, TheGeometryCommandTakesItsFields) {
  using namespace GeometryInfo;
  uint32_t w[kGeometryStageCommandWords];
  fillGeometryStageWords(ScriptedInfo(KernelCode)
                             .set(FirstInputRegister, 0x35)
                             .set(BindingTableCount, 5)
                             .set(StreamerBindingTableCount, 9)
                             .set(OutputVertexSize, 4)
                             .set(InvocationCount, 3)
                             .set(OutputLength, 17)
                             .data(),
                         kPlain, w);
  EXPECT_EQ(w[0], 0x78110008u);
  EXPECT_EQ(bits(w[6], 0, 4), 5u) << "register bits 0-3";
  EXPECT_EQ(bits(w[6], 29, 2), 3u) << "register bits 4-5";
  EXPECT_EQ(bits(w[6], 11, 6), 1u) << "input length 0 reads one";
  EXPECT_EQ(bits(w[6], 23, 6), 3u);
  EXPECT_EQ(bits(w[3], 18, 8), 5u) << "the plain binding-table count";
  EXPECT_EQ(bits(w[7], 0, 1), 1u);
  EXPECT_EQ(bits(w[7], 10, 1), 1u) << "statistics";
  EXPECT_EQ(bits(w[7], 15, 5), 2u);
  EXPECT_EQ(bits(w[9], 16, 5), 16u);

  StageFillSettings streamer = kPlain;
  streamer.resourceStreamer = true;
  // This description has no kernel, yet its other fields are still filled: only the enable bit
  // depends on the code pointer. The lengths test the other ends of their ranges, with 64 cut to
  // 63 and 0 raised to 1.
  fillGeometryStageWords(ScriptedInfo(KernelCode, false)
                             .set(BindingTableCount, 5)
                             .set(StreamerBindingTableCount, 9)
                             .set(InputReadLength, 64)
                             .set(OutputLength, 0)
                             .setByte(Flags, StaticOutputFlag)
                             .data(),
                         streamer, w);
  EXPECT_EQ(bits(w[3], 18, 8), 9u) << "the resource streamer's count";
  EXPECT_EQ(bits(w[7], 0, 1), 0u) << "no kernel, no stage";
  EXPECT_EQ(bits(w[6], 11, 6), 63u);
  EXPECT_EQ(bits(w[9], 16, 5), 1u);
  EXPECT_EQ(bits(w[8], 30, 1), 1u) << "static output";
}

TEST(OptionalStageFill, ThreadLimitAndScratchCode) {
  struct Case {
    bool override_;
    bool geometryWorkaround;
    uint32_t scratch, maxThreads;
    uint32_t hullField, geometryField, scratchCode;
  };
  // The scratch code is the power of two above 1 KiB: 65,536 / 1,024 = 64 = 2^6 gives 6, and 1 MiB
  // gives 10. No scratch and 1 KiB share code 0. With the override the thread field is a count
  // minus one, so 56 gives 55; without it 56 is stored unchanged.
  const Case cases[] = {
      // 4 MiB of scratch over 1 MiB per thread: four threads; the geometry
      // workaround raises that to eight.
      {true, false, 1u << 20, 56, 3, 3, 10},
      {true, true, 1u << 20, 56, 3, 7, 10},
      // Without the override the field is the maximum (T + 1 threads).
      {false, true, 1u << 20, 56, 56, 56, 10},
      // Without scratch the override keeps the maximum thread count.
      {true, true, 0, 56, 55, 55, 0},
      {false, false, 1024, 20, 20, 20, 0},
      {false, false, 2048, 20, 20, 20, 1},
      {false, false, 4096, 20, 20, 20, 2},
      {false, false, 65536, 20, 20, 20, 6},
      // 1,500 bytes take 2 KiB: code 0 would give each thread 1 KiB.
      {false, false, 1500, 20, 20, 20, 1},
  };
  for (const Case &c : cases) {
    // Hull and geometry get the same settings, so the rows with the geometry workaround also show
    // that the hull ignores it: its field stays 3 where the geometry field becomes 7.
    const StageFillSettings s = {c.override_, c.geometryWorkaround, false, false};
    Hull h = hullOf(ScriptedInfo(HullInfo::KernelCode)
                        .set(HullInfo::ScratchSize, c.scratch)
                        .set(HullInfo::MaxThreads, c.maxThreads)
                        .set(HullInfo::InstanceCount, 1),
                    s);
    uint32_t g[kGeometryStageCommandWords];
    fillGeometryStageWords(ScriptedInfo(GeometryInfo::KernelCode)
                               .set(GeometryInfo::ScratchSize, c.scratch)
                               .set(GeometryInfo::MaxThreads, c.maxThreads)
                               .data(),
                           s, g);
    // The two commands keep the same nine-bit thread field and four-bit scratch code in different
    // words, so each is read at its own place.
    EXPECT_EQ(bits(h.w[2], 8, 9), c.hullField) << c.scratch << " bytes, override " << c.override_;
    EXPECT_EQ(bits(g[8], 0, 9), c.geometryField) << c.scratch << " bytes, override " << c.override_;
    EXPECT_EQ(bits(h.w[5], 0, 4), c.scratchCode) << c.scratch;
    EXPECT_EQ(bits(g[4], 0, 4), c.scratchCode) << c.scratch;
  }
}

TEST(OptionalStageFill, UrbEntrySizes) {
  // The sum is 3 + 8 + 2 = 13, and halving drops the remainder to give 6. With all terms zero the
  // added 2 alone gives 1, so an entry is never empty.
  EXPECT_EQ(hullUrbEntrySize(ScriptedInfo(HullInfo::KernelCode)
                                 .set(HullInfo::UrbTermA, 3)
                                 .set(HullInfo::UrbTermB, 2)
                                 .set(HullInfo::UrbTermC, 4)
                                 .data()),
            6u) << "(3 + 2 x 4 + 2) / 2";
  EXPECT_EQ(hullUrbEntrySize(ScriptedInfo(HullInfo::KernelCode).data()), 1u);
  // The domain size is halved rounding up: 6 gives 3 and 7 gives 4.
  EXPECT_EQ(domainUrbEntrySize(ScriptedInfo(DomainInfo::KernelCode).set(DomainInfo::UrbSizeTerm, 6).data()), 3u);
  EXPECT_EQ(domainUrbEntrySize(ScriptedInfo(DomainInfo::KernelCode).set(DomainInfo::UrbSizeTerm, 7).data()), 4u);
  struct Case {
    uint32_t vertexSize, vertexCount, header;
    bool isStatic;
    uint32_t size;
  };
  // In the sums the first term is vertex size times count over two, so 4 x 3 gives 6 and 8 x 4
  // gives 16. The third term is 1 unless the output is static, and the last 1 makes the halving
  // round up.
  const Case cases[] = {
      {4, 3, 2, false, 6}, // (6 + 2 + 1 + 1) / 2 = 5, which becomes 6
      {4, 3, 2, true, 4},  // (6 + 2 + 0 + 1) / 2
      {0, 0, 0, false, 1}, // (0 + 0 + 1 + 1) / 2
      {0, 0, 0, true, 1},  // 0 becomes 1
      {8, 4, 1, false, 9}, // (16 + 1 + 1 + 1) / 2
  };
  for (const Case &c : cases) {
    ScriptedInfo info(GeometryInfo::KernelCode);
    info.set(GeometryInfo::OutputVertexSize, c.vertexSize)
        .set(GeometryInfo::UrbVertexCountTerm, c.vertexCount)
        .set(GeometryInfo::ControlDataHeaderSize, c.header)
        .setByte(GeometryInfo::Flags, c.isStatic ? GeometryInfo::StaticOutputFlag : 0);
    EXPECT_EQ(geometryUrbEntrySize(info.data()), c.size)
        << c.vertexSize << " x " << c.vertexCount << ", header " << c.header << (c.isStatic ? ", static" : "");
  }
}

//===-- The block on real caches -------------------------------------------===//

class OptionalStageOpsTest : public VariantCacheFixture {
protected:
  // The stage operations go in after the base fixture is ready and come out before it is torn
  // down, so they are in place for the creation of every cache in these tests.
  void SetUp() override {
    VariantCacheFixture::SetUp();
    installOptionalStageOps();
  }
  void TearDown() override {
    setOptionalStageOps({});
    VariantCacheFixture::TearDown();
  }

  // Creating a cache already compiles the variant of the key passed in, here the default one.
  // Tests therefore read the compile counter after this call, and a run with the default key on
  // the main context compiles nothing more.
  GeometryShaderVariantCache *geometryCache() {
    const GeometryVariantKey first;
    return create<GeometryShaderVariantCache>(compileInfo(kVariantStageGeometry, &first));
  }

  // Writes the key but raises no dirty bit; runBlock() must be told keyChanged for the selection
  // to look at it. Flags that differ from the default make a key the cache hasn't compiled yet.
  static void setGeometryKey(HardwareContext &hw, uint32_t flags) {
    GeometryVariantKey key;
    key.flags = flags;
    std::memcpy(hw.stageKeys.geometry, &key, sizeof key);
  }

  /// The block of a shape with geometry (and tessellation when asked) on
  /// \p context, the geometry key bit set when \p keyChanged.
  static bool runBlock(CacheContext &context, const void *geometry, bool keyChanged, bool shapeHasGeometry = true) {
    HardwareContext &hw = context.hw();
    hw.geometryProgram = geometry;
    hw.validationContext = context.ctx;
    // The whole word is assigned, not merged, so bits left by an earlier run are gone. A stage or
    // gather bit found afterwards was therefore raised by this run, which is what the checks for
    // published and not published rely on.
    hw.dirty.pipelineDirty = keyChanged ? kPipelineDirtyGeometryProgramKey : 0;
    return selectOptionalStageVariants(*context.gpu, shapeHasGeometry, false);
  }
};

TEST_F(OptionalStageOpsTest, TheScreensSkuFlagTurnsANewDomainVariantsCacheOff) {
  // The flags are read when a variant's command is built, so they must be set before create().
  // Each pass makes a new cache, since an existing variant would keep the command it was built
  // with.
  wa.Bytes[59] |= 1u << 2; // workaround flag 474
  for (const bool skuFlag : {false, true}) {
    sku.Bytes[136] = skuFlag ? 1u : 0; // SKU flag 1088
    DomainVariantKey key;
    auto *cache = create<DomainShaderVariantCache>(compileInfo(kVariantStageDomain, &key));
    ASSERT_NE(cache, nullptr) << skuFlag;
    ASSERT_EQ(cache->variantMap.size(), 1u);
    EXPECT_EQ(cache->variantMap.begin()->second.stageCommand[7] >> 1 & 1u, skuFlag ? 1u : 0u) << skuFlag;
  }
}

TEST_F(OptionalStageOpsTest, ABoundGeometryStagePublishesItsVariantOnce) {
  GeometryShaderVariantCache *cache = geometryCache();
  ASSERT_NE(cache, nullptr);
  const int compiles = CountingBackEnd::compiles;
  ASSERT_TRUE(runBlock(*main, cache, true));
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
  const GeometryCompiledVariant &variant = cache->variantMap.begin()->second;
  const StageVariantView &view = main->hw().stageCommands.geometry;
  EXPECT_EQ(view.backEndOutput, getGeometryShaderBackEndOutput(variant.executable));
  // The view points at the variant's own command words and holds no copy, so the variant must
  // outlive its publication.
  EXPECT_EQ(view.stageCommand, variant.stageCommand);
  EXPECT_EQ(view.urbNeeds, variant.urbWords);
  ASSERT_NE(variant.kernelBuffer, nullptr);
  EXPECT_EQ(view.kernelBuffer, variant.kernelBuffer->kernelBuffer);
  EXPECT_EQ(bits(variant.stageCommand[7], 0, 1), 1u) << "built from the kernel description";
  EXPECT_EQ(main->hw().stageCommands.geometryFigures.kernelInfo, view.kernelInfo);
  EXPECT_NE(main->hw().dirty.pipelineDirty & kPipelineDirtyGeometryStage, 0u);

  // The same key again: the variant, nothing published; the key bit clear:
  // the last variant without a comparison.
  ASSERT_TRUE(runBlock(*main, cache, true));
  EXPECT_EQ(main->hw().dirty.pipelineDirty & kPipelineDirtyGeometryStage, 0u);
  ASSERT_TRUE(runBlock(*main, cache, false));
  EXPECT_EQ(main->hw().stageCommands.geometry.backEndOutput, view.backEndOutput);
  EXPECT_EQ(main->hw().dirty.pipelineDirty & kPipelineDirtyGeometryStage, 0u);
}

// The hull, domain and geometry stages follow one rule: a variant without
// a kernel description keeps the stage's disabled commands, has no kernel
// buffer, and the selection accepts it.
TEST_F(OptionalStageOpsTest, AVariantWithoutAKernelDescriptionKeepsTheDisabledCommands) {
  // Must be set before the caches are created, because creation compiles the first variant of
  // each.
  CountingBackEnd::withoutKernelInfo = true;
  const HullVariantKey hullKey;
  const DomainVariantKey domainKey;
  const GeometryVariantKey geometryKey;
  auto *hull = create<HullShaderVariantCache>(compileInfo(kVariantStageHull, &hullKey));
  auto *domain = create<DomainShaderVariantCache>(compileInfo(kVariantStageDomain, &domainKey));
  auto *geometry = create<GeometryShaderVariantCache>(compileInfo(kVariantStageGeometry, &geometryKey));
  ASSERT_TRUE(hull && domain && geometry);
  // Each size is that of the whole command, which for these headers is the low byte plus two:
  // 0x781B0007 gives 9 words for the hull and 0x781D0009 gives 11 for the domain.
  struct Case {
    const char *what;
    const uint32_t *image;
    size_t bytes;
    const void *kernelBuffer;
    TemplateId disabled;
  } const cases[] = {
      {"hull", hull->variantMap.begin()->second.stageCommand, sizeof(uint32_t) * 9,
       hull->variantMap.begin()->second.kernelBuffer, TemplateId::HullShaderCommand},
      {"domain", domain->variantMap.begin()->second.stageCommand, sizeof(uint32_t) * 11,
       domain->variantMap.begin()->second.kernelBuffer, TemplateId::DomainShaderCommand},
      {"geometry", geometry->variantMap.begin()->second.stageCommand, sizeof(uint32_t) * kGeometryStageCommandWords,
       geometry->variantMap.begin()->second.kernelBuffer, TemplateId::GeometryShaderCommand},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing the full image shows that no field at all was filled over the template.
    EXPECT_EQ(std::memcmp(c.image, commandTemplate(c.disabled), c.bytes), 0);
    EXPECT_EQ(c.kernelBuffer, nullptr);
  }
  // Without a kernel description the selection still succeeds and publishes the variant's disabled
  // command; the draw is not dropped.
  EXPECT_TRUE(runBlock(*main, geometry, true));
  EXPECT_EQ(main->hw().stageCommands.geometry.stageCommand, geometry->variantMap.begin()->second.stageCommand);
}

TEST_F(OptionalStageOpsTest, AShapeWithoutTheStageLooksNothingUp) {
  GeometryShaderVariantCache *cache = geometryCache();
  ASSERT_NE(cache, nullptr);
  const int compiles = CountingBackEnd::compiles;
  setGeometryKey(main->hw(), 1);
  EXPECT_TRUE(runBlock(*main, cache, true, false));
  EXPECT_EQ(CountingBackEnd::compiles, compiles) << "the new key was never looked at";
  EXPECT_EQ(main->hw().stageCommands.geometry.backEndOutput, nullptr);
  // The same key with the stage in the shape now costs one compile. That proves the key really was
  // new, so the unchanged counter above came from skipping the lookup.
  EXPECT_TRUE(runBlock(*main, cache, true));
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 1);
}

TEST_F(OptionalStageOpsTest, AnUnchangedKeyWithoutALastVariantDropsTheDraw) {
  GeometryShaderVariantCache *cache = geometryCache();
  ASSERT_NE(cache, nullptr);
  // A second context on the same port and hardware. The cache was created through the main
  // context, so it holds no record of this one, and the key bit is what decides whether a variant
  // can be found.
  CacheContext other(port, hardware);
  ASSERT_TRUE(other.attached);
  EXPECT_FALSE(runBlock(other, cache, false)) << "no record of the context";
  addContextVariantEntry(*cache, other.ctx);
  EXPECT_FALSE(runBlock(other, cache, false)) << "a record whose last variant is none";
  EXPECT_TRUE(runBlock(other, cache, true)) << "the key bit selects the variant";
  EXPECT_TRUE(runBlock(other, cache, false));
  EXPECT_TRUE(runBlock(other, nullptr, false)) << "no geometry program: its disabled command";
  EXPECT_EQ(other.hw().stageCommands.geometry.backEndOutput, nullptr);
  // The other context ends with this function while the cache belongs to the fixture, so its
  // record is taken out first.
  unregisterContextFromCache(*cache, other.ctx);
}

TEST_F(OptionalStageOpsTest, PublishingTakesTheGatheredRegistersOnlyWhenTheCpuGathers) {
  CountingBackEnd::pushEntries = {0x13, 0x00, 0x15, 0x01};
  CountingBackEnd::slotMask = 0x28;
  CountingBackEnd::gatheredCount = 2;
  CountingBackEnd::bindingWords[0] = 1; // driver entries
  CountingBackEnd::bindingWords[1] = 3; // uniform registers
  GeometryShaderVariantCache *cache = geometryCache();
  ASSERT_NE(cache, nullptr);
  HardwareContext &hw = main->hw();
  hw.pipelineShape = 1;
  // The row pointer moves one set into the table to go with pipeline shape 1 above.
  hw.shadow->pushConstantAllocRow = hw.shadow->pushConstantAllocTable + kPushConstantAllocSetDwords;
  uint32_t *delivery = main->gpu->indirectState.constantDelivery;
  // With the CPU gathering, the 2 gathered registers follow the 3 uniform ones: 5 in staging, the
  // gathered part starting at 3 x 32 = 96 bytes. With the hardware gathering, only the 3 uniform
  // registers are staged and the gathered figures stay 0.
  for (const bool hardwareGather : {false, true}) {
    delivery[kCb2crGather] = hardwareGather ? 1 : 0;
    // Cleared on each pass, so that the second can't pass its checks on figures left by the first.
    hw.stageCommands.geometryFigures = PublishedStageFigures{};
    ASSERT_TRUE(runBlock(*main, cache, true)) << hardwareGather;
    const PublishedStageFigures &f = hw.stageCommands.geometryFigures;
    EXPECT_EQ(f.driverEntryCount, 1u);
    EXPECT_EQ(f.stagingCount, hardwareGather ? 3u : 5u);
    EXPECT_EQ(f.gatheredOffset, hardwareGather ? 0u : 3u * 32);
    EXPECT_EQ(f.gatheredCount, hardwareGather ? 0u : 2u);
    EXPECT_NE(hw.dirty.pipelineDirty & kPipelineDirtyGeometryGather, 0u) << "the gather images were filled";
  }
  delivery[kCb2crGather] = 0;
}

TEST_F(OptionalStageOpsTest, AKernelWithoutGpuMemoryDropsTheDrawAndReportsOutOfMemoryOnce) {
  GeometryShaderVariantCache *cache = geometryCache();
  ASSERT_NE(cache, nullptr);
  // A successful run first leaves something published, so that the failure below can be shown to
  // leave it alone.
  ASSERT_TRUE(runBlock(*main, cache, true));
  const void *published = main->hw().stageCommands.geometryFigures.kernelInfo;
  ASSERT_EQ(takeGlError(main->ctx), GLenum(GL_NO_ERROR));
  const int compiles = CountingBackEnd::compiles;
  // Makes the very next allocation fail. It is set just before the run, and the new key on the
  // next line is what forces a compile and with it that allocation.
  port.failCreateAt = port.createCalls + 1;
  setGeometryKey(main->hw(), 1);
  EXPECT_FALSE(runBlock(*main, cache, true));
  // Allocation works again from here on, so the second failure below comes from the remembered key
  // and not from the port.
  port.failCreateAt = 0;
  EXPECT_EQ(takeGlError(main->ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(main->hw().stageCommands.geometryFigures.kernelInfo, published) << "nothing published";
  EXPECT_EQ(main->hw().dirty.pipelineDirty & kPipelineDirtyGeometryStage, 0u) << "no zero-filled command is sent";
  EXPECT_FALSE(runBlock(*main, cache, true)) << "the key stays failed";
  EXPECT_EQ(takeGlError(main->ctx), GLenum(GL_NO_ERROR));
  // One compile for two runs: the failed key is neither compiled again nor reported again.
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 1);
}

/// 1,500 bytes per thread, which the code of 2 KiB covers.
constexpr uint32_t kOddScratch = 1500, kOddScratchThreads = 20;

TEST_F(OptionalStageOpsTest, AnOddScratchSizeTakesTheCodeOfTheSizeAboveIt) {
  const GeometryVariantKey first;
  ShaderStageCompileInfo info = compileInfo(kVariantStageGeometry, &first);
  // Compiles as usual, then writes the odd scratch size and thread count into the finished
  // description. This has to happen inside the compile callback, because the cache fills the stage
  // command and allocates scratch from that description once the callback returns.
  auto compileWithScratch = [](GlContext *ctx, ShaderVariantCache &cache, const NosRecord &record,
                               CompiledVariant &variant) {
    if (!CountingBackEnd::compile(ctx, cache, record, variant))
      return false;
    auto *kernelInfo = const_cast<uint8_t *>(stageKernelInfoOf(getGeometryShaderBackEndOutput(variant.executable)));
    std::memcpy(kernelInfo + GeometryInfo::ScratchSize, &kOddScratch, sizeof kOddScratch);
    std::memcpy(kernelInfo + GeometryInfo::MaxThreads, &kOddScratchThreads, sizeof kOddScratchThreads);
    return true;
  };
  info.compileVariant = compileWithScratch;
  const uint64_t before = port.createCalls;
  GeometryShaderVariantCache *cache = create<GeometryShaderVariantCache>(info);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(port.createCalls, before + 2) << "kernel and scratch";
  EXPECT_NE(cache->variantMap.begin()->second.scratchBuffer, nullptr);
  const GeometryCompiledVariant &variant = cache->variantMap.begin()->second;
  // 1,500 bytes round up to 2,048, which is 2^1 KiB, hence code 1.
  EXPECT_EQ(bits(variant.stageCommand[4], 0, 4), 1u) << "2 KiB per thread";
}

} // namespace
} // namespace qa
