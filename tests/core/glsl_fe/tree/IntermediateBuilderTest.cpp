//===- tests/core/glsl_fe/tree/IntermediateBuilderTest.cpp - Typing and conversions ===//
//
// Expressions of every operator through the whole front end, with the
// messages of refused operands and of implicit conversions per version; the
// promotion results (shapes, operators, storage); constant conversions at
// their edges.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/types/Symbol.h"
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include <cmath>
#include <limits>
#include <string>

namespace qa {
namespace {

// Checks how the front end types expressions and converts operands, in two ways. Two tables of
// GLSL snippets go through StageCompiler::parse, and the tests compare the verdict and fragments
// of the log. The BuilderFixture tests skip the parser: they hand ready-made nodes to the
// compile's IntermediateBuilder and look at the operator, type and constant values of what comes
// back. For that the fixture opens a parse on the context before a test makes its nodes, and
// closes it afterwards.
struct ExpressionCase {
  const char *name;
  const char *body;  ///< statements of main
  const char *error; ///< an expected log fragment, or null for a clean compile
};

// Placed in main ahead of the body, so a body can use these names at once but must pick other
// names for its own variables. m43 has four columns and three rows: v3 * m43 gives a vec4 and m43
// * v4 a vec3, while m43 * v3 is refused because three components do not match four columns.
const char *const kDeclarations = "vec2 v2; vec3 v3; vec4 v4; float f; int i; uint u; bool b; bvec2 bv; "
                                  "mat2 m2; mat3 m3; mat4x3 m43; ";

// A row with an error passes when the compile fails and the log holds the fragment, which may stop
// in the middle of a type name. A row with null checks just the verdict, so a message logged by a
// successful compile does not fail it.
const ExpressionCase kExpressionCases[] = {
    // Arithmetic and shapes.
    {"vector plus vector of another size", "v3 + v2;",
     "'+' : wrong operand types no operation '+' exists that takes a left-hand operand of type '3-component vector "},
    {"vector plus scalar", "vec3 r = v3 + f;", nullptr},
    {"matrix plus scalar", "mat2 r = m2 + f;", nullptr},
    {"int converted for float arithmetic", "float r = f * i;", nullptr},
    {"division", "vec2 r = v2 / 2.0;", nullptr},
    {"subtraction", "float r = f - 1.0;", nullptr},
    {"bool arithmetic", "b + b;", "'+' : wrong operand types"},
    {"float remainder", "f % i;", "'%' : wrong operand types"},
    {"int remainder", "int r = i % 3;", nullptr},
    // Bitwise operators and shifts.
    {"float and float", "f & f;", "'&' : wrong operand types"},
    {"int and, or, xor", "int r = (i & 3) | (i ^ 5);", nullptr},
    {"shift by int", "int r = i << 2;", nullptr},
    {"shift of a float", "f >> 1;", "'>>' : wrong operand types"},
    {"int shifted by uint", "int r = i << u;", nullptr},
    // Comparisons and logical operators.
    {"int equals float", "bool r = 1 == 2.0;", nullptr},
    {"vector equality", "bool r = v3 != v3;", nullptr},
    {"vector comparison", "v2 < v2;", "'<' : wrong operand types"},
    {"scalar comparisons", "bool r = f <= 1.0 && f >= 0.0 || f > 2.0 ^^ f < 3.0;", nullptr},
    {"logical and of a float", "b && f;", "'&&' : wrong operand types"},
    // Unary operators.
    {"negated bool", "-b;", "'-' : wrong operand type no operation '-' exists that takes an operand of type "},
    {"complement of a float", "~f;", "'~' : wrong operand type"},
    {"not of a bvec2", "!bv;", "'!' : wrong operand type"},
    {"not, complement and negation", "bool r = !b; int c = ~i; vec3 n = -v3;", nullptr},
    {"increments", "i++; --f; ++v3; u--;", nullptr},
    {"increment of a bool", "b++;", "'++' : wrong operand type"},
    {"increment of a constant", "const int k = 1; k++;", "'++' : l-value required"},
    // Vectors and matrices in multiplication.
    {"vector times matrix", "vec4 r = v3 * m43;", nullptr},
    {"matrix times vector of the wrong size", "m43 * v3;", "'*' : wrong operand types"},
    {"matrix times vector", "vec3 r = m43 * v4;", nullptr},
    // Assignments.
    {"vector times square matrix assignment", "v3 *= m3;", nullptr},
    {"matrix times vector assignment", "m3 *= v3;", "'assign' :  cannot convert from '3-component vector of "},
    {"assignment changing the shape", "v3 += v4;", "cannot convert from '4-component vector of "},
    {"compound assignments", "i += 1; i -= 1; i *= 2; i /= 2; i %= 3; i <<= 1; i >>= 1; i &= 1; i |= 2; i ^= 3;",
     nullptr},
    {"assignment to a constant", "const float c = 1.0; c = 2.0;", "'assign' : l-value required"},
    // The conditional and the comma operator.
    {"conditional", "float r = b ? 1.0 : 2.0;", nullptr},
    {"conditional on a float", "float r = f ? 1.0 : 2.0;", "boolean expression expected"},
    {"conditional of unconvertible types", "b ? f : b;", "':' : wrong operand types"},
    {"comma", "float r = (f, 2.0);", nullptr},
    // Indexing and field selection.
    {"swizzle and index", "vec2 r = v4.zw; float e = v3[1]; vec3 c = m3[0];", nullptr},
    {"swizzle out of range", "v2.z;", "vector field selection out of range"},
    // Constructors.
    {"vector constructor", "vec2 r = vec2(1.0, 2.0); vec3 s = vec3(i);", nullptr},
    {"scalar constructor folds", "const int k = int(3.7);", nullptr},
};

TEST(IntermediateBuilderTest, OperatorsTypeCheck) {
  // One compiler parses all the rows in turn, so a row also runs after the refused compiles of
  // earlier rows.
  StageCompiler compiler;
  for (const ExpressionCase &c : kExpressionCases) {
    SCOPED_TRACE(c.name);
    // The newline after the version matters, since a directive takes up its whole line. The body
    // must hold complete statements, because the closing brace of main follows it directly.
    std::string source = std::string("#version 330\nvoid main() { ") + kDeclarations + c.body + " }";
    bool parsed = compiler.parse(source);
    if (c.error) {
      // The verdict is tested apart from the message, because a compile can log a message and
      // still succeed, as the conversion row without #version does.
      EXPECT_FALSE(parsed);
      EXPECT_TRUE(compiler.logHas(c.error)) << compiler.text;
    } else {
      EXPECT_TRUE(parsed) << compiler.text;
    }
  }
}

// Verdict and message are independent here: a conversion may be accepted with a message, refused
// with one, or refused with the text left unchecked by a null message, as in the row that shifts
// by a uint at 1.10.
struct ConversionCase {
  const char *name;
  const char *source;
  uint32_t apiVersion;
  ApiKind kind;
  bool accepted;
  const char *message;
};

// Most rows sit on the two sides of a limit. For example, uint u = 1 is refused at 3.30, accepted
// at 4.00, and accepted at 3.30 once GL_ARB_gpu_shader5 is enabled, so a change to the version
// check or to the extension check shows up in a different row.
const ConversionCase kConversionCases[] = {
    {"int to float at 1.20", "#version 120\nvoid main() { float f = 1; }", 22, ApiKind::CompatibilityDesktop, true,
     nullptr},
    {"int to float without #version", "void main() { float f = 1; }", 22, ApiKind::CompatibilityDesktop, true,
     "'assign' : implicit type conversion allowed from GLSL 1.20"},
    {"int to float at 1.10", "#version 110\nvoid main() { float f = 1; }", 22, ApiKind::CompatibilityDesktop, false,
     "'assign' : implicit type conversion is not allowed"},
    {"int to float in ES 3.00", "#version 300 es\nvoid main() { float f = 1; }", 19, ApiKind::Es, false,
     "'assign' : implicit conversion between types not allowed in ES 2.0"},
    {"int to uint at 3.30", "#version 330\nvoid main() { uint u = 1; }", 22, ApiKind::CompatibilityDesktop, false,
     "cannot convert from 'const int' to '"},
    {"int to uint at 4.00", "#version 400\nvoid main() { uint u = 1; }", 22, ApiKind::CompatibilityDesktop, true,
     nullptr},
    {"int to uint with GL_ARB_gpu_shader5",
     "#version 330\n#extension GL_ARB_gpu_shader5 : enable\nvoid main() { uint u = 1; }", 22,
     ApiKind::CompatibilityDesktop, true, nullptr},
    {"float to double at 3.30", "#version 330\nvoid main() { double d = 1.0; }", 22, ApiKind::CompatibilityDesktop,
     false, "cannot convert from 'const float' to '"},
    {"float to double at 4.00", "#version 400\nvoid main() { double d = 1.0; }", 22, ApiKind::CompatibilityDesktop,
     true, nullptr},
    {"shift with a uint amount at 1.10", "#version 110\n#extension GL_EXT_gpu_shader4 : disable\n"
                                         "void main() { int i = 1; i << 1u; }",
     22, ApiKind::CompatibilityDesktop, false, nullptr},
    {"double literal without fp64", "#version 330\nvoid main() { 1.0lf; }", 22, ApiKind::CompatibilityDesktop, false,
     "'GL_ARB_gpu_shader_fp64' :  extension is disabled or not available"},
};

TEST(IntermediateBuilderTest, ImplicitConversionsPerVersion) {
  for (const ConversionCase &c : kConversionCases) {
    SCOPED_TRACE(c.name);
    // The API version and kind are constructor arguments, so unlike the operator test this one
    // needs a new compiler for every row.
    StageCompiler compiler(4, c.apiVersion, c.kind);
    EXPECT_EQ(compiler.parse(c.source), c.accepted) << compiler.text;
    if (c.message) {
      EXPECT_TRUE(compiler.logHas(c.message)) << compiler.text;
    }
  }
}

/// Builds nodes directly on a compile's builder.
class BuilderFixture : public ::testing::Test {
protected:
  // Nodes may be made only once the parse is prepared. If that fails, the fatal assertion makes
  // gtest skip the test body. These tests parse no source, so no #version directive is read and
  // the default version is set by hand.
  void SetUp() override {
    ASSERT_TRUE(compiler.context->prepareParse(&compiler.types));
    compiler.context->getExtensionState().setDefaultVersion(0);
  }
  void TearDown() override { compiler.context->finishPreprocessor(); }

