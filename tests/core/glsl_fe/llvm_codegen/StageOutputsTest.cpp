// Stage outputs: which input, output and patch registers keep their
// elements packed into the components of one location, the addressing of
// output components, their collection by slot, the output writes of every
// stage, geometry vertex emission, tessellation-control stores, the compute
// system values, the writes of tessellation factors and the resource size
// queries.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/ResourceSizes.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

// One register of the given family at index 0 of its container.
enum class Family { Input, Output, PatchInput, PatchOutput };

// One row of the packing table. A column-major element has as many components as it has rows, a
// row-major one as many as it has columns. The veis list holds one word per array element, and
// packed is the answer expected for the register built from the row.
struct PackedCase {
  const char *what;
  Family family;
  uint32_t rows, columns;
  bool rowMajor;
  std::vector<uint32_t> veis;
  bool packed;
};

// Picks the manager's own vector for a family and returns it by reference, so a record appended
// through it is the one isComponentPackedArray finds. The reference is valid only while the
// manager lives.
std::vector<VaryingRecord> &containerOf(GlslRegManager &manager, Family family) {
  switch (family) {
  case Family::Input:
    return manager.inputVariables;
  case Family::Output:
    return manager.outputVariables;
  case Family::PatchInput:
    return manager.patchInputs;
  case Family::PatchOutput:
    // PatchOutput leaves the switch and takes the return after it, so the function returns a value
    // on its final path without a default label. A compiler can then still warn when a new
    // enumerator has no case here.
    break;
  }
  return manager.patchOutputs;
}

// Register ids are one number range cut into families, and a register's index in its container is
// its id minus the first id of its family. Outputs start at 145, so 145 is index 0 and 146 is
// index 1.
RegisterId firstIdOf(Family family) {
  switch (family) {
  case Family::Input:
    return 17;
  case Family::Output:
    return 145;
  case Family::PatchInput:
    return 273;
  case Family::PatchOutput:
    break;
  }
  return 337;
}

// The distance between the two words separates most rows. The vec2 array at location 2 has words 2
// * 4 + 0 = 8 and 2 * 4 + 2 = 10, a distance of 2, and packs. The float array at locations 4 and 5
// has 16 and 20, a distance of 4, and does not. Component 3 of location 0 followed by component 0
// of location 1 gives 3 and 4, so it packs although the locations differ. A negative distance, a
// single word and elements of three components do not pack.
TEST(IsComponentPackedArray, SecondElementInTheSameLocationAsTheFirst) {
  // VEI words: component in bits 0-1, location from bit 2.
  const PackedCase cases[] = {
      {"float[2] in x and y", Family::Output, 1, 1, false, {makeVei(0, 5, 0), makeVei(1, 5, 0)}, true},
      {"float[2] in z and w", Family::Input, 1, 1, false, {makeVei(2, 1, 0), makeVei(3, 1, 0)}, true},
      {"vec2[2] in xy and zw", Family::PatchOutput, 2, 1, false, {makeVei(0, 2, 0), makeVei(2, 2, 0)}, true},
      {"same word twice", Family::PatchInput, 1, 1, false, {makeVei(1, 3, 0), makeVei(1, 3, 0)}, true},
      {"w then next location's x", Family::Output, 1, 1, false, {makeVei(3, 0, 0), makeVei(0, 1, 0)}, true},
      {"one location per element", Family::Output, 1, 1, false, {makeVei(0, 4, 0), makeVei(0, 5, 0)}, false},
      {"second before the first", Family::Output, 1, 1, false, {makeVei(1, 4, 0), makeVei(0, 4, 0)}, false},
      {"vec3 columns never pack", Family::Output, 3, 2, false, {makeVei(0, 0, 0), makeVei(1, 0, 0)}, false},
      {"row-major counts columns", Family::Output, 2, 3, true, {makeVei(0, 0, 0), makeVei(1, 0, 0)}, false},
      {"row-major mat3x2 rows of two", Family::Output, 3, 2, true, {makeVei(0, 0, 0), makeVei(2, 0, 0)}, true},
      {"a single VEI", Family::Output, 1, 1, false, {makeVei(0, 0, 0)}, false},
  };
  for (const PackedCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh manager for each row keeps the record at index 0, the index that firstIdOf's ids
    // refer to. With a shared manager, a later row of the same family would query the record of an
    // earlier one.
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(3);
    __GLSLvariableType type;
    type.rows = c.rows;
    type.columns = c.columns;
    type.rowMajor = c.rowMajor;
    std::vector<VaryingRecord> &records = containerOf(*manager, c.family);
    records.emplace_back("v", type, RegisterCategory::Output, 0);
    records.back().veis = c.veis;
    EXPECT_EQ(manager->isComponentPackedArray(firstIdOf(c.family)), c.packed);
  }
}

// Asks about ids that have no output record behind them. With one record in the container, 146 is
// index 1 and 272 is index 127, and the lookup has to answer false for both instead of reading
// past the end.
TEST(IsComponentPackedArray, OtherFamiliesAndMissingRecordsAreNotPacked) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(3);
  __GLSLvariableType type;
  manager->outputVariables.emplace_back("v", type, RegisterCategory::Output, 0);
  manager->outputVariables.back().veis = {makeVei(0, 0, 0), makeVei(1, 0, 0)};
  // The one valid id is checked first, so the false answers that follow are due to the ids and not
  // to a record that could not pack anyway.
  ASSERT_TRUE(manager->isComponentPackedArray(145));
  // Past the end of the output container, the attribute family and the
  // system-value family.
  for (RegisterId id : {146u, 272u, 1u, 401u, 0u, 0x30000000u})
    EXPECT_FALSE(manager->isComponentPackedArray(id)) << id;
}

TEST(WriteTessFactor, InnerAndOuterKindsCallTheirHelperOthersEmitNothing) {
  struct Case {
    uint32_t kind;
    const char *callee; // null: nothing emitted
  } cases[] = {{5, "OGL.NOS.innerTessFactor"}, {6, "OGL.NOS.outerTessFactor"}, {4, nullptr}, {7, nullptr}, {0, nullptr}};
  test::EmittingGenerator generator(1);
  ASSERT_EQ(generator.status, 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    llvm::Value *value = generator.variable(generator.builder().getFloatTy());
    // LLVM keeps equal integer constants of one context as a single object, so the pointer
    // comparison of argument 0 below is exact. Using kind + 1 gives each row a different index.
    llvm::Value *index = generator.builder().getInt32(c.kind + 1);
    llvm::BasicBlock *block = generator.builder().GetInsertBlock();
    // The size is taken after the operands exist, so any instruction that making them added is not
    // charged to writeTessFactor.
    size_t before = block->size();
    EXPECT_EQ(generator->writeTessFactor(c.kind, index, value), 0u);
    // A kind without a helper still returns 0, so the unchanged instruction count is what shows
    // that it was ignored.
    if (!c.callee) {
      EXPECT_EQ(block->size(), before);
      continue;
    }
    ASSERT_EQ(block->size(), before + 1);
    auto *call = llvm::dyn_cast<llvm::CallInst>(&block->back());
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->getCalledFunction(), nullptr);
    EXPECT_EQ(call->getCalledFunction()->getName(), c.callee);
    ASSERT_EQ(call->arg_size(), 2u);
    EXPECT_EQ(call->getArgOperand(0), index);
    EXPECT_EQ(call->getArgOperand(1), value);
  }
  // Comparing the returned text with an empty string puts the verifier's message into the test
  // output when the module is malformed.
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

