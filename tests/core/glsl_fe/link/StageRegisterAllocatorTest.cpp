// The stage register allocator's containers and its creation: the slot
// table's buckets and spare nodes, the pointer array's growth, slot
// records made once per register and shared by the atomic counters of one
// binding, and an allocator whose tables cannot be allocated failing its
// creation. The test program wraps the allocation functions
// (AllocationFaults.h) so that one allocation after another can be refused.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/SlotTable.h"
#include "core/glsl_fe/link/inc/DriverUniforms.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>
#include <llvm/IR/LLVMContext.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace qa {
namespace {

TEST(SlotTableTest, IdsInOneBucketAreAllFoundAndABucketKeepsAtMost33SpareNodes) {
  SlotTable table;
  ASSERT_TRUE(table.initialize());
  // Forty ids equal modulo 53, all in bucket 7.
  constexpr uint32_t kIds = 40;
  for (uint32_t i = 0; i < kIds; ++i)
    ASSERT_TRUE(table.insert(7 + 53 * i, 100 + i));
  EXPECT_EQ(table.entryCount(), kIds);
  EXPECT_EQ(table.bucketsInUse(), 8u);
  for (uint32_t i = 0; i < kIds; ++i) {
    uint32_t index = 0;
    ASSERT_TRUE(table.find(7 + 53 * i, index)) << i;
    EXPECT_EQ(index, 100 + i);
  }
  uint32_t none = 0;
  EXPECT_FALSE(table.find(8, none));
  EXPECT_FALSE(table.find(7 + 53 * kIds, none));

  for (uint32_t i = 0; i + 1 < kIds; ++i)
    ASSERT_TRUE(table.remove(7 + 53 * i));
  EXPECT_EQ(table.spareNodes(7), 33u);
  EXPECT_FALSE(table.remove(7));
  // Reuse takes a spare node.
  ASSERT_TRUE(table.insert(7, 1));
  EXPECT_EQ(table.spareNodes(7), 32u);
  // The bucket goes with its last entry.
  ASSERT_TRUE(table.remove(7));
  ASSERT_TRUE(table.remove(7 + 53 * (kIds - 1)));
  EXPECT_EQ(table.spareNodes(7), 0u);
  EXPECT_EQ(table.entryCount(), 0u);
}

TEST(PointerArrayTest, GrowthDoublesOrRoundsUpTo32AndNeverShrinks) {
  struct Step {
    uint32_t request;
    uint32_t count;
    uint32_t capacity;
  };
  const Step steps[] = {
      {1, 1, 32},    // above twice 0: the minimum of 32
      {33, 33, 64},  // within twice 32: doubled
      {10, 10, 64},  // smaller: only the count changes
      {0, 10, 64},   // 0 changes nothing
      {129, 129, 160}, // above twice 64: the next multiple of 32
      {161, 161, 320},
  };
  PointerArray<int> array;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.request);
    ASSERT_TRUE(array.resize(step.request));
    EXPECT_EQ(array.count(), step.count);
    EXPECT_EQ(array.capacity(), step.capacity);
  }
  // Entries survive growth; new ones are null.
  int value = 5;
  array[3] = &value;
  ASSERT_TRUE(array.resize(700));
  EXPECT_EQ(array[3], &value);
  EXPECT_EQ(array[699], nullptr);
  // A growth that cannot be allocated leaves the array as it was.
  {
    ScopedAllocationFaults faults;
    EXPECT_FALSE(array.resize(2000));
  }
  EXPECT_EQ(array.count(), 700u);
  EXPECT_EQ(array.capacity(), 704u);
  EXPECT_EQ(array[3], &value);
}