  // Rows come before columns, the reverse of GLSL's matrix names: a vec3 is shape(Float, 3) and a
  // mat4x3, with four columns of three rows, is shape(Float, 3, 4). The defaults give a temporary
  // scalar.
  GlslType shape(BasicType basic, uint8_t rows = 1, uint8_t columns = 1,
                 StorageQualifier storage = StorageQualifier::Temporary) {
    GlslType type(basic);
    type.rows = rows;
    type.columns = columns;
    type.storageQualifier = uint8_t(storage);
    return type;
  }
  // A node holds its type by pointer and callers pass temporaries, so the node gets the builder's
  // canonical type and not the address of the argument. All symbols share the name and the id 1;
  // tests must tell them apart by type or address.
  TreeNode *symbol(const GlslType &type) {
    return poolNew<SymbolNode>(SourceLocation(), builder().canonical(type), PoolString::create("s"), 1);
  }
  // The entries are copied into pool memory because the storage of an initializer list ends with
  // the calling expression, while the node lives on. The number of entries has to equal the
  // component count of the type: two for an ivec2, one for a scalar.
  ConstantNode *constant(const GlslType &type, std::initializer_list<ConstantUnion> entries) {
    ConstantUnion *values = static_cast<ConstantUnion *>(poolAllocate(entries.size() * sizeof(ConstantUnion)));
    size_t i = 0;
    for (const ConstantUnion &entry : entries)
      values[i++] = entry;
    return builder().addConstantUnion(values, type, SourceLocation(), false);
  }
  static ConstantUnion floatEntry(float value) {
    ConstantUnion entry;
    entry.setFloat(value);
    return entry;
  }
  static ConstantUnion doubleEntry(double value) {
    ConstantUnion entry;
    entry.setDouble(value);
    return entry;
  }
  IntermediateBuilder &builder() { return compiler.builder; }

