// The hardware program of a linked stage: its slot lists and their keys,
// memory and register residence with their destinations, the sampler table
// with its swizzles and growth, unbinding and per-context release, a shadow
// that cannot be allocated, and the last reference dropped without a
// context.
#include "core/glsl/HardwareProgram.h"

#include "tests/core/glsl/VariantCacheFixture.h"

namespace qa {
namespace {

// Builds hardware programs from hand-made shader metadata and compares their public fields with
// computed values. A test fills the uniform lists through entry(), setUser() and setBuiltIn(),
// then build() wraps the metadata in a stage compile info and calls HardwareProgram::create.
// Programs made by build() are recorded and released in TearDown while the fixture's main context
// is still there. Tests that hand a variant cache to a program must take it out of the fixture's
// own list, because the program then destroys it.
class HardwareProgramTest : public VariantCacheFixture {
protected:
  void TearDown() override {
    // Zero switches the injected allocation failure off, so a test that stops early on a fatal
    // check cannot leave it on for the next one.
    failShadowAllocationsFrom(0);
    for (HardwareProgram *program : programs)
      HardwareProgram::release(program, main->ctx);
    VariantCacheFixture::TearDown();
  }

  /// A uniform entry with slot descriptors of \p kinds (1 = memory); the
  /// descriptor index is its position.
  static ShaderUniformEntry *entry(std::initializer_list<uint32_t> kinds, bool uncounted = false) {
    // The index counts on across both kinds: entry({1, 0}) gives a memory descriptor with index 0
    // and a register descriptor with index 1.
    auto *e = new ShaderUniformEntry();
    uint32_t index = 0;
    for (uint32_t kind : kinds)
      e->physicalLocations.push_back(PhysicalLocation{kind, index++});
    // The sampler mark keeps the entry's register slots out of registerSlotCount, which the
    // "uncounted registers" case relies on.
    e->isSampler = uncounted ? 1 : 0;
    return e;
  }

  static void setUser(ShaderMetadata &m, uint32_t location, ShaderUniformEntry *e) {
    auto &list = m.mUniformList.mUserUniforms;
    // Locations skipped on the way become null entries: setting 0 and then 3 leaves 1 and 2 null,
    // and a lookup has to cope with such holes.
    if (list.size() <= location)
      list.resize(location + 1, nullptr);
    list[location] = e;
  }

  static void setBuiltIn(ShaderMetadata &m, uint32_t location, ShaderUniformEntry *e) {
    auto &list = m.mUniformList.mBuiltInUniforms;
    if (list.size() <= location)
      list.resize(location + 1, nullptr);
    list[location] = e;
  }

  // Returns null when creation fails, and then records nothing, so TearDown releases real programs
  // only. The compile info and the creation record are locals, so the program must not keep
  // pointers to them after create returns.
  HardwareProgram *build(ShaderMetadata *m, uint8_t stage, ShaderVariantCache *cache = nullptr) {
    ShaderStageCompileInfo info;
    initStageCompileInfo(info, main->ctx, nullptr, m, stage, nullptr, nullptr, 1, 0, nullptr);
    StageCreation creation;
    creation.compileInfo = &info;
    HardwareProgram *program = HardwareProgram::create(main->ctx, creation, cache);
    if (program)
      programs.push_back(program);
    return program;
  }

