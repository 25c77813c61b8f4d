// Stage declarations, variable storage and component addressing, and the
// statement, access and constant handlers, as the IR they emit. Every
// module is closed and verified.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/types/TypeTable.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/glsl_fe/llvm_codegen/StageInputs.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <llvm/IR/Operator.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;
using test::EmittingGenerator;

/// The "orvx.OrvISA." functions of \p module in module order.
std::vector<std::string> gpuDeclarations(const llvm::Module &module) {
  // A module keeps its functions in the order they were added, so this list also shows the order
  // of declaration. The test below compares it position by position.
  std::vector<std::string> names;
  for (const llvm::Function &function : module)
    if (function.getName().startswith("orvx.OrvISA."))
      names.push_back(function.getName().str());
  return names;
}

// Builds one generator for each of the stages 0 to 4 and compares the start of its declaration
// list with the common names followed by the stage's own. Stage 3, for example, must begin with 4
// + 5 = 9 names in exactly this order. Reordering the declaration table therefore fails here even
// if the set of names stays the same.
TEST(StageDeclarations, EachStageDeclaresItsIntrinsicsInTableOrder) {
  const std::vector<std::string> common = {"orvx.OrvISA.DCL.ShaderInputVec.v4f32", "orvx.OrvISA.GetBufferPtr.p0f32",
                                           "orvx.OrvISA.DCL.SystemValue.f32", "orvx.OrvISA.RuntimeValue"};
  struct Case {
    uint8_t stage;
    std::vector<std::string> own;
  } cases[] = {
      {0, {}},
      {1,
       {"orvx.OrvISA.DCL.HSinputVec", "orvx.OrvISA.DCL.HSOutputCntrlPtInputVec",
        "orvx.OrvISA.DCL.HSPatchConstInputVec", "orvx.OrvISA.OutputTessControlPoint",
        "orvx.OrvISA.PatchConstantOutput.f32", "orvx.OrvISA.OutputTessFactors", "orvx.OrvISA.DCL.HSControlPointID"}},
      {2,
       {"orvx.OrvISA.DCL.DSCntrlPtInputVec", "orvx.OrvISA.DCL.DSPatchConstInputVec",
        "orvx.OrvISA.DCL.DSInputTessFactor"}},
      {3,
       {"orvx.OrvISA.DCL.GSsystemValue", "orvx.OrvISA.OUTPUTGS", "orvx.OrvISA.DCL.GSinputVec",
        "orvx.OrvISA.EndPrimitive", "orvx.OrvISA.SetStream"}},
      {4, {}},
  };
  for (const Case &c : cases) {
    // A new generator per stage starts from an empty list; reusing one would mix the declarations
    // of several stages.
    EmittingGenerator generator(c.stage);
    ASSERT_EQ(generator.status, 0u);
    std::vector<std::string> expected = common;
    expected.insert(expected.end(), c.own.begin(), c.own.end());
    std::vector<std::string> declared = gpuDeclarations(generator.module());
    // Stage set-up may add calls of its own after the declarations.
    ASSERT_GE(declared.size(), expected.size()) << int(c.stage);
    // Names past the expected ones are cut off before the comparison. The size check above has to
    // come first, because resize would otherwise pad a short list with empty names.
    declared.resize(expected.size());
    EXPECT_EQ(declared, expected) << int(c.stage);
    EXPECT_EQ(closeAndVerify(generator.module()), "") << int(c.stage);
  }
  // The loop tolerates extra names at the end, so two stages are also held to an exact count: the
  // 4 common names for stage 0, and 4 + 7 = 11 for stage 1.
  EmittingGenerator vertex(0);
  EXPECT_EQ(gpuDeclarations(vertex.module()).size(), 4u);
  EmittingGenerator tessControl(1);
  EXPECT_EQ(gpuDeclarations(tessControl.module()).size(), 11u);
}

// Covers the three ways a value can go through the conversion: a constant is folded, a value that
// is already 32 bits wide comes back as the same object, and a narrower run-time value gets a sext
// instruction.
TEST(StageDeclarations, SignExtendToInt32) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  const LlvmTypeCache &t = generator->types();
  // The constant is the 16-bit pattern 0xFFFF. Sign extension gives -1 while zero extension would
  // give 65535, so the check on the value tells the two apart.
  llvm::Value *minusOne = generator->signExtendToInt32(llvm::ConstantInt::get(t.i16Type, uint64_t(-1), true));
  ASSERT_TRUE(llvm::isa<llvm::ConstantInt>(minusOne));
  EXPECT_EQ(minusOne->getType(), t.i32Type);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(minusOne)->getSExtValue(), -1);
  llvm::Value *wide = generator.variable(t.i32Type);
  EXPECT_EQ(generator->signExtendToInt32(wide), wide);
  // The operand must not be a constant here, since the extension of a constant is folded and
  // leaves no instruction to look at.
  llvm::Value *narrow = generator->signExtendToInt32(generator.variable(t.i16Type));
  EXPECT_EQ(test::describe(narrow), "sext");
  EXPECT_EQ(narrow->getType(), t.i32Type);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// Each row is register id, qualifier, sampling, usage and the expected code. The same qualifier
