// The operator handlers, constructors and conditional expressions, as the
// IR they emit. Variables are scripted: each symbol is one local per
// component (half for a mediump float), so the emitted expressions can be
// read back as text such as "fadd(*v0,1)" (a load of v's component 0 plus
// one). Numeric cases fold on constants and are checked against a
// double-precision computation. Every module is closed and verified.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/tree/TreeNode.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <llvm/ADT/APFloat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;

constexpr uint32_t kMatrixId = 0x20000100u;
constexpr uint32_t kVertexId = 0x20000101u;
constexpr uint8_t kMediump = 2;

/// A generator whose variables are one local per component and which
/// records the temporaries it makes and the write-backs it is handed.
class ScriptedGenerator : public CodeGenerator {
public:
  ScriptedGenerator(VxcInterface *compiler, GlslRegManager *manager, const uint8_t *stageData, uint8_t stage)
      : CodeGenerator(compiler, manager, nullptr, stageData, nullptr, nullptr, stage) {}

  uint32_t visitSymbol(TreeNode *node, AccessPath *path, ComponentVector &out) override {
    SymbolNode *symbol = node->getAsSymbol();
    if (!symbol || !symbol->type)
      return kCodeGenUnsupported;
    if (path && !path->isConstant())
      return kCodeGenUnsupported;
    std::vector<llvm::AllocaInst *> &locals = storageOf(*symbol);
    llvm::SmallVector<uint32_t, 4> indices;
    if (path)
      for (llvm::Value *index : path->indices)
        indices.push_back(uint32_t(llvm::cast<llvm::ConstantInt>(index)->getZExtValue()));
    uint32_t offset = flatComponentOffset(*symbol->type, indices.data(), uint32_t(indices.size()));
    for (uint32_t j = 0; j < out.size(); ++j) {
      if (offset + j >= locals.size())
        return kCodeGenUnsupported;
      llvm::AllocaInst *local = locals[offset + j];
      out[j] = out.addressRequest ? static_cast<llvm::Value *>(local)
                                  : builder.CreateLoad(local->getAllocatedType(), local);
    }
    return kCodeGenOk;
  }

  SymbolNode *createTemporarySymbol(const GlslType &type, uint32_t registerId, const char *name) override {
    GlslType *copy = type.clone();
    const char *text = name ? name : "tmpSymbolName";
    auto *symbol = copy ? poolNew<SymbolNode>(SourceLocation(), copy, PoolString::create(text), 0) : nullptr;
    if (!symbol)
      return nullptr;
    symbol->reservedWord = int32_t(registerId ? registerId : nextTemporary++);
    temporaries.push_back({text, uint32_t(symbol->reservedWord), type.storageQualifier});
    return symbol;
  }

  uint32_t getFtransformMatrixId() override { return kMatrixId; }
  uint32_t getFtransformVertexId() override { return kVertexId; }

  uint32_t writeBackTessControlOutputs(TreeNode *assigned, const ComponentVector &pointers) override {
    writeBacks.push_back({assigned, std::vector<llvm::Value *>(pointers.values.begin(), pointers.values.end())});
    return kCodeGenOk;
  }

  /// The locals of \p symbol, made on first use.
  std::vector<llvm::AllocaInst *> &storageOf(const SymbolNode &symbol) {
    std::vector<llvm::AllocaInst *> &locals = storage[uint32_t(symbol.reservedWord)];
    if (!locals.empty())
      return locals;
    const GlslType &type = *symbol.type;
    bool reduced = type.qualifiers.precision == 1 || type.qualifiers.precision == kMediump;
    for (uint32_t i = 0; i < countTotalComponents(type); ++i) {
      llvm::Type *element = nullptr;
      switch (componentBasicType(type, i)) {
      case BasicType::Float:
        element = reduced ? typeCache.halfType : typeCache.floatType;
        break;
      case BasicType::Double:
        element = typeCache.doubleType;
        break;
      case BasicType::Bool:
        element = typeCache.i1Type;
        break;
      default:
        element = typeCache.i32Type;
        break;
      }
      llvm::AllocaInst *local = nullptr;
      createEntryVariable(element, &local);
      // LLVM makes repeated names unique; the tests read the symbol's.
      localNames[local] = symbol.name->c_str() + std::to_string(i);
      locals.push_back(local);
    }
    return locals;
  }

  struct Temporary {
    std::string name;
    uint32_t registerId;
    uint8_t storageQualifier;
  };
  struct WriteBack {
    TreeNode *assigned;
    std::vector<llvm::Value *> pointers;
  };
  std::vector<Temporary> temporaries;
  std::vector<WriteBack> writeBacks;
  std::map<const llvm::Value *, std::string> localNames;

private:
  std::map<uint32_t, std::vector<llvm::AllocaInst *>> storage;
  uint32_t nextTemporary = 0x20000200u;
};

using LocalNames = std::map<const llvm::Value *, std::string>;

std::string nameOf(const LocalNames &names, const llvm::Value *local) {
  auto found = names.find(local);
  return found != names.end() ? found->second : local->getName().str();
}

