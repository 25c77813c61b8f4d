// Constant gathering of a stage's uniform slots, driven by the push entries
// of the stand-in back end: the gather layout, memory slots moved to the
// gathered registers (or kept in both places while memory is still read),
// slots the variant no longer reads dropped, the default block leaving the
// pushed-buffer list, the register limit of the read length, the
// built-in slots gathered once per hardware program, and the uniform
// store recording the slot a user uniform's value ends in.
#include "core/glsl/ConstantGathering.h"

#include "core/context/ObjectKinds.h"
#include "core/dispatch/GlTypes.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "hw/GpuContextState.h"
#include "hw/IndirectStateManager.h"

#include "tests/core/glsl/VariantCacheFixture.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace qa {
namespace {

/// A push entry: slot in bits 0-3, component mask in bits 4-7, then the
/// source register.
void pushEntry(uint32_t slot, uint32_t mask, uint32_t sourceRegister) {
  CountingBackEnd::pushEntries.push_back(uint8_t(slot | mask << 4));
  CountingBackEnd::pushEntries.push_back(uint8_t(sourceRegister));
}

void put32(const uint8_t *bytes, uint32_t offset, uint32_t value) {
  std::memcpy(const_cast<uint8_t *>(bytes) + offset, &value, sizeof value);
}

/// The read-length word of each front-end stage's back-end output.
constexpr uint32_t kReadLengthByte[6] = {60, 36, 36, 36, 68, 32};
constexpr uint32_t kMemoryReadMaskByte = 52;

class ConstantGatheringTest : public VariantCacheFixture {
protected:
  void SetUp() override {
    VariantCacheFixture::SetUp();
    createdWithSetting(1);
  }

  /// Gives the context the switches of one created with OGL_cb2cr
  /// \p value, and the setting that value.
  void createdWithSetting(int32_t value) {
    settings().OGL_cb2cr = value;
    IndirectStateManager &ism = gpuStateOf(main->ctx).indirectState;
    constantDeliveryFlags(value, ism.resourceStreamer, ism.constantDelivery);
  }
  void TearDown() override {
    for (HardwareProgram *program : programs)
      HardwareProgram::release(program, main->ctx);
    VariantCacheFixture::TearDown();
  }

  /// A cache of \p stage whose default block is binding slot
  /// \p defaultSlot; the hardware program built on it owns it.
  ShaderVariantCache *stageCache(uint8_t stage, int32_t defaultSlot = 0) {
    static const VertexVariantKey vertexKey;
    static const HullVariantKey hullKey;
    static const DomainVariantKey domainKey;
    static const GeometryVariantKey geometryKey;
    static const FragmentVariantKey fragmentKey;
    static const ComputeVariantKey computeKey;
    const void *keys[6] = {&vertexKey, &hullKey, &domainKey, &geometryKey, &fragmentKey, &computeKey};
    ShaderStageCompileInfo info = compileInfo(stage, keys[stage]);
    info.defaultBindingSlot = defaultSlot;
    return createShaderVariantCache(main->ctx, info);
  }

  /// A uniform entry with one slot descriptor per kind (1 memory, 0
  /// register); the descriptor index is its position.
  static ShaderUniformEntry *entry(std::initializer_list<uint32_t> kinds) {
    auto *e = new ShaderUniformEntry();
    uint32_t index = 0;
    for (uint32_t kind : kinds)
      e->physicalLocations.push_back(PhysicalLocation{kind, index++});
    return e;
  }

  /// The hardware program of \p cache's stage with user location 0 (or
  /// built-in location 0) holding \p e.
  HardwareProgram *program(ShaderVariantCache *cache, ShaderUniformEntry *e, bool builtIn = false) {
    ShaderMetadata *m = newMetadata(cache->stage());
    (builtIn ? m->mUniformList.mBuiltInUniforms : m->mUniformList.mUserUniforms).push_back(e);
    ShaderStageCompileInfo info;
    initStageCompileInfo(info, main->ctx, nullptr, m, cache->stage(), nullptr, nullptr, 1, 0, nullptr);
    StageCreation creation;
    creation.compileInfo = &info;
    HardwareProgram *p = HardwareProgram::create(main->ctx, creation, cache);
    if (p)
      programs.push_back(p);
    return p;
  }