  std::vector<HardwareProgram *> programs;
};

TEST_F(HardwareProgramTest, AStageWithoutUniformsHasEmptyListsAndNoShadow) {
  HardwareProgram *program = build(newMetadata(kVariantStageVertex), kVariantStageVertex);
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->builtInSlots.empty());
  EXPECT_TRUE(program->userSlots.empty());
  EXPECT_TRUE(program->builtInFirstSlot.empty());
  EXPECT_TRUE(program->userFirstSlot.empty());
  EXPECT_EQ(program->memorySlotBytes, 0u);
  EXPECT_EQ(program->defaultBlockShadow, nullptr);
  // 2029 is the key of user location 0, so this asks for the first user slot of an empty list.
  EXPECT_EQ(program->uniformForLocation(main->ctx, 2029, 0), nullptr);
}

TEST_F(HardwareProgramTest, SlotKeysAddressTheBuiltInAndUserLists) {
  ShaderMetadata *m = newMetadata(kVariantStageFragment);
  setBuiltIn(*m, 2028, entry({0}));
  setUser(*m, 0, entry({0, 0}));
  setUser(*m, 3, entry({1}));
  HardwareProgram *program = build(m, kVariantStageFragment);
  ASSERT_NE(program, nullptr);
  // Keys from 2029 on mean user location key - 2029, and smaller keys are built-in locations.
  // Slots are packed without holes: location 0 fills userSlots 0 and 1, so location 3 starts at
  // userSlots[2]. The failing keys cover a null built-in entry (5), a hole in the user list
  // (location 1), a location past its end (9) and an element past the single slot of location 3.
  struct Case {
    uint32_t key, element;
    bool found;
    const UniformSlot *expected;
  } cases[] = {
      {2029, 0, true, &program->userSlots[0]},
      {2029, 1, true, &program->userSlots[1]},
      {2028, 0, true, &program->builtInSlots[0]},
      {2029 + 3, 0, true, &program->userSlots[2]},
      {5, 0, false, nullptr},
      {2029 + 1, 0, false, nullptr},
      {2029 + 9, 0, false, nullptr},
      {2029 + 3, 1, false, nullptr},
  };
  for (const Case &c : cases)
    EXPECT_EQ(program->uniformForLocation(main->ctx, c.key, c.element), c.found ? c.expected : nullptr)
        << c.key << "/" << c.element;
  EXPECT_EQ(program->builtInSlots[0].location, 2028u);
}

TEST_F(HardwareProgramTest, ResidenceDecidesMemoryBytesRegisterCountsAndDestinations) {
  struct Case {
    const char *what;
    std::initializer_list<uint32_t> kinds;
    bool uncounted;
    // Each memory slot takes 16 bytes of the shadow, so three give 48, and register slots add
    // nothing to it. In the mixed entry each slot is counted by its own residence.
    uint32_t memoryBytes, registers;
  } cases[] = {
      {"registers only", {0, 0}, false, 0, 2},
      {"one of each", {1, 0}, false, 16, 1},
      {"memory only", {1, 1, 1}, false, 48, 0},
      {"uncounted registers", {0, 0}, true, 0, 0},
  };
  for (const Case &c : cases) {
    ShaderMetadata *m = newMetadata(kVariantStageVertex);
    setUser(*m, 0, entry(c.kinds, c.uncounted));
    HardwareProgram *program = build(m, kVariantStageVertex);
    ASSERT_NE(program, nullptr) << c.what;
    EXPECT_EQ(program->memorySlotBytes, c.memoryBytes) << c.what;
    EXPECT_EQ(program->userMemoryBytes, c.memoryBytes) << c.what;
    EXPECT_EQ(program->builtInMemoryBytes, 0u) << c.what;
    EXPECT_EQ(program->registerSlotCount, c.registers) << c.what;
    EXPECT_EQ(program->defaultBlockShadow != nullptr, c.memoryBytes != 0) << c.what;
    if (program->defaultBlockShadow) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(program->defaultBlockShadow) % 64, 0u);
    }
    for (const UniformSlot &slot : program->userSlots) {
      if (slot.residence != kSlotInMemory)
        continue;
      // A memory slot is written through a real address in the shadow, with its offset counted in
      // 4-byte words, and has no dirty bit to raise.
      EXPECT_EQ(slot.dirtyMask, 0u);
      EXPECT_EQ(slot.destination, reinterpret_cast<uintptr_t>(program->defaultBlockShadow) + 4 * slot.offset);
    }
  }
}

TEST_F(HardwareProgramTest, RegisterSlotsPointIntoTheirStagesPushConstantArea) {
  // Each stage's area lies at its hardware-order index in KiB from the
  // vertex area; the dirty bit is the stage's bit of the constant word.
  struct Case {
    uint8_t stage;
    uint32_t areaKiB;
    // The bit is not simply 1 << stage: stage 5 uses bit value 1 again, as stage 0 does.
    uint32_t dirtyBit;
  } cases[] = {{0, 0, 1}, {1, 3, 2}, {2, 4, 4}, {3, 1, 8}, {4, 2, 16}, {5, 5, 1}};
  ASSERT_NE(main->hw().constantStaging[0], nullptr);
  for (const Case &c : cases) {
    ShaderMetadata *m = newMetadata(c.stage);
    setUser(*m, 0, entry({0, 0, 0}));
    HardwareProgram *program = build(m, c.stage);
    ASSERT_NE(program, nullptr);
    const UniformSlot &slot = program->userSlots[2];
    EXPECT_EQ(slot.offset, 2u);
    // Here the offset counts 16-byte registers and the destination is an index of 4-byte words,
    // not an address. Stage 1 gives (32 + 3072) / 4 = 776, stage 0 gives 32 / 4 = 8.
    EXPECT_EQ(slot.destination, (16u * 2 + c.areaKiB * 1024) / 4) << int(c.stage);
    EXPECT_EQ(slot.dirtyMask, c.dirtyBit) << int(c.stage);
  }
}