  StageCompiler compiler;
};

TEST_F(BuilderFixture, ConstantConversionEdges) {
  GlslType constFloat = shape(BasicType::Float, 1, 1, StorageQualifier::Const);
  GlslType constDouble = shape(BasicType::Double, 1, 1, StorageQualifier::Const);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char *name;
    ConstantNode *source;
    BasicType target;
    // The expected result as raw 32 bits, so that int, uint and bool rows can share one field: -3
    // is stored as 0xFFFFFFFD.
    uint32_t bits;
  };
  // A plain C++ cast is undefined for a value out of the target's range, so the folded results are
  // pinned here. Fractions are cut toward zero: 3.7 gives 3 and -3.7 gives -3. NaN and values
  // beyond int, such as 3.0e9 or -1e30, give 0x80000000. For uint, -1.0 wraps to 4294967295, 2.5e9
  // fits although it is too large for an int, and NaN and 1e30 give 0. NaN counts as true, since
  // it is not equal to zero.
  const Case cases[] = {
      {"int(3.7)", constant(constFloat, {floatEntry(3.7f)}), BasicType::Int, 3u},
      {"int(-3.7)", constant(constFloat, {floatEntry(-3.7f)}), BasicType::Int, uint32_t(-3)},
      {"int(3.0e9)", constant(constFloat, {floatEntry(3.0e9f)}), BasicType::Int, 0x80000000u},
      {"int(NaN)", constant(constFloat, {floatEntry(nan)}), BasicType::Int, 0x80000000u},
      {"int(-1e30)", constant(constFloat, {floatEntry(-1e30f)}), BasicType::Int, 0x80000000u},
      {"uint(-1.0)", constant(constFloat, {floatEntry(-1.0f)}), BasicType::Uint, 4294967295u},
      {"uint(2.5e9lf)", constant(constDouble, {doubleEntry(2.5e9)}), BasicType::Uint, 2500000000u},
      {"uint(NaN)", constant(constFloat, {floatEntry(nan)}), BasicType::Uint, 0u},
      {"uint(1e30)", constant(constFloat, {floatEntry(1e30f)}), BasicType::Uint, 0u},
      {"bool(NaN)", constant(constFloat, {floatEntry(nan)}), BasicType::Bool, 1u},
      {"bool(0.0)", constant(constFloat, {floatEntry(0.0f)}), BasicType::Bool, 0u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.source, nullptr);
    ConstantNode *folded = builder().foldConversion(uint32_t(c.target), *c.source);
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->type->basicType, c.target);
    // The tag has to change together with the value. An entry that kept its float tag would be
    // read through the wrong member of the union by code that goes by the tag, as greaterThan
    // does.
    EXPECT_EQ(folded->values[0].tag, uint8_t(c.target));
    // A bool is read through its own member. An int is read through the unsigned one, which yields
    // the two's complement bits that the table lists.
    uint32_t bits = c.target == BasicType::Bool ? folded->values[0].value.b : folded->values[0].value.u;
    EXPECT_EQ(bits, c.bits);
  }

