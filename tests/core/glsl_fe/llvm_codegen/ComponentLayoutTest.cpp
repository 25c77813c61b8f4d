// Component layout of GLSL types, value and precision classes, and the
// scalar conversions before stores and output writes.
#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace qa {
namespace {

// Checks how GLSL types flatten into numbered scalar components and how LLVM values are converted
// to fit them. The first tests build types from the pool with the helpers of this fixture and
// compare counts, offsets and basic types against hand-worked numbers. The middle ones need no
// pool: they look up member registers and classify basic types and precisions through tables. The
// conversion tests build IR in a throwaway function whose arguments serve as non-constant inputs,
// and often check which instruction was emitted, or that none was.
class LayoutTest : public PoolTest {
protected:
  // A vector is one column with several rows, so vec3 is (1, 3) and mat3x2 is (3, 2). Dimensions
  // run from the outermost inwards, with -1 for an unsized one. Without dimensions the size list
  // is left unallocated, which is how a type says it is no array.
  GlslType *make(BasicType basic, uint8_t columns = 1, uint8_t rows = 1, std::initializer_list<int32_t> dims = {}) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, columns, rows);
    if (dims.size()) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      for (int32_t d : dims)
        type->arraySizes.sizes->pushBack(d);
    }
    return type;
  }
  // The order of the members is the order of their components, so it decides every flat offset
  // inside the structure.
  GlslType *makeStruct(std::initializer_list<GlslType *> members) {
    GlslType *type = poolNew<GlslType>(BasicType::Structure);
    type->members = TypeList::create();
    for (GlslType *member : members)
      type->members->pushBack(member);
    return type;
  }
  /// struct S { float a; vec3 b[2]; mat2 c; }
  GlslType *makeS() {
    // The eleven components fall as follows: a is 0, b is 1 to 6 and c is 7 to 10. The offsets
    // expected in the tests below rest on these numbers.
    return makeStruct({make(BasicType::Float), make(BasicType::Float, 1, 3, {2}), make(BasicType::Float, 2, 2)});
  }
};

