// Value types: register classes and storage types at full and low
// precision, the gate of the low-precision variant, the operand and result
// types of built-in operations, and the small conversions and lookups.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/PrecisionFormatTable.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;
using test::EmittingGenerator;

// The precision settings at their defaults, before any table is built.
class DefaultSettings : public ::testing::Environment {
public:
  // GoogleTest runs this once, after main has started the run and before the first test, so it
  // does not depend on the order of static initialisation. It replaces the process-wide settings
  // as a whole.
  void SetUp() override { settings() = defaultSettings(); }
};
::testing::Environment *const kDefaultSettings = ::testing::AddGlobalTestEnvironment(new DefaultSettings);

/// The text of an LLVM type, "null" for none.
std::string typeText(const llvm::Type *type) {
  // A null type becomes ordinary text, so the tables below can expect "null" in the same string
  // column as real types.
  if (!type)
    return "null";
  std::string text;
  llvm::raw_string_ostream stream(text);
  type->print(stream);
  // str() flushes the stream into the string before returning it. Reading the string directly
  // could miss buffered text on LLVM versions whose stream buffers.
  return stream.str();
}

// Builds a free-standing record that is not entered in any register manager, so only the shape and
// precision given here describe it. The precision argument counts 0 for none, 1 for lowp, 2 for
// mediump and 3 for highp, and the default of 0 leaves the register unqualified.
RegisterSlotRecord registerOf(int16_t baseType, uint32_t rows, uint32_t columns, uint8_t precision = 0) {
  RegisterSlotRecord record;
  record.variableType.baseTypeCode = baseType;
  record.variableType.rows = rows;
  record.variableType.columns = columns;
  record.variableType.precision = precision;
  record.registerId = registerIdBase(RegisterCategory::Temporary) + 100;
  return record;
}

// The dimension list and the element count describe the same array and must agree. Code that
// changes one of them has to change the other, as the type does not derive the count by itself
// here.
void makeArray(__GLSLvariableType &type, uint32_t count) {
  type.ownDimensions = makeDimensionList({count});
  type.arrayElementCount = count;
}

TEST(ValueTypes, ValueClassesMapToTheirTypes) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  const LlvmTypeCache &t = generator->types();
  // Comparing type pointers is enough because LLVM keeps one object per scalar type and context.
  // Signed and unsigned classes share a type, since LLVM integers carry no sign; the class has to
  // remember it. Value 13 stands for a class without a mapping and must give null, just as None
  // does.
  const std::pair<ValueClass, llvm::Type *> cases[] = {
      {ValueClass::None, nullptr},        {ValueClass::Float, t.floatType},  {ValueClass::Half, t.halfType},
      {ValueClass::Double, t.doubleType}, {ValueClass::Int, t.i32Type},      {ValueClass::Uint, t.i32Type},
      {ValueClass::Int16, t.i16Type},     {ValueClass::Uint16, t.i16Type},   {ValueClass::Sampler, t.i32Type},
      {ValueClass::Image, t.i32Type},     {ValueClass::Bool, t.i1Type},      {ValueClass(13), nullptr},
  };
  for (const auto &c : cases)
    EXPECT_EQ(typeForValueClass(t, c.first), c.second) << int(c.first);
}

TEST(ValueTypes, TypeCodesAtFullPrecision) {
  // Neighbouring codes do not share a class: 5182 is a sampler, 5183 has none and 5184 is an
  // image. The mapping therefore can't be reduced to one range per class, and the two codes that
  // yield None guard the gaps.
  const std::pair<uint32_t, ValueClass> cases[] = {
      {5127, ValueClass::Bool},   {5125, ValueClass::Uint},          {5126, ValueClass::Float},
      {5124, ValueClass::Int},    {5130, ValueClass::Double},        {5131, ValueClass::Double},
      {5217, ValueClass::AtomicCounter}, {5178, ValueClass::BufferSampler}, {5180, ValueClass::BufferSampler},
      {5135, ValueClass::Sampler}, {5182, ValueClass::Sampler},      {5184, ValueClass::Image},
      {5216, ValueClass::Image},  {5183, ValueClass::None},          {5132, ValueClass::None},
  };
  for (const auto &c : cases)
    EXPECT_EQ(valueClassOfTypeCode(c.first), c.second) << c.first;
}