  ConstantUnion trueEntry;
  trueEntry.setBool(true);
  // The opposite direction, from bool: true becomes exactly 1.0, so comparing floats with == is
  // fine here.
  ConstantNode *toFloat = builder().foldConversion(uint32_t(BasicType::Float),
                                                   *constant(shape(BasicType::Bool, 1, 1, StorageQualifier::Const),
                                                             {trueEntry}));
  ASSERT_NE(toFloat, nullptr);
  EXPECT_EQ(toFloat->values[0].value.f, 1.0f);
}

TEST_F(BuilderFixture, ConvertedVectorKeepsStorageAndPrecision) {
  ConstantUnion one;
  one.setInt(1);
  ConstantUnion two;
  two.setInt(2);
  GlslType ivec2 = shape(BasicType::Int, 2, 1, StorageQualifier::Const);
  ivec2.qualifiers.precision = 2;
  ConstantNode *source = constant(ivec2, {one, two});
  // The target type is a temporary vec2 with no precision set by the test, so the Const storage
  // and the precision 2 expected below have to come from the source constant.
  TreeNode *converted = builder().addConversion(OpAdd, shape(BasicType::Float, 2), source);
  ASSERT_NE(converted, nullptr);
  ConstantNode *result = converted->getAsConstant();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->type->storageQualifier, uint8_t(StorageQualifier::Const));
  EXPECT_EQ(result->type->qualifiers.precision, 2);
  // The second component is the one examined, because a conversion that handled just the first
  // entry would leave an int 2 here.
  EXPECT_EQ(result->values[1].tag, uint8_t(ConstantTag::Float));
  EXPECT_EQ(result->values[1].value.f, 2.0f);
}

TEST_F(BuilderFixture, PromotionResults) {
  // v * M with M of 4 columns and 3 rows gives a vec4.
  TreeNode *vector = symbol(shape(BasicType::Float, 3));
  // Three rows and four columns. A vector on the left must have as many components as the matrix
  // has rows, here 3, and the result has one component per column, here 4.
  TreeNode *matrix = symbol(shape(BasicType::Float, 3, 4));
  // Symbols carry no value to fold, so the result is a real operator node. The cast keeps a null
  // result null, which lets the assertion below catch a refusal.
  BinaryNode *product = static_cast<BinaryNode *>(builder().addBinaryMath(OpMul, vector, matrix, SourceLocation()));
  ASSERT_NE(product, nullptr);
  // The generic OpMul is replaced by the operator that fits the operand shapes, so later code can
  // tell the kind of product without looking at the operand types.
  EXPECT_EQ(product->op, OpVectorTimesMatrix);
  EXPECT_EQ(product->type->rows, 4);
  EXPECT_EQ(product->type->columns, 1);

  // const + const stays const; const + uniform takes the uniform's type.
  TreeNode *constInt = symbol(shape(BasicType::Int, 1, 1, StorageQualifier::Const));
  TreeNode *uniformInt = symbol(shape(BasicType::Int, 1, 1, StorageQualifier::Uniform));
  // One node serves as both operands and again in the next expression. That works because this
  // test neither walks nor deletes the trees; deleting them would reach the shared node more than
  // once.
  TypedNode *both = static_cast<TypedNode *>(builder().addBinaryMath(OpAdd, constInt, constInt, SourceLocation()));
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->type->storageQualifier, uint8_t(StorageQualifier::Const));
  TypedNode *mixed = static_cast<TypedNode *>(builder().addBinaryMath(OpAdd, constInt, uniformInt, SourceLocation()));
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->type->storageQualifier, uint8_t(StorageQualifier::Uniform));

  // The higher precision of the operands wins.
  GlslType low = shape(BasicType::Float);
  low.qualifiers.precision = 1;
  GlslType high = shape(BasicType::Float);
  high.qualifiers.precision = 3;
  // The lower precision is on the left and the higher on the right, so a result that simply kept
  // the left operand's type would have 1 and not 3.
  TypedNode *precise = static_cast<TypedNode *>(builder().addBinaryMath(OpAdd, symbol(low), symbol(high), SourceLocation()));
  ASSERT_NE(precise, nullptr);
  EXPECT_EQ(precise->type->qualifiers.precision, 3);
}