/// An expression as text: a load is "*" and the local's name, a constant
/// its value, an instruction its opcode (and predicate) over its operands.
std::string render(const LocalNames &names, const llvm::Value *value) {
  if (!value)
    return "null";
  if (const auto *fp = llvm::dyn_cast<llvm::ConstantFP>(value)) {
    llvm::APFloat number = fp->getValueAPF();
    bool lost = false;
    number.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
    std::ostringstream text;
    text << number.convertToDouble();
    return text.str();
  }
  if (const auto *integer = llvm::dyn_cast<llvm::ConstantInt>(value)) {
    if (integer->getBitWidth() == 1)
      return integer->isOne() ? "true" : "false";
    return std::to_string(integer->getSExtValue());
  }
  if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(value))
    return "*" + nameOf(names, load->getPointerOperand());
  const auto *instruction = llvm::dyn_cast<llvm::Instruction>(value);
  if (!instruction)
    return "?";
  std::string text = instruction->getOpcodeName();
  if (const auto *compare = llvm::dyn_cast<llvm::CmpInst>(instruction))
    text += " " + llvm::CmpInst::getPredicateName(compare->getPredicate()).str();
  text += "(";
  for (unsigned i = 0; i < instruction->getNumOperands(); ++i)
    text += (i ? "," : "") + render(names, instruction->getOperand(i));
  return text + ")";
}

/// The value of a folded floating constant; NaN for anything else.
double folded(const llvm::Value *value) {
  const auto *fp = llvm::dyn_cast_or_null<llvm::ConstantFP>(value);
  if (!fp)
    return std::nan("");
  llvm::APFloat number = fp->getValueAPF();
  bool lost = false;
  number.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
  return number.convertToDouble();
}

class LoweringTest : public PoolTest {
protected:
  void SetUp() override { PoolTest::SetUp(); }
  void TearDown() override {
    if (generator)
      generator->release();
    PoolTest::TearDown();
  }

  /// Starts a generator of \p stage; call once per test before building IR.
  ScriptedGenerator &start(uint8_t stage = 4) {
    std::memset(&compiler, 0, sizeof compiler);
    manager = test::makeRegManager(stage);
    generator = new ScriptedGenerator(&compiler, manager.get(), stageData, stage);
    EXPECT_EQ(generator->beginStage(PreliminaryPassResults(), nullptr, LinkLayoutRecord(), 0), 0u);
    return *generator;
  }

  GlslType *make(BasicType basic, uint8_t columns = 1, uint8_t rows = 1, uint8_t precision = 0,
                 std::initializer_list<int32_t> arraySizes = {}) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, columns, rows);
    type->qualifiers.precision = precision;
    if (arraySizes.size()) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      for (int32_t size : arraySizes)
        type->arraySizes.sizes->pushBack(size);
    }
    return type;
  }
  GlslType *vec(uint8_t rows, uint8_t precision = 0) { return make(BasicType::Float, 1, rows, precision); }
  GlslType *mat(uint8_t columns, uint8_t rows) { return make(BasicType::Float, columns, rows); }

  SymbolNode *symbol(GlslType *type, const char *name) {
    auto *node = poolNew<SymbolNode>(SourceLocation(), type, PoolString::create(name), 1);
    node->reservedWord = int32_t(nextId++);
    return node;
  }
  ConstantNode *constant(GlslType *type, std::initializer_list<double> values) {
    auto *entries = static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion) *
                                                                                     values.size()));
    uint32_t i = 0;
    for (double v : values) {
      if (type->basicType == BasicType::Double)
        entries[i++].setDouble(v);
      else if (type->basicType == BasicType::Int)
        entries[i++].setInt(int32_t(v));
      else
        entries[i++].setFloat(float(v));
    }
    return poolNew<ConstantNode>(SourceLocation(), type, entries);
  }
  BinaryNode *binary(uint16_t op, GlslType *type, TreeNode *left, TreeNode *right) {
    return poolNew<BinaryNode>(SourceLocation(), type, op, left, right);
  }
  AggregateNode *aggregate(uint16_t op, GlslType *type, std::initializer_list<TreeNode *> operands) {
    auto *node = poolNew<AggregateNode>(SourceLocation(), type, op);
    for (TreeNode *operand : operands)
      node->children.pushBack(operand);
    return node;
  }
  AccessPath constantPath(std::initializer_list<uint32_t> entries) {
    AccessPath path;
    for (uint32_t entry : entries)
      path.indices.push_back(generator->irBuilder().getInt32(entry));
    return path;
  }

  /// Emits \p node into \p n components.
  uint32_t emit(TreeNode *node, ComponentVector &out, uint32_t n, AccessPath *path = nullptr) {
    resizeComponentVector(out, n);
    return generator->emitNode(node, path, out);
  }

  /// Stores of the entry function as "block: value -> local".
  std::vector<std::string> stores() {
    std::vector<std::string> texts;
    for (const llvm::BasicBlock &block : *generator->entryFunction())
      for (const llvm::Instruction &instruction : block)
        if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
          texts.push_back(block.getName().str() + ": " + render(store->getValueOperand()) + " -> " +
                          nameOf(generator->localNames, store->getPointerOperand()));
    return texts;
  }

  uint32_t loadsOf(const char *local) {
    uint32_t count = 0;
    for (const llvm::BasicBlock &block : *generator->entryFunction())
      for (const llvm::Instruction &instruction : block)
        if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction))
          count += nameOf(generator->localNames, load->getPointerOperand()) == local;
    return count;
  }

  std::string render(const llvm::Value *value) { return qa::render(generator->localNames, value); }
  std::vector<std::string> renderAll(const ComponentVector &values) {
    std::vector<std::string> texts;
    for (llvm::Value *value : values.values)
      texts.push_back(render(value));
    return texts;
  }

  std::string verify() { return closeAndVerify(*generator->llvmModule()); }

  VxcInterface compiler;
  std::unique_ptr<GlslRegManager> manager;
  uint8_t stageData[4] = {};
  ScriptedGenerator *generator = nullptr;
  uint32_t nextId = 0x20000010u;
};