TEST(StageRegisterAllocatorTest, EachAllocationOfTheCreationFailedInTurnFailsItWith5) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(0);
  // The allocator and each of its tables: refused one at a time, every
  // creation fails with 5 and leaves nothing allocated behind (the
  // sanitizer checks the leaks); once all are granted it succeeds.
  int32_t result = kAllocatorOutOfResources;
  int skip = 0;
  for (; result != kAllocatorOk && skip < 64; ++skip) {
    SCOPED_TRACE(skip);
    StageRegisterAllocator *allocator = nullptr;
    {
      ScopedAllocationFaults faults(skip);
      result = StageRegisterAllocator::create(*manager, 0, allocator);
    }
    if (result == kAllocatorOk) {
      ASSERT_NE(allocator, nullptr);
      delete allocator;
    } else {
      EXPECT_EQ(result, kAllocatorOutOfResources);
      EXPECT_EQ(allocator, nullptr);
    }
  }
  EXPECT_EQ(result, kAllocatorOk);
  // The object, five tables, the slot list and the slot table's bucket
  // array.
  EXPECT_EQ(skip, 9);
}

TEST(StageRegisterAllocatorTest, SlotsAreMadeOncePerRegisterAndOncePerAtomicBinding) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
  __GLSLvariableType scalar;
  scalar.baseTypeCode = BaseTypeCode::Float;
  manager->temporaries.emplace_back(scalar, RegisterCategory::Temporary);
  // Three atomic counters: two of binding 1, one of binding 2.
  for (uint8_t binding : {1, 2, 1}) {
    GlslVariable counter;
    counter.name = "c";
    counter.category = uint8_t(RegisterCategory::Uniform);
    counter.variableType.baseTypeCode = BaseTypeCode::AtomicCounter;
    counter.variableType.binding = binding;
    counter.elementVeis = {kUnplacedUniformVei};
    manager->uniforms.push_back(counter);
  }
  StageRegisterAllocator *created = nullptr;
  ASSERT_EQ(StageRegisterAllocator::create(*manager, 4, created), kAllocatorOk);
  std::unique_ptr<StageRegisterAllocator> allocator(created);
  ASSERT_EQ(allocator->declareRegisterFamily(RegisterFamily::DefaultUniforms, 0), kAllocatorOk);
  EXPECT_EQ(allocator->slotRecordCount(), 2u) << "one per binding";

  const RegisterId temporary = registerIdBase(RegisterCategory::Temporary);
  RegisterSlotRecord first, second;
  ASSERT_EQ(allocator->findOrCreateSlot(temporary, first), kAllocatorOk);
  ASSERT_EQ(allocator->findOrCreateSlot(temporary, second), kAllocatorOk);
  EXPECT_EQ(first.firstWord, second.firstWord);
  EXPECT_EQ(allocator->slotRecordCount(), 3u);

  const RegisterId counters = registerIdBase(RegisterCategory::Uniform);
  RegisterSlotRecord a, b, c;
  ASSERT_EQ(allocator->findOrCreateSlot(counters, a), kAllocatorOk);
  ASSERT_EQ(allocator->findOrCreateSlot(counters + 1, b), kAllocatorOk);
  ASSERT_EQ(allocator->findOrCreateSlot(counters + 2, c), kAllocatorOk);
  EXPECT_EQ(a.storageClass, SlotKind::StorageUnit);
  EXPECT_EQ(c.firstWord, a.firstWord) << "binding 1's slot";
  EXPECT_EQ(c.registerId, a.registerId);
  EXPECT_NE(b.firstWord, a.firstWord);
  EXPECT_EQ(allocator->slotRecordCount(), 3u);
}