// and sampling can give different codes under different usages: flat with sampling 1 is 1 for
// usage 0, but 3 for usage 9, where flat reads as smooth. The last group fixes the edges of the
// register range: 144 is accepted and 145 is not. It also shows that an unknown qualifier gives 8
// while an unknown sampling gives 0.
TEST(StageInputs, InterpolationCodes) {
  struct Case {
    uint32_t registerId;
    uint8_t qualifier;
    uint8_t sampling;
    uint32_t usage;
    uint32_t code;
  } cases[] = {
      // A user varying: smooth 2, 3, 6; noperspective 4, 5, 7; flat 1; an
      // unqualified one reads as smooth.
      {20, 1, 0, 0, 2}, {20, 1, 1, 0, 3}, {20, 1, 2, 0, 6},
      {20, 3, 0, 0, 4}, {20, 3, 1, 0, 5}, {20, 3, 2, 0, 7},
      {20, 2, 0, 0, 1}, {20, 2, 1, 0, 1}, {20, 2, 2, 0, 1},
      {20, 0, 0, 0, 2}, {20, 0, 2, 0, 6}, {20, 4, 0, 0, 8},
      // Usage codes of the first table keep "none" and "other" apart.
      {20, 0, 1, 8, 0}, {20, 4, 2, 13, 8}, {20, 1, 1, 18, 3},
      // The second table reads "none", "flat" and "other" as smooth.
      {20, 0, 0, 9, 2}, {20, 1, 0, 9, 2}, {20, 2, 0, 15, 2}, {20, 3, 0, 20, 4}, {20, 4, 0, 9, 2},
      {20, 0, 1, 9, 3}, {20, 2, 1, 9, 3}, {20, 3, 1, 9, 5}, {20, 4, 1, 15, 3},
      {20, 0, 2, 20, 6}, {20, 2, 2, 9, 6}, {20, 3, 2, 9, 7}, {20, 4, 2, 9, 6},
      // Fixed codes by usage.
      {20, 1, 0, 1, 4}, {20, 1, 2, 2, 1}, {20, 3, 1, 30, 1}, {20, 3, 1, 47, 1}, {20, 1, 0, 57, 1},
      {20, 1, 0, 48, 0}, {20, 1, 0, 25, 0},
      // Not a varying input, an unknown qualifier, an unknown sampling.
      {16, 1, 0, 0, 8}, {145, 1, 0, 0, 8}, {144, 1, 0, 0, 2}, {20, 5, 0, 0, 8}, {20, 1, 3, 0, 0},
  };
  // The failing row is identified by its printed inputs. The uint8_t fields are widened to int
  // because a stream would print them as characters.
  for (const Case &c : cases)
    EXPECT_EQ(getInterpolationCode(c.registerId, c.qualifier, c.sampling, c.usage), c.code)
        << c.registerId << " q" << int(c.qualifier) << " s" << int(c.sampling) << " u" << c.usage;
}

// The code is the offset in sixteenths, held as a 4-bit two's complement number. So -0.25 is -4
// and is stored as 16 - 4 = 12, and -0.5 is -8, stored as 8. The range is -8 to 7: 0.5 would be 8
// and is clamped to 7, and -1.0 would be -16 and is clamped to -8, again stored as 8. An offset of
// 0.03 is less than half a step and becomes 0.
TEST(StageInputs, OffsetsSnapToSixteenths) {
  const std::pair<float, uint32_t> cases[] = {
      {0.5f, 7}, {0.4375f, 7}, {0.25f, 4}, {0.0f, 0}, {-0.25f, 12}, {-0.5f, 8}, {-1.0f, 8}, {0.03f, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(interpolationOffsetCode(c.first), c.second) << c.first;
}

// Follows the operands back from the second output: the interpolation call takes the weights as an
// operand, and the weights call takes the two offset codes. Both offsets go in as constants, yet x
// must come out folded and y must not.
TEST(StageInputs, InterpolateAtOffsetPullsSnappedBarycentrics) {
  struct Case {
    float x;
    float y;
    // The expected 4-bit code for x: 0.5 is clamped to 7, and -1.0 is clamped to -8, which is
    // stored as 8.
    uint64_t xCode;
  } cases[] = {{0.5f, 0.5f, 7}, {-1.0f, 0.0f, 8}};
  for (const Case &c : cases) {
    EmittingGenerator generator(4);
    ASSERT_EQ(generator.status, 0u);
    llvm::IRBuilder<> &b = generator.builder();
    llvm::Value *offsets[2] = {llvm::ConstantFP::get(b.getFloatTy(), c.x), llvm::ConstantFP::get(b.getFloatTy(), c.y)};
    llvm::Value *out[2] = {};
    ASSERT_EQ(generator->interpolateInput(InterpolationMode::Offset, 1, offsets, b.getInt32(8), b.getInt32(1), 2, out),
              0u);
    // The second output is examined rather than the first, because only there does the slot differ
    // from the starting value: 8 has moved on to 9.
    auto *value = llvm::dyn_cast_or_null<llvm::CallInst>(out[1]);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getCalledFunction()->getName(), "orvx.OrvISA.Interpolate");
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(value->getArgOperand(0))->getZExtValue(), 9u) << "slot advances";
    auto *weights = llvm::cast<llvm::CallInst>(value->getArgOperand(1));
    EXPECT_EQ(weights->getCalledFunction()->getName(), "orvx.OrvISA.PullSnappedBarys");
    auto *xCode = llvm::dyn_cast<llvm::ConstantInt>(weights->getArgOperand(0));
    ASSERT_NE(xCode, nullptr) << "a constant x offset is folded";
    EXPECT_EQ(xCode->getZExtValue(), c.xCode);
    // Even a constant y stays an instruction. Folding it like x would drop the inversion from the
    // emitted code.
    EXPECT_FALSE(llvm::isa<llvm::Constant>(weights->getArgOperand(1))) << "y goes through the inversion";
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(weights->getArgOperand(2))->isOne()) << "perspective";
    // The flag has to agree with the emitted code: the inversion was used for y, so the generator
    // must have recorded it.
    EXPECT_EQ(generator->mUsesInvertY, 1u);
    EXPECT_EQ(closeAndVerify(generator.module()), "");
  }
}

// The sample index is a run-time value, so the range check has to appear as instructions. The test
// takes the select apart to see which value is compared, with which predicate, and what each
// outcome yields.
TEST(StageInputs, InterpolateAtSampleFallsBackToSampleZeroPastTheCount) {
  EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  // Sample mode takes a single argument, so the second entry stays null.
  llvm::Value *arguments[2] = {generator.variable(b.getInt32Ty()), nullptr};
  llvm::Value *out[1] = {};
  ASSERT_EQ(generator->interpolateInput(InterpolationMode::Sample, 3, arguments, b.getInt32(4), b.getInt32(1), 1, out),
            0u);
  auto *weights = llvm::cast<llvm::CallInst>(llvm::cast<llvm::CallInst>(out[0])->getArgOperand(1));
  EXPECT_EQ(weights->getCalledFunction()->getName(), "orvx.OrvISA.PullSampleIndexBarys");
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(weights->getArgOperand(1))->isZero()) << "noperspective";
  // select(requested > count (unsigned), 0, requested): the count itself is
  // kept, one past it reads sample 0.
  auto *chosen = llvm::dyn_cast<llvm::SelectInst>(weights->getArgOperand(0));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->getFalseValue(), arguments[0]);
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(chosen->getTrueValue())->isZero());
  auto *compare = llvm::cast<llvm::ICmpInst>(chosen->getCondition());
  // The unsigned comparison also covers negative indices: -1 reads as 0xFFFFFFFF, which is above
  // the count, and so selects sample 0. A signed comparison would let it through.
  EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_UGT);
  EXPECT_EQ(compare->getOperand(0), arguments[0]);
  // The count is not known at compile time. It is one element of the vector that the sample-info
  // call returns, which is why mReadsSampleInfo must be set as well.
  auto *count = llvm::cast<llvm::ExtractElementInst>(compare->getOperand(1));
  EXPECT_EQ(test::describe(count->getVectorOperand()), "call orvx.OrvISA.sampleinfoptr.p131114f32");
  EXPECT_EQ(generator->mReadsSampleInfo, 1u);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// Fixture for tests that build types, tree nodes and register records by hand, pass them to one