//===-- Operators ---------------------------------------------------------===//

TEST_F(LoweringTest, WholeEqualityIsOneChainOfComparisons) {
  start();
  GlslType *boolean = make(BasicType::Bool);
  GlslType *vec4 = vec(4);
  GlslType *ivec3 = make(BasicType::Int, 1, 3);
  struct Case {
    uint16_t op;
    GlslType *type;
    std::string expected;
  } cases[] = {
      // The first comparison is folded with the initial true (or false).
      {OpEqual, vec4,
       "and(fcmp oeq(*a3,*b3),and(fcmp oeq(*a2,*b2),and(fcmp oeq(*a1,*b1),fcmp oeq(*a0,*b0))))"},
      {OpNotEqual, ivec3, "or(icmp ne(*a2,*b2),or(icmp ne(*a1,*b1),icmp ne(*a0,*b0)))"},
  };
  for (const Case &c : cases) {
    ComponentVector out;
    ASSERT_EQ(emit(binary(c.op, boolean, symbol(c.type, "a"), symbol(c.type, "b")), out, 1), 0u);
    EXPECT_EQ(render(out[0]), c.expected);
    EXPECT_TRUE(out[0]->getType()->isIntegerTy(1));
  }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, ComponentwiseOperatorsBroadcastAndCombinePrecision) {
  start();
  struct Case {
    const char *what;
    uint16_t op;
    TreeNode *left;
    TreeNode *right;
    GlslType *result;
    std::vector<std::string> expected;
    bool half;
  };
  GlslType *vec3 = vec(3);
  GlslType *ivec2 = make(BasicType::Int, 1, 2);
  GlslType *bvec2 = make(BasicType::Bool, 1, 2);
  Case cases[] = {
      {"v + 1.0", OpAdd, symbol(vec3, "v"), constant(vec(1), {1.0}), vec3,
       {"fadd(*v0,1)", "fadd(*v1,1)", "fadd(*v2,1)"}, false},
      {"2.0 - v", OpSub, constant(vec(1), {2.0}), symbol(vec3, "v"), vec3,
       {"fsub(2,*v0)", "fsub(2,*v1)", "fsub(2,*v2)"}, false},
      {"mediump a * literal", OpMul, symbol(vec(1, kMediump), "a"), constant(vec(1), {3.0}), vec(1, kMediump),
       {"fmul(*a0,3)"}, true},
      {"mediump a + highp b", OpAdd, symbol(vec(1, kMediump), "a"), symbol(vec(1), "b"), vec(1),
       {"fadd(fpext(*a0),*b0)"}, false},
      {"lessThan(ivec2, ivec2)", OpLessThan, symbol(ivec2, "i"), symbol(ivec2, "j"), bvec2,
       {"icmp slt(*i0,*j0)", "icmp slt(*i1,*j1)"}, false},
  };
  for (const Case &c : cases) {
    ComponentVector out;
    ASSERT_EQ(emit(binary(c.op, c.result, c.left, c.right), out, uint32_t(c.expected.size())), 0u) << c.what;
    EXPECT_EQ(renderAll(out), c.expected) << c.what;
    if (c.result->basicType == BasicType::Float) {
      EXPECT_EQ(out[0]->getType()->isHalfTy(), c.half) << c.what;
    }
  }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, TheBroadcastScalarIsEvaluatedOnce) {
  start();
  GlslType *vec3 = vec(3);
  ComponentVector out;
  ASSERT_EQ(emit(binary(OpVectorTimesScalar, vec3, symbol(vec3, "v"), symbol(vec(1), "s")), out, 3), 0u);
  EXPECT_EQ(renderAll(out), (std::vector<std::string>{"fmul(*v0,*s0)", "fmul(*v1,*s0)", "fmul(*v2,*s0)"}));
  EXPECT_EQ(loadsOf("s0"), 1u);
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, UnaryOperatorsAndConversions) {
  start();
  struct Case {
    uint16_t op;
    GlslType *operand;
    GlslType *result;
    std::vector<std::string> expected;
  } cases[] = {
      {OpNegate, vec(2), vec(2), {"fsub(-0,*x0)", "fsub(-0,*x1)"}},
      {OpConvIntToFloat, make(BasicType::Int, 1, 2), vec(2), {"sitofp(*x0)", "sitofp(*x1)"}},
  };
  for (const Case &c : cases) {
    ComponentVector out;
    auto *node = poolNew<UnaryNode>(SourceLocation(), c.result, c.op, symbol(c.operand, "x"));
    ASSERT_EQ(emit(node, out, uint32_t(c.expected.size())), 0u) << c.op;
    EXPECT_EQ(renderAll(out), c.expected) << c.op;
  }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, ProductsSumStrictlyLeftToRightInColumnMajorOrder) {
  start();
  GlslType *mat3 = mat(3, 3);
  GlslType *vec3 = vec(3);
  auto sum = [](const char *a, std::initializer_list<int> ai, const char *b, std::initializer_list<int> bi) {
    std::vector<int> x(ai), y(bi);
    std::string s = "fmul(*" + std::string(a) + std::to_string(x[0]) + ",*" + b + std::to_string(y[0]) + ")";
    for (size_t i = 1; i < x.size(); ++i)
      s = "fadd(" + s + ",fmul(*" + a + std::to_string(x[i]) + ",*" + b + std::to_string(y[i]) + "))";
    return s;
  };
  ComponentVector mv;
  ASSERT_EQ(emit(binary(OpMatrixTimesVector, vec3, symbol(mat3, "m"), symbol(vec3, "v")), mv, 3), 0u);
  EXPECT_EQ(renderAll(mv), (std::vector<std::string>{sum("m", {0, 3, 6}, "v", {0, 1, 2}),
                                                     sum("m", {1, 4, 7}, "v", {0, 1, 2}),
                                                     sum("m", {2, 5, 8}, "v", {0, 1, 2})}));
  // v * m: component j is v dotted with column j of m.
  ComponentVector vm;
  ASSERT_EQ(emit(binary(OpVectorTimesMatrix, vec3, symbol(vec3, "v"), symbol(mat3, "m")), vm, 3), 0u);
  EXPECT_EQ(renderAll(vm), (std::vector<std::string>{sum("m", {0, 1, 2}, "v", {0, 1, 2}),
                                                     sum("m", {3, 4, 5}, "v", {0, 1, 2}),
                                                     sum("m", {6, 7, 8}, "v", {0, 1, 2})}));
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, FoldedProductsMatchADoublePrecisionReference) {
  start();
  // Column-major values; the reference multiplies by the textbook rule.
  struct Operand {
    uint8_t columns, rows;
    std::vector<double> values;
  };
  struct Case {
    uint16_t op;
    Operand left, right;
  } cases[] = {
      {OpMatrixTimesVector, {3, 3, {1.5, -2, 3, 0.25, 5, -6, 7, 8.5, 9}}, {1, 3, {0.5, -1.25, 2}}},
      {OpVectorTimesMatrix, {1, 3, {0.5, -1.25, 2}}, {3, 3, {1.5, -2, 3, 0.25, 5, -6, 7, 8.5, 9}}},
      {OpMatrixTimesMatrix, {2, 2, {1, 2, 3, 4}}, {2, 2, {-0.5, 1.5, 2.25, -3}}},
      {OpMatrixTimesMatrix, {2, 3, {1, 2, 3, 4, 5, 6}}, {3, 2, {0.5, 1, 1.5, 2, 2.5, 3}}},
      {OpMatrixTimesVector, {4, 4, {1, 0, 2, 0, 0, 3, 0, 1, 0.5, 0, 1, 0, 2, 1, 0, 1}}, {1, 4, {1, 2, 3, 4}}},
  };
  for (const Case &c : cases) {
    // As mathematical matrices: a vector on the left is a row, on the
    // right a column.
    bool rowVector = c.left.columns == 1;
    uint32_t lr = rowVector ? 1 : c.left.rows, lc = rowVector ? c.left.rows : c.left.columns;
    uint32_t rc = c.right.columns;
    auto leftAt = [&](uint32_t row, uint32_t column) {
      return rowVector ? c.left.values[column] : c.left.values[column * c.left.rows + row];
    };
    auto rightAt = [&](uint32_t row, uint32_t column) { return c.right.values[column * c.right.rows + row]; };
    std::vector<double> expected;
    for (uint32_t column = 0; column < rc; ++column)
      for (uint32_t row = 0; row < lr; ++row) {
        double s = 0;
        for (uint32_t k = 0; k < lc; ++k)
          s += leftAt(row, k) * rightAt(k, column);
        expected.push_back(s);
      }
    GlslType *resultType = rowVector || rc == 1 ? vec(uint8_t(expected.size())) : mat(uint8_t(rc), uint8_t(lr));
    auto operand = [&](const Operand &o) {
      GlslType *type = make(BasicType::Float, o.columns, o.rows);
      auto *entries = static_cast<ConstantUnion *>(
          getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion) * o.values.size()));
      for (size_t i = 0; i < o.values.size(); ++i)
        entries[i].setFloat(float(o.values[i]));
      return poolNew<ConstantNode>(SourceLocation(), type, entries);
    };
    ComponentVector out;
    ASSERT_EQ(emit(binary(c.op, resultType, operand(c.left), operand(c.right)), out, uint32_t(expected.size())), 0u);
    for (uint32_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(folded(out[i]), expected[i], 1e-5 * (1 + std::fabs(expected[i]))) << c.op << " component " << i;
  }
  // outerProduct(c, r): column j is c scaled by r[j].
  ComponentVector outer;
  auto *columnVector = constant(vec(2), {1.5, -2});
  auto *rowVector = constant(vec(3), {2, 0.5, -4});
  ASSERT_EQ(emit(binary(OpOuterProduct, mat(3, 2), columnVector, rowVector), outer, 6), 0u);
  const double c[] = {1.5, -2}, r[] = {2, 0.5, -4};
  for (uint32_t j = 0; j < 3; ++j)
    for (uint32_t i = 0; i < 2; ++i)
      EXPECT_DOUBLE_EQ(folded(outer[j * 2 + i]), c[i] * r[j]);
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, CompoundAssignmentsStoreThroughTheirPointers) {
  start();
  struct Case {
    const char *what;
    uint16_t op;
    GlslType *left;
    TreeNode *right;
    std::vector<std::string> stored;
  } cases[] = {
      // The operand is converted for the store first: h is extended.
      {"x += h", OpAddAssign, vec(1), symbol(vec(1, kMediump), "h"), {"fadd(*x0,fpext(*h0))"}},
      {"v *= 2.0", OpVectorTimesScalarAssign, vec(2), constant(vec(1), {2.0}), {"fmul(*x0,2)", "fmul(*x1,2)"}},
      {"i <<= j", OpLeftShiftAssign, make(BasicType::Int, 1, 2), symbol(make(BasicType::Int, 1, 2), "j"),
       {"shl(*x0,*j0)", "shl(*x1,*j1)"}},
  };
  for (const Case &c : cases) {
    SymbolNode *x = symbol(c.left, "x");
    ComponentVector out;
    ASSERT_EQ(emit(binary(c.op, c.left, x, c.right), out, uint32_t(c.stored.size())), 0u) << c.what;
    EXPECT_EQ(renderAll(out), c.stored) << c.what;
    const std::vector<llvm::AllocaInst *> &locals = generator->storageOf(*x);
    for (uint32_t i = 0; i < out.size(); ++i) {
      auto *store = llvm::dyn_cast_or_null<llvm::StoreInst>(llvm::cast<llvm::Instruction>(out[i])->getNextNode());
      ASSERT_NE(store, nullptr) << c.what;
      EXPECT_EQ(store->getPointerOperand(), locals[i]) << c.what;
      EXPECT_EQ(store->getValueOperand(), out[i]) << c.what;
    }
  }
  EXPECT_TRUE(generator->writeBacks.empty()) << "only the tessellation-control stage writes back";
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, MatrixMultiplyAssignStoresTheProductAndReReadsAnIndexedPart) {
  start();
  GlslType *mat2 = mat(2, 2);
  SymbolNode *m = symbol(mat2, "m");
  SymbolNode *n = symbol(mat2, "n");
  ComponentVector whole;
  ASSERT_EQ(emit(binary(OpMatrixTimesMatrixAssign, mat2, m, n), whole, 4), 0u);
  std::vector<std::string> products = {"fadd(fmul(*m0,*n0),fmul(*m2,*n1))", "fadd(fmul(*m1,*n0),fmul(*m3,*n1))",
                                       "fadd(fmul(*m0,*n2),fmul(*m2,*n3))", "fadd(fmul(*m1,*n2),fmul(*m3,*n3))"};
  EXPECT_EQ(renderAll(whole), products);
  std::vector<std::string> expectedStores;
  for (uint32_t i = 0; i < 4; ++i)
    expectedStores.push_back("CodeBB0: " + products[i] + " -> m" + std::to_string(i));
  EXPECT_EQ(stores(), expectedStores);
  // (m *= n)[1]: the column read back after the stores.
  ComponentVector column;
  AccessPath one = constantPath({1});
  ASSERT_EQ(emit(binary(OpMatrixTimesMatrixAssign, mat2, m, n), column, 2, &one), 0u);
  EXPECT_EQ(renderAll(column), (std::vector<std::string>{"*m2", "*m3"}));
  EXPECT_EQ(stores().size(), 8u);
  auto *lastStore = llvm::cast<llvm::Instruction>(column[0])->getPrevNode();
  EXPECT_TRUE(llvm::isa<llvm::StoreInst>(lastStore)) << "the read follows the stores";
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, TessellationControlAssignmentsHandTheirPointersOver) {
  start(1);
  GlslType *mat2 = mat(2, 2);
  SymbolNode *x = symbol(vec(1), "x");
  SymbolNode *m = symbol(mat2, "m");
  ComponentVector out;
  ASSERT_EQ(emit(binary(OpAddAssign, vec(1), x, constant(vec(1), {1.0})), out, 1), 0u);
  ASSERT_EQ(emit(binary(OpMatrixTimesMatrixAssign, mat2, m, symbol(mat2, "n")), out, 4), 0u);
  ASSERT_EQ(generator->writeBacks.size(), 2u);
  EXPECT_EQ(generator->writeBacks[0].assigned, x);
  EXPECT_EQ(generator->writeBacks[0].pointers,
            std::vector<llvm::Value *>(generator->storageOf(*x).begin(), generator->storageOf(*x).end()));
  EXPECT_EQ(generator->writeBacks[1].assigned, m);
  EXPECT_EQ(generator->writeBacks[1].pointers,
            std::vector<llvm::Value *>(generator->storageOf(*m).begin(), generator->storageOf(*m).end()));
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, FtransformIsTheModelViewProjectionProduct) {
  start(0);
  GlslType *vec4 = vec(4);
  ComponentVector out;
  auto *call = poolNew<AggregateNode>(SourceLocation(), vec4, uint16_t(OpFtransform));
  ASSERT_EQ(emit(call, out, 4), 0u);
  ASSERT_EQ(generator->temporaries.size(), 2u);
  EXPECT_EQ(generator->temporaries[0].name, "gl_ModelViewProjectionMatrix");
  EXPECT_EQ(generator->temporaries[0].registerId, kMatrixId);
  EXPECT_EQ(generator->temporaries[0].storageQualifier, 10u);
  EXPECT_EQ(generator->temporaries[1].name, "gl_Vertex");
  EXPECT_EQ(generator->temporaries[1].registerId, kVertexId);
  EXPECT_EQ(generator->temporaries[1].storageQualifier, 3u);
  for (uint32_t r = 0; r < 4; ++r) {
    std::string expected;
    for (uint32_t i = 0; i < 4; ++i) {
      std::string term = "fmul(*gl_ModelViewProjectionMatrix" + std::to_string(r + 4 * i) + ",*gl_Vertex" +
                         std::to_string(i) + ")";
      expected = i == 0 ? term : "fadd(" + expected + "," + term + ")";
    }
    EXPECT_EQ(render(out[r]), expected) << r;
  }
  // ftransform()[2] selects row 2 of the same product.
  ComponentVector selected;
  AccessPath two = constantPath({2});
  ASSERT_EQ(emit(call, selected, 1, &two), 0u);
  EXPECT_EQ(render(selected[0]), render(out[2]));
  EXPECT_EQ(verify(), "");
}