  /// The stage's push-constant area offset in dwords from the vertex area.
  uint64_t areaOffset(uint8_t stage) {
    return (reinterpret_cast<uintptr_t>(main->hw().constantStaging[stage]) -
            reinterpret_cast<uintptr_t>(main->hw().constantStaging[kVariantStageVertex])) /
           4;
  }

  /// Sets the pushed-buffer list of \p cache to \p slots.
  static void pushedBuffers(ShaderVariantCache &cache, std::initializer_list<int32_t> slots) {
    for (int32_t &word : cache.pushConstantLayout)
      word = -1;
    cache.metadataWordA = 0;
    cache.metadataWordB = 0;
    for (int32_t s : slots) {
      cache.pushConstantLayout[cache.metadataWordA++] = s;
      cache.metadataWordB |= 1u << s;
    }
  }

  static void setMemoryReadMask(ShaderVariantCache &cache, uint32_t mask) {
    put32(stageKernelInfoOf(cache.currentBackEndOutput), kMemoryReadMaskByte, mask);
  }

  std::vector<HardwareProgram *> programs;
};

// Gathering follows the flag the context took from the setting when it was
// made: a context made with any other value gathers nothing, even once the
// setting reads 1.
TEST_F(ConstantGatheringTest, AContextMadeWithTheSettingOtherThanOneLeavesEverySlotUnchanged) {
  pushEntry(0, 0xF, 0);
  CountingBackEnd::slotMask = 0x1;
  for (int32_t value : {-1, 0, 2}) {
    ShaderVariantCache *cache = stageCache(kVariantStageVertex);
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->constantSlotRecordCount, 1u) << "the register is gathered";
    pushedBuffers(*cache, {0});
    HardwareProgram *p = program(cache, entry({1}));
    ASSERT_NE(p, nullptr);
    createdWithSetting(value);
    settings().OGL_cb2cr = 1;
    UniformSlot before = p->userSlots[0];
    p->fitUniformSlot(main->ctx, cache, p->userSlots[0], 1);
    EXPECT_EQ(p->userSlots[0].residence, uint32_t(kSlotInMemory)) << value;
    EXPECT_EQ(p->userSlots[0].destination, before.destination) << value;
    EXPECT_EQ(p->memorySlotBytes, 16u) << value;
    EXPECT_EQ(cache->metadataWordA, 1) << value;
    createdWithSetting(1);
  }
}

// Two gathered registers and one the variant does not read, in three
// stages (each with its own area and dirty bit).
TEST_F(ConstantGatheringTest, GatheredSlotsMoveToRegistersAndTheRestAreDropped) {
  pushEntry(0, 0xF, 0);
  pushEntry(0, 0xF, 1);
  CountingBackEnd::slotMask = 0x1;
  struct Case {
    uint8_t stage;
    uint32_t dirtyBit;
  };
  const Case cases[] = {{kVariantStageVertex, 1}, {kVariantStageGeometry, 8}, {kVariantStageFragment, 16}};
  for (const Case &c : cases) {
    ShaderVariantCache *cache = stageCache(c.stage);
    ASSERT_NE(cache, nullptr);
    pushedBuffers(*cache, {3, 0, 5});
    HardwareProgram *p = program(cache, entry({1, 1, 1}));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->memorySlotBytes, 48u);
    const uint32_t registersBefore = p->registerSlotCount;
    for (UniformSlot &slot : p->userSlots)
      p->fitUniformSlot(main->ctx, cache, slot, 1);
    const uint64_t base = areaOffset(c.stage);
    for (uint32_t r = 0; r < 2; ++r) {
      const UniformSlot &slot = p->userSlots[r];
      EXPECT_EQ(slot.residence, uint32_t(kSlotInRegister)) << int(c.stage) << " " << r;
      EXPECT_EQ(slot.present, 1);
      EXPECT_EQ(slot.single, 1);
      EXPECT_EQ(slot.destination, base + 4 * r) << "gathering starts at register 0 here";
      EXPECT_EQ(slot.offset, r);
      EXPECT_EQ(slot.dirtyMask, c.dirtyBit);
    }
    EXPECT_EQ(p->userSlots[2].present, 0) << "read neither from registers nor from memory";
    EXPECT_EQ(p->memorySlotBytes, 0u);
    EXPECT_EQ(p->userMemoryBytes, 0u);
    EXPECT_EQ(p->registerSlotCount, registersBefore + 2);
    EXPECT_EQ(cache->metadataWordA, 2);
    EXPECT_EQ(cache->metadataWordB, 1u << 3 | 1u << 5);
    EXPECT_EQ(cache->pushConstantLayout[0], 3);
    EXPECT_EQ(cache->pushConstantLayout[1], 5);
    EXPECT_EQ(cache->pushConstantLayout[2], -1);
  }
}