// generator and read the result back from the IR of its entry function. The generator is a member,
// so it already exists when SetUp runs.
class StorageTest : public PoolTest {
protected:
  void SetUp() override {
    PoolTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests need not check the
    // generator's status again.
    ASSERT_EQ(generator.status, 0u);
  }

  // Columns come before rows: a vec4 is make(Float, 1, 4) and a mat3 is make(Float, 3, 3). The
  // register helpers temporary and declare take rows first, so the same vec4 is declare(Float, 4)
  // there. An arraySize of 0 leaves the type without array sizes.
  GlslType *make(BasicType basic, uint8_t columns = 1, uint8_t rows = 1, int32_t arraySize = 0) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, columns, rows);
    if (arraySize) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      type->arraySizes.sizes->pushBack(arraySize);
    }
    return type;
  }
  /// A register record of the temporary family.
  RegisterSlotRecord temporary(uint32_t rows, uint32_t columns, uint32_t arrayCount = 0) {
    RegisterSlotRecord record;
    record.variableType.baseTypeCode = BaseTypeCode::Float;
    record.variableType.rows = rows;
    record.variableType.columns = columns;
    if (arrayCount) {
      // The dimension list and the element count describe the same array and are set together; for
      // a one-dimensional array they hold the same number.
      record.variableType.ownDimensions = makeDimensionList({arrayCount});
      record.variableType.arrayElementCount = arrayCount;
    }
    // The id is the same on each call. A test that needs two distinct registers has to change one
    // of them, as OneAllocaPerRegisterAndZeroOnlyForPlainTemporaries does by adding 1.
    record.registerId = registerIdBase(RegisterCategory::Temporary) + 7;
    return record;
  }
  // Returns bare storage of the given type with no register behind it, for tests that work on
  // pointers directly.
  llvm::Value *local(llvm::Type *type) {
    llvm::AllocaInst *storage = nullptr;
    generator->createEntryVariable(type, &storage);
    return storage;
  }
  // A value the builder cannot fold, so that subscripts made from it stay visible in the IR.
  llvm::Value *dynamicIndex() { return generator.variable(generator->types().i32Type); }
  /// The indices of a getelementptr as text: constants as numbers, other
  /// values as "v".
  static std::string indicesOf(llvm::Value *pointer) {
    // GEPOperator matches both the instruction and the constant-expression form. The first index
    // steps over the pointer itself, so m[i][j] reads as "0,v,v". A null pointer or one that is
    // not a getelementptr gives "no gep", which makes a failed comparison easy to read.
    auto *gep = llvm::dyn_cast_or_null<llvm::GEPOperator>(pointer);
    if (!gep)
      return "no gep";
    std::string text;
    for (const llvm::Use &index : gep->indices()) {
      if (!text.empty())
        text += ",";
      auto *constant = llvm::dyn_cast<llvm::ConstantInt>(index.get());
      text += constant ? std::to_string(constant->getSExtValue()) : "v";
    }
    return text;
  }
  static uint32_t countInstructions(const llvm::Function &function, unsigned opcode) {
    uint32_t count = 0;
    for (const llvm::BasicBlock &block : function)
      for (const llvm::Instruction &instruction : block)
        count += instruction.getOpcode() == opcode;
    return count;
  }
  // Counts the direct calls to a function by name in the entry function. An indirect call has no
  // called function, so that is tested before the name is read. Tests use the count to see which
  // statements were really emitted.
  uint32_t calls(const char *name) {
    uint32_t count = 0;
    for (const llvm::BasicBlock &block : *generator->entryFunction())
      for (const llvm::Instruction &instruction : block)
        if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
          count += call->getCalledFunction() && call->getCalledFunction()->getName() == name;
    return count;
  }
  // Builds a constant from its components in storage order. The caller passes one value per
  // component of the type: four for a vec4, three for a float[3].
  ConstantNode *constant(GlslType *type, std::initializer_list<float> values) {
    auto *entries = static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion) *
                                                                                     values.size()));
    uint32_t i = 0;
    for (float v : values)
      entries[i++].setFloat(v);
    return poolNew<ConstantNode>(SourceLocation(), type, entries);
  }
  ConstantNode *intConstant(int32_t value) {
    auto *entry = static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion)));
    entry->setInt(value);
    return poolNew<ConstantNode>(SourceLocation(), make(BasicType::Int), entry);
  }
  // Becomes a call to orvx.OrvISA.discard when it is emitted, which makes it a convenient marker:
  // counting those calls tells how many of these statements were reached.
  BranchNode *discard() { return poolNew<BranchNode>(SourceLocation(), uint16_t(OpKill)); }
  BranchNode *breakStatement() { return poolNew<BranchNode>(SourceLocation(), uint16_t(OpBreak)); }
  AggregateNode *sequence(std::initializer_list<TreeNode *> statements) {
    auto *node = poolNew<AggregateNode>(SourceLocation(), nullptr, uint16_t(OpSequence));
    for (TreeNode *statement : statements)
      node->children.pushBack(statement);
    return node;
  }

  /// Declares a temporary register of the given shape; its id.
  uint32_t declare(int16_t code, uint32_t rows, uint32_t columns = 1, uint32_t arrayCount = 0) {
    // The id is the temporary base plus the index of the new record, so it is computed after the
    // record is appended. The first record gets base + 0 and the next base + 1. The record and the
    // id thus stay matched as long as nothing is removed from the vector.
    __GLSLvariableType type;
    type.baseTypeCode = code;
    type.rows = rows;
    type.columns = columns;
    if (arrayCount) {
      type.ownDimensions = makeDimensionList({arrayCount});
      type.arrayElementCount = arrayCount;
    }
    std::vector<TemporaryRecord> &records = generator.regManager().temporaries;
    records.emplace_back(type, RegisterCategory::Temporary);
    return registerIdBase(RegisterCategory::Temporary) + uint32_t(records.size() - 1);
  }
  // The register id travels in reservedWord, and this ties the node to a record made by declare.
  // Name and symbol id are the same for all nodes built here, so the register id is what tells
  // them apart.
  SymbolNode *symbol(GlslType *type, uint32_t registerId) {
    auto *node = poolNew<SymbolNode>(SourceLocation(), type, PoolString::create("v"), 1);
    node->reservedWord = int32_t(registerId);
    return node;
  }
  // The type is that of the selected element, not of the base. The operator is OpIndexIndirect for
  // constant subscripts too, so the generator has to recognise a constant from the subscript node
  // itself.
  BinaryNode *index(TreeNode *base, TreeNode *subscript, GlslType *type) {
    return poolNew<BinaryNode>(SourceLocation(), type, uint16_t(OpIndexIndirect), base, subscript);
  }
  /// True when \p value is computed with an `and` by the constant 7.
  static bool masksBySeven(const llvm::Value *value) {
    // Walks the operands depth first and stops at values that are not instructions, such as
    // constants and arguments. It looks for the mask on the right-hand side of the `and`. No
    // record of visited values is kept, so it suits straight-line index arithmetic and not values
    // that depend on themselves through a phi.
    const auto *instruction = llvm::dyn_cast_or_null<llvm::Instruction>(value);
    if (!instruction)
      return false;
    if (instruction->getOpcode() == llvm::Instruction::And)
      if (auto *mask = llvm::dyn_cast<llvm::ConstantInt>(instruction->getOperand(1)))
        if (mask->getZExtValue() == 7)
          return true;
    for (const llvm::Use &operand : instruction->operands())
      if (masksBySeven(operand.get()))
        return true;
    return false;
  }

  /// Gives the generator an allocation pass over its register manager, as
  /// the link does; temporaries are declared through it.
  void attachAllocationPass() {
    // The preliminary pass has to exist first, because the allocation pass is built from it. Both
    // share the fixture's type table, and the allocation pass works on the generator's own
    // register manager, so the registers it declares are visible to the generator.
    preliminary = std::make_unique<PreliminaryTraverser>(nullptr, nullptr, uint8_t(4), nullptr, &typeTable);
    allocation = std::make_unique<AllocationTraverser>(*preliminary, &generator.regManager(), uint8_t(4), nullptr,
                                                       nullptr, &typeTable);
    generator->mAllocationPass = allocation.get();
  }

  EmittingGenerator generator;
  TypeTable typeTable;
  // Members are destroyed in reverse order of declaration, so the allocation pass goes before the
  // preliminary pass and the type table it was built from. Keep this order.
  std::unique_ptr<PreliminaryTraverser> preliminary;
  std::unique_ptr<AllocationTraverser> allocation;
};