// The storage type is built from the inside out: scalar, then rows, then columns, then the array
// dimension. Levels that a type does not need are left out, so a vec4 gets no column level and a
// plain bool no array at all. An array declared with one element still keeps its level, as [1 x
// i32] shows.
TEST(ValueTypes, RegistersAreArraysOfScalars) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  RegisterSlotRecord mat3 = registerOf(5126, 3, 3);
  RegisterSlotRecord vec4 = registerOf(5126, 4, 1);
  RegisterSlotRecord floats = registerOf(5126, 1, 1);
  makeArray(floats.variableType, 5);
  RegisterSlotRecord single = registerOf(5124, 1, 1);
  makeArray(single.variableType, 1);
  // The count of 6 covers three elements, each counted twice, so the outer dimension is 6 / 2 = 3,
  // while the two rows stay the inner dimension.
  RegisterSlotRecord doubles = registerOf(5131, 2, 1);
  makeArray(doubles.variableType, 6);
  RegisterSlotRecord flag = registerOf(5127, 1, 1);
  EXPECT_EQ(typeText(generator->storageTypeOfRegister(mat3)), "[3 x [3 x float]]");
  EXPECT_EQ(typeText(generator->storageTypeOfRegister(vec4)), "[4 x float]");
  EXPECT_EQ(typeText(generator->storageTypeOfRegister(floats)), "[5 x float]");
  EXPECT_EQ(typeText(generator->storageTypeOfRegister(single)), "[1 x i32]");
  // Two 32-bit halves per element count twice in the record.
  EXPECT_EQ(typeText(generator->storageTypeOfRegister(doubles)), "[3 x [2 x double]]");
  EXPECT_EQ(typeText(generator->storageTypeOfRegister(flag)), "i1");
}

TEST(ValueTypes, EnclosingArraysWrapTheMemberStorage) {
  // struct S { float f; } s[3]; inside struct T { S s[3]; } t;
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  GlslRegManager &manager = generator.regManager();
  // These ids are predicted, not returned: a register's id is the base of its category plus its
  // position in that category's list. The emplace_back calls must therefore run in this order on
  // lists that start empty, or the parent links would point at other registers.
  RegisterId outer = registerIdBase(RegisterCategory::Structure);
  RegisterId inner = outer + 1;
  RegisterId member = registerIdBase(RegisterCategory::Temporary);
  __GLSLvariableType outerType;
  outerType.baseTypeCode = BaseTypeCode::Structure;
  manager.structures.emplace_back(outerType, RegisterCategory::Structure);
  __GLSLvariableType innerType;
  innerType.baseTypeCode = BaseTypeCode::Structure;
  makeArray(innerType, 3);
  innerType.parentRegisterId = outer;
  manager.structures.emplace_back(innerType, RegisterCategory::Structure);
  __GLSLvariableType memberType;
  memberType.baseTypeCode = BaseTypeCode::Float;
  memberType.rows = 2;
  memberType.parentRegisterId = inner;
  manager.temporaries.emplace_back(memberType, RegisterCategory::Temporary);
  // The lookup starts at the record's own type and follows parentRegisterId upwards. The member
  // gives [2 x float], the inner structure wraps it in its 3 elements, and the outer structure is
  // no array and adds nothing.
  RegisterSlotRecord record;
  record.variableType = memberType;
  record.registerId = member;
  EXPECT_EQ(typeText(generator->storageTypeOfRegister(record)), "[3 x [2 x float]]");
}

// One combination of the conditions that decide between half and float storage. All of them have
// to hold for half: a render core family that supports it, a context decision of 0, a stage byte
// of 0 and a lowp or mediump qualifier.
struct GateCase {
  int32_t renderCoreFamily;
  // The sense is inverted: 0 lets low precision through and 1 holds it back.
  int32_t contextDecision;
  uint8_t stageByte;
  uint8_t precision;
  const char *expected;
};