//===----------------------------------------------------------------------===//
// A generator whose register slot records the test provides.
//===----------------------------------------------------------------------===//

using test::SlotGenerator;
using SlotFixture = test::EmittingGeneratorOf<SlotGenerator>;

constexpr int16_t kFloat = BaseTypeCode::Float;
// A double reaches the outputs as two 32-bit words. That is why slotRecord doubles the element
// count for this code and the location tests expect a second value for it.
constexpr int16_t kDouble = BaseTypeCode::DoubleHalves;
// Type code given to an integer component in the geometry output test, where the i32 value has to
// reach the write as a bitcast and not as a numeric conversion.
constexpr uint16_t kGlUint = 0x1405;

/// A register record of \p rows x \p columns of \p code with the given own
/// array sizes.
RegisterSlotRecord slotRecord(uint32_t id, int16_t code, uint32_t rows, uint32_t columns,
                              std::vector<uint32_t> arrays = {}) {
  // Fields not assigned here keep their defaults. Tests that depend on slotIndex, startComponent,
  // outputKind, storageClass or rowMajor set them on the returned copy.
  RegisterSlotRecord record;
  record.registerId = id;
  record.variableType.baseTypeCode = code;
  record.variableType.rows = rows;
  record.variableType.columns = columns;
  // Starting at 1 makes a record without dimensions count as one element; {3} gives 3 and {2, 3}
  // would give 6.
  uint32_t elements = 1;
  for (uint32_t size : arrays)
    elements *= size;
  if (!arrays.empty())
    record.variableType.ownDimensions = makeDimensionList(arrays);
  // A double counts once for each of its halves: dvec4 d[2] has two elements and stores 4, a lone
  // double stores 2 and a lone float stores 1.
  record.variableType.arrayElementCount = code == kDouble ? 2 * elements : elements;
  return record;
}

/// The calls in \p function's blocks, in order.
std::vector<llvm::CallInst *> callsIn(llvm::Function &function) {
  // The order is that of the blocks in the function and of the instructions in each block, not the
  // order of execution. Tests that compare call sequences depend on it. The pointers stay owned by
  // the module, so the list must not outlive it.
  std::vector<llvm::CallInst *> calls;
  for (llvm::BasicBlock &block : function)
    for (llvm::Instruction &instruction : block)
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        calls.push_back(call);
  return calls;
}

// getCalledFunction is null for an indirect call. Returning an empty name keeps such a call in the
// lists, where it shows up as a mismatch instead of a crash.
std::string calleeName(const llvm::CallInst *call) {
  const llvm::Function *callee = call->getCalledFunction();
  return callee ? callee->getName().str() : std::string();
}

std::vector<std::string> calleeNames(llvm::Function &function) {
  std::vector<std::string> names;
  for (llvm::CallInst *call : callsIn(function))
    names.push_back(calleeName(call));
  return names;
}

/// The calls of \p function to \p name.
std::vector<llvm::CallInst *> callsTo(llvm::Function &function, const std::string &name) {
  // The name has to match in full, including a type suffix such as .f32, so a search for the f32
  // form does not pick up the f16 one.
  std::vector<llvm::CallInst *> matching;
  for (llvm::CallInst *call : callsIn(function))
    if (calleeName(call) == name)
      matching.push_back(call);
  return matching;
}

// The value -1000 stands for an argument that is not an integer constant. The expected values in
// this file are far from it, so a run-time value where a constant is due makes the comparison fail
// with a readable number.
int64_t intArgument(const llvm::CallInst *call, unsigned i) {
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(i));
  return constant ? constant->getSExtValue() : -1000;
}

// The comparison is exact, and since -0.0 equals 0.0 in floating point, either zero is accepted
// where 0.0 is expected. A value that is not a constant gives false.
bool isFloatConstant(const llvm::Value *value, double expected) {
  auto *constant = llvm::dyn_cast<llvm::ConstantFP>(value);
  return constant && constant->getValueAPF().convertToDouble() == expected;
}

// Does for a bare value what intArgument does for a call argument, and also accepts null, so a
// location field that was left unset reads as -1000.
int64_t constantOf(const llvm::Value *value) {
  auto *constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(value);
  return constant ? constant->getSExtValue() : -1000;
}

//===----------------------------------------------------------------------===//
// Addressing
//===----------------------------------------------------------------------===//

