//===- tests/core/glsl_fe/semantics/ConstructorsTest.cpp - Constructor checks -===//
//
// The constructor check over a table of calls (counts, shapes, amounts of
// data, argument types, per-version matrix-from-matrix rule, array sizing),
// the constructor operator of each type, argument conversion, and the
// folding of constant constructors into flat constant arrays.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/semantics/Constructors.h"

#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/types/Symbol.h"
#include "tests/core/glsl_fe/ParserTestFixture.h"

#include <string>
#include <vector>

namespace qa {
namespace {

/// A type description for the tables.
struct TypeShape {
  // The basic type has no default, so each row must give it. The other fields may be left out,
  // which makes {BasicType::Sampler2D} a constant, non-array shape with one row and one column.
  BasicType basic;
  uint8_t rows = 1;
  uint8_t columns = 1;
  int32_t arraySize = 0; ///< 0: not an array; -1: unsized
  bool isConst = true;
};

TypeShape Float(uint8_t rows = 1) { return {BasicType::Float, rows, 1}; }
// The arguments follow GLSL's matCxR naming, columns first, while TypeShape stores rows first.
// Mat(3, 2) is therefore mat3x2 and is stored as rows 2, columns 3. Shapes written out with braces
// use the stored order instead.
TypeShape Mat(uint8_t columns, uint8_t rows) { return {BasicType::Float, rows, columns}; }
TypeShape FloatArray(int32_t size) { return {BasicType::Float, 1, 1, size}; }

class ConstructorsTest : public ::testing::Test {
protected:
  // The text may be empty, for a shader without #version, and may hold an extension line too, so
  // it must bring its own newline. A failed assertion here leaves only this helper; the calling
  // test goes on.
  void prepare(const char *versionLine) {
    ASSERT_TRUE(compiler.parse(std::string(versionLine) + "void main() {}\n")) << compiler.text;
    compiler.log.clear();
  }
  // The context is fetched through the compiler on each call instead of being kept, because a test
  // may call prepare() several times.
  ParseContext &context() { return *compiler.context; }