TEST(StageRegisterAllocatorTest, SharedVariablesTakeConsecutiveDwordsAndRecordTheirSizes) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(5);
  __GLSLvariableType floats;
  floats.baseTypeCode = BaseTypeCode::Float;
  floats.arrayElementCount = 4;
  __GLSLvariableType pair;
  pair.baseTypeCode = BaseTypeCode::Float;
  pair.rows = 2;
  manager->sharedVariables.emplace_back(floats, RegisterCategory::SharedVariable);
  manager->sharedVariables.emplace_back(pair, RegisterCategory::SharedVariable);
  StageRegisterAllocator *created = nullptr;
  ASSERT_EQ(StageRegisterAllocator::create(*manager, 5, created), kAllocatorOk);
  std::unique_ptr<StageRegisterAllocator> allocator(created);
  ASSERT_EQ(allocator->declareRegisterFamily(RegisterFamily::SharedVariables, 0), kAllocatorOk);
  EXPECT_EQ(allocator->sharedVariableSize(0), 16u);
  EXPECT_EQ(allocator->sharedVariableSize(1), 8u);
  EXPECT_EQ(allocator->sharedMemorySize(), 24u);
  RegisterSlotRecord second;
  ASSERT_EQ(allocator->findOrCreateSlot(registerIdBase(RegisterCategory::SharedVariable) + 1, second), kAllocatorOk);
  EXPECT_EQ(second.storageClass, SlotKind::SharedVariable);
  EXPECT_EQ(second.firstWord, 4) << "after the four dwords of the first";
}

TEST(StageRegisterAllocatorTest, RegistersTheDeclarationsDidNotPlaceAreNotMadeOnRequest) {
  // Categories whose records only the declarations make (buffer variables,
  // uniforms, fragment outputs, structures, blocks, shared variables): a
  // request before any declaration finds nothing and makes nothing.
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(5);
  __GLSLvariableType scalar;
  scalar.baseTypeCode = BaseTypeCode::Float;
  manager->bufferVariables.emplace_back(scalar, RegisterCategory::BufferVariable);
  manager->fragmentOutputs.emplace_back(scalar, RegisterCategory::FragmentOutput);
  manager->structures.emplace_back(scalar, RegisterCategory::Structure);
  manager->blocks.emplace_back(scalar, RegisterCategory::Block);
  manager->sharedVariables.emplace_back(scalar, RegisterCategory::SharedVariable);
  GlslVariable uniform;
  uniform.variableType = scalar;
  uniform.elementVeis = {kUnplacedUniformVei};
  manager->uniforms.push_back(uniform);
  StageRegisterAllocator *created = nullptr;
  ASSERT_EQ(StageRegisterAllocator::create(*manager, 5, created), kAllocatorOk);
  std::unique_ptr<StageRegisterAllocator> allocator(created);
  for (RegisterCategory category : {RegisterCategory::BufferVariable, RegisterCategory::Uniform,
                                    RegisterCategory::FragmentOutput,
                                    RegisterCategory::Structure, RegisterCategory::Block,
                                    RegisterCategory::SharedVariable}) {
    SCOPED_TRACE(int(category));
    RegisterSlotRecord slot;
    EXPECT_EQ(allocator->findOrCreateSlot(registerIdBase(category), slot), kAllocatorUnknownRegister);
  }
  EXPECT_EQ(allocator->slotRecordCount(), 0u);
}

// A temporary whose record cannot be made fails with 5 and leaves the
// running offset (plain) or number (indexable) to the next temporary.
TEST(StageRegisterAllocatorTest, ARefusedTemporaryLeavesItsPlaceToTheNext) {
  for (bool indexable : {false, true}) {
    SCOPED_TRACE(indexable ? "indexable" : "plain");
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    // vec4 temporaries; an array of two makes them indexable.
    for (int i = 0; i < 2; ++i)
      manager->temporaries.emplace_back(test::floatType(4, indexable ? 2 : 1), RegisterCategory::Temporary);
    StageRegisterAllocator *created = nullptr;
    ASSERT_EQ(StageRegisterAllocator::create(*manager, 4, created), kAllocatorOk);
    std::unique_ptr<StageRegisterAllocator> allocator(created);
    const RegisterId first = registerIdBase(RegisterCategory::Temporary);
    RegisterSlotRecord refused, next, again;
    {
      ScopedAllocationFaults faults(0);
      EXPECT_EQ(allocator->findOrCreateSlot(first, refused), kAllocatorOutOfResources);
    }
    ASSERT_EQ(allocator->findOrCreateSlot(first + 1, next), kAllocatorOk);
    ASSERT_EQ(allocator->findOrCreateSlot(first, again), kAllocatorOk);
    // The first made takes offset 0 (number 0), the second follows it: a
    // vec4 takes one register (element count 1 times one column).
    EXPECT_EQ(indexable ? int32_t(next.auxWord) : next.firstWord, 0);
    EXPECT_EQ(indexable ? int32_t(again.auxWord) : again.firstWord, 1);
    EXPECT_EQ(allocator->slotRecordCount(), 2u);
  }
}