TEST_F(HardwareProgramTest, SamplerEntriesTakeTheirSwizzleFromTheNibbles) {
  ShaderMetadata *m = newMetadata(kVariantStageFragment);
  // Each of the first two bytes holds two channels, the low nibble first. Codes 0 and 1 become
  // GL_RED and GL_GREEN, 4 becomes GL_ZERO and 5 becomes GL_ONE, so red reads zero and alpha reads
  // green.
  auto *sampler = new SamplerMap::Entry();
  sampler->bytes[0] = 0x54; // red 4, green 5
  sampler->bytes[1] = 0x10; // blue 0, alpha 1
  sampler->bytes[2] = 0x01;
  sampler->bytes[3] = 0x01;
  sampler->value = 7;
  sampler->type = 3;
  sampler->correlatedUniformIds = {300, 1836};
  m->mSamplerMap.entries = {nullptr, sampler};
  HardwareProgram *program = build(m, kVariantStageFragment);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->samplers.count, 2u);
  // The table keeps the map's positions, so the null at 0 must not move the sampler down from
  // index 1.
  EXPECT_EQ(program->samplers.entry(0), nullptr) << "an empty map entry stays empty";
  const StageSamplerEntry *e = program->samplers.entry(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->swizzle[0], uint32_t(GL_ZERO));
  EXPECT_EQ(e->swizzle[1], uint32_t(GL_ONE));
  EXPECT_EQ(e->swizzle[2], uint32_t(GL_RED));
  EXPECT_EQ(e->swizzle[3], uint32_t(GL_GREEN));
  EXPECT_EQ(e->samplerId, 7u);
  EXPECT_EQ(e->targetIndex, 3u);
  EXPECT_EQ(e->flag, 1);
  EXPECT_EQ(e->hasCorrelatedUniforms, 1);
  EXPECT_EQ(e->correlatedUniformIds, (std::vector<uint32_t>{300, 1836}));
  EXPECT_EQ(e->unit, 0u);
}

TEST_F(HardwareProgramTest, TheEntryTableGrowsByItsRule) {
  // Capacity is the count rounded up to a multiple of 32 (33 gives 64, 449 gives 480) and does not
  // shrink: asking for 10 after 200 lowers the count but keeps 224.
  struct Step {
    uint32_t count;
    uint32_t capacity;
  } steps[] = {{0, 0}, {1, 32}, {20, 32}, {33, 64}, {200, 224}, {10, 224}, {449, 480}};
  StageSamplerTable table;
  uint32_t expectedCount = 0;
  for (const Step &s : steps) {
    ASSERT_TRUE(table.resize(s.count));
    // A request for zero is expected to leave the count as it was.
    if (s.count)
      expectedCount = s.count;
    EXPECT_EQ(table.capacity, s.capacity) << s.count;
    EXPECT_EQ(table.count, expectedCount) << s.count;
  }
  EXPECT_EQ(table.entries[448], nullptr) << "new entries are empty";
}

TEST_F(HardwareProgramTest, TheFreeListKeepsAtMostItsSpareLimit) {
  FreeIndexList list;
  // The last index pushed comes back first, hence 39. Draining the list then turns used nodes into
  // spares, and 40 pushes are enough to reach the spare limit.
  for (uint32_t i = 0; i < 40; ++i)
    ASSERT_TRUE(list.push(i));
  uint32_t index = 0;
  ASSERT_TRUE(list.pop(index));
  EXPECT_EQ(index, 39u);
  while (list.pop(index)) {
  }
  EXPECT_EQ(list.liveCount(), 0u);
  EXPECT_EQ(list.spareCount(), FreeIndexList::kSpareLimit);
}