  GlslType *makeType(const TypeShape &shape) {
    GlslType *type = poolNew<GlslType>(shape.basic);
    type->rows = shape.rows;
    type->columns = shape.columns;
    // Zero means no array at all, so it must not be passed on as a size; -1 is passed on and makes
    // an unsized dimension.
    if (shape.arraySize != 0)
      addOuterArraySize(*type, shape.arraySize);
    if (shape.isConst)
      type->storageQualifier = uint8_t(StorageQualifier::Const);
    return type;
  }
  /// A constructor record of \p target with one parameter per argument.
  FunctionSymbol *makeConstructor(GlslType *target, const std::vector<TypeShape> &arguments) {
    FunctionSymbol *constructor = poolNew<FunctionSymbol>();
    constructor->returnType.copyFrom(*target, false);
    // Target shapes are const by default, so the qualifier is reset here. A Const return type seen
    // after checkConstructor() must then have been set by that check.
    constructor->returnType.storageQualifier = uint8_t(StorageQualifier::Temporary);
    // The operator is derived from the return type, so this has to follow the two lines that fill
    // the type in. The type is also open to change by this call, as the atomic_uint case below
    // shows.
    constructor->builtinOperator = chooseConstructorOperator(context(), constructor->returnType, {});
    // The list is created even when there are no arguments, so the record has an empty list and
    // not a null one.
    constructor->parameters = PoolVector<FunctionParameter>::create();
    for (const TypeShape &shape : arguments) {
      FunctionParameter parameter;
      parameter.type = makeType(shape);
      constructor->parameters->pushBack(parameter);
    }
    return constructor;
  }
  ConstantNode *constant(const GlslType &type, std::vector<ConstantUnion> entries) {
    // The entries vector is gone when this helper returns, so its values are copied into an array
    // that the node can go on using.
    ConstantUnion *values = allocateConstantArray(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
      values[i] = entries[i];
    return compiler.builder.addConstantUnion(values, type, makeSourceLocation(7, 0), false);
  }
  // Entries are given column by column, as GLSL stores matrices: floats(2, 2, {1, 2, 3, 4}) has
  // the columns (1, 2) and (3, 4). There must be rows times columns entries, since folded() reads
  // as many as the type has components.
  ConstantNode *floats(uint8_t rows, uint8_t columns, std::vector<float> entries) {
    GlslType type(BasicType::Float);
    type.rows = rows;
    type.columns = columns;
    type.storageQualifier = uint8_t(StorageQualifier::Const);
    std::vector<ConstantUnion> values(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      values[i].setFloat(entries[i]);
    return constant(type, values);
  }
  AggregateNode *aggregate(const GlslType &type, uint16_t op, std::vector<TreeNode *> children) {
    auto *node = poolNew<AggregateNode>(makeSourceLocation(8, 0), compiler.builder.canonical(type), op);
    for (TreeNode *child : children)
      node->children.pushBack(child);
    return node;
  }
  // A null node gives an empty vector, so a fold that failed shows up as a plain mismatch in the
  // comparison.
  std::vector<float> folded(ConstantNode *node) {
    std::vector<float> values;
    if (node)
      for (uint32_t i = 0; i < node->type->getComponentCount(); ++i)
        values.push_back(constantGetAsFloat(node->values[i]));
    return values;
  }

  StageCompiler compiler;
};

// A row sets error or warning, or leaves both null. Both null is a claim of its own: the call must
// be accepted and nothing may be logged.
struct CheckCase {
  const char *name;
  const char *versionLine;
  TypeShape target;
  std::vector<TypeShape> arguments;
  const char *error;   ///< expected error reason, or null
  const char *warning; ///< expected warning reason, or null
};

// The size rows separate unused components from unused arguments. vec3(vec4) is fine although one
// component is left over, but in vec2(1.0, 2.0, 3.0) the third argument starts after both
// components are filled and is refused. A lone scalar is always enough for a vector or matrix,
// while mat2(vec3) has 3 values for 4 places. mat2(m3) has three outcomes: accepted under 3.30, an
// error under 1.10, and a warning without #version.
const CheckCase kCheckCases[] = {
    {"vec3(1.0, 2.0)", "#version 330\n", Float(3), {Float(), Float()}, "not enough data provided for construction", nullptr},
    {"vec2(1.0, 2.0, 3.0)", "#version 330\n", Float(2), {Float(), Float(), Float()}, "too many arguments", nullptr},
    {"vec3(vec4)", "#version 330\n", Float(3), {Float(4)}, nullptr, nullptr},
    {"vec4(2.0)", "#version 330\n", Float(4), {Float()}, nullptr, nullptr},
    {"mat3(2.0)", "#version 330\n", Mat(3, 3), {Float()}, nullptr, nullptr},
    {"mat2(vec3)", "#version 330\n", Mat(2, 2), {Float(3)}, "not enough data provided for matrix construction", nullptr},
    {"mat2(m2, 1.0)", "#version 330\n", Mat(2, 2), {Mat(2, 2), Float()},
     "matrix constructor from other matrix cannot use any other elements", nullptr},
    {"mat2(m3) under 3.30", "#version 330\n", Mat(2, 2), {Mat(3, 3)}, nullptr, nullptr},
    {"mat2(m3) under 1.10", "#version 110\n", Mat(2, 2), {Mat(3, 3)}, "constructing matrix from matrix", nullptr},
    {"mat2(m3) without #version", "", Mat(2, 2), {Mat(3, 3)}, nullptr,
     "constructing matrix from matrix is allowed from GLSL 1.20"},
    {"vec4(float[2], ...)", "#version 330\n", Float(4), {FloatArray(2), Float(2)},
     "scalar constructor cannot take array as an argument", nullptr},
    {"float[2](1.0, 2.0, 3.0)", "#version 330\n", FloatArray(2), {Float(), Float(), Float()},
     "array constructor needs one argument per array element", nullptr},
    {"float[](1.0, 2.0, 3.0)", "#version 330\n", FloatArray(-1), {Float(), Float(), Float()}, nullptr, nullptr},
    {"uvec2(sampler2D)", "#version 330\n", {BasicType::Uint, 2}, {{BasicType::Sampler2D}}, "cannot convert a sampler",
     nullptr},
    {"uvec2(sampler2D) with bindless textures", "#version 330\n#extension GL_ARB_bindless_texture : enable\n",
     {BasicType::Uint, 2}, {{BasicType::Sampler2D}}, nullptr, nullptr},
    {"ivec2(image2D)", "#version 420\n", {BasicType::Int, 2}, {{BasicType::Image2D}}, "cannot convert an image", nullptr},
    {"float(void)", "#version 330\n", Float(), {{BasicType::Void}}, "cannot convert a void", nullptr},
};

TEST_F(ConstructorsTest, CheckTable) {
  for (const CheckCase &c : kCheckCases) {
    // Each row prepares the context again, which sets its version and extensions and empties the
    // log that the row's checks read.
    prepare(c.versionLine);
    FunctionSymbol *constructor = makeConstructor(makeType(c.target), c.arguments);
    // Every row passes this same float node. The verdicts still differ from row to row, so the
    // shapes being judged are those of the record's parameters, not of this node.
    TreeNode *argument = floats(1, 1, {1.0f});
    // The count is taken before the call so that only the errors added by this row are compared.
    int32_t errorsBefore = context().diagnostics.getErrorCount();
    int result = checkConstructor(context(), makeSourceLocation(2, 0), argument, *constructor);
    std::string log = compiler.log.c_str();
    // checkConstructor() returns 1 for an error and 0 otherwise; a row that only warns must still
    // return 0.
    EXPECT_EQ(result, c.error ? 1 : 0) << c.name << ": " << log;
    EXPECT_EQ(context().diagnostics.getErrorCount() - errorsBefore, c.error ? 1 : 0) << c.name;
    if (c.error) {
      EXPECT_NE(log.find(std::string("'constructor' : ") + c.error), std::string::npos) << c.name << ": " << log;
    }
    if (c.warning) {
      // The warning is matched with its line number, which comes from the location passed in, and
      // with the closing note about GLSL 1.10 that is not part of the table's text.
      EXPECT_NE(log.find(std::string("WARNING: 0:2: 'constructor' : ") + c.warning + " (reserved in GLSL 1.10)"),
                std::string::npos)
          << c.name << ": " << log;
    }
    if (!c.error && !c.warning) {
      EXPECT_EQ(log, "") << c.name;
    }
  }
}

TEST_F(ConstructorsTest, SizesUnsizedArraysAndMarksConstResults) {
  prepare("#version 330\n");
  // With no size written, the outer size is the number of arguments, here 3. The check writes it
  // into the record's return type, which is why the assertions read it from there.
  FunctionSymbol *sized = makeConstructor(makeType(FloatArray(-1)), {Float(), Float(), Float()});
  ASSERT_EQ(checkConstructor(context(), {}, floats(1, 1, {1.0f}), *sized), 0);
  ASSERT_TRUE(sized->returnType.isArray());
  EXPECT_EQ(sized->returnType.arraySizes[0], 3);
  // All three arguments are constant, so the result becomes Const; the record started out as
  // Temporary.
  EXPECT_EQ(sized->returnType.storageQualifier, uint8_t(StorageQualifier::Const));

  // float[][](float[2](...), float[2](...)): the inner size comes from the first argument.
  GlslType *nested = makeType(FloatArray(-1));
  // The second call adds another unsized dimension around the first. Two arguments then give an
  // outer size of 2, and their type float[2] gives the inner size of 2.
  addOuterArraySize(*nested, -1);
  FunctionSymbol *inner = makeConstructor(nested, {FloatArray(2), FloatArray(2)});
  ASSERT_EQ(checkConstructor(context(), {}, floats(1, 1, {1.0f}), *inner), 0);
  ASSERT_EQ(inner->returnType.arraySizes.count(), 2u);
  EXPECT_EQ(inner->returnType.arraySizes[0], 2);
  EXPECT_EQ(inner->returnType.arraySizes[1], 2);

  // One non-constant argument among four is enough to keep the whole result from being marked
  // constant.
  TypeShape variable = Float();
  variable.isConst = false;
  FunctionSymbol *mixed = makeConstructor(makeType(Float(4)), {Float(), Float(), Float(), variable});
  ASSERT_EQ(checkConstructor(context(), {}, floats(1, 1, {1.0f}), *mixed), 0);
  EXPECT_NE(mixed->returnType.storageQualifier, uint8_t(StorageQualifier::Const));
}

TEST_F(ConstructorsTest, StructureConstructorNeedsOneArgumentPerField) {
  prepare("#version 330\n");
  // The structure has two fields, a float and a vec2, and is built without any declaration in the
  // source.
  GlslType *structure = poolNew<GlslType>(BasicType::Structure);
  structure->members = TypeList::create();
  structure->members->pushBack(makeType(Float()));
  structure->members->pushBack(makeType(Float(2)));
  FunctionSymbol *constructor = makeConstructor(structure, {Float()});
  EXPECT_EQ(constructor->builtinOperator, OpConstructStruct);
  // The check compares arguments with fields: one argument against two fields is an error,
  // returned as 1.
  EXPECT_EQ(checkConstructor(context(), {}, floats(1, 1, {1.0f}), *constructor), 1);
  EXPECT_TRUE(compiler.log.contains("number of constructor parameters does not match the number of structure fields"));
}

TEST_F(ConstructorsTest, OperatorOfEachType) {
  prepare("#version 330\n");
  struct Case {
    TypeShape type;
    uint16_t op;
  } cases[] = {
      {Mat(3, 2), 226}, {{BasicType::Double, 4, 4}, 232}, {Float(3), OpConstructVec3},
      {{BasicType::Int, 4}, OpConstructIVec4}, {{BasicType::Bool}, OpConstructBool},
      {{BasicType::Double, 3, 2}, OpConstructDMat2x3}, {{BasicType::Sampler2D}, OpConstructSampler},
      {{BasicType::Image2D}, OpConstructImage}, {{BasicType::YuvCscStandard}, OpConstructUint},
  };
  for (const Case &c : cases) {
    GlslType *type = makeType(c.type);
    // The brace shapes here are rows first, so {BasicType::Double, 3, 2} has 2 columns of 3 rows
    // and must give OpConstructDMat2x3. The basic type name identifies the row if the operator is
    // wrong.
    EXPECT_EQ(chooseConstructorOperator(context(), *type, {}), c.op) << getBasicTypeName(uint32_t(c.type.basic));
  }
  EXPECT_TRUE(compiler.log.empty());
  // A type that cannot be constructed still yields an operator. The error is logged,
  // OpConstructFloat is returned, and the type itself is rewritten to Float so that the two agree.
  // A caller must therefore expect its type argument to change.
  GlslType *atomic = makeType({BasicType::AtomicUint});
  EXPECT_EQ(chooseConstructorOperator(context(), *atomic, makeSourceLocation(4, 0)), OpConstructFloat);
  EXPECT_EQ(atomic->basicType, BasicType::Float);
  EXPECT_TRUE(compiler.log.contains("'atomic_uint' : cannot construct this type"));
  // The element operator keeps only the component type: a dmat3 is built from doubles, a bvec2
  // from bools, a mat4x3 from floats. A structure has no single component type and gives 0.
  EXPECT_EQ(getConstructorElementOperator(OpConstructDMat3), OpConstructDouble);
  EXPECT_EQ(getConstructorElementOperator(OpConstructBVec2), OpConstructBool);
  EXPECT_EQ(getConstructorElementOperator(OpConstructMat4x3), OpConstructFloat);
  EXPECT_EQ(getConstructorElementOperator(OpConstructStruct), 0);
}

TEST_F(ConstructorsTest, BeginsTheCallRecord) {
  prepare("#version 330\n");
  GlslType *mat32 = makeType(Mat(3, 2));
  // A precision is set on the source type only to show that it does not reach the return type,
  // which must read 0 below.
  mat32->qualifiers.precision = uint8_t(Precision::High);
  // The record starts zeroed, so the pointers checked below can only have been set by the call.
  CallRecord call{};
  beginConstructorCall(context(), call, *mat32, {});
  ASSERT_NE(call.function, nullptr);
  EXPECT_EQ(call.function->builtinOperator, 226);
  EXPECT_EQ(call.function->returnType.qualifiers.precision, 0);
  // The constructed type is the return type inside the function record, not a second copy, so a
  // later change such as filling in an array size is visible through both.
  EXPECT_EQ(call.constructedType, &call.function->returnType);
  // The parameter list must exist and be empty, ready for the arguments that follow.
  ASSERT_NE(call.function->parameters, nullptr);
  EXPECT_EQ(call.function->parameters->size(), 0u);
  EXPECT_TRUE(compiler.log.empty());

  // Array constructors need GL_3DL_array_objects, which 1.20 enables.
  prepare("#version 110\n");
  beginConstructorCall(context(), call, *makeType(FloatArray(2)), makeSourceLocation(3, 0));
  EXPECT_TRUE(compiler.log.contains("GL_3DL_array_objects")) << compiler.log.c_str();
  // The missing extension is reported, yet the record is still filled in, so parsing can go on
  // after the error. The operator of float[2] is that of its element type.
  ASSERT_NE(call.function, nullptr);
  EXPECT_EQ(call.function->builtinOperator, OpConstructFloat);
  prepare("#version 120\n");
  beginConstructorCall(context(), call, *makeType(FloatArray(2)), {});
  EXPECT_TRUE(compiler.log.empty()) << compiler.log.c_str();
}

TEST_F(ConstructorsTest, FoldsConstantConstructors) {
  prepare("#version 330\n");
  GlslType vec4(BasicType::Float), mat3(BasicType::Float), mat2(BasicType::Float), vec3(BasicType::Float);
  vec4.rows = 4;
  vec3.rows = 3;
  mat3.rows = mat3.columns = 3;
  mat2.rows = mat2.columns = 2;

  // A single scalar is repeated in every component of a vector. For a matrix, in the next check,
  // it fills only the diagonal, which for a mat3 means entries 0, 4 and 8.
  EXPECT_EQ(folded(foldConstantConstructor(context(), aggregate(vec4, OpConstructVec4, {floats(1, 1, {2})}), vec4)),
            (std::vector<float>{2, 2, 2, 2}));
  EXPECT_EQ(folded(foldConstantConstructor(context(), aggregate(mat3, OpConstructMat3, {floats(1, 1, {2})}), mat3)),
            (std::vector<float>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
  // A smaller matrix keeps its columns, and the places it does not cover come from the identity
  // matrix: (1, 2) becomes (1, 2, 0), (3, 4) becomes (3, 4, 0), and the last column is (0, 0, 1).
  ConstantNode *m2 = floats(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(folded(foldConstantConstructor(context(), aggregate(mat3, OpConstructMat3, {m2}), mat3)),
            (std::vector<float>{1, 2, 0, 3, 4, 0, 0, 0, 1}));
  // A larger matrix is cut to its upper left part. The columns (1, 2, 3) and (4, 5, 6) give (1, 2)
  // and (4, 5), so copying the first four values in a row would be wrong.
  ConstantNode *m3 = floats(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(folded(foldConstantConstructor(context(), aggregate(mat2, OpConstructMat2, {m3}), mat2)),
            (std::vector<float>{1, 2, 4, 5}));
  EXPECT_EQ(folded(foldConstantConstructor(context(), aggregate(vec3, OpConstructVec3, {floats(4, 1, {1, 2, 3, 4})}),
                                           vec3)),
            (std::vector<float>{1, 2, 3}));
  // Operands are joined in order until the target is full: 1, then 2 and 3, then 4. The 5 is
  // dropped because a vec4 has no place for it.
  ConstantNode *concatenated = foldConstantConstructor(
      context(), aggregate(vec4, OpConstructVec4, {floats(1, 1, {1}), floats(2, 1, {2, 3}), floats(2, 1, {4, 5})}),
      vec4);
  EXPECT_EQ(folded(concatenated), (std::vector<float>{1, 2, 3, 4}));
  ASSERT_NE(concatenated, nullptr);
  EXPECT_EQ(concatenated->location.word, 8u);

  // dmat2(2.0lf): the zeros are doubles.
  GlslType dmat2(BasicType::Double);
  dmat2.rows = dmat2.columns = 2;
  GlslType dscalar(BasicType::Double);
  ConstantUnion two{};
  two.setDouble(2.0);
  ConstantNode *d = foldConstantConstructor(context(), aggregate(dmat2, OpConstructDMat2, {constant(dscalar, {two})}),
                                            dmat2);
  ASSERT_NE(d, nullptr);
  // Entries 0 and 3 are the diagonal of a 2x2 matrix. The tag is checked on the zeros as well,
  // since a zero stored as a float would not match the matrix's type.
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d->values[i].tag, uint8_t(ConstantTag::Double));
    EXPECT_EQ(d->values[i].value.d, i == 0 || i == 3 ? 2.0 : 0.0);
  }
  EXPECT_TRUE(compiler.log.empty());
}

TEST_F(ConstructorsTest, NonConstantOperandsFailTheFold) {
  prepare("#version 330\n");
  GlslType vec2(BasicType::Float);
  vec2.rows = 2;
  GlslType *floatType = compiler.builder.canonicalShape(BasicType::Float, 1, 1);
  auto *symbol = poolNew<SymbolNode>(makeSourceLocation(9, 0), floatType, PoolString::create("x"), 3);
  auto *negated = poolNew<UnaryNode>(makeSourceLocation(9, 0), floatType, uint16_t(OpNegate), symbol);
  // This form answers with null and logs nothing, so a constructor with variable arguments is
  // simply left unfolded.
  EXPECT_EQ(foldConstantConstructor(context(), aggregate(vec2, OpConstructVec2, {floats(1, 1, {1}), symbol}), vec2),
            nullptr);
  EXPECT_TRUE(compiler.log.empty());

  ConstantUnion out[2] = {};
  AggregateNode *withUnary = aggregate(vec2, OpConstructVec2, {floats(1, 1, {1}), negated});
  // This form writes into the caller's array and reports through the log it is given. An operator
  // node such as the negation returns true with an error logged, while the plain symbol further
  // down returns false with an internal error.
  EXPECT_TRUE(foldConstantConstructor({}, withUnary, out, OpConstructVec2, nullptr, vec2, false, &compiler.log));
  EXPECT_TRUE(compiler.log.contains("ERROR: 0:9: 'constructor' : assigning non-constant to '"));
  compiler.log.clear();
  // The first two operands already fill the vec2, yet the symbol in third place is still reported,
  // so the walk does not end once the output is full.
  AggregateNode *withSymbol = aggregate(vec2, OpConstructVec2, {floats(1, 1, {1}), floats(1, 1, {2}), symbol});
  EXPECT_FALSE(foldConstantConstructor({}, withSymbol, out, OpConstructVec2, nullptr, vec2, false, &compiler.log));
  EXPECT_TRUE(compiler.log.contains("INTERNAL ERROR: 0:9: Symbol Node found in constant constructor"));
  // A null tree is accepted as input and gives false.
  EXPECT_FALSE(foldConstantConstructor({}, nullptr, out, OpConstructVec2, nullptr, vec2, false, &compiler.log));
}

TEST_F(ConstructorsTest, ConvertsArguments) {
  prepare("#version 330\n");
  GlslType vec4(BasicType::Float);
  vec4.rows = 4;
  GlslType intType(BasicType::Int);
  ConstantUnion three{};
  three.setInt(3);
  // The int 3 is converted first and wrapped second: the result is an OpConstructVec4 node with
  // one float child. It is not spread over four components here.
  TreeNode *converted = convertConstructorArgument(context(), vec4, OpConstructVec4, constant(intType, {three}), {}, false);
  ASSERT_NE(converted, nullptr);
  AggregateNode *wrapped = converted->getAsAggregate();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->op, OpConstructVec4);
  ASSERT_EQ(wrapped->children.size(), 1u);
  ConstantNode *element = wrapped->children[0]->getAsConstant();
  ASSERT_NE(element, nullptr);
  // The tag is checked along with the value, because the constant must now be held as a float and
  // not as an int.
  EXPECT_EQ(element->values[0].tag, uint8_t(ConstantTag::Float));
  EXPECT_EQ(element->values[0].value.f, 3.0f);

  GlslType floatType(BasicType::Float);
  // An argument that already has the right type is still wrapped in a constructor node, so the
  // caller gets an aggregate in both cases.
  TreeNode *same = convertConstructorArgument(context(), floatType, OpConstructFloat, floats(1, 1, {1}), {}, false);
  ASSERT_NE(same, nullptr);
  ASSERT_NE(same->getAsAggregate(), nullptr);
  EXPECT_EQ(same->getAsAggregate()->op, OpConstructFloat);

  // OpConstructStruct has no element operator to convert to, so the result is null and the log
  // says why.
  EXPECT_EQ(convertConstructorArgument(context(), floatType, OpConstructStruct, floats(1, 1, {1}), {}, false), nullptr);
  EXPECT_TRUE(compiler.log.contains("unsupported construction"));

  GlslType samplerType(BasicType::Sampler2D);
  TreeNode *argument = floats(1, 1, {1});
  // On a type mismatch the error names the parameter by the number passed in, here 2, and the
  // argument comes back unchanged.
  EXPECT_EQ(convertStructArgument(context(), argument, samplerType, 2, makeSourceLocation(5, 0), true), argument);
  EXPECT_TRUE(compiler.log.contains("'constructor' :  cannot convert parameter 2 from 'float' to 'sampler2D'"))
      << compiler.log.c_str();
  // The last flag decides the wrapping when the types match: with true the argument itself is
  // returned, with false, in the next call, it is wrapped in an OpConstructStruct node.
  EXPECT_EQ(convertStructArgument(context(), argument, floatType, 1, {}, true), argument);
  TreeNode *structArgument = convertStructArgument(context(), argument, floatType, 1, {}, false);
  ASSERT_NE(structArgument, nullptr);
  ASSERT_NE(structArgument->getAsAggregate(), nullptr);
  EXPECT_EQ(structArgument->getAsAggregate()->op, OpConstructStruct);
}

} // namespace
} // namespace qa