TEST(ValueTypes, MediumPrecisionFloatIsHalfOnlyWithTheVariantActive) {
  // The context decides: 1 on product family 16, else 0; the process-wide
  // setting keeps its "on" marker and is not read here.
  const GateCase cases[] = {
      {11, 0, 0, 2, "half"},  {12, 0, 0, 1, "half"},  {11, 0, 0, 3, "float"}, {11, 0, 0, 0, "float"},
      {10, 0, 0, 2, "float"}, {11, 1, 0, 2, "float"}, {11, 0, 1, 2, "float"},
  };
  for (const GateCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.renderCoreFamily) + "/" + std::to_string(c.contextDecision) + "/" +
                 std::to_string(c.stageByte) + "/" + std::to_string(c.precision));
    EmittingGenerator generator(4, c.renderCoreFamily, c.stageByte);
    ASSERT_EQ(generator.status, 0u);
    // The decision is set by hand before the type is asked for, which makes the result independent
    // of what the context would have decided.
    generator->setLowPrecisionDecision(c.contextDecision);
    EXPECT_EQ(typeText(generator->storageTypeOfRegister(registerOf(5126, 1, 1, c.precision))), c.expected);
  }
}

// The gate is open here, with family 11 and decision 0, so the class depends on the type and the
// qualifier alone. Integers narrow at lowp and mediump and keep their sign in the class, whereas a
// bool has no narrow form and stays Bool.
TEST(ValueTypes, LowPrecisionIntegersAndOtherTypes) {
  EmittingGenerator generator(4, 11);
  ASSERT_EQ(generator.status, 0u);
  generator->setLowPrecisionDecision(0);
  EXPECT_EQ(generator->valueClassOfRegister(registerOf(5124, 1, 1, 2)), ValueClass::Int16);
  EXPECT_EQ(generator->valueClassOfRegister(registerOf(5125, 1, 1, 1)), ValueClass::Uint16);
  EXPECT_EQ(generator->valueClassOfRegister(registerOf(5125, 1, 1, 3)), ValueClass::Uint);
  EXPECT_EQ(generator->valueClassOfRegister(registerOf(5127, 1, 1, 2)), ValueClass::Bool);
  // The explicit precision argument wins over the one in the record: a mediump float asked for at
  // 3 stays a full Float.
  EXPECT_EQ(generator->valueClassOfRegisterAtPrecision(registerOf(5126, 1, 1, 2), 3), ValueClass::Float);
}

TEST(ValueTypes, PrecisionFormatTableFollowsTheContextDecision) {
  // As in the gate test, 1 means off and 0 means on. Both references are used side by side below,
  // so the two decisions need tables of their own; one table rebuilt on each call would make the
  // first reference change its contents.
  const PrecisionFormatTable &off = getPrecisionFormatTable(1);
  const PrecisionFormatTable &on = getPrecisionFormatTable(0);
  for (uint32_t stage : {0u, 4u, 5u})
    for (uint32_t qualifier = 0; qualifier < 4; ++qualifier) {
      EXPECT_EQ(off.lookup(stage, 5126, qualifier), 3) << stage << "/" << qualifier;
      EXPECT_EQ(off.lookup(stage, 5124, qualifier), 3) << stage << "/" << qualifier;
    }
  // Unset precision settings give the row: none high, lowp low, mediump
  // medium, highp high.
  const uint8_t expected[4] = {3, 1, 2, 3};
  for (uint32_t qualifier = 0; qualifier < 4; ++qualifier) {
    EXPECT_EQ(on.lookup(4, 5126, qualifier), expected[qualifier]);
    EXPECT_EQ(on.lookup(0, 5125, qualifier), expected[qualifier]);
    EXPECT_EQ(on.lookup(5, 5140, qualifier), expected[qualifier]);
  }
  // A qualifier beyond the four known ones falls back to high precision.
  EXPECT_EQ(on.lookup(4, 5126, 9), 3);
}