/// The determinant by cofactor expansion along the first row, in double.
double referenceDeterminant(const std::vector<std::vector<double>> &rows) {
  size_t n = rows.size();
  if (n == 1)
    return rows[0][0];
  double sum = 0;
  for (size_t column = 0; column < n; ++column) {
    std::vector<std::vector<double>> minor;
    for (size_t r = 1; r < n; ++r) {
      std::vector<double> row;
      for (size_t c = 0; c < n; ++c)
        if (c != column)
          row.push_back(rows[r][c]);
      minor.push_back(row);
    }
    sum += (column % 2 ? -1.0 : 1.0) * rows[0][column] * referenceDeterminant(minor);
  }
  return sum;
}

TEST_F(LoweringTest, DeterminantsMatchACofactorExpansion) {
  start();
  // Row-major as written; the generator reads element (c, r) at 4c + r.
  std::vector<std::vector<std::vector<double>>> cases = {
      {{1, 0}, {0, 1}},
      {{3, -2}, {0.5, 4}},
      {{2, -1, 0.5}, {3, 4, -2}, {1, 0.25, 5}},
      {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}},
      {{2, 0, 1, -1}, {3, 1, 0, 2}, {-1, 4, 2, 0.5}, {0, 1, 3, 1}},
      {{1.5, -2, 0, 3}, {0.5, 1, 2, -1}, {4, 0, -3, 2}, {1, 1, 1, 1}},
  };
  llvm::Type *floatType = generator->types().floatType;
  for (const auto &rows : cases) {
    ComponentVector elements;
    resizeComponentVector(elements, 16);
    for (uint32_t r = 0; r < rows.size(); ++r)
      for (uint32_t c = 0; c < rows.size(); ++c)
        elements[4 * c + r] = llvm::ConstantFP::get(floatType, rows[r][c]);
    ComponentVector out;
    resizeComponentVector(out, 1);
    ASSERT_EQ(generator->emitDeterminant(elements, uint32_t(rows.size()), out), 0u);
    double expected = referenceDeterminant(rows);
    EXPECT_NEAR(folded(out[0]), expected, 1e-5 * (1 + std::fabs(expected))) << rows.size();
  }
  // The 2 x 2 form on variables, and sizes without a form.
  ComponentVector elements;
  resizeComponentVector(elements, 16);
  SymbolNode *m = symbol(mat(4, 4), "e");
  ComponentVector loaded;
  ASSERT_EQ(emit(m, loaded, 16), 0u);
  ComponentVector out;
  resizeComponentVector(out, 1);
  ASSERT_EQ(generator->emitDeterminant(loaded, 2, out), 0u);
  EXPECT_EQ(render(out[0]), "fsub(fmul(*e0,*e5),fmul(*e1,*e4))");
  EXPECT_EQ(generator->emitDeterminant(loaded, 5, out), kCodeGenUnsupported);
  EXPECT_EQ(generator->emitDeterminant(elements, 3, out), kCodeGenUnsupported) << "missing elements";
  EXPECT_EQ(verify(), "");
}