TEST_F(ConstantGatheringTest, AVariantStillReadingMemoryKeepsBothPlaces) {
  pushEntry(0, 0xF, 0);
  CountingBackEnd::slotMask = 0x1;
  ShaderVariantCache *cache = stageCache(kVariantStageFragment);
  ASSERT_NE(cache, nullptr);
  pushedBuffers(*cache, {0});
  setMemoryReadMask(*cache, 0x1);
  HardwareProgram *p = program(cache, entry({1, 1}));
  ASSERT_NE(p, nullptr);
  const uint64_t memory = p->userSlots[0].destination;
  for (UniformSlot &slot : p->userSlots)
    p->fitUniformSlot(main->ctx, cache, slot, 1);
  const UniformSlot &both = p->userSlots[0];
  const int32_t base = int32_t(areaOffset(kVariantStageFragment));
  EXPECT_EQ(both.residence, uint32_t(kSlotInBoth));
  EXPECT_EQ(both.destination, 0u);
  EXPECT_EQ(both.single, 0);
  EXPECT_EQ(both.dirtyMask, 16u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(both.componentIndex[k], base + int32_t(k)) << k;
    EXPECT_EQ(both.memoryDestinations[k], memory + 4 * k) << k;
  }
  EXPECT_EQ(p->userSlots[1].residence, uint32_t(kSlotInMemory)) << "still read through memory";
  EXPECT_EQ(p->userSlots[1].present, 1);
  EXPECT_EQ(p->memorySlotBytes, 32u);
  EXPECT_EQ(cache->metadataWordA, 1) << "the block stays listed";
  EXPECT_EQ(cache->pushConstantLayout[0], 0);
}

TEST_F(ConstantGatheringTest, AnXPlusZEntryScattersTheSlot) {
  pushEntry(0, 0x1 | 0x4, 0);
  CountingBackEnd::slotMask = 0x1;
  ShaderVariantCache *cache = stageCache(kVariantStageVertex);
  ASSERT_NE(cache, nullptr);
  HardwareProgram *p = program(cache, entry({1}));
  ASSERT_NE(p, nullptr);
  p->fitUniformSlot(main->ctx, cache, p->userSlots[0], 1);
  const UniformSlot &slot = p->userSlots[0];
  EXPECT_EQ(slot.residence, uint32_t(kSlotInRegister));
  EXPECT_EQ(slot.single, 0);
  EXPECT_EQ(slot.destination, 0u);
  const int32_t expected[4] = {0, -1, 1, -1};
  for (uint32_t k = 0; k < 4; ++k)
    EXPECT_EQ(slot.componentIndex[k], expected[k]) << k;
}

TEST_F(ConstantGatheringTest, RegisterSlotsPastTheReadLengthAreDropped) {
  const uint64_t base = areaOffset(kVariantStageFragment);
  // Read length 1: eight dwords from the area's start.
  const uint64_t limit = base + 8;
  struct Case {
    const char *what;
    uint8_t single;
    uint64_t destination;
    int32_t components[4];
    uint8_t present;
    int32_t after[4];
  };
  const int32_t b = int32_t(base);
  const Case cases[] = {
      {"just below the limit", 1, limit - 4, {-1, -1, -1, -1}, 1, {-1, -1, -1, -1}},
      {"at the limit", 1, limit, {-1, -1, -1, -1}, 0, {-1, -1, -1, -1}},
      {"scattered, one kept", 0, 0, {b + 7, b + 8, -1, -1}, 1, {b + 7, -1, -1, -1}},
      {"scattered, none kept", 0, 0, {b + 8, b + 9, -1, -1}, 0, {-1, -1, -1, -1}},
  };
  for (const Case &c : cases) {
    ShaderVariantCache *cache = stageCache(kVariantStageFragment);
    ASSERT_NE(cache, nullptr);
    put32(cache->currentBackEndOutput, kReadLengthByte[kVariantStageFragment], 1);
    HardwareProgram *p = program(cache, entry({0}));
    ASSERT_NE(p, nullptr);
    UniformSlot &slot = p->userSlots[0];
    slot.single = c.single;
    slot.destination = c.destination;
    std::memcpy(slot.componentIndex, c.components, sizeof slot.componentIndex);
    p->fitUniformSlot(main->ctx, cache, slot, 1);
    EXPECT_EQ(slot.present, c.present) << c.what;
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(slot.componentIndex[k], c.after[k]) << c.what << " " << k;
  }
}