TEST_F(LayoutTest, CountsComponentsOfEveryShape) {
  struct Case {
    const char *what;
    GlslType *type;
    uint32_t total;
  };
  GlslType *S = makeS();
  // Built apart from S, because the dimension added below changes the type itself and would raise
  // the count expected for S from 11 to 33.
  GlslType *arrayOfS = makeStruct({make(BasicType::Float), make(BasicType::Float, 1, 3, {2}),
                                   make(BasicType::Float, 2, 2)});
  arrayOfS->arraySizes.sizes = PoolVector<int32_t>::create();
  arrayOfS->arraySizes.sizes->pushBack(3);
  Case cases[] = {
      {"float", make(BasicType::Float), 1},
      {"vec4", make(BasicType::Float, 1, 4), 4},
      {"mat3x2", make(BasicType::Float, 3, 2), 6},
      {"vec2[3][2]", make(BasicType::Float, 1, 2, {3, 2}), 12},
      {"struct S", S, 1 + 6 + 4},
      {"S[3]", arrayOfS, 33},
      {"float[] (unsized)", make(BasicType::Float, 1, 1, {-1}), 0},
      {"vec4[2][] (unsized inner)", make(BasicType::Float, 1, 4, {2, -1}), 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(countTotalComponents(*c.type), c.total) << c.what;
  // The scalar count leaves the type's own array dimensions out: 11 for one element, where the
  // total count gives 33. One unsized dimension makes the total 0, even beside a sized one as in
  // vec4[2][].
  EXPECT_EQ(countScalarComponents(*arrayOfS), 11u);
}

// Each index is multiplied by the size of what it steps over. In mat2[3], [2][1][0] is 2 * 4 + 1 *
// 2 + 0 = 10; in S, member 2 first skips 1 + 6 components, then column 1 adds 2 and row 1 adds 1.
// A list that stops early gives the start of the part it names, so mat3x2 [1] is 2.
TEST_F(LayoutTest, FlatOffsetsFollowTheFlatteningOrder) {
  struct Case {
    const char *what;
    GlslType *type;
    std::initializer_list<uint32_t> indices;
    uint32_t offset;
  };
  GlslType *S = makeS();
  Case cases[] = {
      {"mat3x2 [2][1]", make(BasicType::Float, 3, 2), {2, 1}, 5},
      {"mat3x2 [1]", make(BasicType::Float, 3, 2), {1}, 2},
      {"vec4 [3]", make(BasicType::Float, 1, 4), {3}, 3},
      {"mat2[3] [2][1][0]", make(BasicType::Float, 2, 2, {3}), {2, 1, 0}, 8 + 2},
      {"S member 1 element 1", S, {1, 1}, 1 + 3},
      {"S member 2 column 1 row 1", S, {2, 1, 1}, 1 + 6 + 2 + 1},
      {"S member 0", S, {0}, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(flatComponentOffset(*c.type, c.indices.begin(), uint32_t(c.indices.size())), c.offset) << c.what;
}

// Each member has its own basic type, so a wrong boundary shows up as a wrong type. The indices 1,
// 6, 7 and 10 are the first and last components of the second and third members.
TEST_F(LayoutTest, ComponentBasicTypeDescendsIntoMembers) {
  GlslType *S = makeStruct({make(BasicType::Int), make(BasicType::Float, 1, 3, {2}), make(BasicType::Uint, 2, 2)});
  struct Case {
    uint32_t index;
    BasicType basic;
  } cases[] = {{0, BasicType::Int}, {1, BasicType::Float}, {6, BasicType::Float}, {7, BasicType::Uint},
               {10, BasicType::Uint}};
  for (const Case &c : cases)
    EXPECT_EQ(componentBasicType(*S, c.index), c.basic) << c.index;
  // In an array of structures the index wraps to one element.
  S->arraySizes.sizes = PoolVector<int32_t>::create();
  S->arraySizes.sizes->pushBack(2);
  // One element has 11 components, so index 11 wraps to 0, the int, and 18 wraps to 7, the first
  // component of the uint matrix.
  EXPECT_EQ(componentBasicType(*S, 11), BasicType::Int);
  EXPECT_EQ(componentBasicType(*S, 11 + 7), BasicType::Uint);
  EXPECT_EQ(componentBasicType(*makeS(), 8), BasicType::Float);
}

TEST_F(LayoutTest, VectorsAreSizedAndTransposed) {
  ComponentVector v;
  initComponentVector(v, *make(BasicType::Float, 3, 2), 1);
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(v.addressRequest, 1);
  // New slots must be null, since null is how later code tells a component that has no value yet.
  for (uint32_t i = 0; i < v.size(); ++i)
    EXPECT_EQ(v[i], nullptr);
  resizeComponentVector(v, 20);
  EXPECT_EQ(v.size(), 20u);
  resizeComponentVector(v, 2);
  EXPECT_EQ(v.size(), 2u);

  // A 3-column, 2-row matrix transposed in place into 2 columns of 3 rows:
  // out[i] = in[i / 3 + 2 * (i % 3)].
  llvm::LLVMContext context;
  ComponentVector m;
  // Every value equals its own index, so after the transposition each slot tells where it came
  // from.
  for (int i = 0; i < 6; ++i)
    m.values.push_back(llvm::ConstantInt::get(llvm::Type::getInt32Ty(context), i));
  // Source and destination are the same vector, so the function must not overwrite a component it
  // has yet to read. Slot 1 takes 0 + 2 * 1 = 2 and slot 4 takes 1 + 2 * 1 = 3.
  transposeComponents(m, m, 3, 2);
  const int expected[] = {0, 2, 4, 1, 3, 5};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(m[i])->getZExtValue(), uint64_t(expected[i])) << i;
}

TEST(MemberRegisters, StructureAndBlockMembersHaveRegistersOfTheirOwn) {
  MemberRegisterMap *structures = getStructMemberMap();
  MemberRegisterMap *blocks = getBlockMemberMap();
  ASSERT_TRUE(structures && blocks);
  // Room is made for four members but only member 2 gets a register, which leaves member 3 for the
  // row that expects 0.
  structures->addAggregate(0x40000001u, 4);
  structures->setMember(0x40000001u, 2, 0x40000005u, nullptr, "s");
  blocks->addAggregate(0x50000000u, 1);
  blocks->setMember(0x50000000u, 0, 0x50000009u, nullptr, "b");
  struct Case {
    const char *what;
    uint32_t basic, registerId, member, expected;
  } cases[] = {
      {"structure member", 85, 0x40000001u, 2, 0x40000005u},
      {"block member", 86, 0x50000000u, 0, 0x50000009u},
      {"the block map is not the structure map", 86, 0x40000001u, 2, 0},
      {"member without a register", 85, 0x40000001u, 3, 0},
      {"not an aggregate", 2, 0x30000004u, 2, 0x30000004u},
  };
  // Basic type 85 searches the structure map and 86 the block map; in either, 0 means that no
  // register was found. Any other basic type returns the register id unchanged and ignores the
  // member number.
  for (const Case &c : cases)
    EXPECT_EQ(resolveRegisterIndex(c.basic, c.registerId, c.member), c.expected) << c.what;
  // The maps are reached through global getters, so they are destroyed here to keep these entries
  // out of later tests.
  destroyMemberRegisterMaps();
}

// Precision class 2 selects the 16-bit form for basic types 1 to 3 only; bool and double stay as
// they are. Many of the other rows sit on the edge of a range: 40 and 44 are samplers while 41 and
// 43 between them are buffer samplers, and 83, 84 and 85 fall into three different classes.
TEST(ValueClass, ByBasicTypeAndPrecision) {
  struct Case {
    uint32_t basic;
    PrecisionClass precision;
    ValueClass expected;
  } cases[] = {
      {1, 3, ValueClass::Float},          {1, 2, ValueClass::Half},
      {2, 3, ValueClass::Int},            {2, 2, ValueClass::Int16},
      {3, 3, ValueClass::Uint},           {3, 2, ValueClass::Uint16},
      {4, 2, ValueClass::Bool},           {5, 2, ValueClass::Double},
      {6, 3, ValueClass::Uint},           {7, 3, ValueClass::Sampler},
      {9, 3, ValueClass::Sampler},        {40, 3, ValueClass::Sampler},
      {41, 3, ValueClass::BufferSampler}, {43, 3, ValueClass::BufferSampler},
      {44, 3, ValueClass::Sampler},       {50, 3, ValueClass::Sampler},
      {51, 3, ValueClass::Image},         {83, 3, ValueClass::Image},
      {84, 3, ValueClass::AtomicCounter}, {85, 3, ValueClass::None},
      {0, 3, ValueClass::None},
  };
  for (const Case &c : cases)
    EXPECT_EQ(valueClassOf(c.basic, c.precision), c.expected) << c.basic << " at " << int(c.precision);
}

// The higher class wins, except that a constant without a qualifier gives way to a variable: half
// with an unqualified full constant stays 2, while qualifier 3 on that constant makes it 3. An
// operand of class 0 takes over the result, but one that already has a class keeps it, so the full
// constant is still 3 afterwards.
TEST(PrecisionClass, CombinesOperandClasses) {
  struct Case {
    const char *what;
    PrecisionClass a;
    bool aConstant;
    uint8_t aQualifier;
    PrecisionClass b;
    bool bConstant;
    uint8_t bQualifier;
    PrecisionClass result, aAfter, bAfter;
  } cases[] = {
      {"half variable, full constant without qualifier", 2, false, 2, 3, true, 0, 2, 2, 3},
      {"half variable, classless constant", 2, false, 2, 0, true, 0, 2, 2, 2},
      {"half variable, full constant with qualifier", 2, false, 2, 3, true, 3, 3, 2, 3},
      {"two constants", 2, true, 0, 3, true, 0, 3, 2, 3},
      {"two classless constants", 0, true, 0, 0, true, 0, 0, 0, 0},
      {"full variable, half variable", 3, false, 3, 2, false, 2, 3, 3, 2},
      {"classless constant, half variable", 0, true, 0, 2, false, 1, 2, 2, 2},
  };
  for (const Case &c : cases) {
    // The operands are passed by reference and may be updated, so the constant table row is copied
    // first.
    PrecisionClass a = c.a, b = c.b;
    EXPECT_EQ(combinePrecisionClasses(a, c.aConstant, c.aQualifier, b, c.bConstant, c.bQualifier), c.result)
        << c.what;
    EXPECT_EQ(a, c.aAfter) << c.what;
    EXPECT_EQ(b, c.bAfter) << c.what;
  }
}

// A function with one block to build conversions in.
class ConversionTest : public ::testing::Test {
protected:
  // Arguments 0 to 3 are an i32, an i1, an i16 and a half. Being arguments, they are not
  // constants, so the builder cannot fold a conversion away and the tests can look at the
  // instruction itself.
  void SetUp() override {
    module = std::make_unique<llvm::Module>("m", context);
    llvm::FunctionType *type = llvm::FunctionType::get(llvm::Type::getVoidTy(context),
                                                       {i32(), llvm::Type::getInt1Ty(context),
                                                        llvm::Type::getInt16Ty(context),
                                                        llvm::Type::getHalfTy(context)},
                                                       false);
    function = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "f", module.get());
    block = llvm::BasicBlock::Create(context, "b", function);
    builder.SetInsertPoint(block);
  }
  llvm::Type *i32() { return llvm::Type::getInt32Ty(context); }
  llvm::Value *argument(unsigned i) { return function->getArg(i); }
  size_t instructionCount() const { return block->size(); }

  // The module and the builder depend on the context. It is declared first so that it is destroyed
  // last.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
  llvm::Function *function = nullptr;
  llvm::BasicBlock *block = nullptr;
  llvm::IRBuilder<> builder{context};
};

// A boolean is stored as a 32-bit word holding 0 or 1, hence the zero extension. Null means that
// the store class has no conversion for the value, and the caller has to check for it.
TEST_F(ConversionTest, StoresWidenBooleansAndReuseTruncatedWords) {
  llvm::AllocaInst *destination = builder.CreateAlloca(i32());
  size_t before = instructionCount();
  llvm::Value *widened = convertForStore(builder, destination, ValueClass::Bool, argument(1));
  ASSERT_TRUE(widened && llvm::isa<llvm::ZExtInst>(widened));
  EXPECT_EQ(widened->getType(), i32());

  llvm::Value *narrowed = builder.CreateTrunc(argument(0), llvm::Type::getInt16Ty(context));
  before = instructionCount();
  // The result is the i32 from before the truncation, with its upper 16 bits intact, and not a
  // zero-extended copy of the narrow value.
  EXPECT_EQ(convertForStore(builder, destination, ValueClass::Uint, narrowed), argument(0));
  EXPECT_EQ(instructionCount(), before) << "the truncated word is reused, nothing is emitted";

  EXPECT_EQ(convertForStore(builder, destination, ValueClass::Int, argument(0)), argument(0));
  llvm::Value *extended = convertForStore(builder, destination, ValueClass::Int, argument(2));
  ASSERT_TRUE(extended && llvm::isa<llvm::SExtInst>(extended));
  EXPECT_EQ(convertForStore(builder, destination, ValueClass::Double, argument(2)), nullptr);
  EXPECT_EQ(convertForStore(builder, destination, ValueClass::Sampler, argument(2)), nullptr);
}

// Only whether a conversion exists is checked, not which one. An i32 is accepted for a sampler but
// refused for bool and double.
TEST_F(ConversionTest, ValueClassConversions) {
  struct Case {
    const char *what;
    ValueClass to;
    unsigned argumentIndex;
    bool converts;
  } cases[] = {
      {"i32 to int", ValueClass::Int, 0, true},     {"i16 to int", ValueClass::Int, 2, true},
      {"i32 to 16-bit", ValueClass::Int16, 0, true}, {"half to float", ValueClass::Float, 3, true},
      {"i32 to double", ValueClass::Double, 0, false}, {"i1 to bool", ValueClass::Bool, 1, true},
      {"i32 to bool", ValueClass::Bool, 0, false},   {"i32 to sampler", ValueClass::Sampler, 0, true},
      {"i32 to none", ValueClass::None, 0, false},
  };
  for (const Case &c : cases) {
    llvm::Value *result = convertToValueClass(builder, c.to, argument(c.argumentIndex));
    EXPECT_EQ(result != nullptr, c.converts) << c.what;
  }
  EXPECT_EQ(toInt32(builder, argument(0)), argument(0));
  EXPECT_TRUE(llvm::isa<llvm::FPToSIInst>(toInt32(builder, argument(3))));
  EXPECT_TRUE(llvm::isa<llvm::SExtInst>(toInt32(builder, argument(2))));
  // An i1 is refused here, although convertForStore widens one to 32 bits; the two functions are
  // not interchangeable for booleans.
  EXPECT_EQ(toInt32(builder, argument(1)), nullptr);
}

// Class 2 stands for 16-bit types and 3 for the rest, including i1 although it is narrower. A
// pointer takes the class of what it points to.
TEST_F(ConversionTest, PrecisionOfTypesAndConstancyOfValues) {
  struct Case {
    const char *what;
    llvm::Type *type;
    PrecisionClass expected;
  } cases[] = {
      {"half", builder.getHalfTy(), 2},
      {"i16", builder.getInt16Ty(), 2},
      {"float", builder.getFloatTy(), 3},
      {"i32", builder.getInt32Ty(), 3},
      {"i1", builder.getInt1Ty(), 3},
      {"pointer to half", llvm::PointerType::get(builder.getHalfTy(), 0), 2},
      {"pointer to i32", llvm::PointerType::get(builder.getInt32Ty(), 0), 3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(precisionClassOf(c.type), c.expected) << c.what;

  ComponentVector constants;
  constants.values = {builder.getInt32(1), llvm::ConstantFP::get(builder.getFloatTy(), 2.0)};
  EXPECT_FALSE(hasNonConstant(constants));
  // One argument among the constants is enough to change the answer.
  constants.values.push_back(argument(0));
  EXPECT_TRUE(hasNonConstant(constants));
}

TEST_F(ConversionTest, FloatBitsOfBooleansAreAllOnesOrZero) {
  struct Case {
    bool value;
    uint32_t bits;
  } cases[] = {{true, 0xFFFFFFFFu}, {false, 0u}};
  for (const Case &c : cases) {
    llvm::Value *bits = toFloatBits(builder, builder.getInt1(c.value), false);
    auto *constant = llvm::dyn_cast<llvm::ConstantFP>(bits);
    ASSERT_NE(constant, nullptr);
    // The bits are compared and not the float values, because all ones is a NaN and a NaN is
    // unequal even to itself.
    EXPECT_EQ(uint32_t(constant->getValueAPF().bitcastToAPInt().getZExtValue()), c.bits);
  }
  // A 16-bit -1 keeps its sign unless it is unsigned.
  llvm::Value *minusOne = builder.getInt16(0xFFFF);
  auto bitsOf = [](llvm::Value *value) {
    return uint32_t(llvm::cast<llvm::ConstantFP>(value)->getValueAPF().bitcastToAPInt().getZExtValue());
  };
  EXPECT_EQ(bitsOf(toFloatBits(builder, minusOne, false)), 0xFFFFFFFFu);
  EXPECT_EQ(bitsOf(toFloatBits(builder, minusOne, true)), 0x0000FFFFu);
  // A 64-bit integer does not fit in the bits of one float, so the result is null.
  EXPECT_EQ(toFloatBits(builder, builder.getInt64(1), false), nullptr);

  // The four slots cover an integer to reinterpret, an absent component that must stay null, a
  // float that must come back as the same value, and a half to widen.
  llvm::Value *values[4] = {argument(0), nullptr, llvm::ConstantFP::get(builder.getFloatTy(), 1.0), argument(3)};
  llvm::Value *unchanged = values[2];
  toFloatBits4(builder, values, false);
  EXPECT_TRUE(values[0]->getType()->isFloatTy());
  EXPECT_EQ(values[1], nullptr);
  EXPECT_EQ(values[2], unchanged);
  EXPECT_TRUE(values[3]->getType()->isFloatTy());
}

// The last component present decides the common type, here slot 2, since slot 3 is null. Class
// index 0 goes with half, 1 with float and 2 with double.
TEST_F(ConversionTest, OutputComponentsTakeTheirClassFromATable) {
  struct Case {
    const char *what;
    llvm::Value *last;
    int32_t classIndex;
    bool half;
  } cases[] = {
      {"half", argument(3), 0, true},
      {"i16 as half bits", argument(2), 0, true},
      {"i32 as float bits", argument(0), 1, false},
      {"i1 as float bits", argument(1), 1, false},
      {"double", llvm::ConstantFP::get(builder.getDoubleTy(), 2.0), 2, false},
  };
  for (const Case &c : cases) {
    llvm::Value *values[4] = {argument(0), nullptr, c.last, nullptr};
    OutputComponentType type = toOutputComponents(builder, values);
    EXPECT_EQ(type.classIndex, c.classIndex) << c.what;
    EXPECT_EQ(type.type->isHalfTy(), c.half) << c.what;
    // Slot 0 holds an i32 and becomes a float in every row, even where the returned type is half
    // or double, so the returned type does not describe all four slots.
    EXPECT_TRUE(values[0]->getType()->isFloatTy()) << c.what;
    EXPECT_EQ(values[2]->getType(), type.type) << c.what;
  }
  // With no component to decide, the answer falls back to float and its index 1, so the type is
  // never null.
  llvm::Value *none[4] = {};
  OutputComponentType empty = toOutputComponents(builder, none);
  EXPECT_TRUE(empty.type->isFloatTy());
  EXPECT_EQ(empty.classIndex, 1);
}

} // namespace
} // namespace qa