// getOperationTypes does more than report types: it also rewrites the operand slots so that their
// values and classes match the common type. Callers must use the slots as they are after the call,
// not copies taken before it.
TEST(ValueTypes, CommonTypeStaysHalfOnlyWithConstantFullOperands) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  const LlvmTypeCache &t = generator->types();
  llvm::Value *a = generator.variable(t.halfType);
  llvm::Value *b = generator.variable(t.floatType);
  auto slot = [](llvm::Value *value, ValueClass c) {
    OperandSlot s;
    s.values[0] = value;
    s.valueClass = c;
    return s;
  };
  llvm::Type *operand = nullptr;
  llvm::Type *result = nullptr;
  // max(a, 1.0)
  OperandSlotList withConstant = {slot(a, ValueClass::Half), slot(llvm::ConstantFP::get(t.floatType, 1.0), ValueClass::Float)};
  generator->getOperationTypes(134, withConstant, &operand, &result);
  EXPECT_EQ(operand, t.halfType);
  EXPECT_EQ(result, t.halfType);
  EXPECT_EQ(withConstant[1].valueClass, ValueClass::Half);
  EXPECT_TRUE(withConstant[1].values[0]->getType()->isHalfTy());
  // max(a, b) with a highp b
  OperandSlotList withVariable = {slot(a, ValueClass::Half), slot(b, ValueClass::Float)};
  generator->getOperationTypes(134, withVariable, &operand, &result);
  EXPECT_EQ(operand, t.floatType);
  EXPECT_EQ(withVariable[0].valueClass, ValueClass::Float);
  EXPECT_TRUE(withVariable[0].values[0]->getType()->isFloatTy());
  EXPECT_EQ(withVariable[1].valueClass, ValueClass::Float);
  // Closing and verifying the function checks that the conversions emitted along the way form
  // valid IR, which the type comparisons alone would not show.
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

TEST(ValueTypes, OperationCodesGiveTheirTypes) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  const LlvmTypeCache &t = generator->types();
  // The class of the first operand is given before and after the call, because some operations
  // widen it: packUnorm2x16 on a Half leaves a Float behind, while packUnorm4x8 accepts the Half
  // as it is.
  struct Case {
    uint32_t code;
    ValueClass first;
    const char *operand;
    const char *result;
    ValueClass firstAfter;
  };
  // The same code can work in both directions: 197 turns a float operand into i32 and an integer
  // operand into float, so the operand's class takes part in the choice. The rows that expect
  // "null" are codes for which no types are given, and the call still returns 0 for them.
  const Case cases[] = {
      {207, ValueClass::Uint16, "i32", "half", ValueClass::Uint},     // unpackUnorm4x8
      {205, ValueClass::Uint, "i32", "float", ValueClass::Uint},      // unpackUnorm2x16
      {203, ValueClass::Half, "half", "i32", ValueClass::Half},       // packUnorm4x8
      {201, ValueClass::Half, "float", "i32", ValueClass::Float},     // packUnorm2x16
      {197, ValueClass::Half, "float", "i32", ValueClass::Float},     // floatBitsToInt
      {197, ValueClass::Int16, "i32", "float", ValueClass::Int},      // intBitsToFloat
      {102, ValueClass::Half, "half", "half", ValueClass::Half},      // asin
      {101, ValueClass::Half, "float", "float", ValueClass::Float},   // acos
      {211, ValueClass::Uint, "i32", "double", ValueClass::Uint},     // packDouble2x32
      {212, ValueClass::Double, "double", "i32", ValueClass::Double}, // unpackDouble2x32
      {219, ValueClass::Int16, "i32", "i32", ValueClass::Int},        // bitfieldReverse
      {186, ValueClass::Int16, "float", "float", ValueClass::Int},    // textureSize
      {279, ValueClass::Float, "<4 x float>", "<4 x float>", ValueClass::Float},
      {143, ValueClass::Float, "null", "null", ValueClass::Float},
      {45, ValueClass::Float, "null", "null", ValueClass::Float},
      {282, ValueClass::Float, "null", "null", ValueClass::Float},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    OperandSlot first;
    first.valueClass = c.first;
    first.values[0] = generator.variable(typeForValueClass(t, c.first));
    OperandSlotList operands = {first};
    // Both outputs start as void, not null. A row that expects "null" therefore proves that the
    // call wrote null, and did not merely leave the variables alone.
    llvm::Type *operand = t.voidType;
    llvm::Type *result = t.voidType;
    EXPECT_EQ(generator->getOperationTypes(c.code, operands, &operand, &result), 0u);
    EXPECT_EQ(typeText(operand), c.operand);
    EXPECT_EQ(typeText(result), c.result);
    EXPECT_EQ(operands[0].valueClass, c.firstAfter);
  }
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