TEST_F(ConstantGatheringTest, AGatheredSlotSurvivesALaterFitting) {
  pushEntry(0, 0xF, 0);
  CountingBackEnd::slotMask = 0x1;
  ShaderVariantCache *cache = stageCache(kVariantStageVertex);
  ASSERT_NE(cache, nullptr);
  HardwareProgram *p = program(cache, entry({1}));
  ASSERT_NE(p, nullptr);
  p->fitUniformSlot(main->ctx, cache, p->userSlots[0], 1);
  ASSERT_EQ(p->userSlots[0].residence, uint32_t(kSlotInRegister));
  // The gathered register lies past the stage's own push constants (read
  // length 0 here); a program made ready again fits its slots again.
  p->fitUniformSlot(main->ctx, cache, p->userSlots[0], 1);
  EXPECT_EQ(p->userSlots[0].present, 1);
  EXPECT_EQ(p->userSlots[0].destination, 0u);
  EXPECT_EQ(p->registerSlotCount, 1u);
}

TEST_F(ConstantGatheringTest, AStageWithoutDefaultBlockKeepsItsMemorySlots) {
  pushEntry(0, 0xF, 0);
  CountingBackEnd::slotMask = 0x1;
  ShaderVariantCache *cache = stageCache(kVariantStageVertex, -1);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->constantSlotRecordCount, 0u);
  pushedBuffers(*cache, {0});
  HardwareProgram *p = program(cache, entry({1}));
  ASSERT_NE(p, nullptr);
  p->fitUniformSlot(main->ctx, cache, p->userSlots[0], 1);
  EXPECT_EQ(p->userSlots[0].residence, uint32_t(kSlotInMemory));
  EXPECT_EQ(p->userSlots[0].present, 1);
  EXPECT_EQ(p->memorySlotBytes, 16u);
  EXPECT_EQ(cache->metadataWordA, 1);
}

TEST_F(ConstantGatheringTest, BuiltInSlotsAreGatheredOnceByTheStageAssurance) {
  pushEntry(0, 0xF, 0);
  CountingBackEnd::slotMask = 0x1;
  ShaderVariantCache *cache = stageCache(kVariantStageVertex);
  ASSERT_NE(cache, nullptr);
  HardwareProgram *p = program(cache, entry({1}), true);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->ensureStageVariants(main->ctx));
  EXPECT_EQ(p->gatheringApplied, 1);
  EXPECT_EQ(p->builtInSlots[0].residence, uint32_t(kSlotInRegister));
  EXPECT_EQ(p->builtInMemoryBytes, 0u);
  // Put back in memory, the slot shows whether a second call gathers.
  p->builtInSlots[0] = UniformSlot();
  p->builtInSlots[0].residence = kSlotInMemory;
  ASSERT_TRUE(p->ensureStageVariants(main->ctx));
  EXPECT_EQ(p->builtInSlots[0].residence, uint32_t(kSlotInMemory));
}

TEST_F(ConstantGatheringTest, AnUnusableStageAnswersFalseWithoutAGlError) {
  ShaderVariantCache *cache = stageCache(kVariantStageFragment);
  ASSERT_NE(cache, nullptr);
  HardwareProgram *p = program(cache, entry({1}), true);
  ASSERT_NE(p, nullptr);
  cache->valid = 0;
  main->ctx->errorCode = GL_NO_ERROR;
  EXPECT_FALSE(p->ensureStageVariants(main->ctx));
  EXPECT_EQ(main->ctx->errorCode, GLenum(GL_NO_ERROR));
  EXPECT_EQ(p->gatheringApplied, 0);
}