TEST_F(BuilderFixture, SelectionOnConstants) {
  ConstantUnion yes;
  yes.setBool(true);
  ConstantUnion no;
  no.setBool(false);
  GlslType constBool = shape(BasicType::Bool, 1, 1, StorageQualifier::Const);
  TreeNode *branch = builder().addBranch(OpReturn, SourceLocation());
  // With a constant condition no selection node is made: the chosen branch itself comes back, the
  // same pointer that went in.
  EXPECT_EQ(builder().addSelection(constant(constBool, {yes}), branch, nullptr, SourceLocation()), branch);
  // A false condition without an else branch leaves nothing to run. Null therefore stands for an
  // empty statement here and not for a failure.
  EXPECT_EQ(builder().addSelection(constant(constBool, {no}), branch, nullptr, SourceLocation()), nullptr);
}

TEST_F(BuilderFixture, BuiltInCallConvertsArgumentsToParameters) {
  FunctionSymbol *function = compiler.context->makeFunctionSymbol("texelFetch", shape(BasicType::Float, 4), 270, false);
  ASSERT_NE(function, nullptr);
  function->parameters = PoolVector<FunctionParameter>::create();
  GlslType *floatType = poolNew<GlslType>(BasicType::Float);
  FunctionParameter parameter;
  // The parameter type comes from the pool and not from the stack, because the function symbol
  // keeps a pointer to it. Both parameters share this one type.
  parameter.type = floatType;
  function->parameters->pushBack(parameter);
  function->parameters->pushBack(parameter);
  // The argument list is built with operator 0 and has one argument of each sort: an int that
  // needs a conversion to the float parameter, and a float that already matches.
  TreeNode *arguments = builder().growAggregate(symbol(shape(BasicType::Int)), symbol(shape(BasicType::Float)), 0,
                                                SourceLocation());
  AggregateNode *call = builder().addBuiltInCallFromArguments(*function, arguments, makeSourceLocation(7, 3));
  ASSERT_NE(call, nullptr);
  // The operator is the one given to the function symbol, not the 0 of the argument list.
  EXPECT_EQ(call->op, 270);
  EXPECT_EQ(call->location.word, 7u);
  ASSERT_EQ(call->children.size(), 2u);
  // The int argument is a symbol without a value, so its conversion cannot be folded and appears
  // as a unary node around it.
  UnaryNode *converted = call->children[0]->getAsUnary();
  ASSERT_NE(converted, nullptr) << "the int argument is converted to the float parameter";
  EXPECT_EQ(converted->op, OpConvIntToFloat);
  EXPECT_NE(call->children[1]->getAsSymbol(), nullptr) << "a matching argument stays as it is";
}

TEST_F(BuilderFixture, BadOperandIsAnInternalError) {
  // A null operand yields null and a logged internal error, yet the error count stays at 0. A
  // caller that looks at the count alone would miss this case; it has to test the returned node.
  EXPECT_EQ(builder().AddUnaryMath(OpNegate, nullptr, SourceLocation()), nullptr);
  EXPECT_TRUE(compiler.log.contains("INTERNAL ERROR: ")) << compiler.log.c_str();
  EXPECT_TRUE(compiler.log.contains("Bad type in AddUnaryMath"));
  EXPECT_EQ(compiler.context->getDiagnostics().getErrorCount(), 0) << "not counted";
}

} // namespace
} // namespace qa