// The slot list is reference counted: a second holder still has the list
// (emptied of its records, which the allocator frees) after the allocator
// is gone, and whichever of the two lets go last frees it; the sanitizer
// sees any use after free, double free or leak.
TEST(StageRegisterAllocatorTest, ASecondHolderKeepsTheSlotListAfterTheAllocatorIsGone) {
  for (bool allocatorFirst : {true, false}) {
    SCOPED_TRACE(allocatorFirst ? "the allocator goes first" : "the holder lets go first");
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    for (int i = 0; i < 2; ++i)
      manager->temporaries.emplace_back(test::floatType(4), RegisterCategory::Temporary);
    StageRegisterAllocator *allocator = nullptr;
    ASSERT_EQ(StageRegisterAllocator::create(*manager, 4, allocator), kAllocatorOk);
    const RegisterId first = registerIdBase(RegisterCategory::Temporary);
    RegisterSlotRecord a, b;
    ASSERT_EQ(allocator->findOrCreateSlot(first, a), kAllocatorOk);
    ASSERT_EQ(allocator->findOrCreateSlot(first + 1, b), kAllocatorOk);
    SlotList *held = allocator->shareSlotList();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->referenceCount(), 2u);
    ASSERT_EQ(held->records.count(), 2u);
    ASSERT_NE(held->records[1], nullptr);
    EXPECT_EQ(held->records[1]->firstWord, b.firstWord) << "the allocator's own records";
    if (!allocatorFirst) {
      SlotList::release(held);
      EXPECT_EQ(held, nullptr);
      RegisterSlotRecord again;
      ASSERT_EQ(allocator->findOrCreateSlot(first + 1, again), kAllocatorOk);
      EXPECT_EQ(again.firstWord, b.firstWord);
      delete allocator;
      continue;
    }
    delete allocator;
    EXPECT_EQ(held->referenceCount(), 1u);
    EXPECT_EQ(held->nextIndex, 2u);
    ASSERT_EQ(held->records.count(), 2u);
    EXPECT_EQ(held->records[0], nullptr);
    EXPECT_EQ(held->records[1], nullptr);
    SlotList::release(held);
    EXPECT_EQ(held, nullptr);
  }
}