TEST(ComputeOutputLocation, SlotAndComponentOfStoredComponents) {
  // One stored component and the place it must get. The gep list starts with the 0 that steps
  // through the storage pointer; after it come the array element, the column and the row, as far
  // as the type has them. The twoWords field tells whether a second 32-bit word is expected.
  struct Case {
    const char *what;
    uint32_t id;
    RegisterSlotRecord record;
    std::vector<uint32_t> gep; // empty: the storage itself
    int64_t slot, component;
    bool twoWords;
  };
  // Varying slot 2 is at output location 7; patch outputs use their slot.
  std::vector<Case> cases;
  {
    // A double must begin on an even component, so start component 1 moves up to 2 and its two
    // words fill z and w of slot 3.
    RegisterSlotRecord r = slotRecord(337, kDouble, 1, 1);
    r.slotIndex = 3;
    r.startComponent = 1;
    cases.push_back({"scalar double at component 1 -> component 2", 337, r, {}, 3, 2, true});
  }
  {
    RegisterSlotRecord r = slotRecord(337, kDouble, 1, 1);
    r.slotIndex = 3;
    r.startComponent = 3;
    cases.push_back({"scalar double at component 3 -> next slot's z", 337, r, {}, 4, 2, true});
  }
  {
    // For a varying id the record's slotIndex selects an entry of mOutReg and the slot is that
    // entry's location. Slot index 2 therefore gives 7, and row 2 stays component 2.
    RegisterSlotRecord r = slotRecord(145, kFloat, 4, 1);
    r.slotIndex = 2;
    cases.push_back({"vec4.z of a varying", 145, r, {0, 2}, 7, 2, false});
  }
  {
    // Each column of a column-major matrix takes a slot of its own: base location 7 plus column 1
    // is 8, and row 2 is the component.
    RegisterSlotRecord r = slotRecord(145, kFloat, 3, 3);
    r.slotIndex = 2;
    cases.push_back({"mat3 column 1 row 2", 145, r, {0, 1, 2}, 8, 2, false});
  }
  {
    // The base comes from slotIndex and not from the id. Id 340 is three past the first patch
    // output, but slotIndex is 1, so a[2] lands in slot 1 + 2 = 3; counting from the id would give
    // 5.
    RegisterSlotRecord r = slotRecord(340, kFloat, 4, 1, {3});
    r.slotIndex = 1;
    r.startComponent = 0;
    cases.push_back({"vec4 a[3], a[2].y", 340, r, {0, 2, 1}, 3, 1, false});
  }
  {
    // The storage is still indexed by column and then row, but with rowMajor set each row takes a
    // slot. Column 1, row 2 therefore becomes slot 1 + 2 = 3, component 1, with the two indices
    // trading roles.
    RegisterSlotRecord r = slotRecord(340, kFloat, 3, 2);
    r.slotIndex = 1;
    r.variableType.rowMajor = 1;
    cases.push_back({"row-major mat2x3 row 2 column 1", 340, r, {0, 1, 2}, 3, 1, false});
  }
  {
    // A dvec4 is eight words, or two slots. d[1] starts at slot 2, and z begins at word 2 * 2 = 4
    // of it, which is one slot further at component 0, hence slot 3.
    RegisterSlotRecord r = slotRecord(340, kDouble, 4, 1, {2});
    r.slotIndex = 0;
    cases.push_back({"dvec4 d[2], d[1].z: two slots per element", 340, r, {0, 1, 2}, 3, 0, true});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SlotFixture generator(1);
    ASSERT_EQ(generator.status, 0u);
    // Location 7 differs from slot index 2 on purpose: if the index were used in place of the
    // location, the varying rows would fail.
    generator->stageModule()->mOutReg[2].location = 7;
    llvm::Type *storageType = generator->storageTypeOfRegister(c.record);
    ASSERT_NE(storageType, nullptr);
    llvm::AllocaInst *storage = nullptr;
    ASSERT_EQ(generator->createEntryVariable(storageType, &storage), 0u);
    llvm::Value *pointer = storage;
    // A scalar has no element address, so the storage pointer itself is passed. The other rows
    // need a getelementptr, because its indices are what the location is computed from.
    if (!c.gep.empty()) {
      std::vector<llvm::Value *> indices;
      for (uint32_t index : c.gep)
        indices.push_back(generator.builder().getInt32(index));
      pointer = generator.builder().CreateInBoundsGEP(storageType, storage, indices);
    }
    OutputLocation location;
    ASSERT_EQ(computeOutputLocation(*generator, c.id, c.record, pointer, location), 0u);
    EXPECT_EQ(constantOf(location.slot), c.slot);
    EXPECT_EQ(constantOf(location.component), c.component);
    ASSERT_NE(location.value, nullptr);
    // The value is a float for the double rows as well, since it is one 32-bit word; the other
    // word is in location.second.
    EXPECT_TRUE(location.value->getType()->isFloatTy());
    EXPECT_EQ(location.second != nullptr, c.twoWords);
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

TEST(ComputeOutputLocation, PackedElementsShareASlotAndDynamicIndicesStayValues) {
  SlotFixture generator(1);
  ASSERT_EQ(generator.status, 0u);
  __GLSLvariableType type;
  generator.regManager().outputVariables.emplace_back("v", type, RegisterCategory::Output, 0);
  // The words are 2 * 4 + 1 = 9 and 2 * 4 + 3 = 11, two apart for a two-component element, so the
  // register counts as packed. Without that, v[1] would start a slot of its own.
  generator.regManager().outputVariables.back().veis = {makeVei(1, 2, 0), makeVei(3, 2, 0)};
  generator->stageModule()->mOutReg[0].location = 4;
  RegisterSlotRecord packed = slotRecord(145, kFloat, 2, 1, {2});
  packed.startComponent = 1;
  llvm::Type *storageType = generator->storageTypeOfRegister(packed);
  llvm::AllocaInst *storage = nullptr;
  ASSERT_EQ(generator->createEntryVariable(storageType, &storage), 0u);
  llvm::IRBuilder<> &b = generator.builder();
  // vec2 v[2] from component 1: v[1].y is linear 3, component 1 + 3 = 4,
  // the next slot's x.
  llvm::Value *element = b.CreateInBoundsGEP(storageType, storage, {b.getInt32(0), b.getInt32(1), b.getInt32(1)});
  OutputLocation location;
  ASSERT_EQ(computeOutputLocation(*generator, 145, packed, element, location), 0u);
  // The start component plus the linear index is 4. Dividing by four components gives one slot
  // beyond location 4 and a remainder of 0.
  EXPECT_EQ(constantOf(location.slot), 5);
  EXPECT_EQ(constantOf(location.component), 0);

  // A run-time element index leaves the slot a value.
  llvm::Value *index = generator.variable(b.getInt32Ty());
  RegisterSlotRecord unpacked = slotRecord(337, kFloat, 4, 1, {3});
  llvm::Type *arrayType = generator->storageTypeOfRegister(unpacked);
  llvm::AllocaInst *array = nullptr;
  ASSERT_EQ(generator->createEntryVariable(arrayType, &array), 0u);
  llvm::Value *dynamic = b.CreateInBoundsGEP(arrayType, array, {b.getInt32(0), index, b.getInt32(1)});
  ASSERT_EQ(computeOutputLocation(*generator, 337, unpacked, dynamic, location), 0u);
  EXPECT_FALSE(llvm::isa<llvm::Constant>(location.slot));
  // In an unpacked array the element index moves only the slot, so the component is still the
  // constant 1 when the element is known only at run time.
  EXPECT_EQ(constantOf(location.component), 1);

  // Not an output id; a vector whose pointer is not an element address.
  EXPECT_EQ(computeOutputLocation(*generator, 20, unpacked, dynamic, location), 10u);
  // The record describes a vec4 array, but the pointer is the whole storage and has no indices
  // from which a component could be found. The lookup reports 10, the same code as for id 20,
  // which belongs to the inputs.
  EXPECT_EQ(computeOutputLocation(*generator, 337, unpacked, array, location), 10u);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

//===----------------------------------------------------------------------===//
// Collection
//===----------------------------------------------------------------------===//

struct CollectFixture {
  // Each varying slot i gets location 10 + i, so a map key shows which numbering was used:
  // varyings appear from 10 upwards, while registers that use their slot directly keep small keys.
  explicit CollectFixture(uint8_t stage = 3) : generator(stage) {
    for (uint32_t i = 0; i < kShaderIrLocationCount; ++i)
      generator->stageModule()->mOutReg[i].location = int8_t(10 + i);
  }
  llvm::AllocaInst *storageFor(const RegisterSlotRecord &record) {
    // collectOutputComponents is given only the id and looks the record up, so the record has to
    // be registered before the call. An id that has none makes the lookup return 2.
    generator->records[record.registerId] = record;
    llvm::AllocaInst *storage = nullptr;
    generator->createEntryVariable(generator->storageTypeOfRegister(record), &storage);
    return storage;
  }
  SlotFixture generator;
};

/// The getelementptr indices behind the load \p value, or {} for a load of
/// the storage itself; {-1} when \p value is not a load.
std::vector<int64_t> loadIndices(llvm::Value *value) {
  // Turns the address of a load into a list that a test can compare at once. For v[1].x of a
  // packed vec2 array the list is {0, 1, 0}. An index known only at run time appears as -1000.
  auto *load = llvm::dyn_cast_or_null<llvm::LoadInst>(value);
  if (!load)
    return {-1};
  std::vector<int64_t> indices;
  // GEPOperator matches the instruction and the constant-expression form alike, so the helper does
  // not depend on how the address was built.
  if (auto *gep = llvm::dyn_cast<llvm::GEPOperator>(load->getPointerOperand()))
    for (auto index = gep->idx_begin(); index != gep->idx_end(); ++index)
      indices.push_back(constantOf(*index));
  return indices;
}

TEST(CollectOutputComponents, PackedArraysVectorsAndDoublesLandInTheirSlots) {
  CollectFixture fixture;
  SlotFixture &generator = fixture.generator;
  __GLSLvariableType plain;
  generator.regManager().outputVariables.emplace_back("v", plain, RegisterCategory::Output, 0);
  // The words 0 and 2 lie two apart, which packs the vec2 elements: v[0] fills x and y and v[1]
  // fills z and w of the same location. One map entry with four loads is the result.
  generator.regManager().outputVariables.back().veis = {makeVei(0, 0, 0), makeVei(2, 0, 0)};
  // vec2 v[2], packed, from component 0 of varying slot 0 (location 10).
  RegisterSlotRecord packed = slotRecord(145, kFloat, 2, 1, {2});
  packed.outputKind = 9;
  OutputRecordMap map;
  ASSERT_EQ(collectOutputComponents(*generator, 145, fixture.storageFor(packed), map), 0u);
  ASSERT_EQ(map.size(), 1u);
  const OutputRecord &entry = map.at(10);
  EXPECT_EQ(entry.slot, 10);
  EXPECT_EQ(entry.kind, 9);
  EXPECT_EQ(loadIndices(entry.components[0]), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(loadIndices(entry.components[1]), (std::vector<int64_t>{0, 0, 1}));
  EXPECT_EQ(loadIndices(entry.components[2]), (std::vector<int64_t>{0, 1, 0}));
  EXPECT_EQ(loadIndices(entry.components[3]), (std::vector<int64_t>{0, 1, 1}));
  EXPECT_EQ(entry.glTypes[3], uint16_t(kFloat));

  // dvec4 at varying slot 1 (location 11): x, y in the first slot, z, w in
  // the next, each as two words.
  RegisterSlotRecord wide = slotRecord(146, kDouble, 4, 1);
  wide.slotIndex = 1;
  // Id 146 is index 1 of the output container, so it needs a second record there. This one has no
  // VEI words and is therefore not packed.
  generator.regManager().outputVariables.emplace_back("d", plain, RegisterCategory::Output, 0);
  map.clear();
  ASSERT_EQ(collectOutputComponents(*generator, 146, fixture.storageFor(wide), map), 0u);
  ASSERT_EQ(map.size(), 2u);
  // The four doubles make eight words. Slot 11 holds the halves of x and y, slot 12 those of z and
  // w, and each half is a float of its own.
  for (int32_t slot : {11, 12})
    for (uint32_t c = 0; c < 4; ++c) {
      SCOPED_TRACE(std::to_string(slot) + "." + std::to_string(c));
      ASSERT_NE(map.at(slot).components[c], nullptr);
      EXPECT_TRUE(map.at(slot).components[c]->getType()->isFloatTy());
    }
  // The low word of z is element 0 of the third double's bits.
  auto *low = llvm::dyn_cast<llvm::ExtractElementInst>(map.at(12).components[0]);
  ASSERT_NE(low, nullptr);
  auto *bits = llvm::dyn_cast<llvm::BitCastInst>(low->getVectorOperand());
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(loadIndices(bits->getOperand(0)), (std::vector<int64_t>{0, 2}));
  // The double's type code is recorded on the component that holds the low word; the component
  // with the high word keeps 0. Code that walks glTypes can thus tell where a pair begins.
  EXPECT_EQ(map.at(12).glTypes[0], uint16_t(kDouble));
  EXPECT_EQ(map.at(12).glTypes[1], 0u);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

TEST(CollectOutputComponents, ClipDistanceKindFromElementFourAndZerosWithoutStorage) {
  CollectFixture fixture;
  SlotFixture &generator = fixture.generator;
  // float c[6] of kind 3 at patch slot 2, one slot per element.
  RegisterSlotRecord clip = slotRecord(337, kFloat, 1, 1, {6});
  // Patch outputs use their slot without a location lookup, so elements 0 to 5 appear under the
  // keys 2 to 7.
  clip.slotIndex = 2;
  clip.outputKind = 3;
  OutputRecordMap map;
  ASSERT_EQ(collectOutputComponents(*generator, 337, fixture.storageFor(clip), map), 0u);
  ASSERT_EQ(map.size(), 6u);
  for (int32_t element = 0; element < 6; ++element) {
    SCOPED_TRACE(element);
    const OutputRecord &entry = map.at(2 + element);
    // One slot carries four distances. Elements 0 to 3 keep kind 3, and from element 4 on the kind
    // becomes 4, for which outputUsageCode returns a different usage.
    EXPECT_EQ(entry.kind, element < 4 ? 3 : 4);
    EXPECT_EQ(loadIndices(entry.components[0]), (std::vector<int64_t>{0, element}));
  }

  // No storage: zeros of the scalar type.
  RegisterSlotRecord vector = slotRecord(406, kFloat, 3, 1);
  vector.slotIndex = 1;
  vector.outputKind = 23;
  generator->records[406] = vector;
  map.clear();
  // A null storage pointer is a valid input and means that nothing was stored. The components that
  // the type has become 0.0, while the fourth, which a vec3 lacks, stays null and so can still be
  // told from a written zero.
  ASSERT_EQ(collectOutputComponents(*generator, 406, nullptr, map), 0u);
  ASSERT_EQ(map.size(), 1u);
  for (uint32_t c = 0; c < 3; ++c)
    EXPECT_TRUE(isFloatConstant(map.at(1).components[c], 0.0)) << c;
  EXPECT_EQ(map.at(1).components[3], nullptr);
  EXPECT_EQ(map.at(1).kind, 23);

  // An unknown register: the lookup's code, nothing collected.
  map.clear();
  // The map is emptied before the call, so finding it empty afterwards shows that a failed lookup
  // adds no partial entry.
  EXPECT_EQ(collectOutputComponents(*generator, 150, nullptr, map), 2u);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

//===----------------------------------------------------------------------===//
// Output writes
//===----------------------------------------------------------------------===//

struct WriteCase {
  // One output write and the calls it must produce, in order. Stages are numbered 0 vertex, 1
  // tessellation control, 2 tessellation evaluation, 3 geometry, 4 fragment and 5 compute. An
  // empty callee list means that the write returns 0 and emits no call.
  const char *what;
  uint8_t stage;
  uint8_t kind;
  OutputWriteMode mode;
  bool halfValues;
  bool disableLowpSetting;
  std::vector<std::string> callees;
  int64_t usage; // the usage argument of the last call; -1 not checked
};

TEST(EmitOutputWrite, EachStageAndModeCallsItsHelpersAndIntrinsic) {
  const WriteCase cases[] = {
      {"vertex front colour clamps and writes usage 0", 0, 23, OutputWriteMode::Colour, false, false,
       {"OGL.clampColor", "orvx.OrvISA.OUTPUT.f32"}, 0},
      {"vertex position writes usage 1", 0, 1, OutputWriteMode::Plain, false, false, {"orvx.OrvISA.OUTPUT.f32"}, 1},
      {"evaluation point size usage 4", 2, 2, OutputWriteMode::Plain, false, false, {"orvx.OrvISA.OUTPUT.f32"}, 4},
      {"mediump fragment colour stays half", 4, 23, OutputWriteMode::Colour, true, false,
       {"OGL.NOS.advancedBlending.half", "orvx.OrvISA.OUTPUT.f16"}, 0},
      {"lowp render-target writes disabled: float", 4, 23, OutputWriteMode::Colour, true, true,
       {"OGL.NOS.advancedBlending.float", "orvx.OrvISA.OUTPUT.f32"}, 0},
      {"fragment sample mask", 4, 27, OutputWriteMode::Plain, false, false, {"OGL.NOS.sampleMaskOutput"}, 9},
      {"fragment depth", 4, 2, OutputWriteMode::Plain, false, false, {"orvx.OrvISA.OUTPUT.f32"}, 4},
      {"clip vertex", 0, 5, OutputWriteMode::ClipVertex, false, false, {"OGL.clipVertex"}, 0},
      {"compute colour mode writes plainly", 5, 23, OutputWriteMode::Colour, false, false,
       {"orvx.OrvISA.OUTPUT.f32"}, 0},
      {"tessellation control writes nothing here", 1, 1, OutputWriteMode::Plain, false, false, {}, -1},
      {"geometry writes nothing here", 3, 1, OutputWriteMode::Plain, false, false, {}, -1},
  };
  // settings() gives access to shared values that the loop changes, so a copy is kept and written
  // back after the last row. Otherwise tests that run later would see the setting of that row.
  SettingsValues saved = settings();
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_disableLowpRTWriteVxc = c.disableLowpSetting;
    SlotFixture generator(c.stage);
    ASSERT_EQ(generator.status, 0u);
    // The element type of the components selects between the half and the float helpers. With the
    // lowp setting on, half components still have to take the float route.
    llvm::Type *type = c.halfValues ? generator.builder().getHalfTy() : generator.builder().getFloatTy();
    OutputRecord record;
    record.slot = 2;
    record.kind = c.kind;
    for (uint32_t i = 0; i < 4; ++i) {
      record.components[i] = generator.variable(type);
      record.glTypes[i] = uint16_t(kFloat);
    }
    llvm::Function &function = *generator.builder().GetInsertBlock()->getParent();
    // Calls that are already in the function are counted and cut off below, so the comparison
    // covers only what emitOutputWrite added.
    size_t before = callsIn(function).size();
    EXPECT_EQ(emitOutputWrite(*generator, record, c.mode), 0u);
    std::vector<std::string> names = calleeNames(function);
    names.erase(names.begin(), names.begin() + long(before));
    EXPECT_EQ(names, c.callees);
    if (c.usage >= 0 && !c.callees.empty()) {
      llvm::CallInst *last = callsIn(function).back();
      // The output intrinsics and the sample-mask helper are checked for the usage in argument 4
      // and the slot in argument 5. For OGL.clipVertex only argument 4 is compared, and it must be
      // the constant 0 outside the geometry stage.
      if (c.mode == OutputWriteMode::ClipVertex) {
        EXPECT_EQ(intArgument(last, 4), 0);
      } else {
        EXPECT_EQ(intArgument(last, 4), c.usage);
        EXPECT_EQ(intArgument(last, 5), 2);
      }
    }
    // The flag must follow the stage as well as the kind: it is set for kind 27 in the fragment
    // stage and stays 0 in the other rows.
    EXPECT_EQ(generator->mUsageFlags[kUsageFlagSampleMaskOutput], c.kind == 27 && c.stage == 4 ? 1 : 0);
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
  settings() = saved;
}

TEST(EmitOutputWrite, FragmentFlagsChooseUvWriteAndTheRenderTargetHelper) {
  SlotFixture generator(4);
  ASSERT_EQ(generator.status, 0u);
  // The two flags act together. The UV write comes first, then blending, and the render-target
  // helper takes the place of the plain OUTPUT intrinsic, which does not appear in the expected
  // list.
  generator->mUsageFlags[kUsageFlagUvWrite] = 1;
  generator->mUsageFlags[kUsageFlagRenderTargetHelper] = 1;
  OutputRecord record;
  record.kind = 23;
  record.components[0] = generator.variable(generator.builder().getFloatTy());
  record.glTypes[0] = uint16_t(kFloat);
  EXPECT_EQ(emitOutputWrite(*generator, record, OutputWriteMode::Colour), 0u);
  llvm::Function &function = *generator.builder().GetInsertBlock()->getParent();
  EXPECT_EQ(calleeNames(function), (std::vector<std::string>{"OGL.UVWrite", "OGL.NOS.advancedBlending.float",
                                                             "OGL.NOS.writeToRenderTargets.float"}));
  // Missing components are zeros.
  llvm::CallInst *uv = callsTo(function, "OGL.UVWrite").front();
  EXPECT_TRUE(isFloatConstant(uv->getArgOperand(0), 0.0));
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

TEST(WriteGeometryOutput, ColoursClampWithUsageZeroClipVertexTakesTheEmitCount) {
  struct Case {
    OutputWriteMode mode;
    uint8_t kind;
    std::vector<std::string> callees;
    int64_t usage;
  } cases[] = {
      {OutputWriteMode::Colour, 23, {"OGL.clampColor", "orvx.OrvISA.OUTPUTGS"}, 0},
      {OutputWriteMode::Plain, 1, {"orvx.OrvISA.OUTPUTGS"}, 1},
      {OutputWriteMode::ClipVertex, 5, {"OGL.clipVertex"}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.mode));
    SlotFixture generator(3);
    ASSERT_EQ(generator.status, 0u);
    OutputRecord record;
    record.slot = 4;
    record.kind = c.kind;
    // Only component 1 is filled, and with an integer, so a single record covers both the
    // missing-component rule and the unsigned one.
    record.components[1] = generator.variable(generator.builder().getInt32Ty());
    record.glTypes[1] = kGlUint;
    llvm::Function &function = *generator.builder().GetInsertBlock()->getParent();
    ASSERT_EQ(writeGeometryOutput(*generator, record, c.mode), 0u);
    EXPECT_EQ(calleeNames(function), c.callees);
    llvm::CallInst *last = callsIn(function).back();
    // Geometry writes pass the current vertex number as their last argument. It has to be a fresh
    // load of mEmitCount, because the count changes with each emitted vertex and is not a
    // constant.
    llvm::Value *count = last->getArgOperand(last->arg_size() - 1);
    auto *load = llvm::dyn_cast<llvm::LoadInst>(count);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->getPointerOperand(), generator->mEmitCount);
    if (c.usage >= 0) {
      EXPECT_EQ(intArgument(last, 4), c.usage);
      EXPECT_EQ(intArgument(last, 5), 4);
    }
    // The colour mode is left out because its components pass through OGL.clampColor first, so the
    // arguments of the last call are no longer the plain zero and the bitcast.
    if (c.mode != OutputWriteMode::Colour) {
      // A missing component is 0.0, an unsigned one travels as its bits.
      EXPECT_TRUE(isFloatConstant(last->getArgOperand(0), 0.0));
      EXPECT_EQ(test::describe(last->getArgOperand(1)), "bitcast");
    }
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

//===----------------------------------------------------------------------===//
// Tessellation-control stores
//===----------------------------------------------------------------------===//

TEST(WriteTessControlOutputs, MissingComponentsRepeatThePreviousOneMaskNamesThePresent) {
  // The storage class selects the intrinsic: 34 writes a patch constant, and 3 writes a
  // control-point output, which also needs the id of the control point.
  for (uint32_t kind : {3u, 34u}) {
    SCOPED_TRACE(kind);
    SlotFixture generator(1);
    ASSERT_EQ(generator.status, 0u);
    RegisterSlotRecord record = slotRecord(337, kFloat, 4, 1);
    record.storageClass = kind;
    OutputRecordMap map;
    llvm::Value *y = generator.variable(generator.builder().getFloatTy());
    llvm::Value *w = generator.variable(generator.builder().getFloatTy());
    // The slot field of this entry is left alone, yet slot 5 is expected in the call. The map key
    // is thus what determines the slot that is written.
    map[5].components[1] = y;
    map[5].components[3] = w;
    ASSERT_EQ(writeTessControlOutputs(*generator, record, map), 0u);
    llvm::Function &function = *generator.builder().GetInsertBlock()->getParent();
    const char *name = kind == 34 ? "orvx.OrvISA.PatchConstantOutput.f32" : "orvx.OrvISA.OutputTessControlPoint";
    std::vector<llvm::CallInst *> writes = callsTo(function, name);
    ASSERT_EQ(writes.size(), 1u);
    llvm::CallInst *write = writes.front();
    // The present components are y and w. The missing x has no predecessor and becomes 0.0, and
    // the missing z repeats y. Bits 1 and 3 of the mask give 0b1010, so neither filler value is
    // stored.
    EXPECT_TRUE(isFloatConstant(write->getArgOperand(0), 0.0));
    EXPECT_EQ(write->getArgOperand(1), y);
    EXPECT_EQ(write->getArgOperand(2), y);
    EXPECT_EQ(write->getArgOperand(3), w);
    EXPECT_EQ(intArgument(write, 4), 5);
    if (kind == 34) {
      // The patch-constant call has no control-point argument, so its mask stands at position 5
      // instead of 6.
      EXPECT_EQ(intArgument(write, 5), 0b1010);
    } else {
      EXPECT_EQ(test::describe(write->getArgOperand(5)), "call orvx.OrvISA.DCL.HSControlPointID");
      EXPECT_EQ(intArgument(write, 6), 0b1010);
    }
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

TEST(WriteTessControlOutputDynamic, ValuesReplicatedMaskShiftedByTheComponent) {
  SlotFixture generator(1);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  RegisterSlotRecord record = slotRecord(145, kFloat, 4, 1);
  // The component is a run-time value, so it cannot select an argument position. The value goes
  // into all four positions and the mask picks the one to store.
  llvm::Value *c = generator.variable(b.getInt32Ty());
  llvm::Value *v = generator.variable(b.getFloatTy());
  llvm::Value *lo = generator.variable(b.getFloatTy());
  llvm::Value *hi = generator.variable(b.getFloatTy());
  ASSERT_EQ(writeTessControlOutputDynamic(*generator, record, b.getInt32(3), c, v, nullptr), 0u);
  ASSERT_EQ(writeTessControlOutputDynamic(*generator, record, b.getInt32(3), c, lo, hi), 0u);
  llvm::Function &function = *b.GetInsertBlock()->getParent();
  std::vector<llvm::CallInst *> writes = callsTo(function, "orvx.OrvISA.OutputTessControlPoint");
  ASSERT_EQ(writes.size(), 2u);
  // A double repeats its pair as lo, hi, lo, hi. For c = 2 the mask is 3 << 2 = 0b1100, which
  // stores lo in z and hi in w; for c = 0 it is 0b0011 and stores x and y. A single word uses 1 <<
  // c.
  const std::vector<llvm::Value *> expected[2] = {{v, v, v, v}, {lo, hi, lo, hi}};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    for (uint32_t j = 0; j < 4; ++j)
      EXPECT_EQ(writes[i]->getArgOperand(j), expected[i][j]);
    EXPECT_EQ(intArgument(writes[i], 4), 3);
    auto *mask = llvm::dyn_cast<llvm::BinaryOperator>(writes[i]->getArgOperand(6));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->getOpcode(), llvm::Instruction::Shl);
    EXPECT_EQ(constantOf(mask->getOperand(0)), i == 0 ? 1 : 3);
    EXPECT_EQ(mask->getOperand(1), c);
  }
  // Patch constants take no control-point id.
  record.storageClass = 34;
  ASSERT_EQ(writeTessControlOutputDynamic(*generator, record, b.getInt32(0), c, v, nullptr), 0u);
  EXPECT_EQ(callsTo(function, "orvx.OrvISA.PatchConstantOutput.f32").size(), 1u);
  // The count is still 2, one from each of the control-point writes above, so the patch-constant
  // write has not added a third.
  EXPECT_EQ(callsTo(function, "orvx.OrvISA.DCL.HSControlPointID").size(), 2u);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

TEST(StoreTessControlOutputs, ConstantComponentsGoThroughTheMapDynamicOnesBypassIt) {
  SlotFixture generator(1);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  generator->stageModule()->mOutReg[0].location = 2;
  RegisterSlotRecord record = slotRecord(145, kFloat, 4, 1);
  llvm::Type *storageType = generator->storageTypeOfRegister(record);
  llvm::AllocaInst *storage = nullptr;
  ASSERT_EQ(generator->createEntryVariable(storageType, &storage), 0u);
  llvm::Value *c = generator.variable(b.getInt32Ty());
  // The list mixes the cases to be told apart: y, a null entry that is skipped, w, and a component
  // known only at run time.
  llvm::Value *pointers[4] = {
      b.CreateInBoundsGEP(storageType, storage, {b.getInt32(0), b.getInt32(1)}),
      nullptr,
      b.CreateInBoundsGEP(storageType, storage, {b.getInt32(0), b.getInt32(3)}),
      b.CreateInBoundsGEP(storageType, storage, {b.getInt32(0), c}),
  };
  llvm::Function &function = *b.GetInsertBlock()->getParent();
  // The dynamic one alone.
  storeTessControlOutputs(*generator, 145, record, pointers, 4, 1, 3);
  std::vector<llvm::CallInst *> writes = callsTo(function, "orvx.OrvISA.OutputTessControlPoint");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(test::describe(writes[0]->getArgOperand(6)), "shl");
  // The whole list: one map write for slot 2 (y and w), one dynamic write.
  ASSERT_EQ(storeTessControlOutputs(*generator, 145, record, pointers, 4, 0, 0), 0u);
  writes = callsTo(function, "orvx.OrvISA.OutputTessControlPoint");
  // One write is left from the first call. The second call adds two, the dynamic one before the
  // collected one, since the map is written out after the whole list has been walked.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(test::describe(writes[1]->getArgOperand(6)), "shl");
  EXPECT_EQ(intArgument(writes[2], 4), 2);
  EXPECT_EQ(intArgument(writes[2], 6), 0b1010);
  // A failing location writes nothing of what was collected.
  size_t before = callsIn(function).size();
  // Id 20 is not an output, so the address computation returns 10. The error leaves before the map
  // is written out, and the number of calls stays the same.
  EXPECT_EQ(storeTessControlOutputs(*generator, 20, record, pointers, 4, 0, 0), 10u);
  EXPECT_EQ(callsIn(function).size(), before);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

//===----------------------------------------------------------------------===//
// Geometry emission
//===----------------------------------------------------------------------===//

struct EmissionFixture {
  // Stage 3 is the geometry stage. The vertex limit of 3 is the bound that the guard around each
  // emission has to compare with.
  EmissionFixture() : generator(3) {
    GeometryLayoutValues layout{};
    layout.verticesOut = 3;
    generator->setGeometryLayout(layout);
  }
  /// A vec4 output of \p kind on \p stream at the next varying register.
  void addOutput(uint8_t kind, uint32_t stream) {
    __GLSLvariableType type;
    GlslRegManager &manager = generator.regManager();
    manager.outputVariables.emplace_back("o", type, RegisterCategory::Output, stream);
    // The id is derived after the append, so the first output gets 145 + 1 - 1 = 145. The record
    // in the manager, the slot record and the mOutReg entry must all agree on this number, because
    // emission reaches them through the id.
    uint32_t id = 145 + uint32_t(manager.outputVariables.size()) - 1;
    RegisterSlotRecord record = slotRecord(id, kFloat, 4, 1);
    record.slotIndex = id - 145;
    record.outputKind = kind;
    generator->stageModule()->mOutReg[id - 145].location = int8_t(id - 145);
    generator->records[id] = record;
    // Creates the storage now, after the record is registered, so that it exists before a vertex
    // is emitted.
    generator->getVariableStorage(id, record);
  }
  SlotFixture generator;
};

TEST(EmitStreamVertex, GuardedByTheVertexLimitAndCountsTheVertex) {
  EmissionFixture fixture;
  SlotFixture &generator = fixture.generator;
  ASSERT_EQ(generator.status, 0u);
  // The last vertex stage: its position gets no generic copy.
  generator.regManager().stageMask = 0b1001;
  fixture.addOutput(1, 0);
  // This output belongs to stream 1 and must not show up in the writes for stream 0.
  fixture.addOutput(9, 1);
  ASSERT_EQ(generator->emitStreamVertex(0), 0u);
  // Emission splits the current block. The insert point has to end in the continuation, so that
  // code generated later runs whether or not the vertex was emitted.
  EXPECT_EQ(generator.builder().GetInsertBlock()->getName(), "contBB");
  llvm::Function &function = *generator.builder().GetInsertBlock()->getParent();
  llvm::BasicBlock *emit = nullptr;
  for (llvm::BasicBlock &block : function)
    if (block.getName() == "emitBB")
      emit = &block;
  ASSERT_NE(emit, nullptr);
  // A single predecessor means that the writes can be reached only through the limit check.
  llvm::BasicBlock *guard = emit->getSinglePredecessor();
  ASSERT_NE(guard, nullptr);
  auto *branch = llvm::dyn_cast<llvm::BranchInst>(guard->getTerminator());
  ASSERT_NE(branch, nullptr);
  ASSERT_TRUE(branch->isConditional());
  EXPECT_EQ(test::successorNames(*guard), (std::vector<std::string>{"emitBB", "contBB"}));
  auto *compare = llvm::dyn_cast<llvm::ICmpInst>(branch->getCondition());
  ASSERT_NE(compare, nullptr);
  // With a limit of 3 the counts 0, 1 and 2 pass and 3 fails. The comparison is unsigned and
  // strict, so exactly three vertices can get through.
  EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_ULT);
  EXPECT_EQ(constantOf(compare->getOperand(1)), 3);
  // Writes and the increment are inside the guarded block; only stream 0's
  // output is written.
  std::vector<std::string> inEmit;
  bool increments = false;
  for (llvm::Instruction &instruction : *emit) {
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
      inEmit.push_back(calleeName(call));
    if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
      increments |= store->getPointerOperand() == generator->mEmitCount;
  }
  EXPECT_EQ(inEmit, (std::vector<std::string>{"orvx.OrvISA.SetStream", "orvx.OrvISA.OUTPUTGS"}));
  // The increment has to be inside the guarded block. A skipped vertex then leaves the count at
  // the limit, and the later checks keep failing.
  EXPECT_TRUE(increments);
  EXPECT_EQ(test::propertyValue(generator.module(), "DefaultStreamID"), 0);
  ASSERT_EQ(generator->emitStreamVertex(1), 0u);
  // Using a second stream changes the property from 0 to -1, and a further vertex on stream 1
  // leaves it at -1.
  EXPECT_EQ(test::propertyValue(generator.module(), "DefaultStreamID"), -1);
  ASSERT_EQ(generator->emitStreamVertex(1), 0u);
  EXPECT_EQ(test::propertyValue(generator.module(), "DefaultStreamID"), -1);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

TEST(EmitStreamVertex, ExtraGenericCopyOfBuiltInOutputs) {
  // The stage mask has one bit per stage number, so 0b1001 is vertex plus geometry and 0b0001
  // lacks geometry. The two flags are stored in outputCopyFlags, where the second counts only with
  // the value 1, not with 2.
  struct Case {
    const char *what;
    uint8_t kind;
    uint32_t stageMask;
    uint8_t flags[2];
    bool copied;
  } cases[] = {
      {"position of the last vertex stage", 1, 0b1001, {0, 0}, false},
      {"position, first output flag set", 1, 0b1001, {1, 0}, true},
      {"position, second output flag 1", 1, 0b1001, {0, 1}, true},
      {"position, second output flag 2", 1, 0b1001, {0, 2}, false},
      {"position, geometry not in the stage mask", 1, 0b0001, {0, 0}, true},
      {"clip vertex of the last vertex stage", 5, 0b1001, {0, 0}, false},
      {"kind 3 always", 3, 0b1001, {0, 0}, true},
      {"kind 4 always", 4, 0b1001, {0, 0}, true},
      {"kind 6 always", 6, 0b1001, {0, 0}, true},
      {"kind 7 always", 7, 0b1001, {0, 0}, true},
      {"a generic varying never", 0, 0b0001, {1, 1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EmissionFixture fixture;
    SlotFixture &generator = fixture.generator;
    ASSERT_EQ(generator.status, 0u);
    GlslRegManager &manager = generator.regManager();
    manager.stageMask = c.stageMask;
    manager.outputCopyFlags[0] = c.flags[0];
    manager.outputCopyFlags[1] = c.flags[1];
    fixture.addOutput(c.kind, 0);
    ASSERT_EQ(generator->emitStreamVertex(0), 0u);
    llvm::Function &function = *generator.builder().GetInsertBlock()->getParent();
    std::vector<llvm::CallInst *> writes = callsTo(function, "orvx.OrvISA.OUTPUTGS");
    std::vector<llvm::CallInst *> clips = callsTo(function, "OGL.clipVertex");
    // Clip vertices go through their own helper, so both lists are added up: one write for the
    // output itself and one more if there is a generic copy.
    ASSERT_EQ(writes.size() + clips.size(), c.copied ? 2u : 1u);
    if (c.copied) {
      // The generic copy has usage 0 and precedes the regular write. The copied kinds 1, 3, 4, 6
      // and 7 have nonzero usages of their own, so a 0 in front identifies the copy.
      EXPECT_EQ(intArgument(writes.front(), 4), 0);
    }
    EXPECT_EQ(generator->mUsageFlags[kUsageFlagClipVertexOutput], c.kind == 5 ? 1 : 0);
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

//===----------------------------------------------------------------------===//
// Compute system values and helper calls
//===----------------------------------------------------------------------===//

TEST(EmitComputeSystemValue, ThreadIdsTakeTheLocalSizesUndeclaredAsOne) {
  // The code selects the system value, first the component to start at and count how many are
  // wanted. Code 43 from component 1 yields Y and Z, and starting at 4 yields X again. Code 45
  // succeeds without any call.
  struct Case {
    uint32_t code, first, count;
    std::vector<std::string> callees;
    std::vector<std::vector<int64_t>> arguments;
  } cases[] = {
      {43, 1, 2, {"OGL.threadIdY", "OGL.threadIdZ"}, {{4}, {1}}},
      {43, 4, 1, {"OGL.threadIdX"}, {{8}}},
      {47, 0, 1, {"OGL.threadIdInGroupFlattened"}, {{8, 4, 1}}},
      {44, 0, 3, {"OGL.threadGroupsCount"}, {{}}},
      {45, 0, 3, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    SlotFixture generator(5);
    ASSERT_EQ(generator.status, 0u);
    // The local size is 8 by 4 with an undeclared Z, given as -1. It must reach the helpers as 1,
    // which is why threadIdZ gets 1 and the flattened id gets 8, 4, 1.
    generator->setComputeLayout(8, 4, -1, false);
    RegisterSlotRecord record;
    record.usageCode = uint8_t(c.code);
    llvm::Value *out[3] = {};
    ASSERT_EQ(emitComputeSystemValue(*generator, record, c.first, c.count, out), 0u);
    llvm::Function &function = *generator.builder().GetInsertBlock()->getParent();
    std::vector<llvm::CallInst *> calls = callsIn(function);
    ASSERT_EQ(calls.size(), c.callees.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calleeName(calls[i]), c.callees[i]);
      ASSERT_EQ(calls[i]->arg_size(), c.arguments[i].size());
      for (unsigned j = 0; j < calls[i]->arg_size(); ++j)
        EXPECT_EQ(intArgument(calls[i], j), c.arguments[i][j]);
    }
    // The group count comes from one call that returns a vector, so its three components are
    // extracted from that call instead of being three calls.
    for (uint32_t i = 0; c.code == 44 && i < 3; ++i)
      EXPECT_EQ(test::describe(out[i]), "extractelement") << i;
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

TEST(OutputUsageCode, EveryKind) {
  // Independent restatement of the kind -> usage assignments.
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {1, 1},   {2, 4},   {3, 2},   {4, 3},   {5, 0},   {6, 7},   {7, 6},   {8, 0},   {9, 8},   {10, 5},
      {11, 12}, {12, 13}, {13, 15}, {14, 16}, {15, 14}, {16, 17}, {17, 18}, {18, 19}, {19, 20}, {20, 21},
      {21, 10}, {22, 11}, {23, 0},  {24, 0},  {25, 0},  {26, 0},  {27, 9},  {0, 0},   {28, 0},  {255, 0}};
  // The list includes 0, 28 and 255 to cover values outside the assigned kinds, which must give
  // usage 0.
  for (auto [kind, usage] : pairs)
    EXPECT_EQ(outputUsageCode(kind), usage) << kind;
}

//===----------------------------------------------------------------------===//
// Resource sizes
//===----------------------------------------------------------------------===//

OperandSlotList resourceOperands(llvm::Value *resource, ValueClass valueClass, llvm::Value *level = nullptr) {
  // Operand 0 is the resource and operand 1, if present, the integer level. Without a level the
  // list has one entry, so the query can tell the two forms apart by its length.
  OperandSlotList operands(1);
  operands[0].values[0] = resource;
  operands[0].valueClass = valueClass;
  if (level) {
    operands.emplace_back();
    operands[1].values[0] = level;
    operands[1].valueClass = ValueClass::Int;
  }
  return operands;
}

TEST(QueryResourceSize, LayeredArrayCubeAndLevelQueries) {
  test::EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  llvm::Value *out[4] = {};
  // imageSize of an imageCubeArray: layers divided by 6.
  ASSERT_EQ(queryResourceSize(*generator, kImageSizeOperation, resourceOperands(b.getInt32(2), ValueClass::Image),
                              false, false, true, out),
            0u);
  // The size query counts the faces of a cube array as layers, six for each cube, so 12 layers
  // must be reported as 2.
  auto *layers = llvm::dyn_cast<llvm::BinaryOperator>(out[2]);
  ASSERT_NE(layers, nullptr);
  EXPECT_EQ(layers->getOpcode(), llvm::Instruction::UDiv);
  EXPECT_EQ(constantOf(layers->getOperand(1)), 6);
  auto *layered = llvm::dyn_cast<llvm::ExtractElementInst>(layers->getOperand(0));
  ASSERT_NE(layered, nullptr);
  // Only the start of the name is compared, because LLVM appends a number when a name is already
  // taken in the function.
  EXPECT_EQ(layered->getVectorOperand()->getName().substr(0, 9), "call_inst");
  EXPECT_EQ(test::describe(out[0]), "extractelement");

  // A sampler array: each element through resinfoptr, 0 made 1.
  llvm::Value *level = generator.variable(b.getInt32Ty());
  ASSERT_EQ(queryResourceSize(*generator, kTextureSizeOperation,
                              resourceOperands(b.getInt32(1), ValueClass::Sampler, level), false, true, false, out),
            0u);
  for (uint32_t i = 0; i < 4; ++i) {
    auto *select = llvm::dyn_cast<llvm::SelectInst>(out[i]);
    ASSERT_NE(select, nullptr) << i;
    EXPECT_EQ(constantOf(select->getTrueValue()), 1);
    // The select keeps a nonzero size and replaces 0 by 1. The extracted element is its false
    // operand, which leads back to the call whose arguments are checked.
    auto *element = llvm::cast<llvm::ExtractElementInst>(select->getFalseValue());
    auto *info = llvm::cast<llvm::CallInst>(element->getVectorOperand());
    // The 23 characters compared end at the dot before the type suffix, so the test does not
    // depend on the pointer type in that suffix.
    EXPECT_EQ(calleeName(info).substr(0, 23), "orvx.OrvISA.resinfoptr.");
    EXPECT_EQ(info->getArgOperand(1), level);
  }

  // textureQueryLevels: the level count in all four.
  ASSERT_EQ(queryResourceSize(*generator, kTextureQueryLevelsOperation,
                              resourceOperands(b.getInt32(1), ValueClass::Sampler), false, false, false, out),
            0u);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(out[i], out[3]);
  // The level count is element 3 of the query result, and the one extracted value is shared by all
  // four outputs.
  EXPECT_EQ(constantOf(llvm::cast<llvm::ExtractElementInst>(out[3])->getIndexOperand()), 3);

  // An indirect resource: its value as a pointer in the indirect space.
  ASSERT_EQ(queryResourceSize(*generator, kTextureSizeOperation, resourceOperands(b.getInt32(5), ValueClass::Sampler),
                              true, true, false, out),
            0u);
  auto *element = llvm::cast<llvm::ExtractElementInst>(llvm::cast<llvm::SelectInst>(out[0])->getFalseValue());
  llvm::Value *pointer = llvm::cast<llvm::CallInst>(element->getVectorOperand())->getArgOperand(0);
  // The resource index is part of the address space: index 5 gives 0x60005.
  EXPECT_EQ(pointer->getType()->getPointerAddressSpace(), 0x60000u + 5);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

TEST(QueryResourceSize, BufferSizesComeFromTheTableMadeOnFirstNeed) {
  test::EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  EXPECT_EQ(generator->mBufferSizeTable, nullptr);
  llvm::Value *out[4] = {};
  // The first round has to create the table and the second has to reuse it, since mBufferSizeTable
  // is no longer null.
  for (uint32_t round = 0; round < 2; ++round) {
    ASSERT_EQ(queryResourceSize(*generator, kTextureSizeOperation,
                                resourceOperands(b.getInt32(3), ValueClass::BufferSampler), false, false, false, out),
              0u);
    ASSERT_NE(generator->mBufferSizeTable, nullptr);
    // In the second round this also catches a second table, because LLVM would give it the same
    // name with a number added.
    EXPECT_EQ(generator->mBufferSizeTable->getName(), "TextureCorrUniformsTBOSizesI");
    auto *load = llvm::dyn_cast<llvm::LoadInst>(out[0]);
    ASSERT_NE(load, nullptr);
    auto *entry = llvm::dyn_cast<llvm::GEPOperator>(load->getPointerOperand());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getPointerOperand(), generator->mBufferSizeTable);
    // Operand 0 of the address is the table, operand 1 the leading zero and operand 2 the index of
    // the buffer, here the resource number 3.
    EXPECT_EQ(constantOf(entry->getOperand(2)), 3);
  }
  uint32_t tables = 0;
  // The scan covers the entry block, where the table has to be allocated so that it is available
  // to queries in later blocks.
  for (llvm::Instruction &instruction : generator->entryFunction()->getEntryBlock())
    tables += instruction.getName() == "TextureCorrUniformsTBOSizesI";
  EXPECT_EQ(tables, 1u);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

} // namespace
} // namespace qa