// The call lowering reads the function bodies and the subroutine record of
// the link's own pass through the interface; without a pass there are none.
TEST_F(StorageTest, TheCallLoweringReachesTheRecordsOfTheAllocationPass) {
  CodeGenInterface &lowering = *generator;
  // Before a pass is attached both lookups must answer null instead of reaching through a missing
  // pass.
  EXPECT_EQ(lowering.getFunctionNameMap(), nullptr);
  EXPECT_EQ(lowering.getSubroutineData(), nullptr);
  attachAllocationPass();
  // Comparing addresses shows that the generator hands out the tables of the pass itself and not
  // copies.
  EXPECT_EQ(lowering.getFunctionNameMap(), &preliminary->functionTable);
  EXPECT_EQ(lowering.getSubroutineData(), &preliminary->subroutineTable);
}

// Asks three times for storage under two register ids and expects two allocas. The array must not
// be cleared, while the plain vec4 gets one store of zero.
TEST_F(StorageTest, OneAllocaPerRegisterAndZeroOnlyForPlainTemporaries) {
  RegisterSlotRecord plain = temporary(4, 1);
  VariableStorageEntry *first = generator->getVariableStorage(plain.registerId, plain);
  VariableStorageEntry *second = generator->getVariableStorage(plain.registerId, plain);
  ASSERT_NE(first->storage, nullptr);
  EXPECT_EQ(first, second);
  RegisterSlotRecord array = temporary(4, 1, 3);
  // The helper gives both records the same id, so the array is asked for under the next one.
  // Otherwise the lookup would find the vec4's entry.
  VariableStorageEntry *arrayEntry = generator->getVariableStorage(array.registerId + 1, array);
  ASSERT_NE(arrayEntry->storage, nullptr);
  const llvm::Function &function = *generator->entryFunction();
  EXPECT_EQ(countInstructions(function, llvm::Instruction::Alloca), 2u);
  // The storage of a vec4 is an array of floats, so its zero value is a ConstantAggregateZero.
  // Gathering the pointers of such stores shows which variables were cleared, not just how many.
  std::vector<const llvm::Value *> zeroed;
  for (const llvm::BasicBlock &block : function)
    for (const llvm::Instruction &instruction : block)
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        if (llvm::isa<llvm::ConstantAggregateZero>(store->getValueOperand()))
          zeroed.push_back(store->getPointerOperand());
  EXPECT_EQ(zeroed, std::vector<const llvm::Value *>{first->storage});
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// The storage shape is an array of columns, or of elements, each holding its rows. A flat
// component number is split by the row count: component 4 of a mat3 is 4 / 3 = column 1 and 4 % 3
// = row 1, and component 5 of a vec4 array is element 1, row 1. When the path has already used up
// some levels, the component counts only within what is left.
TEST_F(StorageTest, ComponentPointersAreOneGepOverTheStorageShape) {
  const LlvmTypeCache &t = generator->types();
  llvm::Type *mat3Storage = llvm::ArrayType::get(llvm::ArrayType::get(t.floatType, 3), 3);
  llvm::Type *vec4ArrayStorage = llvm::ArrayType::get(llvm::ArrayType::get(t.floatType, 4), 3);
  GlslType *mat3 = make(BasicType::Float, 3, 3);
  GlslType *vec4Array = make(BasicType::Float, 1, 4, 3);
  llvm::Value *m = local(mat3Storage);
  llvm::Value *a = local(vec4ArrayStorage);
  llvm::Value *i = dynamicIndex();
  llvm::Value *j = dynamicIndex();
  AccessPath ij;
  ij.indices = {i, j};
  AccessPath justI;
  justI.indices = {i};
  struct Case {
    llvm::Value *storage;
    GlslType *type;
    AccessPath *path;
    uint32_t component;
    const char *indices;
  } cases[] = {
      {m, mat3, &ij, 0, "0,v,v"},       // m[i][j]
      {m, mat3, nullptr, 4, "0,1,1"},   // component 4 of m: column 1, row 1
      {a, vec4Array, nullptr, 5, "0,1,1"}, // component 5 of a: a[1].y
      {a, vec4Array, &justI, 1, "0,v,1"},  // component 1 of a[i]
  };
  for (const Case &c : cases)
    EXPECT_EQ(indicesOf(generator->componentPointer(c.storage, *c.type, c.path, c.component)), c.indices)
        << c.indices;
  // A scalar has no level to step into, so the storage pointer itself is returned and no
  // getelementptr is made.
  llvm::Value *scalar = local(t.floatType);
  EXPECT_EQ(generator->componentPointer(scalar, *make(BasicType::Float), nullptr, 0), scalar);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// Both pointers address half components, but one value is a float and the other is already a half.
// The conversion is decided per component, so exactly one fptrunc may appear.
TEST_F(StorageTest, StoreComponentsConvertsToThePointerType) {
  const LlvmTypeCache &t = generator->types();
  GlslType *vec2 = make(BasicType::Float, 1, 2);
  llvm::Value *halves = local(llvm::ArrayType::get(t.halfType, 2));
  ComponentVector pointers;
  pointers.values = {generator->componentPointer(halves, *vec2, nullptr, 0),
                     generator->componentPointer(halves, *vec2, nullptr, 1)};
  ComponentVector values;
  values.values = {generator.variable(t.floatType), generator.variable(t.halfType)};
  generator->storeComponents(*vec2, pointers, values);
  uint32_t truncations = countInstructions(*generator->entryFunction(), llvm::Instruction::FPTrunc);
  EXPECT_EQ(truncations, 1u) << "only the float value is narrowed";
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

TEST_F(StorageTest, ConstantsAndSwizzlesSelectWithoutMemory) {
  GlslType *vec4 = make(BasicType::Float, 1, 4);
  ConstantNode *v = constant(vec4, {1.0f, 2.0f, 3.0f, 4.0f});
  // v.wzyx[2] is v.y.
  auto *selectors = poolNew<AggregateNode>(SourceLocation(), nullptr, uint16_t(OpSequence));
  for (int32_t s : {3, 2, 1, 0})
    selectors->children.pushBack(intConstant(s));
  auto *swizzle = poolNew<BinaryNode>(SourceLocation(), vec4, uint16_t(OpVectorSwizzle), v, selectors);
  AccessPath two;
  // The subscript applies to the result of the swizzle. Entry 2 of the selectors 3, 2, 1, 0 is 1,
  // and component 1 of the constant is 2.0.
  two.indices = {generator.builder().getInt32(2)};
  ComponentVector out;
  // The caller sizes the output first, and its size tells the handlers how many components to
  // deliver.
  resizeComponentVector(out, 1);
  ASSERT_EQ(generator->emitNode(swizzle, &two, out), 0u);
  auto *picked = llvm::dyn_cast<llvm::ConstantFP>(out[0]);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->getValueAPF().convertToFloat(), 2.0f);
  // A constant subscript of a constant emits nothing.
  ASSERT_EQ(generator->emitNode(v, &two, out), 0u);
  // The same path applied to the vector without the swizzle selects component 2 directly, which is
  // 3.0.
  EXPECT_EQ(llvm::cast<llvm::ConstantFP>(out[0])->getValueAPF().convertToFloat(), 3.0f);
  // No store means that neither read went through a temporary.
  EXPECT_EQ(countInstructions(*generator->entryFunction(), llvm::Instruction::Store), 0u);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// A register id of 0 asks for a new register from the allocation pass, and another id is used as
// given. A null name is replaced by a default one. Without a pass, the request for a new register
// gives null.
TEST_F(StorageTest, TemporarySymbols) {
  GlslType *vec4 = make(BasicType::Float, 1, 4);
  EXPECT_EQ(generator->createTemporarySymbol(*vec4, 0, nullptr), nullptr) << "no allocation pass to declare it";
  attachAllocationPass();
  SymbolNode *first = generator->createTemporarySymbol(*vec4, 0, nullptr);
  SymbolNode *second = generator->createTemporarySymbol(*vec4, 0, "kept");
  SymbolNode *given = generator->createTemporarySymbol(*vec4, 0x20000005u, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(given, nullptr);
  EXPECT_STREQ(first->name->c_str(), "tmpSymbolName");
  EXPECT_STREQ(second->name->c_str(), "kept");
  uint32_t temporaries = registerIdBase(RegisterCategory::Temporary);
  EXPECT_GE(generator->getSymbolId(*first), temporaries);
  // The fresh ids must stay within the temporary family, from its base up to 0x3FFFFFFF.
  EXPECT_LE(generator->getSymbolId(*first), 0x3FFFFFFFu);
  EXPECT_NE(generator->getSymbolId(*first), generator->getSymbolId(*second)) << "each gets a fresh register";
  EXPECT_EQ(generator->getSymbolId(*given), 0x20000005u);
  // The symbol carries the type table's canonical copy and not the type passed in, so the pointers
  // can be compared.
  EXPECT_EQ(first->type, typeTable.getCanonicalType(*vec4));
  // The explicit destructor call ends the object without releasing its memory, which stays with
  // its allocator.
  for (SymbolNode *node : {first, second, given})
    node->~SymbolNode();
}

// A constant has no address, so a run-time subscript needs a temporary to index into. No
// allocation pass is attached here to declare one, and the read has to report that as an error.
// The module must still verify afterwards.
TEST_F(StorageTest, ADynamicSubscriptWithoutATemporaryFails) {
  ConstantNode *c = constant(make(BasicType::Float, 1, 1, 3), {5.0f, 6.0f, 7.0f});
  AccessPath path;
  path.indices = {dynamicIndex()};
  ComponentVector out;
  resizeComponentVector(out, 1);
  EXPECT_EQ(generator->emitNode(c, &path, out), kCodeGenOutOfObjects);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// The counterpart with a pass attached: the three elements are stored to a temporary, then one is
// loaded through the run-time index.
TEST_F(StorageTest, ADynamicSubscriptOfAValueSpillsToATemporary) {
  attachAllocationPass();
  GlslType *array = make(BasicType::Float, 1, 1, 3);
  ConstantNode *c = constant(array, {5.0f, 6.0f, 7.0f});
  AccessPath path;
  path.indices = {dynamicIndex()};
  ComponentVector out;
  resizeComponentVector(out, 1);
  ASSERT_EQ(generator->emitNode(c, &path, out), 0u);
  EXPECT_EQ(test::describe(out[0]), "load");
  const llvm::Function &function = *generator->entryFunction();
  // One store per element. Array temporaries are not cleared first; a zero store would make this
  // four.
  EXPECT_EQ(countInstructions(function, llvm::Instruction::Store), 3u);
  auto *load = llvm::cast<llvm::LoadInst>(out[0]);
  EXPECT_EQ(indicesOf(load->getPointerOperand()), "0,v");
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// The tree holds four discards, and two of them follow a break. Those must disappear, because a
// basic block may hold nothing after its terminator. A case label opens a new block, so generation
// resumes there. The selector is the constant 2, yet the code under case 1 is still emitted.
TEST_F(StorageTest, NothingAfterAJumpIsGenerated) {
  generator->pushFunctionBodyFrame();
  // while (true) { break; discard; }
  auto *loop = poolNew<LoopNode>(SourceLocation(), sequence({breakStatement(), discard()}), nullptr, nullptr, true);
  // switch (2) { case 1: discard; break; discard; case 2: discard; }
  auto *body = sequence({poolNew<CaseNode>(SourceLocation(), intConstant(1)), discard(), breakStatement(), discard(),
                         poolNew<CaseNode>(SourceLocation(), intConstant(2)), discard()});
  auto *switchNode = poolNew<SwitchNode>(SourceLocation(), intConstant(2), body);
  ComponentVector none;
  ASSERT_EQ(generator->emitNode(sequence({loop, switchNode}), nullptr, none), 0u);
  generator->popFunctionBodyFrame();
  EXPECT_EQ(calls("orvx.OrvISA.discard"), 2u) << "one under each case label";
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// Each handler must pass on the exact status of the operand that failed. The comma case matters
// because the value of its left operand is discarded, yet its failure still counts.
TEST_F(StorageTest, AFailingSubExpressionFailsTheHandler) {
  GlslType *vec4 = make(BasicType::Float, 1, 4);
  ConstantNode *v = constant(vec4, {1.0f, 2.0f, 3.0f, 4.0f});
  // An initializer list never reaches generation: its evaluation fails.
  auto *failing = poolNew<InitializerListNode>(SourceLocation(), make(BasicType::Int));
  ComponentVector out;
  resizeComponentVector(out, 1);
  auto *index = poolNew<BinaryNode>(SourceLocation(), make(BasicType::Float), uint16_t(OpIndexIndirect), v, failing);
  EXPECT_EQ(generator->emitNode(index, nullptr, out), kCodeGenUnsupported);
  auto *comma = poolNew<BinaryNode>(SourceLocation(), vec4, uint16_t(OpComma), failing, v);
  EXPECT_EQ(generator->emitNode(comma, nullptr, out), kCodeGenUnsupported);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// Here the subscript is a node in the tree and the vector lives in memory. The two selections are
// combined before the read: entry 2 of the selectors is 1, so the load addresses component 1
// directly.
TEST_F(StorageTest, ASwizzledLocalReadsOnlyTheSelectedComponent) {
  GlslType *vec4 = make(BasicType::Float, 1, 4);
  SymbolNode *v = symbol(vec4, declare(BaseTypeCode::Float, 4));
  auto *selectors = poolNew<AggregateNode>(SourceLocation(), nullptr, uint16_t(OpSequence));
  for (int32_t s : {3, 2, 1, 0})
    selectors->children.pushBack(intConstant(s));
  auto *swizzle = poolNew<BinaryNode>(SourceLocation(), vec4, uint16_t(OpVectorSwizzle), v, selectors);
  // v.wzyx[2]
  ComponentVector out;
  resizeComponentVector(out, 1);
  ASSERT_EQ(generator->emitNode(index(swizzle, intConstant(2), make(BasicType::Float)), nullptr, out), 0u);
  auto *load = llvm::dyn_cast<llvm::LoadInst>(out[0]);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(indicesOf(load->getPointerOperand()), "0,1") << "component y";
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// A constant index n sets bit n of the mask, so index 2 gives 1 << 2 = 4. The dynamic index is
// tried first, while the mask is still 0; after the constant one, an unchanged mask could not be
// told apart so clearly.
TEST_F(StorageTest, ConstantClipDistanceIndicesAreRecorded) {
  GlslType *distances = make(BasicType::Float, 1, 1, 8);
  distances->storageQualifier = uint8_t(StorageQualifier::ClipDistanceOut);
  SymbolNode *clip = symbol(distances, declare(BaseTypeCode::Float, 1, 1, 8));
  SymbolNode *i = symbol(make(BasicType::Int), declare(BaseTypeCode::Int, 1));
  ComponentVector pointer;
  resizeComponentVector(pointer, 1);
  // Asks for the address of the element instead of its value, as an assignment to it would.
  pointer.addressRequest = 1;
  ASSERT_EQ(generator->emitNode(index(clip, i, make(BasicType::Float)), nullptr, pointer), 0u);
  EXPECT_EQ(generator->mClipDistanceMask, 0u) << "a dynamic index records nothing";
  ASSERT_EQ(generator->emitNode(index(clip, intConstant(2), make(BasicType::Float)), nullptr, pointer), 0u);
  EXPECT_EQ(generator->mClipDistanceMask, 1u << 2);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// An element's handle is the number of the array's first unit plus the index: with the base at 3,
// element 2 is unit 5. Samplers and images share this rule, but the image index is also masked by
// 7 before the base is added.
TEST_F(StorageTest, OpaqueArrayElementsAreBindingNumbers) {
  struct Case {
    BasicType basic;
    int16_t code;
    bool masked;
    uint32_t slotKind;
  } cases[] = {
      {BasicType::Sampler2D, BaseTypeCode::FirstSampler, false, SlotKind::Sampler},
      {BasicType::Image2D, BaseTypeCode::FirstImage, true, SlotKind::StorageUnit},
  };
  // Opaque uniforms as the declarations place them: a texture or storage
  // unit as the base.
  test::EmittingGeneratorOf<test::SlotGenerator> slots(4);
  ASSERT_EQ(slots.status, 0u);
  constexpr uint32_t kIndexId = 0x30000000u, kHandlesId = 0x20000000u;
  slots->records[kIndexId].variableType.baseTypeCode = BaseTypeCode::Int;
  slots->records[kIndexId].storageClass = SlotKind::Temporary;
  SymbolNode *i = symbol(make(BasicType::Int), kIndexId);
  for (const Case &c : cases) {
    // Both rounds use the same register id, so each fills in the record again with its own type
    // and slot kind.
    RegisterSlotRecord &record = slots->records[kHandlesId];
    record.registerId = kHandlesId;
    record.variableType.baseTypeCode = c.code;
    record.variableType.arrayElementCount = 4;
    record.storageClass = c.slotKind;
    record.firstWord = 3;
    GlslType *array = make(c.basic, 1, 1, 4);
    SymbolNode *handles = symbol(array, kHandlesId);
    ComponentVector out;
    resizeComponentVector(out, 2);
    ASSERT_EQ(slots->emitNode(index(handles, i, make(c.basic)), nullptr, out), 0u);
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(out[0], out[1]) << "both entries hold the handle";
    EXPECT_EQ(test::describe(out[0]), "add");
    // The constant base is the left operand of the addition, which means that a mask, if there is
    // one, lies on the index side.
    auto *sum = llvm::cast<llvm::BinaryOperator>(out[0]);
    auto *base = llvm::dyn_cast<llvm::ConstantInt>(sum->getOperand(0));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->getZExtValue(), 3u) << "the first unit";
    EXPECT_EQ(masksBySeven(out[0]), c.masked) << int(c.code);
  }
  EXPECT_EQ(closeAndVerify(slots.module()), "");
}

// The outer subscript picks the component and the inner one the render target. The target number
// becomes the operand of the read, and the component becomes an extract from its result.
TEST_F(StorageTest, LastFragDataReadsItsRenderTargetOnce) {
  GlslType *lastFragData = make(BasicType::Float, 1, 4, 4);
  lastFragData->storageQualifier = uint8_t(StorageQualifier::LastFragData);
  SymbolNode *data = symbol(lastFragData, declare(BaseTypeCode::Float, 4, 1, 4));
  // gl_LastFragData[1][1], the .y of render target 1.
  TreeNode *element = index(index(data, intConstant(1), make(BasicType::Float, 1, 4)), intConstant(1),
                            make(BasicType::Float));
  ComponentVector out;
  resizeComponentVector(out, 1);
  ASSERT_EQ(generator->emitNode(element, nullptr, out), 0u);
  EXPECT_EQ(calls("orvx.OrvISA.RenderTargetRead"), 1u);
  auto *extract = llvm::dyn_cast<llvm::ExtractElementInst>(out[0]);
  ASSERT_NE(extract, nullptr);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(extract->getIndexOperand())->getZExtValue(), 1u);
  auto *read = llvm::cast<llvm::CallInst>(extract->getVectorOperand());
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(read->getArgOperand(0))->getZExtValue(), 1u) << "render target 1";
  // The whole target: its four components from one read.
  ComponentVector whole;
  resizeComponentVector(whole, 4);
  ASSERT_EQ(generator->emitNode(index(data, intConstant(2), make(BasicType::Float, 1, 4)), nullptr, whole), 0u);
  // The count runs on from the first access, so 2 means that four components cost a single further
  // read.
  EXPECT_EQ(calls("orvx.OrvISA.RenderTargetRead"), 2u);
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(llvm::cast<llvm::ExtractElementInst>(whole[j])->getIndexOperand())
                  ->getZExtValue(),
              j);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// The structure { float; vec2 } has no storage of its own. The member map leads from its id to one
// register per member, and the three components come out in member order: one from the first
// register and two from the second.
TEST_F(StorageTest, AWholeStructureIsReadMemberByMember) {
  GlslType *structure = poolNew<GlslType>(BasicType::Structure);
  structure->members = TypeList::create();
  structure->members->pushBack(make(BasicType::Float));
  structure->members->pushBack(make(BasicType::Float, 1, 2));
  // An id high in the temporary range, far from the ones declare hands out from the base upwards,
  // so it cannot coincide with a member's register.
  uint32_t whole = registerIdBase(RegisterCategory::Temporary) + 0x0FFFFF00u;
  uint32_t first = declare(BaseTypeCode::Float, 1);
  uint32_t second = declare(BaseTypeCode::Float, 2);
  MemberRegisterMap *members = getStructMemberMap();
  ASSERT_NE(members, nullptr);
  members->addAggregate(whole, 2);
  members->setMember(whole, 0, first, nullptr, "a");
  members->setMember(whole, 1, second, nullptr, "b");
  ComponentVector out;
  resizeComponentVector(out, 3);
  uint32_t status = generator->emitNode(symbol(structure, whole), nullptr, out);
  // The maps are destroyed before the status is checked, because a failed ASSERT returns at once
  // and would leave them in place for later tests.
  destroyMemberRegisterMaps();
  ASSERT_EQ(status, 0u);
  // Finds the variable behind a loaded value. The scalar member is loaded straight from its
  // storage, while a component of the vec2 is reached through a getelementptr, so both forms are
  // handled.
  auto storageOf = [](llvm::Value *value) -> const llvm::Value * {
    auto *load = llvm::dyn_cast_or_null<llvm::LoadInst>(value);
    if (!load)
      return nullptr;
    const llvm::Value *pointer = load->getPointerOperand();
    if (auto *gep = llvm::dyn_cast<llvm::GEPOperator>(pointer))
      return gep->getPointerOperand();
    return pointer;
  };
  const llvm::Value *firstStorage = (*generator->mCurrentVariableStorage)[{first, 0}].storage;
  const llvm::Value *secondStorage = (*generator->mCurrentVariableStorage)[{second, 0}].storage;
  ASSERT_NE(firstStorage, nullptr);
  ASSERT_NE(secondStorage, nullptr);
  EXPECT_EQ(storageOf(out[0]), firstStorage);
  EXPECT_EQ(storageOf(out[1]), secondStorage);
  EXPECT_EQ(storageOf(out[2]), secondStorage);
  EXPECT_EQ(indicesOf(llvm::cast<llvm::LoadInst>(out[2])->getPointerOperand()), "0,1");
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

// A definition node has the parameter list as its first child and the body as its second. Names
// carry the opening parenthesis and parameter codes, so main is recognised as "main(". Visiting
// the helper succeeds but emits nothing.
TEST_F(StorageTest, OnlyMainIsEmittedInPlace) {
  auto definition = [&](const char *name) {
    auto *node = poolNew<AggregateNode>(SourceLocation(), make(BasicType::Void), uint16_t(OpFunction));
    node->setName(PoolString::create(name));
    node->children.pushBack(poolNew<AggregateNode>(SourceLocation(), nullptr, uint16_t(OpParameters)));
    node->children.pushBack(sequence({discard()}));
    return node;
  };
  ComponentVector none;
  EXPECT_EQ(generator->emitNode(definition("helper(f1;"), nullptr, none), 0u);
  EXPECT_EQ(calls("orvx.OrvISA.discard"), 0u) << "user functions are emitted at their calls";
  EXPECT_EQ(generator->emitNode(definition("main("), nullptr, none), 0u);
  EXPECT_EQ(calls("orvx.OrvISA.discard"), 1u);
  // Whatever main's body put on the construct stack has been taken off again.
  EXPECT_TRUE(generator->constructStack()->empty());
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

/// Records the path each symbol reference arrives with and answers one
/// fixed value per component.
class PathRecordingGenerator : public CodeGenerator {
public:
  // Only the register manager and the stage are supplied; the other collaborators are null, which
  // is enough for the nodes used here.
  explicit PathRecordingGenerator(GlslRegManager *manager)
      : CodeGenerator(nullptr, manager, nullptr, nullptr, nullptr, nullptr, 4) {}
  uint32_t visitSymbol(TreeNode *, AccessPath *path, ComponentVector &out) override {
    // The path is copied, because it may belong to a handler that has returned by the time the
    // test looks at it. A missing path is recorded as an empty one, so each visit adds exactly one
    // entry.
    seen.push_back(path ? *path : AccessPath());
    // The value is the number of the visit: the first symbol answers 1.0 and the second 2.0.
    for (uint32_t i = 0; i < out.size(); ++i)
      out[i] = llvm::ConstantFP::get(llvm::Type::getFloatTy(llvmContext()), double(seen.size()));
    return kCodeGenOk;
  }
  std::vector<AccessPath> seen;
};

class InterpolateAtTest : public PoolTest {
protected:
  void SetUp() override {
    PoolTest::SetUp();
    manager = test::makeRegManager(4);
    generator = std::make_unique<PathRecordingGenerator>(manager.get());
  }
  void TearDown() override {
    // The generator goes first, while the base fixture and the register manager it points to still
    // exist.
    generator.reset();
    PoolTest::TearDown();
  }
  GlslType *type(uint8_t rows) {
    GlslType *t = poolNew<GlslType>(BasicType::Float);
    t->setShape(BasicType::Float, 1, rows);
    return t;
  }
  // The symbol id can be the same for all symbols, since the overridden visitSymbol does not look
  // at the node.
  SymbolNode *symbol(uint8_t rows) {
    return poolNew<SymbolNode>(SourceLocation(), type(rows), PoolString::create("v"), 1);
  }

  std::unique_ptr<GlslRegManager> manager;
  std::unique_ptr<PathRecordingGenerator> generator;
};

// Runs the three interpolation built-ins against the recording generator and checks what the
// interpolant's symbol is asked for. A handler has to add the mode and arguments to its own copy
// of the path and keep the index 3 that came from outside.
TEST_F(InterpolateAtTest, TheModeAndArgumentsTravelInThePath) {
  struct Case {
    uint16_t op;
    InterpolationMode mode;
    uint32_t arguments;
  } cases[] = {
      {uint16_t(OpInterpolateAtCentroid), InterpolationMode::Centroid, 0},
      {uint16_t(OpInterpolateAtSample), InterpolationMode::Sample, 1},
      {uint16_t(OpInterpolateAtOffset), InterpolationMode::Offset, 2},
  };
  for (const Case &c : cases) {
    // The number of visits is checked exactly, so entries from the previous case have to go.
    generator->seen.clear();
    SymbolNode *interpolant = symbol(4);
    TreeNode *node = nullptr;
    // The centroid form has no argument and is a unary node. The others are binary, with an
    // argument of one row for the sample and two for the offset.
    if (c.arguments == 0)
      node = poolNew<UnaryNode>(SourceLocation(), type(4), c.op, interpolant);
    else
      node = poolNew<BinaryNode>(SourceLocation(), type(4), c.op, interpolant, symbol(uint8_t(c.arguments)));
    AccessPath incoming;
    incoming.indices = {llvm::ConstantInt::get(llvm::Type::getInt32Ty(generator->llvmContext()), 3)};
    ComponentVector out;
    resizeComponentVector(out, 1);
    ASSERT_EQ(generator->emitNode(node, &incoming, out), 0u) << c.op;
    // The arguments are evaluated first, then the interpolant with the
    // incoming indices, the mode and the argument values.
    ASSERT_EQ(generator->seen.size(), c.arguments ? 2u : 1u) << c.op;
    // The interpolant is visited last, so its path is the final entry; an argument's visit comes
    // before it.
    const AccessPath &read = generator->seen.back();
    EXPECT_EQ(read.interpolation, c.mode) << c.op;
    EXPECT_EQ(read.indices.size(), 1u) << c.op;
    // Both slots are checked in each case: the offset fills two, the sample the first alone, and
    // the centroid leaves both null.
    for (uint32_t i = 0; i < 2; ++i)
      EXPECT_EQ(read.interpolationArguments[i] != nullptr, i < c.arguments) << c.op << " argument " << i;
    EXPECT_EQ(incoming.interpolation, InterpolationMode::None) << "the caller's path is not changed";
  }
}

} // namespace
} // namespace qa