TEST(ValueTypes, ZeroInitialisationPrecedesLaterAllocations) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  llvm::Type *vec3 = llvm::ArrayType::get(generator->types().floatType, 3);
  llvm::AllocaInst *temporary = nullptr;
  generator->createEntryVariable(vec3, &temporary);
  // The load is emitted before the initialisation is requested. The store must nevertheless end up
  // in front of it, so it can't simply go to the builder's current position.
  llvm::Value *code = generator.builder().CreateLoad(vec3, temporary);
  generator->zeroInitializeAtEntry(temporary);
  llvm::AllocaInst *later = nullptr;
  generator->createEntryVariable(generator->types().i32Type, &later);
  // The expected order in the entry block is the first alloca, its zero store, the later alloca
  // and then the load. Putting the new alloca behind the store is what keeps the initialisation
  // directly after the variable it belongs to.
  auto *store = llvm::dyn_cast<llvm::StoreInst>(temporary->getNextNode());
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(llvm::isa<llvm::ConstantAggregateZero>(store->getValueOperand()));
  EXPECT_EQ(store->getNextNode(), later);
  // The builder stayed behind the code emitted so far.
  EXPECT_EQ(&*std::prev(generator.builder().GetInsertPoint()), code);
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

TEST(ValueTypes, SmallConversions) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  const LlvmTypeCache &t = generator->types();
  llvm::Value *wide = generator.variable(t.i32Type);
  llvm::Value *narrow = b.CreateTrunc(wide, t.i16Type);
  // For a truncation from i32 the function hands back the i32 source itself, so no extension is
  // emitted and pointer equality holds. A value that is i32 already also comes back as it is.
  EXPECT_EQ(toUint32(b, narrow), wide);
  EXPECT_EQ(toUint32(b, wide), wide);
  llvm::Value *loaded = generator.variable(t.i16Type);
  EXPECT_EQ(test::describe(toUint32(b, loaded)), "zext");
  // The builder folds the extension of a constant, so the result is a constant too. The value
  // 0xFFFF tells the two extensions apart: zero extension keeps 65535, sign extension would give
  // 0xFFFFFFFF.
  auto *folded = llvm::dyn_cast<llvm::ConstantInt>(toUint32(b, b.getInt16(0xFFFF)));
  ASSERT_NE(folded, nullptr);
  EXPECT_EQ(folded->getZExtValue(), 0xFFFFu);
  llvm::Value *f = generator.variable(t.floatType);
  EXPECT_EQ(extendToFloat(b, f), f);
  EXPECT_EQ(test::describe(extendToFloat(b, generator.variable(t.halfType))), "fpext");
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

TEST(ValueTypes, OutputComponentsBecomeFloatBits) {
  EmittingGenerator generator;
  ASSERT_EQ(generator.status, 0u);
  const LlvmTypeCache &t = generator->types();
  OutputRecord record;
  record.components[0] = generator.variable(t.floatType);
  record.components[1] = generator.variable(t.i16Type);
  record.components[2] = generator.variable(t.i16Type);
  // The GL type decides how a 16-bit component is widened, as i16 itself has no sign. Bits 0xFFFF
  // become 0x0000FFFF for the unsigned type and 0xFFFFFFFF for the signed one, and only then are
  // the 32 bits reinterpreted as a float.
  record.glTypes[0] = 0x1406;
  record.glTypes[1] = 0x1405; // GL_UNSIGNED_INT
  record.glTypes[2] = 0x1404; // GL_INT
  // The array is left uninitialised on purpose of the check at its end: the function has to write
  // all four entries, including null for a component without a value.
  llvm::Value *bits[4];
  componentsToFloatBits(generator.builder(), record, bits);
  EXPECT_EQ(bits[0], record.components[0]);
  for (int i : {1, 2}) {
    ASSERT_NE(bits[i], nullptr) << i;
    EXPECT_TRUE(bits[i]->getType()->isFloatTy()) << i;
    EXPECT_EQ(test::describe(bits[i]), "bitcast") << i;
  }
  EXPECT_EQ(test::describe(llvm::cast<llvm::Instruction>(bits[1])->getOperand(0)), "zext");
  EXPECT_EQ(test::describe(llvm::cast<llvm::Instruction>(bits[2])->getOperand(0)), "sext");
  EXPECT_EQ(bits[3], nullptr) << "an unwritten component stays unwritten";
  EXPECT_EQ(closeAndVerify(generator.module()), "");
}

