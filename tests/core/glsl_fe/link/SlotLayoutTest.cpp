// The shared parts of the stage register allocator's slot records: the
// layout each declaration gives a register, with the words its kind
// carries, the sampler-style layout of uniforms with each element's unit
// and size uniforms, and the component map of a register kept in double
// halves. Copies handed out share both and the last release frees them;
// a declaration whose layout or map cannot be allocated fails with 5 and
// leaks nothing (the sanitizer checks).
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"
#include "tests/core/glsl_fe/link/SamplerUniformRecord.h"

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/link/SlotLayout.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qa {
namespace {

constexpr int16_t kSampler2DRect = 5151;
constexpr int16_t kSampler2D = 5137;

std::unique_ptr<StageRegisterAllocator> allocatorOf(GlslRegManager &manager, uint8_t stage) {
  StageRegisterAllocator *created = nullptr;
  EXPECT_EQ(StageRegisterAllocator::create(manager, stage, created), kAllocatorOk);
  return std::unique_ptr<StageRegisterAllocator>(created);
}

/// The location every sampler uniform of these tests takes.
constexpr uint32_t kSamplerLocation = 2029;

TEST(SlotLayoutTest, EachKindTakesTheWordsItCarries) {
  // Words after the kind and the count: none for plain temporaries,
  // buffer variables, shared variables and intermediates; 2 for indexable
  // temporaries; 5 for inputs; 3 for outputs and the stencil output; 4
  // for indexed fragment outputs. The uniform kinds take the
  // sampler-style form only.
  struct Case {
    uint8_t kind;
    uint32_t words;
  } cases[] = {{0, 0}, {1, 2}, {5, 0}, {6, 5}, {7, 3}, {8, 4}, {9, 0}, {10, 3}, {11, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.kind));
    const std::vector<uint32_t> words = {11, 12, 13, 14, 15};
    SlotLayout *layout = nullptr;
    switch (c.words) {
    case 0: layout = SlotLayout::create(c.kind, {}); break;
    case 2: layout = SlotLayout::create(c.kind, {11, 12}); break;
    case 3: layout = SlotLayout::create(c.kind, {11, 12, 13}); break;
    case 4: layout = SlotLayout::create(c.kind, {11, 12, 13, 14}); break;
    default: layout = SlotLayout::create(c.kind, {11, 12, 13, 14, 15}); break;
    }
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->kind(), c.kind);
    EXPECT_EQ(layout->referenceCount(), 1u);
    EXPECT_EQ(layout->sampler(), nullptr);
    for (uint32_t i = 0; i < c.words; ++i)
      EXPECT_EQ(layout->word(i), words[i]);
    SlotLayout::release(layout);
    EXPECT_EQ(layout, nullptr);
    SlotLayout *wrongCount = SlotLayout::create(c.kind, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(wrongCount, nullptr);
  }
  for (uint8_t kind : {2, 3, 4})
    EXPECT_EQ(SlotLayout::create(kind, {}), nullptr) << int(kind);
  EXPECT_EQ(SlotLayout::createSampler(6, kSampler2D, true, false, 1, 1), nullptr);
}

TEST(SlotLayoutTest, DeclaredRegistersCarryTheirLayoutKindAndWords) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
  // A plain and an indexable temporary, a smooth vec3 input at slot 2, a
  // colour output, and a plain uniform.
  manager->temporaries.emplace_back(test::floatType(4), RegisterCategory::Temporary);
  manager->temporaries.emplace_back(test::floatType(1, 3), RegisterCategory::Temporary);
  manager->inputVariables.emplace_back("v", test::floatType(3), RegisterCategory::Input, 0);
  manager->inputVariables.back().veis = {makeVei(0, 2, 0)};
  manager->fragmentOutputs.emplace_back(test::floatType(4), RegisterCategory::FragmentOutput);
  manager->fragmentOutputs.back().outputCode = 6;
  manager->fragmentOutputs.back().location = 1;
  GlslVariable plain;
  plain.name = "u";
  plain.category = uint8_t(RegisterCategory::Uniform);
  plain.variableType = test::floatType(4);
  plain.locations = {2029};
  plain.elementVeis = {kUnplacedUniformVei};
  manager->uniforms.push_back(plain);
  std::unique_ptr<StageRegisterAllocator> allocator = allocatorOf(*manager, 4);
  for (RegisterFamily family :
       {RegisterFamily::DefaultUniforms, RegisterFamily::StageInOut, RegisterFamily::FragmentOutputs})
    ASSERT_EQ(allocator->declareRegisterFamily(family, 0), kAllocatorOk);

  struct Case {
    const char *what;
    RegisterId id;
    uint32_t kind;
    std::vector<uint32_t> words;
  } cases[] = {
      {"a plain temporary", registerIdBase(RegisterCategory::Temporary), 0, {}},
      {"an indexable temporary of 3 components", registerIdBase(RegisterCategory::Temporary) + 1, 1, {0, 3}},
      // IR usage 0 (a generic varying), 3 components, first slot 2, all
      // four components of the slot.
      {"a vec3 input at slot 2", registerIdBase(RegisterCategory::Input), 6, {0, 0, 3, 2, 15}},
      // The colour usage (13), 4 components, every component.
      {"a colour output", registerIdBase(RegisterCategory::FragmentOutput), 7, {13, 4, 15}},
      {"a register uniform", registerIdBase(RegisterCategory::Uniform), 3, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RegisterSlotRecord slot;
    ASSERT_EQ(allocator->findOrCreateSlot(c.id, slot), kAllocatorOk);
    ASSERT_NE(slot.layout, nullptr);
    EXPECT_EQ(slot.layout->kind(), c.kind);
    EXPECT_EQ(slot.usageKind, c.kind);
    for (uint32_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(slot.layout->word(i), c.words[i]) << "word " << i;
    EXPECT_EQ(slot.doubleComponents, nullptr);
  }
}

TEST(SlotLayoutTest, ASamplerLayoutHoldsEachElementsUnitAndSizeUniforms) {
  struct Case {
    const char *what;
    int16_t code;
    uint8_t binding;
    uint32_t elements;
    int32_t dimensionClass;
    std::vector<int32_t> units;
    std::vector<uint32_t> sizeLocations; ///< one per element, 0 for none
  } cases[] = {
      // A rectangle sampler's unit u has its size uniform at 300 + u.
      {"a rectangle array at units 4 to 6", kSampler2DRect, 4, 3, 2, {4, 5, 6}, {304, 305, 306}},
      {"a 2D sampler at unit 1", kSampler2D, 1, 1, 1, {1}, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl store;
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    manager->uniformStore = &store;
    manager->uniforms.push_back(test::samplerUniform(c.code, c.binding, c.elements, kSamplerLocation));
    std::unique_ptr<StageRegisterAllocator> allocator = allocatorOf(*manager, 4);
    ASSERT_EQ(allocator->declareRegisterFamily(RegisterFamily::DefaultUniforms, 0), kAllocatorOk);
    RegisterSlotRecord slot;
    ASSERT_EQ(allocator->findOrCreateSlot(registerIdBase(RegisterCategory::Uniform), slot), kAllocatorOk);
    ASSERT_NE(slot.layout, nullptr);
    EXPECT_EQ(slot.layout->kind(), 3u);
    const SamplerLayoutWords *words = slot.layout->sampler();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->baseTypeCode, uint16_t(c.code));
    EXPECT_EQ(words->hasUnits, 1);
    EXPECT_EQ(words->hasDriverUniforms, c.code == kSampler2DRect ? 1 : 0);
    EXPECT_EQ(words->dimensionClass, c.dimensionClass);
    EXPECT_EQ(words->elementCount, c.elements);
    EXPECT_EQ(words->componentOrder, 0x3210u);
    for (uint32_t e = 0; e < c.elements; ++e) {
      SCOPED_TRACE(e);
      EXPECT_EQ(words->locations[e], 0u);
      EXPECT_EQ(words->secondLocations[e], 0u);
      EXPECT_EQ(words->units[e], c.units[e]);
      const std::vector<uint32_t> expected =
          c.sizeLocations[e] ? std::vector<uint32_t>{c.sizeLocations[e]} : std::vector<uint32_t>{};
      EXPECT_EQ(words->driverUniformLocations[e], expected);
      EXPECT_EQ(words->driverUniformIds[e].size(), expected.size());
    }
  }
}

TEST(SlotLayoutTest, CopiesShareTheLayoutAndTheLastReleaseLeavesTheAllocatorsOne) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
  manager->temporaries.emplace_back(test::floatType(4), RegisterCategory::Temporary);
  std::unique_ptr<StageRegisterAllocator> allocator = allocatorOf(*manager, 4);
  const RegisterId id = registerIdBase(RegisterCategory::Temporary);
  RegisterSlotRecord first, second;
  ASSERT_EQ(allocator->findOrCreateSlot(id, first), kAllocatorOk);
  ASSERT_EQ(allocator->findOrCreateSlot(id, second), kAllocatorOk);
  ASSERT_NE(first.layout, nullptr);
  EXPECT_EQ(first.layout, second.layout) << "one layout, not a copy";
  SlotLayout *shared = first.layout;
  // The allocator's record and the two copies.
  EXPECT_EQ(shared->referenceCount(), 3u);
  {
    RegisterSlotRecord third(first);
    EXPECT_EQ(shared->referenceCount(), 4u);
    third.assign(third);
    EXPECT_EQ(third.layout, shared) << "assigned itself, the record keeps its layout";
    EXPECT_EQ(shared->referenceCount(), 4u);
  }
  EXPECT_EQ(shared->referenceCount(), 3u);
  first.release();
  EXPECT_EQ(first.layout, nullptr);
  second.release();
  EXPECT_EQ(shared->referenceCount(), 1u);
  RegisterSlotRecord again;
  ASSERT_EQ(allocator->findOrCreateSlot(id, again), kAllocatorOk);
  EXPECT_EQ(again.layout, shared);
}

TEST(SlotLayoutTest, OnlyARegisterKeptInDoubleHalvesHasAComponentMap) {
  struct Case {
    const char *what;
    int16_t code;
    bool map;
  } cases[] = {{"a dvec3 attribute", BaseTypeCode::DoubleHalves, true},
               {"a vec3 attribute", BaseTypeCode::Float, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(0);
    __GLSLvariableType type;
    type.baseTypeCode = c.code;
    type.rows = 3;
    manager->attributes.emplace_back(type, RegisterCategory::Attribute);
    std::unique_ptr<StageRegisterAllocator> allocator = allocatorOf(*manager, 0);
    RegisterSlotRecord slot;
    ASSERT_EQ(allocator->findOrCreateSlot(registerIdBase(RegisterCategory::Attribute), slot), kAllocatorOk);
    ASSERT_EQ(slot.doubleComponents != nullptr, c.map);
    if (!c.map)
      continue;
    const DoubleComponentMap &map = *slot.doubleComponents;
    EXPECT_EQ(&map.allocator(), allocator.get());
    EXPECT_NE(&map.owner(), &slot) << "the allocator's record owns it, not the copy";
    EXPECT_EQ(map.owner().registerId, slot.registerId);
    EXPECT_EQ(map.owner().doubleComponents, slot.doubleComponents);
    EXPECT_EQ(map.referenceCount(), 2u);
    EXPECT_TRUE(map.components.empty());
    // Two halves per double, at most four per input slot.
    EXPECT_EQ(slot.layout->word(2), 4u);
  }
}

TEST(SlotLayoutTest, EachRefusedAllocationOfADeclarationFailsItWith5) {
  // A sampler (its layout and lists, its record and linked record), a
  // double-halves attribute (its layout, record and map): each allocation
  // refused in turn fails the declaration with 5 and frees what it made;
  // with all granted it succeeds.
  struct Case {
    const char *what;
    uint8_t stage;
    bool sampler;
  } cases[] = {{"a 2D sampler", 4, true}, {"a dvec3 attribute", 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t result = kAllocatorOutOfResources;
    int refusals = 0;
    for (int skip = 0; result != kAllocatorOk && skip < 64; ++skip) {
      SCOPED_TRACE(skip);
      ProgramUniformsImpl store;
      std::unique_ptr<GlslRegManager> manager = test::makeRegManager(c.stage);
      manager->uniformStore = &store;
      __GLSLvariableType doubles;
      doubles.baseTypeCode = BaseTypeCode::DoubleHalves;
      doubles.rows = 3;
      if (c.sampler)
        manager->uniforms.push_back(test::samplerUniform(kSampler2D, 0, 1, kSamplerLocation));
      else
        manager->attributes.emplace_back(doubles, RegisterCategory::Attribute);
      std::unique_ptr<StageRegisterAllocator> allocator = allocatorOf(*manager, c.stage);
      RegisterSlotRecord slot;
      {
        ScopedAllocationFaults faults(skip);
        result = c.sampler ? allocator->declareRegisterFamily(RegisterFamily::DefaultUniforms, 0)
                           : allocator->findOrCreateSlot(registerIdBase(RegisterCategory::Attribute), slot);
        if (result != kAllocatorOk) {
          EXPECT_TRUE(allocationWasRefused());
        }
      }
      if (result != kAllocatorOk) {
        EXPECT_EQ(result, kAllocatorOutOfResources);
        EXPECT_EQ(allocator->slotRecordCount(), 0u);
        ++refusals;
      }
    }
    EXPECT_EQ(result, kAllocatorOk);
    EXPECT_GE(refusals, 3);
  }
}

} // namespace
} // namespace qa