// A uniform whose record cannot be made fails the walk with 5, and
// whatever allocation is refused, the register-uniform offset, the
// constant-buffer offset, the storage units and the stage's uniform list
// count only the uniforms that were made; a rectangle sampler's size
// uniform exists only when the sampler was made.
TEST(StageRegisterAllocatorTest, ARefusedUniformLeavesItsPlaceToTheNext) {
  constexpr int16_t kSampler2DRect = 5151;
  auto uniform = [](int16_t code, uint32_t location) {
    GlslVariable u;
    u.name = "u";
    u.category = uint8_t(RegisterCategory::Uniform);
    u.variableType.baseTypeCode = code;
    u.variableType.binding = 255;
    u.locations = {location};
    u.elementVeis = {kUnplacedUniformVei};
    return u;
  };
  // Driver uniforms in the default constant buffer, as by default.
  const SettingsValues saved = settings();
  settings().OGL_cb2cr = -1;
  int32_t result = kAllocatorOutOfResources;
  int skip = 0;
  for (; result != kAllocatorOk && skip < 256; ++skip) {
    SCOPED_TRACE(skip);
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    // Register area, sampler (with its size uniform in the constant
    // buffer), storage unit, register area again.
    manager->uniforms.push_back(uniform(BaseTypeCode::Float, 2029));
    manager->uniforms.push_back(uniform(kSampler2DRect, 2030));
    manager->uniforms.push_back(uniform(BaseTypeCode::FirstImage, 2031));
    manager->uniforms.push_back(uniform(BaseTypeCode::Float, 2032));
    StageRegisterAllocator *created = nullptr;
    ASSERT_EQ(StageRegisterAllocator::create(*manager, 4, created), kAllocatorOk);
    std::unique_ptr<StageRegisterAllocator> allocator(created);
    {
      ScopedAllocationFaults faults(skip);
      result = allocator->declareRegisterFamily(RegisterFamily::DefaultUniforms, 0);
    }
    EXPECT_TRUE(result == kAllocatorOk || result == kAllocatorOutOfResources) << result;
    uint32_t registerArea = 0, constantBuffer = 0, storageUnits = 0, made = 0;
    bool samplerMade = false, sizeUniformMade = false;
    for (uint32_t i = 0; i < manager->uniforms.size(); ++i) {
      RegisterSlotRecord slot;
      if (allocator->findOrCreateSlot(registerIdBase(RegisterCategory::Uniform) + i, slot) != kAllocatorOk)
        continue;
      ++made;
      samplerMade |= slot.storageClass == SlotKind::Sampler;
      sizeUniformMade |= manager->uniforms[i].name == ":TI_RSF0";
      // Each made record of a kind follows the ones made before it.
      uint32_t *next = slot.storageClass == SlotKind::RegisterUniform  ? &registerArea
                       : slot.storageClass == SlotKind::ConstantBuffer ? &constantBuffer
                       : slot.storageClass == SlotKind::StorageUnit    ? &storageUnits
                                                                       : nullptr;
      if (!next)
        continue;
      EXPECT_EQ(uint32_t(slot.firstWord), *next);
      *next += slot.count;
    }
    EXPECT_EQ(allocator->registerUniformSize(), registerArea);
    EXPECT_EQ(allocator->constantBufferSize(0), constantBuffer);
    EXPECT_EQ(allocator->storageUnitCount(), storageUnits);
    EXPECT_EQ(allocator->uniformRecords.size(), made);
    const bool sizeUniformListed = std::any_of(manager->uniforms.begin(), manager->uniforms.end(),
                                               [](const GlslVariable &u) { return u.name == ":TI_RSF0"; });
    EXPECT_EQ(sizeUniformListed, samplerMade) << "the size uniform comes with the sampler's record";
    if (result == kAllocatorOk) {
      EXPECT_TRUE(sizeUniformMade);
      EXPECT_EQ(made, 5u) << "four uniforms and the sampler's size uniform";
      EXPECT_EQ(registerArea, 2u);
      EXPECT_EQ(constantBuffer, 1u) << "the size uniform";
    }
  }
  settings() = saved;
  EXPECT_EQ(result, kAllocatorOk);
}

/// A fragment stage's allocator over hand-made records.
std::unique_ptr<StageRegisterAllocator> fragmentAllocator(GlslRegManager &manager) {
  StageRegisterAllocator *created = nullptr;
  EXPECT_EQ(StageRegisterAllocator::create(manager, 4, created), kAllocatorOk);
  return std::unique_ptr<StageRegisterAllocator>(created);
}