TEST(ValueTypes, BaseSymbolOfAnLValue) {
  // -a[i].m[0]: negation, direct index, member, indirect index, then a.
  SourceLocation at{};
  // The node i serves as the right operand throughout. A walk that took the wrong side anywhere
  // would return &i, or null, instead of &a.
  SymbolNode a(at, nullptr, nullptr, 1);
  SymbolNode i(at, nullptr, nullptr, 2);
  BinaryNode indexed(at, nullptr, OpIndexIndirect, &a, &i);
  BinaryNode member(at, nullptr, OpIndexStruct, &indexed, &i);
  BinaryNode swizzle(at, nullptr, OpVectorSwizzle, &member, &i);
  BinaryNode direct(at, nullptr, OpIndexDirect, &member, &i);
  UnaryNode negated(at, nullptr, OpNegate, &direct);
  EXPECT_EQ(findBaseSymbol(&negated), &a);
  EXPECT_EQ(findBaseSymbol(&a), &a);
  // A swizzle is not an access the walk strips.
  EXPECT_EQ(findBaseSymbol(&swizzle), nullptr);
  EXPECT_EQ(findBaseSymbol(nullptr), nullptr);
}

TEST(ValueTypes, AtomicOperationNumbers) {
  // Several operation codes share one number, for example 236 and 269 both give 11, so the result
  // can't be mapped back to its code. The last four rows expect 0.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {236, 11}, {269, 11}, {239, 14}, {241, 12}, {272, 13}, {244, 8}, {274, 9},
      {249, 10}, {250, 6},  {276, 6},  {252, 0},  {268, 0},  {277, 0}, {0, 0},
  };
  llvm::LLVMContext context;
  for (const auto &c : cases)
    EXPECT_EQ(atomicOpCode(context, c.first)->getZExtValue(), c.second) << c.first;
}

TEST(ValueTypes, OneDimensionalArrayResources) {
  // Sweeping the whole range checks the rejected values as well as the seven accepted ones, so a
  // range test that takes in a neighbour such as 16 or 68 fails.
  for (uint32_t type = 0; type < 100; ++type) {
    bool expected = type == 15 || type == 18 || type == 25 || type == 32 || type == 69 || type == 70 || type == 71;
    EXPECT_EQ(isOneDimensionalArrayResource(type), expected) << type;
  }
}

TEST(ValueTypes, IndexTupleVisitsEveryElementInRowMajorOrder) {
  llvm::LLVMContext context;
  llvm::IntegerType *i32 = llvm::Type::getInt32Ty(context);
  const std::vector<uint32_t> dimensions = {1, 2, 3};
  llvm::SmallVector<llvm::ConstantInt *, 4> tuple(3, llvm::ConstantInt::get(i32, 0));
  std::vector<uint64_t> visited;
  std::vector<std::string> tuples;
  // The body runs before the first advance, so the all-zero tuple is visited too. The last
  // dimension moves fastest: tuple 012 over {1, 2, 3} flattens to (0 * 2 + 1) * 3 + 2 = 5.
  do {
    visited.push_back(flattenIndexTuple(tuple, dimensions));
    tuples.push_back(std::to_string(tuple[0]->getZExtValue()) + std::to_string(tuple[1]->getZExtValue()) +
                     std::to_string(tuple[2]->getZExtValue()));
  } while (advanceIndexTuple(context, tuple, dimensions));
  EXPECT_EQ(visited, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(tuples, (std::vector<std::string>{"000", "001", "002", "010", "011", "012"}));
  // Wrapped all the way round.
  EXPECT_EQ(tuples.back(), "012");
  // The advance that returns false has also reset the last index, so the tuple does not stay on
  // its final element after the loop.
  EXPECT_EQ(tuple[2]->getZExtValue(), 0u);
  llvm::SmallVector<llvm::ConstantInt *, 4> none;
  // Without dimensions there is no next element, so the very first advance reports the end.
  EXPECT_FALSE(advanceIndexTuple(context, none, {}));
  // A tuple whose length does not match the dimensions is brought to the right length, and the
  // call reports success.
  llvm::SmallVector<llvm::ConstantInt *, 4> shortTuple(1, llvm::ConstantInt::get(i32, 4));
  EXPECT_TRUE(advanceIndexTuple(context, shortTuple, dimensions));
  EXPECT_EQ(shortTuple.size(), 3u);
  EXPECT_EQ(flattenIndexTuple(tuple, {4, 4}), 0u);
}

} // namespace
} // namespace qa