//===-- Constructors ------------------------------------------------------===//

TEST_F(LoweringTest, VectorConstructorsGatherAndBroadcast) {
  start();
  SymbolNode *q = symbol(vec(2), "q");
  struct Case {
    const char *what;
    uint16_t op;
    std::vector<TreeNode *> operands;
    std::vector<std::string> expected;
  } cases[] = {
      {"vec4(1.0)", OpConstructVec4, {constant(vec(1), {1.0})}, {"1", "1", "1", "1"}},
      {"vec3(p)", OpConstructVec3, {symbol(vec(4), "p")}, {"*p0", "*p1", "*p2"}},
      {"vec4(q, q)", OpConstructVec4, {q, q}, {"*q0", "*q1", "*q0", "*q1"}},
      {"vec2(s)", OpConstructVec2, {symbol(vec(1), "s")}, {"*s0", "*s0"}},
  };
  for (const Case &c : cases) {
    AggregateNode *node = aggregate(c.op, vec(uint8_t(c.expected.size())), {});
    for (TreeNode *operand : c.operands)
      node->children.pushBack(operand);
    ComponentVector out;
    ASSERT_EQ(emit(node, out, uint32_t(c.expected.size())), 0u) << c.what;
    EXPECT_EQ(renderAll(out), c.expected) << c.what;
  }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, AConstantPathSelectsOneComponentAfterEvaluatingAll) {
  start();
  GlslType *vec3 = vec(3);
  AggregateNode *node = aggregate(OpConstructVec3, vec3,
                                  {symbol(vec(1), "a"), symbol(vec(1), "b"), symbol(vec(1), "c")});
  AccessPath y = constantPath({1});
  ComponentVector out;
  ASSERT_EQ(emit(node, out, 1, &y), 0u);
  EXPECT_EQ(render(out[0]), "*b0");
  for (const char *local : {"a0", "b0", "c0"})
    EXPECT_EQ(loadsOf(local), 1u) << local;
  AccessPath outside = constantPath({3});
  EXPECT_EQ(emit(node, out, 1, &outside), kCodeGenUnsupported);
  EXPECT_EQ(emit(node, out, 4), kCodeGenUnsupported) << "more components than the vector has";
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, MatrixConstructorsPadWithTheIdentity) {
  start();
  struct Case {
    const char *what;
    uint8_t columns, rows;
    std::vector<TreeNode *> operands;
    std::vector<double> expected;
  } cases[] = {
      {"mat3(2.0)", 3, 3, {constant(vec(1), {2})}, {2, 0, 0, 0, 2, 0, 0, 0, 2}},
      {"mat3(m2)", 3, 3, {constant(mat(2, 2), {1, 2, 3, 4})}, {1, 2, 0, 3, 4, 0, 0, 0, 1}},
      {"mat2(m3)", 2, 2, {constant(mat(3, 3), {1, 2, 3, 4, 5, 6, 7, 8, 9})}, {1, 2, 4, 5}},
      {"mat2x3(m2)", 2, 3, {constant(mat(2, 2), {1, 2, 3, 4})}, {1, 2, 0, 3, 4, 0}},
      {"mat2(vec4(1, 2, 3, 4))", 2, 2, {constant(vec(4), {1, 2, 3, 4})}, {1, 2, 3, 4}},
      {"mat2(vec2, vec2)", 2, 2, {constant(vec(2), {5, 6}), constant(vec(2), {7, 8})}, {5, 6, 7, 8}},
      {"mat2(a, b, c, d)", 2, 2,
       {constant(vec(1), {1}), constant(vec(1), {-2}), constant(vec(1), {3}), constant(vec(1), {0.5})},
       {1, -2, 3, 0.5}},
  };
  for (const Case &c : cases) {
    AggregateNode *node = aggregate(OpConstructMat2, mat(c.columns, c.rows), {});
    for (TreeNode *operand : c.operands)
      node->children.pushBack(operand);
    ComponentVector out;
    ASSERT_EQ(emit(node, out, uint32_t(c.expected.size())), 0u) << c.what;
    for (uint32_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(folded(out[i]), c.expected[i]) << c.what << " element " << i;
  }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, MatrixConstructorElementTypesFollowPrecision) {
  start();
  GlslType *mediumMat2 = make(BasicType::Float, 2, 2, kMediump);
  ComponentVector half;
  ASSERT_EQ(emit(aggregate(OpConstructMat2, mediumMat2, {symbol(vec(1, kMediump), "h")}), half, 4), 0u);
  EXPECT_EQ(renderAll(half), (std::vector<std::string>{"*h0", "0", "0", "*h0"}));
  for (llvm::Value *element : half.values)
    EXPECT_TRUE(element->getType()->isHalfTy());
  GlslType *dmat2 = make(BasicType::Double, 2, 2);
  ComponentVector doubles;
  ASSERT_EQ(emit(aggregate(OpConstructDMat2, dmat2, {constant(make(BasicType::Double), {2.5})}), doubles, 4), 0u);
  for (llvm::Value *element : doubles.values)
    EXPECT_TRUE(element->getType()->isDoubleTy());
  EXPECT_EQ(folded(doubles[3]), 2.5);
  GlslType *boolMat = make(BasicType::Bool, 2, 2);
  ComponentVector none;
  EXPECT_EQ(emit(aggregate(OpConstructMat2, boolMat, {constant(vec(1), {1})}), none, 4), kCodeGenUnsupported);
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, ArrayConstructorsSelectTheOuterElement) {
  start();
  GlslType *array3 = make(BasicType::Float, 1, 1, 0, {3});
  AggregateNode *flat = aggregate(OpConstructFloat, array3,
                                  {symbol(vec(1), "a"), symbol(vec(1), "b"), symbol(vec(1), "c")});
  ComponentVector out;
  AccessPath two = constantPath({2});
  ASSERT_EQ(emit(flat, out, 1, &two), 0u);
  EXPECT_EQ(render(out[0]), "*c0");
  EXPECT_EQ(loadsOf("a0") + loadsOf("b0"), 2u) << "the other operands are evaluated whole";
  ComponentVector whole;
  ASSERT_EQ(emit(flat, whole, 3), 0u);
  EXPECT_EQ(renderAll(whole), (std::vector<std::string>{"*a0", "*b0", "*c0"}));
  // float[2][3](x, y)[1][2] is y[2].
  GlslType *array23 = make(BasicType::Float, 1, 1, 0, {2, 3});
  AggregateNode *nested = aggregate(OpConstructFloat, array23, {symbol(array3, "x"), symbol(array3, "y")});
  AccessPath oneTwo = constantPath({1, 2});
  ASSERT_EQ(emit(nested, out, 1, &oneTwo), 0u);
  EXPECT_EQ(render(out[0]), "*y2");
  AccessPath past = constantPath({2, 0});
  EXPECT_EQ(emit(nested, out, 1, &past), kCodeGenUnsupported);
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, ScalarConstructorTakesTheFirstComponent) {
  start();
  ComponentVector out;
  ASSERT_EQ(emit(aggregate(OpConstructFloat, vec(1), {symbol(vec(3), "v")}), out, 1), 0u);
  EXPECT_EQ(render(out[0]), "*v0");
  EXPECT_EQ(verify(), "");
}

//===-- Conditional expressions -------------------------------------------===//

TEST_F(LoweringTest, ConditionalExpressionsGoThroughATemporary) {
  start();
  generator->pushFunctionBodyFrame();
  GlslType *vec2 = vec(2);
  auto *selection = poolNew<SelectionNode>(SourceLocation(), vec2, symbol(make(BasicType::Bool), "c"),
                                           symbol(vec2, "a"), symbol(vec2, "b"));
  ComponentVector out;
  ASSERT_EQ(emit(selection, out, 2), 0u);
  ASSERT_EQ(generator->temporaries.size(), 1u);
  EXPECT_EQ(generator->temporaries[0].name, "tmpSymbolName");
  std::vector<std::string> written = stores();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0].substr(0, 7), "if.then");
  EXPECT_EQ(written[0].substr(written[0].find(':')), ": *a0 -> tmpSymbolName0");
  EXPECT_EQ(written[1].substr(written[1].find(':')), ": *a1 -> tmpSymbolName1");
  EXPECT_EQ(written[2].substr(0, 7), "if.else");
  EXPECT_EQ(written[2].substr(written[2].find(':')), ": *b0 -> tmpSymbolName0");
  EXPECT_EQ(written[3].substr(written[3].find(':')), ": *b1 -> tmpSymbolName1");
  EXPECT_EQ(renderAll(out), (std::vector<std::string>{"*tmpSymbolName0", "*tmpSymbolName1"}));
  EXPECT_EQ(llvm::cast<llvm::Instruction>(out[0])->getParent()->getName().substr(0, 6), "if.end");
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, VoidConditionalsNeedNoTemporary) {
  start();
  generator->pushFunctionBodyFrame();
  auto *selection = poolNew<SelectionNode>(SourceLocation(), make(BasicType::Void),
                                           symbol(make(BasicType::Bool), "c"),
                                           poolNew<BranchNode>(SourceLocation(), uint16_t(OpKill)),
                                           poolNew<BranchNode>(SourceLocation(), uint16_t(OpKill)));
  ComponentVector out;
  ASSERT_EQ(emit(selection, out, 0), 0u);
  EXPECT_TRUE(generator->temporaries.empty());
  EXPECT_TRUE(stores().empty());
  std::vector<std::string> blocks = test::blockNames(*generator->entryFunction());
  EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(),
                          [](const std::string &name) { return name.rfind("if.", 0) == 0; }),
            3);
  EXPECT_EQ(verify(), "");
}

} // namespace
} // namespace qa
