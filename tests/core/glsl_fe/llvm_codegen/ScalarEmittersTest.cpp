// Scalar operation emitters: the one instruction each operation kind gives
// for a value class, the folding of constant operands, the kinds without a
// form and the instruction pairs of clamp.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;
using test::describe;
using test::EmittingGenerator;

// Fixture for the scalar emitters. Operands come from variable(), which keeps the builder from
// folding them, and a test that wants folding passes constants instead. The results are compared
// through describe(), where an emitter's null result reads "null".
class ScalarEmitters : public ::testing::Test {
protected:
  // If the generator could not be set up, the fatal failure stops the test body from running on
  // it.
  void SetUp() override { ASSERT_EQ(generator.status, 0u); }
  // Verifying the module at the end catches operands of mismatched types, which the instruction's
  // description alone would not show.
  void TearDown() override { EXPECT_EQ(closeAndVerify(generator.module()), ""); }

  // LLVM integers carry no sign, so Int16 and Uint16 share i16, and Int and Uint share i32.
  // Whether an operation is signed therefore depends on the ValueClass given to the emitter and
  // cannot be read from the operand's type.
  llvm::Type *typeOf(ValueClass c) {
    const LlvmTypeCache &t = generator->types();
    switch (c) {
    case ValueClass::Float:
      return t.floatType;
    case ValueClass::Half:
      return t.halfType;
    case ValueClass::Double:
      return t.doubleType;
    case ValueClass::Int16:
    case ValueClass::Uint16:
      return t.i16Type;
    case ValueClass::Bool:
      return t.i1Type;
    // Covers Int and Uint as well as Sampler, which the conversion test uses as an i32 value.
    default:
      return t.i32Type;
    }
  }
  llvm::Value *variable(ValueClass c) { return generator.variable(typeOf(c)); }

  EmittingGenerator generator;
};

struct BinaryCase {
  uint32_t kind;
  ValueClass valueClass;
  // Text that describe() gives for the result; "null" stands for a kind that has no form for this
  // class.
  const char *expected;
};

// The class decides between forms of one kind: 44 is fdiv for Double, udiv for Uint and sdiv for
// Int16, and 70 shifts in zeros for Uint but copies of the sign for Int. Some kinds exist for part
// of the classes only: 74 has no float form, and Bool can be compared for equality but not
// ordered.
TEST_F(ScalarEmitters, BinaryKindAndClassChooseOneInstruction) {
  const BinaryCase cases[] = {
      {43, ValueClass::Float, "fadd"},     {43, ValueClass::Int, "add"},        {66, ValueClass::Half, "fsub"},
      {61, ValueClass::Uint16, "mul"},     {44, ValueClass::Double, "fdiv"},    {44, ValueClass::Uint, "udiv"},
      {44, ValueClass::Int16, "sdiv"},     {74, ValueClass::Uint, "urem"},      {74, ValueClass::Int, "srem"},
      {74, ValueClass::Float, "null"},     {74, ValueClass::Half, "null"},      {45, ValueClass::Float, "fcmp oeq"},
      {46, ValueClass::Bool, "icmp eq"},   {64, ValueClass::Float, "fcmp one"}, {65, ValueClass::Uint, "icmp ne"},
      {47, ValueClass::Uint, "icmp ugt"},  {47, ValueClass::Int, "icmp sgt"},   {48, ValueClass::Float, "fcmp oge"},
      {59, ValueClass::Uint16, "icmp ult"}, {59, ValueClass::Bool, "null"},     {60, ValueClass::Int, "icmp sle"},
      {56, ValueClass::Bool, "and"},       {72, ValueClass::Uint, "or"},        {73, ValueClass::Int, "xor"},
      {69, ValueClass::Uint, "shl"},       {70, ValueClass::Uint, "lshr"},      {70, ValueClass::Int, "ashr"},
      {70, ValueClass::Uint16, "lshr"},    {49, ValueClass::Float, "null"},     {62, ValueClass::Int, "null"},
      {68, ValueClass::Int, "null"},
  };
  for (const BinaryCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " class " + std::to_string(int(c.valueClass)));
    llvm::Value *result = generator->emitBinaryScalar(c.kind, c.valueClass, variable(c.valueClass), variable(c.valueClass));
    EXPECT_EQ(describe(result), c.expected);
  }
}

// With the ordered comparison "one", a NaN on either side gives false, so NaN != 1.0 folds to 0.
// The unordered "une" would give 1. The second half compares 2.0 with 1.0 and expects 1, which
// rules out an emitter that folds to false regardless of its operands.
TEST_F(ScalarEmitters, FloatInequalityIsOrderedAndFalseWithNaN) {
  llvm::Type *f32 = generator->types().floatType;
  llvm::Value *nan = llvm::ConstantFP::get(f32, std::numeric_limits<double>::quiet_NaN());
  llvm::Value *one = llvm::ConstantFP::get(f32, 1.0);
  llvm::Value *result = generator->emitBinaryScalar(65, ValueClass::Float, nan, one);
  auto *folded = llvm::dyn_cast<llvm::ConstantInt>(result);
  ASSERT_NE(folded, nullptr);
  EXPECT_TRUE(folded->isZero());
  auto *different = llvm::dyn_cast<llvm::ConstantInt>(generator->emitBinaryScalar(65, ValueClass::Float,
                                                                                  llvm::ConstantFP::get(f32, 2.0), one));
  ASSERT_NE(different, nullptr);
  EXPECT_TRUE(different->isOne());
}