TEST(StageRegisterQueriesTest, DualSourceOutputsAreTwoElementColourOutputsOfIndexOne) {
  struct Output {
    uint8_t code;
    uint32_t elements;
    int32_t index;
  };
  struct Case {
    const char *what;
    std::vector<Output> outputs;
    bool dualSource;
  };
  const Case cases[] = {
      {"gl_FragData[2]", {{5, 2, -1}}, true},
      {"gl_FragData[4]", {{5, 4, -1}}, false},
      {"a user pair of index 1", {{6, 2, 1}}, true},
      {"a user pair of index 0", {{6, 2, 0}}, false},
      {"a single output of index 1, then a pair", {{6, 1, 1}, {6, 2, 0}}, true},
      {"a pair, then a single output of index 1", {{6, 2, 0}, {6, 1, 1}}, false},
      {"gl_FragColor", {{1, 1, -1}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    for (const Output &o : c.outputs) {
      __GLSLvariableType vec4;
      vec4.baseTypeCode = BaseTypeCode::Float;
      vec4.rows = 4;
      vec4.arrayElementCount = o.elements;
      manager->fragmentOutputs.emplace_back(vec4, RegisterCategory::FragmentOutput);
      manager->fragmentOutputs.back().outputCode = o.code;
      manager->fragmentOutputs.back().index = o.index;
    }
    EXPECT_EQ(fragmentAllocator(*manager)->hasDualSourceOutputs(), c.dualSource);
  }
}

TEST(StageRegisterQueriesTest, InterpolationLocationsMixWithinSmoothOrWithinNoperspective) {
  struct Input {
    uint8_t interpolation; ///< 1 smooth, 3 noperspective
    uint8_t auxiliaryClass; ///< 0 centre, 1 centroid, 2 sample
  };
  struct Case {
    const char *what;
    std::vector<Input> inputs;
    bool mixed;
    bool sampleRate;
  };
  const Case cases[] = {
      {"smooth at centre and at centroid", {{1, 0}, {1, 1}}, true, false},
      {"smooth at centre and at sample", {{1, 0}, {1, 2}}, true, true},
      {"noperspective at centre and at centroid", {{3, 0}, {3, 1}}, true, false},
      {"smooth at centre, noperspective at centroid", {{1, 0}, {3, 1}}, false, false},
      {"smooth at centroid and at sample", {{1, 1}, {1, 2}}, false, true},
      {"one smooth input", {{1, 0}}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    uint32_t slot = 0;
    for (const Input &input : c.inputs) {
      __GLSLvariableType vec4;
      vec4.baseTypeCode = BaseTypeCode::Float;
      vec4.rows = 4;
      vec4.interpolation = input.interpolation;
      vec4.auxiliaryClass = input.auxiliaryClass;
      manager->inputVariables.emplace_back("v", vec4, RegisterCategory::Input, 0);
      manager->inputVariables.back().veis = {makeVei(0, slot++, 0)};
    }
    std::unique_ptr<StageRegisterAllocator> allocator = fragmentAllocator(*manager);
    ASSERT_EQ(allocator->declareRegisterFamily(RegisterFamily::StageInOut, 0), kAllocatorOk);
    EXPECT_EQ(allocator->mixesInterpolationLocations(), c.mixed);
    EXPECT_EQ(allocator->usesSampleRateInputs(), c.sampleRate);
  }
}

TEST(StageRegisterAllocatorTest, UserColourOutputsStayWithinTheEightLocations) {
  struct Case {
    int32_t location;
    int32_t result;
    uint32_t colourLocations;
  };
  // Two elements from location 6 end at 8; from 7 they would end at 9.
  const Case cases[] = {{6, kAllocatorOk, 8}, {7, kAllocatorOutOfResources, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location);
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    __GLSLvariableType pair;
    pair.baseTypeCode = BaseTypeCode::Float;
    pair.rows = 4;
    pair.arrayElementCount = 2;
    manager->fragmentOutputs.emplace_back(pair, RegisterCategory::FragmentOutput);
    manager->fragmentOutputs.back().outputCode = 6;
    manager->fragmentOutputs.back().location = c.location;
    std::unique_ptr<StageRegisterAllocator> allocator = fragmentAllocator(*manager);
    EXPECT_EQ(allocator->declareRegisterFamily(RegisterFamily::FragmentOutputs, 0), c.result);
    EXPECT_EQ(allocator->colourOutputLocations(), c.colourLocations);
    EXPECT_EQ(allocator->arrayColourOutputs, 1) << "an output of two elements";
  }
}

// The fragment stage declares the inputs of IR usages 1, 8, 12, 21, 28,
// 30, 45 and 46 after every other input, each group in slot order: the
// module numbers its input locations in declaration order.
TEST(StageRegisterDeclarationsTest, TheFragmentStageDeclaresItsLateUsagesAfterEveryOtherInput) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
  // Varying usage codes of every built-in input the fragment stage reads,
  // interleaved with user varyings (code 1), one slot each.
  const uint8_t codes[] = {2, 1, 9, 21, 1, 15, 25, 26, 1, 28, 29, 1, 6};
  for (uint32_t slot = 0; slot < std::size(codes); ++slot) {
    manager->inputVariables.emplace_back("v", test::floatType(4), RegisterCategory::Input, 0);
    manager->inputVariables.back().usage = codes[slot];
    manager->inputVariables.back().veis = {makeVei(0, slot, 0)};
  }
  std::unique_ptr<StageRegisterAllocator> allocator = fragmentAllocator(*manager);
  ASSERT_EQ(allocator->declareRegisterFamily(RegisterFamily::StageInOut, 0), kAllocatorOk);
  llvm::LLVMContext context;
  ShaderIrHandle *handle = nullptr;
  ASSERT_EQ(createShaderIrModule(kOwningShaderIrHandle, nullptr, 4, &context, &handle), 1);
  allocator->attachModule(handle);

  // The declared entries by declaration order: (location, slot, usage).
  std::vector<std::pair<uint8_t, std::pair<uint32_t, uint8_t>>> declared;
  for (uint32_t slot = 0; slot < kShaderIrLocationCount; ++slot) {
    const LocationEntry &entry = handle->module->mInReg[slot];
    if (entry.declaredLocation != kUnusedLocation)
      declared.push_back({entry.declaredLocation, {slot, entry.usage}});
  }
  std::sort(declared.begin(), declared.end());
  ASSERT_EQ(declared.size(), std::size(codes));
  const std::set<uint8_t> late = {1, 8, 12, 21, 28, 30, 45, 46};
  std::set<uint8_t> lateSeen;
  bool inLateGroup = false;
  uint32_t previousSlot = 0;
  for (size_t i = 0; i < declared.size(); ++i) {
    const uint32_t slot = declared[i].second.first;
    const uint8_t usage = declared[i].second.second;
    SCOPED_TRACE("slot " + std::to_string(slot) + " usage " + std::to_string(usage));
    const bool isLate = late.count(usage) != 0;
    if (isLate)
      lateSeen.insert(usage);
    EXPECT_TRUE(isLate || !inLateGroup) << "an input declared after a late one";
    if (i > 0 && isLate == inLateGroup) {
      EXPECT_GT(slot, previousSlot) << "out of slot order";
    }
    inLateGroup = inLateGroup || isLate;
    previousSlot = slot;
  }
  EXPECT_EQ(lateSeen, late);
  ShaderIrHandle::release(handle);
  delete handle;
}

// The plane image of a fragment stage's outputs: only a stage with
// outputs gets it, an image2D of two components at binding 0 without a
// location of its own.
TEST(DriverUniformsTest, OnlyAFragmentStageWithOutputsGetsThePlaneImage) {
  for (bool outputs : {false, true}) {
    SCOPED_TRACE(outputs ? "with an output" : "without outputs");
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
    __GLSLvariableType vec4;
    vec4.baseTypeCode = BaseTypeCode::Float;
    vec4.rows = 4;
    if (outputs)
      manager->fragmentOutputs.emplace_back(vec4, RegisterCategory::FragmentOutput);
    addUvPlaneUniform(*manager);
    ASSERT_EQ(manager->uniforms.size(), outputs ? 1u : 0u);
    if (!outputs)
      continue;
    const GlslVariable &plane = manager->uniforms[0];
    EXPECT_EQ(plane.name, "__uv_plane");
    EXPECT_EQ(plane.variableType.baseTypeCode, 5187);
    EXPECT_EQ(plane.variableType.rows, 2u);
    EXPECT_EQ(plane.variableType.binding, 0);
    EXPECT_TRUE(plane.locations.empty());
    EXPECT_EQ(plane.elementVeis, std::vector<uint32_t>{0xFF000000u});
  }
}

} // namespace
} // namespace qa