TEST_F(ConstantGatheringTest, OtherBuffersShiftTheGatherLayoutButNotTheSlotRecords) {
  pushEntry(2, 0x3, 4);
  pushEntry(0, 0xF, 0);
  pushEntry(2, 0x4, 1);
  CountingBackEnd::slotMask = 0x5;
  ShaderVariantCache *cache = stageCache(kVariantStageVertex);
  ASSERT_NE(cache, nullptr);
  caches.push_back(cache);
  ASSERT_EQ(cache->constantSlotRecordCount, 1u);
  const ConstantSlotRecord &record = cache->constantSlotRecords[0];
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(record.component[k].destinationRegister, 0u) << "only default-block entries advance " << k;
    EXPECT_EQ(record.component[k].destinationComponent, k);
  }
  ExpandedGatherTable table;
  ASSERT_TRUE(buildExpandedGatherTable(stageKernelInfoOf(cache->currentBackEndOutput), table, 0, 10));
  ASSERT_EQ(table.count, 3u);
  const ExpandedGatherEntry *entries = table.entries;
  struct Expected {
    uint32_t reg, component, slot, sourceRegister, sourceComponent;
  };
  // x, y of slot 2 at 10.0 and 10.1; the default block's four components
  // take 10.2 to 11.1; z of slot 2 lands at 11.2.
  const Expected expected[3] = {{10, 0, 2, 4, 0}, {10, 1, 2, 4, 1}, {11, 2, 2, 1, 2}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].destinationRegister, expected[i].reg) << i;
    EXPECT_EQ(entries[i].destinationComponent, expected[i].component) << i;
    EXPECT_EQ(entries[i].slot, expected[i].slot) << i;
    EXPECT_EQ(entries[i].sourceRegister, expected[i].sourceRegister) << i;
    EXPECT_EQ(entries[i].sourceComponent, expected[i].sourceComponent) << i;
  }

  ExpandedGatherTable none;
  ASSERT_TRUE(buildExpandedGatherTable(nullptr, none, 0, 0)) << "no push entries";
  EXPECT_EQ(none.count, 0u);
}

} // namespace
} // namespace qa

namespace qa {
namespace {

// The uniform store ties a user uniform's value slot to the stage slot and
// records what the slot became: its register dirty bit, and a single slot
// only while no memory copy is kept.
TEST_F(ConstantGatheringTest, TheUniformStoreRecordsTheFittedUserSlot) {
  pushEntry(0, 0xF, 0);
  CountingBackEnd::slotMask = 0x1;
  struct Case {
    const char *what;
    uint32_t memoryReadMask;
    uint32_t residence;
    uint8_t single;
  };
  const Case cases[] = {
      {"gathered", 0, kSlotInRegister, 1},
      {"gathered, memory still read", 1, kSlotInBoth, 0},
  };
  for (const Case &c : cases) {
    ShaderVariantCache *cache = stageCache(kVariantStageVertex);
    ASSERT_NE(cache, nullptr);
    setMemoryReadMask(*cache, c.memoryReadMask);
    HardwareProgram *p = program(cache, entry({1}));
    ASSERT_NE(p, nullptr);
    ProgramUniformStorage store;
    auto location = std::make_unique<UniformLocationEntry>();
    location->baseType = GL_FLOAT;
    location->valueSlotCount = 1;
    UniformLocationEntry &tint = *location;
    store.valueSlots.emplace_back();
    store.locations.push_back(std::move(location));
    store.pointEntriesAtValueSlots();
    HardwareProgram *stages[kProgramStages] = {p};
    bindUniformEntryToStages(store, main->ctx, tint, stages);
    const UniformSlot &slot = p->userSlots[0];
    EXPECT_EQ(slot.residence, c.residence) << c.what;
    EXPECT_EQ(slot.sourceValue, &store.valueSlots[0]) << c.what;
    EXPECT_EQ(store.valueSlots[0].stageSlot, &slot) << c.what;
    EXPECT_EQ(store.valueSlots[0].dirtyMask, 1u) << c.what << ": the vertex stage's register bit";
    EXPECT_EQ(tint.singleSlot, c.single) << c.what;
  }
}

} // namespace
} // namespace qa