// The check is on identity: the emitter must hand back the left value itself and not an equivalent
// new instruction. The neutral constant stands on the right in both calls.
TEST_F(ScalarEmitters, AndWithAllOnesAndOrWithZeroGiveTheLeftOperand) {
  llvm::Value *left = variable(ValueClass::Uint);
  EXPECT_EQ(generator->emitBinaryScalar(71, ValueClass::Uint, left, generator.builder().getInt32(~0u)), left);
  EXPECT_EQ(generator->emitBinaryScalar(57, ValueClass::Uint, left, generator.builder().getInt32(0)), left);
}

struct UnaryCase {
  uint32_t kind;
  // Used only to create the operand. The emitter is given the kind, the result class and the
  // value, but not this class.
  ValueClass operandClass;
  ValueClass resultClass;
  const char *expected;
};

// For a conversion the kind implies the source, and the result class picks the target: kind 4
// turns a Bool into an integer by zext, kind 9 a Float into an Int by fptosi. Kinds 28 and 68 both
// come out as an xor, one on i1 and one on i32.
TEST_F(ScalarEmitters, UnaryKindAndClassChooseOneInstruction) {
  const UnaryCase cases[] = {
      {3, ValueClass::Bool, ValueClass::Float, "select"},    {6, ValueClass::Bool, ValueClass::Double, "select"},
      {4, ValueClass::Bool, ValueClass::Int, "zext"},        {5, ValueClass::Bool, ValueClass::Uint16, "zext"},
      {8, ValueClass::Float, ValueClass::Bool, "fcmp one"},  {20, ValueClass::Double, ValueClass::Bool, "fcmp one"},
      {9, ValueClass::Float, ValueClass::Int, "fptosi"},     {22, ValueClass::Double, ValueClass::Uint, "fptoui"},
      {11, ValueClass::Float, ValueClass::Double, "fpext"},  {23, ValueClass::Double, ValueClass::Float, "fptrunc"},
      {12, ValueClass::Int, ValueClass::Bool, "icmp ne"},    {13, ValueClass::Uint16, ValueClass::Bool, "icmp ne"},
      {14, ValueClass::Int, ValueClass::Float, "sitofp"},    {19, ValueClass::Uint, ValueClass::Double, "uitofp"},
      {28, ValueClass::Bool, ValueClass::Bool, "xor"},       {68, ValueClass::Int, ValueClass::Int, "xor"},
      {31, ValueClass::Int, ValueClass::Int, "sub"},         {31, ValueClass::Float, ValueClass::Float, "fsub"},
      {107, ValueClass::Float, ValueClass::Float, "call orvx.OrvISA.fsat.f32"},
      {107, ValueClass::Half, ValueClass::Half, "call orvx.OrvISA.fsat.f16"},
      {43, ValueClass::Float, ValueClass::Float, "null"},    {2, ValueClass::Float, ValueClass::Float, "null"},
  };
  for (const UnaryCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " class " + std::to_string(int(c.resultClass)));
    llvm::Value *result = generator->emitUnaryScalar(c.kind, c.resultClass, variable(c.operandClass));
    EXPECT_EQ(describe(result), c.expected);
    // rfind with position 0 tests for a prefix. Comparisons are left out of the type check, as is
    // a null result, which has no type to ask for.
    if (result && std::string(c.expected) != "null" && std::string(c.expected).rfind("icmp", 0) != 0 &&
        std::string(c.expected).rfind("fcmp", 0) != 0) {
      EXPECT_EQ(result->getType(), typeOf(c.resultClass));
    }
  }
}

// Int and Uint are both i32, so kind 16 has nothing to convert. Kind 9 normally emits fptosi, but
// that instruction needs a float source; an operand that is already an i32 has to come back as it
// is.
TEST_F(ScalarEmitters, ConversionsAndNegationOfTheirOwnTypeAreUnchanged) {
  llvm::Value *integer = variable(ValueClass::Int);
  EXPECT_EQ(generator->emitUnaryScalar(16, ValueClass::Uint, integer), integer);
  EXPECT_EQ(generator->emitUnaryScalar(9, ValueClass::Int, integer), integer);
  llvm::Value *sampler = variable(ValueClass::Sampler);
  EXPECT_EQ(generator->emitUnaryScalar(26, ValueClass::Sampler, sampler), sampler);
}