TEST_F(HardwareProgramTest, UnbindingAndReleaseLeaveOtherProgramsAndContextsAlone) {
  const VertexVariantKey key;
  auto *mine = create<VertexShaderVariantCache>(compileInfo(kVariantStageVertex, &key));
  auto *theirs = create<VertexShaderVariantCache>(compileInfo(kVariantStageVertex, &key));
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  HardwareProgram *program = build(newMetadata(kVariantStageVertex), kVariantStageVertex, mine);
  ASSERT_NE(program, nullptr);
  // Another program's cache sits in the vertex slot, so unbinding must compare before it clears.
  // Only when the slot holds this program's own cache does it become null.
  main->hw().vertexProgram = theirs;
  program->unbindFromContext(main->ctx);
  EXPECT_EQ(main->hw().vertexProgram, theirs);
  main->hw().vertexProgram = mine;
  program->unbindFromContext(main->ctx);
  EXPECT_EQ(main->hw().vertexProgram, nullptr);

  // This context was never registered with the cache, so releasing its state must find nothing to
  // remove.
  CacheContext stranger(port, hardware);
  const size_t entries = mine->perContext.size();
  program->releaseContextState(stranger.ctx);
  EXPECT_EQ(mine->perContext.size(), entries);
  program->releaseContextState(main->ctx);
  EXPECT_EQ(mine->perContext.size(), entries - 1);
  // The program's cache is destroyed with the program, not by the fixture.
  caches.erase(std::find(caches.begin(), caches.end(), mine));
}

TEST_F(HardwareProgramTest, AShadowThatCannotBeAllocatedFailsTheStage) {
  ShaderMetadata *m = newMetadata(kVariantStageVertex);
  setUser(*m, 0, entry({1}));
  failShadowAllocationsFrom(1);
  EXPECT_EQ(build(m, kVariantStageVertex), nullptr);
  failShadowAllocationsFrom(0);
  // The same metadata serves again, so the failed attempt must have left it usable.
  EXPECT_NE(build(m, kVariantStageVertex), nullptr);
}

TEST_F(HardwareProgramTest, TheLastReferenceWithoutAContextStillDestroysTheCaches) {
  // Outputs without kernel info make no GPU buffers, which the fake port
  // could not release without its command buffer.
  CountingBackEnd::withoutKernelInfo = true;
  const HullVariantKey key;
  auto *cache = create<HullShaderVariantCache>(compileInfo(kVariantStageHull, &key));
  ASSERT_NE(cache, nullptr);
  // A key that differs from the first in one flag makes the selection miss and compile, leaving
  // two variants for the last release to destroy.
  HullVariantKey second;
  second.flags = HullKeyFlag::ColorClamp;
  main->hw().hullProgram = cache;
  std::memcpy(main->hw().stageKeys.hull, &second, kHullKeyBytes);
  ShaderVariantCache *outCache = nullptr;
  const uint8_t *out = nullptr;
  selectHullVariant(main->ctx, outCache, out);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(cache->variantMap.size(), 2u);
  // The final release gets no context to unbind from, so the cache has to leave the context's hull
  // slot beforehand.
  main->hw().hullProgram = nullptr;
  // The program created below takes the cache over, and leaving it in this list would destroy it
  // twice.
  caches.clear();
  ShaderStageCompileInfo info;
  initStageCompileInfo(info, main->ctx, nullptr, nullptr, kVariantStageHull, nullptr, nullptr, 1, 0, nullptr);
  StageCreation creation;
  creation.compileInfo = &info;
  // Created directly rather than through build(), so that TearDown does not release it once more.
  HardwareProgram *program = HardwareProgram::create(main->ctx, creation, cache);
  ASSERT_NE(program, nullptr);
  // The context's record goes now, while a context is at hand to remove it with.
  unregisterContextFromCache(*cache, main->ctx);
  program->addReference();
  HardwareProgram::release(program, nullptr);
  EXPECT_EQ(program->cache(), cache) << "a reference remains";
  // The leak check of the sanitizer run shows the variants' executables
  // and buffers going with the cache.
  HardwareProgram::release(program, nullptr);
}

} // namespace
} // namespace qa