// A constant folds at once, 2.5 to -2.5, while a variable needs a subtraction. The float form
// starts from -0.0 so that negating +0.0 gives -0.0; the integer form starts from plain zero, as
// integers have only one.
TEST_F(ScalarEmitters, NegationFoldsConstantsAndSubtractsFromNegativeZero) {
  llvm::Type *f32 = generator->types().floatType;
  auto *folded = llvm::dyn_cast<llvm::ConstantFP>(generator->emitUnaryScalar(31, ValueClass::Float,
                                                                             llvm::ConstantFP::get(f32, 2.5)));
  ASSERT_NE(folded, nullptr);
  EXPECT_EQ(folded->getValueAPF().convertToFloat(), -2.5f);
  auto *negated = llvm::dyn_cast<llvm::BinaryOperator>(generator->emitUnaryScalar(31, ValueClass::Float, variable(ValueClass::Float)));
  ASSERT_NE(negated, nullptr);
  auto *minuend = llvm::dyn_cast<llvm::ConstantFP>(negated->getOperand(0));
  ASSERT_NE(minuend, nullptr);
  EXPECT_TRUE(minuend->isNegativeZeroValue());
  auto *integer = llvm::dyn_cast<llvm::BinaryOperator>(generator->emitUnaryScalar(31, ValueClass::Int, variable(ValueClass::Int)));
  ASSERT_NE(integer, nullptr);
  EXPECT_TRUE(llvm::cast<llvm::Constant>(integer->getOperand(0))->isNullValue());
}

// Checks the order of the two select values, which the word "select" in the table above leaves
// open: swapped, true would become 0.0.
TEST_F(ScalarEmitters, BoolToFloatSelectsOneOrZero) {
  auto *select = llvm::dyn_cast<llvm::SelectInst>(generator->emitUnaryScalar(3, ValueClass::Float, variable(ValueClass::Bool)));
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(llvm::cast<llvm::ConstantFP>(select->getTrueValue())->getValueAPF().convertToFloat(), 1.0f);
  EXPECT_EQ(llvm::cast<llvm::ConstantFP>(select->getFalseValue())->getValueAPF().convertToFloat(), 0.0f);
}

/// The descriptions of the instructions emitted after \p mark in its block.
std::vector<std::string> emittedAfter(llvm::Instruction *mark) {
  std::vector<std::string> texts;
  // Walks to the end of the block and returns all that was emitted since the mark, so an
  // additional instruction shows up in the comparison. The expected lists hold no terminator, so
  // the block must still be open at this point.
  for (llvm::Instruction *i = mark->getNextNode(); i; i = i->getNextNode())
    texts.push_back(describe(i));
  return texts;
}

// The order matters when the bounds cross. For value 5, low 8 and high 3, the maximum gives 8 and
// the minimum then gives 3; taken the other way round the result would be 8. The integer classes
// need a compare and a select for each step, and Float one intrinsic call.
TEST_F(ScalarEmitters, ClampTakesTheMaximumFirst) {
  struct Case {
    ValueClass valueClass;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {ValueClass::Int, {"icmp sgt", "select", "icmp slt", "select"}},
      {ValueClass::Uint, {"icmp ugt", "select", "icmp ult", "select"}},
      {ValueClass::Float, {"call orvx.OrvISA.max.f32", "call orvx.OrvISA.min.f32"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.valueClass));
    llvm::Value *value = variable(c.valueClass);
    llvm::Value *low = variable(c.valueClass);
    // The upper bound has to be created last, in a statement of its own: it is the mark for
    // emittedAfter, and a variable made later would appear among the clamp's instructions.
    llvm::Value *high = variable(c.valueClass);
    llvm::Value *result = generator->emitClampScalar(value, low, high, c.valueClass);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(emittedAfter(llvm::cast<llvm::Instruction>(high)), c.expected);
  }
  EXPECT_EQ(generator->emitClampScalar(variable(ValueClass::Bool), variable(ValueClass::Bool),
                                       variable(ValueClass::Bool), ValueClass::Bool),
            nullptr);
}

// The outer select is the minimum and its true value is the maximum, so the bounds are found in
// the false values: 0 inside, 1 outside. An input of 7 passes the maximum as 7 and becomes 1,
// since 7 < 1 is false; -4 becomes 0 in the maximum and stays 0.
TEST_F(ScalarEmitters, IntegerSaturateClampsBetweenZeroAndOne) {
  llvm::Value *value = variable(ValueClass::Int);
  llvm::Value *result = generator->emitUnaryScalar(107, ValueClass::Int, value);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(emittedAfter(llvm::cast<llvm::Instruction>(value)),
            (std::vector<std::string>{"icmp sgt", "select", "icmp slt", "select"}));
  auto *maximum = llvm::cast<llvm::SelectInst>(llvm::cast<llvm::SelectInst>(result)->getTrueValue());
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(maximum->getFalseValue())->isZero());
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(llvm::cast<llvm::SelectInst>(result)->getFalseValue())->isOne());
}

} // namespace
} // namespace qa
