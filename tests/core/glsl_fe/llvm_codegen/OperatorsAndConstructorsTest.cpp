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
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;

// The ids getFtransformMatrixId and getFtransformVertexId hand out, looked for again in the
// recorded temporaries. Locals are keyed by id alone, so the id ranges must not meet: test symbols
// count up from 0x20000010, these two sit at 0x20000100, and unnamed temporaries start at
// 0x20000200. A test would have to make 240 symbols before one of them shared the locals of
// kMatrixId.
constexpr uint32_t kMatrixId = 0x20000100u;
constexpr uint32_t kVertexId = 0x20000101u;
// storageOf gives a Float type with this precision half locals. Precision 1 is treated the same
// way, and 0, the default in make, keeps full floats.
constexpr uint8_t kMediump = 2;

/// A generator whose variables are one local per component and which
/// records the temporaries it makes and the write-backs it is handed.
class ScriptedGenerator : public CodeGenerator {
public:
  ScriptedGenerator(VxcInterface *compiler, GlslRegManager *manager, const uint8_t *stageData, uint8_t stage)
      : CodeGenerator(compiler, manager, nullptr, stageData, nullptr, nullptr, stage) {}

  // Resolves a symbol to its locals: the path gives the first component and the size of out gives
  // how many follow. Without a path the read starts at component 0. For a mat2 with path {1} the
  // offset is 2, so two requested components are locals 2 and 3, the second column.
  uint32_t visitSymbol(TreeNode *node, AccessPath *path, ComponentVector &out) override {
    SymbolNode *symbol = node->getAsSymbol();
    if (!symbol || !symbol->type)
      return kCodeGenUnsupported;
    // The offset is worked out here as a plain number, so a path with a run-time index cannot be
    // served. The cast to ConstantInt below relies on this check.
    if (path && !path->isConstant())
      return kCodeGenUnsupported;
    std::vector<llvm::AllocaInst *> &locals = storageOf(*symbol);
    llvm::SmallVector<uint32_t, 4> indices;
    if (path)
      for (llvm::Value *index : path->indices)
        indices.push_back(uint32_t(llvm::cast<llvm::ConstantInt>(index)->getZExtValue()));
    uint32_t offset = flatComponentOffset(*symbol->type, indices.data(), uint32_t(indices.size()));
    for (uint32_t j = 0; j < out.size(); ++j) {
      // A request that runs past the variable is refused rather than indexed out of range.
      // Components before that point have already been filled in by then.
      if (offset + j >= locals.size())
        return kCodeGenUnsupported;
      llvm::AllocaInst *local = locals[offset + j];
      // An address request gets the local itself, so the caller can store to it, and no load is
      // emitted here. Otherwise each visit emits a fresh load, which is what lets loadsOf count
      // how often an operand was evaluated.
      out[j] = out.addressRequest ? static_cast<llvm::Value *>(local)
                                  : builder.CreateLoad(local->getAllocatedType(), local);
    }
    return kCodeGenOk;
  }

  // Makes the symbol, notes it in temporaries and returns null if the type or the symbol could not
  // be made. The symbol gets its own clone of the type, so it does not depend on the caller's
  // object.
  SymbolNode *createTemporarySymbol(const GlslType &type, uint32_t registerId, const char *name) override {
    GlslType *copy = type.clone();
    const char *text = name ? name : "tmpSymbolName";
    auto *symbol = copy ? poolNew<SymbolNode>(SourceLocation(), copy, PoolString::create(text), 0) : nullptr;
    if (!symbol)
      return nullptr;
    // Zero means that the caller has no fixed id, so the next one of the private sequence is
    // taken. A fixed id asked for twice yields two symbols that share one set of locals, because
    // storageOf looks only at this number.
    symbol->reservedWord = int32_t(registerId ? registerId : nextTemporary++);
    temporaries.push_back({text, uint32_t(symbol->reservedWord), type.storageQualifier});
    return symbol;
  }

  uint32_t getFtransformMatrixId() override { return kMatrixId; }
  uint32_t getFtransformVertexId() override { return kVertexId; }

  // Only records the call and emits no IR, so the module holds just what the handler under test
  // produced. The pointers are copied because the record is read long after the caller's vector
  // may have been reused.
  uint32_t writeBackTessControlOutputs(TreeNode *assigned, const ComponentVector &pointers) override {
    writeBacks.push_back({assigned, std::vector<llvm::Value *>(pointers.values.begin(), pointers.values.end())});
    return kCodeGenOk;
  }

  /// The locals of \p symbol, made on first use.
  std::vector<llvm::AllocaInst *> &storageOf(const SymbolNode &symbol) {
    // The key is the id and not the name, so the many symbols called "x" in one test still have
    // separate locals. A std::map keeps references to its values valid while other symbols are
    // added, which callers holding the returned reference depend on.
    std::vector<llvm::AllocaInst *> &locals = storage[uint32_t(symbol.reservedWord)];
    if (!locals.empty())
      return locals;
    const GlslType &type = *symbol.type;
    // Reduced precision matters for Float components only. Doubles, booleans and integers keep
    // their width whatever the qualifier says.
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
      // Signed and unsigned integers both become i32, since LLVM integer types carry no sign.
      // Signedness therefore shows only in opcodes and predicates such as "icmp slt".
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
    // The node exactly as the generator passed it, compared by address in the tests. It is not
    // owned here and stays valid while the test's pool does.
    TreeNode *assigned;
    std::vector<llvm::Value *> pointers;
  };
  std::vector<Temporary> temporaries;
  std::vector<WriteBack> writeBacks;
  // Maps each local to the symbol's name and component number, such as "v0". Two symbols of the
  // same name render alike, so tests that must tell them apart compare pointers from storageOf
  // instead.
  std::map<const llvm::Value *, std::string> localNames;

private:
  std::map<uint32_t, std::vector<llvm::AllocaInst *>> storage;
  uint32_t nextTemporary = 0x20000200u;
};

using LocalNames = std::map<const llvm::Value *, std::string>;

// Falls back to LLVM's own name for a local that storageOf did not make, such as one the generator
// creates for itself.
std::string nameOf(const LocalNames &names, const llvm::Value *local) {
  auto found = names.find(local);
  return found != names.end() ? found->second : local->getName().str();
}

/// An expression as text: a load is "*" and the local's name, a constant
/// its value, an instruction its opcode (and predicate) over its operands.
std::string render(const LocalNames &names, const llvm::Value *value) {
  if (!value)
    return "null";
  // Half, float and double constants are all widened to double, so 1 prints as "1" in each type
  // and a test that cares about the type has to check it separately. Negative zero prints as "-0",
  // which the negation tests depend on. The stream keeps six significant digits, so expected texts
  // use short numbers.
  if (const auto *fp = llvm::dyn_cast<llvm::ConstantFP>(value)) {
    llvm::APFloat number = fp->getValueAPF();
    bool lost = false;
    number.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
    std::ostringstream text;
    text << number.convertToDouble();
    return text.str();
  }
  if (const auto *integer = llvm::dyn_cast<llvm::ConstantInt>(value)) {
    // An i1 is handled first because its set bit, read as a signed number, would print as -1.
    if (integer->getBitWidth() == 1)
      return integer->isOne() ? "true" : "false";
    // Printed as signed, so the all-ones i32 that steps an unsigned value down appears as "-1".
    return std::to_string(integer->getSExtValue());
  }
  if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(value))
    return "*" + nameOf(names, load->getPointerOperand());
  const auto *instruction = llvm::dyn_cast<llvm::Instruction>(value);
  // Function arguments, globals and other values that are not instructions have no operands worth
  // following and print as a question mark.
  if (!instruction)
    return "?";
  std::string text = instruction->getOpcodeName();
  if (const auto *compare = llvm::dyn_cast<llvm::CmpInst>(instruction))
    text += " " + llvm::CmpInst::getPredicateName(compare->getPredicate()).str();
  text += "(";
  // Descends until it meets loads and constants, so a value used twice is written out twice. The
  // text therefore shows the shape of an expression but not whether a subexpression was shared;
  // loadsOf answers that.
  for (unsigned i = 0; i < instruction->getNumOperands(); ++i)
    text += (i ? "," : "") + render(names, instruction->getOperand(i));
  return text + ")";
}

/// The value of a folded floating constant; NaN for anything else.
double folded(const llvm::Value *value) {
  const auto *fp = llvm::dyn_cast_or_null<llvm::ConstantFP>(value);
  // NaN compares unequal to everything, itself included, so an unfolded or null component makes
  // EXPECT_EQ and EXPECT_NEAR fail instead of passing by chance.
  if (!fp)
    return std::nan("");
  llvm::APFloat number = fp->getValueAPF();
  bool lost = false;
  number.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
  return number.convertToDouble();
}

// Carries one test from tree to text: start makes the generator, the small builders make pool
// nodes, emit runs the generator on them, and render, stores and loadsOf read the IR back. verify
// comes last because it closes the module.
class LoweringTest : public PoolTest {
protected:
  void SetUp() override { PoolTest::SetUp(); }
  void TearDown() override {
    // The generator is released while the pool and the register manager it was given still exist.
    // Tests that start more than once release the old one by hand first, because start replaces
    // the manager the old generator points to.
    if (generator)
      generator->release();
    PoolTest::TearDown();
  }

  /// Starts a generator of \p stage; call once per test before building IR.
  ScriptedGenerator &start(uint8_t stage = 4) {
    // Zeroed on each start, so a second generator in the same test does not see anything left in
    // the interface by the first.
    std::memset(&compiler, 0, sizeof compiler);
    manager = test::makeRegManager(stage);
    generator = new ScriptedGenerator(&compiler, manager.get(), stageData, stage);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a reference. A failed beginStage is thus reported, and the test still
    // goes on.
    EXPECT_EQ(generator->beginStage(PreliminaryPassResults(), nullptr, LinkLayoutRecord(), 0), 0u);
    return *generator;
  }

  // One column with n rows is a vector and 1 by 1 a scalar. Array sizes are listed from the
  // outermost inwards: {2, 3} is float[2][3], two elements of three floats. An empty list creates
  // no size vector, so the type stays a plain non-array.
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
    // Every call takes a new id, so two calls with the same name give two variables. To use one
    // variable twice, a test must pass the same node twice.
    node->reservedWord = int32_t(nextId++);
    return node;
  }
  // Builds a literal from one value per component in column-major order. The number of values is
  // not compared with the type, so callers must match them. Double and Int have their own setters
  // and every other basic type is stored as float.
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
  // Makes its indices with the generator's IR builder, so start must have run before.
  AccessPath constantPath(std::initializer_list<uint32_t> entries) {
    AccessPath path;
    for (uint32_t entry : entries)
      path.indices.push_back(generator->irBuilder().getInt32(entry));
    return path;
  }

  /// Emits \p node into \p n components.
  uint32_t emit(TreeNode *node, ComponentVector &out, uint32_t n, AccessPath *path = nullptr) {
    // The size of out is how a caller says what it wants, so n is part of each test's input: 1
    // when a path picks one component, 0 for a void expression. Asking for more than the node has
    // is itself a tested case.
    resizeComponentVector(out, n);
    return generator->emitNode(node, path, out);
  }

  /// Stores of the entry function as "block: value -> local".
  std::vector<std::string> stores() {
    std::vector<std::string> texts;
    // Blocks are visited in function order and instructions in block order. Tests rely on this
    // when they compare by position or take the entries added since an earlier call.
    for (const llvm::BasicBlock &block : *generator->entryFunction())
      for (const llvm::Instruction &instruction : block)
        if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
          texts.push_back(block.getName().str() + ": " + render(store->getValueOperand()) + " -> " +
                          nameOf(generator->localNames, store->getPointerOperand()));
    return texts;
  }

  // Counts loads whose rendered name matches, component number included, as in "s0". Loads add up
  // over the whole entry function, so tests check the count before emitting the same operands
  // again.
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

  // Returns an empty string when the module verifies and the complaint otherwise, so comparing
  // with "" prints the reason on failure.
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

// The scalar side is repeated for each component on whichever side it stands. A literal beside a
// mediump operand takes half, so a is not extended, while a highp variable forces an fpext of the
// mediump one. The boolean result of lessThan is left out of the half check.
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
  // Three separate loads of s would render as the same three products, so the text alone cannot
  // show that s was evaluated once. The load count can.
  EXPECT_EQ(loadsOf("s0"), 1u);
  EXPECT_EQ(verify(), "");
}

// Negation is expected as -0 minus x. For x = +0 this gives -0, whereas 0 - x would give +0 and
// lose the sign.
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

// Floating addition is not associative, so the exact nesting of the sums is checked and not only
// which products occur. Row 0 of a mat3 lies at elements 0, 3 and 6, because storage runs down
// each column first.
TEST_F(LoweringTest, ProductsSumStrictlyLeftToRightInColumnMajorOrder) {
  start();
  GlslType *mat3 = mat(3, 3);
  GlslType *vec3 = vec(3);
  // Writes the expected dot product from two index lists. Three terms become fadd(fadd(t0,t1),t2),
  // with each new product on the right. The matrix element comes first in every product, for v * m
  // as well.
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

// With constant operands the IR builder folds the arithmetic, so the products can be read from the
// emitted values without running any code.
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
    // lr and lc are the left factor's rows and columns, and lc must equal the right factor's rows.
    // In the case of 2 columns by 3 rows times 3 columns by 2 rows, lr is 3, lc is 2 and rc is 3,
    // which gives nine components; the first is 1 * 0.5 + 4 * 1 = 4.5.
    uint32_t lr = rowVector ? 1 : c.left.rows, lc = rowVector ? c.left.rows : c.left.columns;
    uint32_t rc = c.right.columns;
    auto leftAt = [&](uint32_t row, uint32_t column) {
      return rowVector ? c.left.values[column] : c.left.values[column * c.left.rows + row];
    };
    auto rightAt = [&](uint32_t row, uint32_t column) { return c.right.values[column * c.right.rows + row]; };
    std::vector<double> expected;
    // Columns form the outer loop so that expected is in the same column-major order as the
    // generator's output and both can be compared index by index.
    for (uint32_t column = 0; column < rc; ++column)
      for (uint32_t row = 0; row < lr; ++row) {
        double s = 0;
        for (uint32_t k = 0; k < lc; ++k)
          s += leftAt(row, k) * rightAt(k, column);
        expected.push_back(s);
      }
    // With a vector on either side the result is a vector; only matrix times matrix yields a
    // matrix type. The generator is handed this type with the node, so it has to agree with the
    // number of components requested.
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
    // The generator folds in float and the reference in double, so the allowed gap grows with the
    // size of the expected value. The added 1 keeps it above zero when the expected value is 0.
    for (uint32_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(folded(out[i]), expected[i], 1e-5 * (1 + std::fabs(expected[i]))) << c.op << " component " << i;
  }
  // outerProduct(c, r): column j is c scaled by r[j].
  ComponentVector outer;
  auto *columnVector = constant(vec(2), {1.5, -2});
  auto *rowVector = constant(vec(3), {2, 0.5, -4});
  ASSERT_EQ(emit(binary(OpOuterProduct, mat(3, 2), columnVector, rowVector), outer, 6), 0u);
  const double c[] = {1.5, -2}, r[] = {2, 0.5, -4};
  // These products are exact in float, so no tolerance is needed. With j = 1 and i = 1, component
  // 3 is -2 * 0.5 = -1.
  for (uint32_t j = 0; j < 3; ++j)
    for (uint32_t i = 0; i < 2; ++i)
      EXPECT_DOUBLE_EQ(folded(outer[j * 2 + i]), c[i] * r[j]);
  EXPECT_EQ(verify(), "");
}

// A compound assignment yields the new value and stores that same value. The operands cover a
// widened mediump value, a scalar spread over a vector and an integer shift taken component by
// component.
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
      // The store must come directly after the instruction that computes its value, so each
      // component is computed and stored before the next. The pointer and value checks then tie
      // store i to local i.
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
  // The four stores are expected in element order, all in CodeBB0, the block in which
  // straight-line code is emitted.
  for (uint32_t i = 0; i < 4; ++i)
    expectedStores.push_back("CodeBB0: " + products[i] + " -> m" + std::to_string(i));
  EXPECT_EQ(stores(), expectedStores);
  // (m *= n)[1]: the column read back after the stores.
  ComponentVector column;
  AccessPath one = constantPath({1});
  ASSERT_EQ(emit(binary(OpMatrixTimesMatrixAssign, mat2, m, n), column, 2, &one), 0u);
  EXPECT_EQ(renderAll(column), (std::vector<std::string>{"*m2", "*m3"}));
  // Both assignments store the whole matrix: four stores from the first and four more from the
  // second, even though the path asked for one column.
  EXPECT_EQ(stores().size(), 8u);
  auto *lastStore = llvm::cast<llvm::Instruction>(column[0])->getPrevNode();
  EXPECT_TRUE(llvm::isa<llvm::StoreInst>(lastStore)) << "the read follows the stores";
  EXPECT_EQ(verify(), "");
}

// Stage 1 runs the same kind of assignments as the tests above but must report each one after
// storing. The reported node is the left operand itself, and the pointers are its locals, complete
// and in component order.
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

// The handler makes its two operands as temporaries, matrix first, with the ids from the overrides
// and their own storage qualifiers. The checks by position depend on that order.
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
      // Row r of a column-major mat4 is at r, r + 4, r + 8 and r + 12, so component 1 multiplies
      // matrix elements 1, 5, 9 and 13 by the vertex components 0 to 3.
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
    // The array always has 16 entries with four per column, whatever the size. A 2 x 2 matrix
    // fills only entries 0, 1, 4 and 5 and leaves the others unset.
    resizeComponentVector(elements, 16);
    for (uint32_t r = 0; r < rows.size(); ++r)
      for (uint32_t c = 0; c < rows.size(); ++c)
        elements[4 * c + r] = llvm::ConstantFP::get(floatType, rows[r][c]);
    ComponentVector out;
    resizeComponentVector(out, 1);
    ASSERT_EQ(generator->emitDeterminant(elements, uint32_t(rows.size()), out), 0u);
    double expected = referenceDeterminant(rows);
    // As an example, {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}} gives 1 * 2 - 2 * (-2) + 3 * (-3) = -3.
    EXPECT_NEAR(folded(out[0]), expected, 1e-5 * (1 + std::fabs(expected))) << rows.size();
  }
  // The 2 x 2 form on variables, and sizes without a form.
  ComponentVector elements;
  resizeComponentVector(elements, 16);
  // A mat4 is loaded because it fills the full 16-entry layout. Its size-2 determinant then uses
  // only e0, e1, e4 and e5, which shows the stride of four.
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

// The prefix forms yield the new value and the postfix forms the value loaded before, while both
// store the sum. A decrement is an addition of -1, for integers as well as floats, so a single add
// shape covers both directions.
TEST_F(LoweringTest, IncrementsStoreAStepOfTheComponentsOwnType) {
  start();
  struct Case {
    const char *what;
    uint16_t op;
    GlslType *type;
    std::vector<std::string> result;
    std::vector<std::string> stored;
    const char *stepType;
  } cases[] = {
      {"x++ on an int", OpPostIncrement, make(BasicType::Int), {"*x0"}, {"add(*x0,1)"}, "i32"},
      {"++x on an int", OpPreIncrement, make(BasicType::Int), {"add(*x0,1)"}, {"add(*x0,1)"}, "i32"},
      {"x-- on a vec2", OpPostDecrement, vec(2), {"*x0", "*x1"}, {"fadd(*x0,-1)", "fadd(*x1,-1)"}, "float"},
      {"--h on a mediump float", OpPreDecrement, vec(1, kMediump), {"fadd(*x0,-1)"}, {"fadd(*x0,-1)"}, "half"},
      {"++d on a double", OpPreIncrement, make(BasicType::Double), {"fadd(*x0,1)"}, {"fadd(*x0,1)"}, "double"},
      {"++m on a mat2", OpPreIncrement, mat(2, 2), {"fadd(*x0,1)", "fadd(*x1,1)", "fadd(*x2,1)", "fadd(*x3,1)"},
       {"fadd(*x0,1)", "fadd(*x1,1)", "fadd(*x2,1)", "fadd(*x3,1)"}, "float"},
      {"u-- on a uvec3", OpPostDecrement, make(BasicType::Uint, 1, 3), {"*x0", "*x1", "*x2"},
       {"add(*x0,-1)", "add(*x1,-1)", "add(*x2,-1)"}, "i32"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SymbolNode *x = symbol(c.type, "x");
    // All cases write into one entry function, so only the stores added after this count belong to
    // the current case.
    size_t before = stores().size();
    ComponentVector out;
    ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), c.type, c.op, x), out, uint32_t(c.result.size())), 0u);
    EXPECT_EQ(renderAll(out), c.result);
    std::vector<std::string> written = stores();
    ASSERT_EQ(written.size(), before + c.stored.size());
    for (size_t i = 0; i < c.stored.size(); ++i)
      EXPECT_EQ(written[before + i], "CodeBB0: " + c.stored[i] + " -> x" + std::to_string(i));
    // The step is the second operand of the last store's sum.
    const llvm::StoreInst *last = nullptr;
    for (const llvm::BasicBlock &b : *generator->entryFunction())
      for (const llvm::Instruction &instruction : b)
        if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
          last = store;
    ASSERT_NE(last, nullptr);
    std::string type;
    llvm::raw_string_ostream text(type);
    // The step prints as 1 or -1 in every type, so its LLVM type is checked on its own. A float
    // step added to a half or double component would not be visible in the rendered text.
    llvm::cast<llvm::Instruction>(last->getValueOperand())->getOperand(1)->getType()->print(text);
    EXPECT_EQ(text.str(), c.stepType);
  }
  EXPECT_TRUE(generator->writeBacks.empty()) << "only the tessellation-control stage writes back";
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, TessellationControlIncrementsHandTheirPointersOver) {
  start(1);
  SymbolNode *x = symbol(vec(2), "x");
  auto *increment = poolNew<UnaryNode>(SourceLocation(), vec(2), uint16_t(OpPostIncrement), x);
  ComponentVector out;
  ASSERT_EQ(emit(increment, out, 2), 0u);
  ASSERT_EQ(generator->writeBacks.size(), 1u);
  // For an increment the node handed over is the unary node itself, unlike the assignments, which
  // pass their left operand. The pointers are still the locals of the operand x.
  EXPECT_EQ(generator->writeBacks[0].assigned, increment);
  EXPECT_EQ(generator->writeBacks[0].pointers,
            std::vector<llvm::Value *>(generator->storageOf(*x).begin(), generator->storageOf(*x).end()));
  EXPECT_EQ(verify(), "");
}

// Both operators share one shape: the then-block evaluates b and the else-block keeps a. For ||
// the condition is therefore inverted, so b is read when a is false. The else value is right in
// both cases, since a is false there for && and true for ||.
TEST_F(LoweringTest, ShortCircuitOperatorsEvaluateTheRightOperandOnlyWhenItDecides) {
  struct Case {
    const char *what;
    uint16_t op;
    const char *condition;
  } cases[] = {
      {"a && b", OpLogicalAnd, "*a0"},
      {"a || b", OpLogicalOr, "xor(*a0,true)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (generator)
      generator->release();
    // Every case needs an empty function of its own, because the stores, the loads of b0 and the
    // first conditional branch are looked up over the whole function. Clearing the pointer also
    // keeps TearDown from releasing the old generator again.
    generator = nullptr;
    start();
    // The tests that produce if-blocks push a function body frame before emitting; those that stay
    // in a single block do without it.
    generator->pushFunctionBodyFrame();
    GlslType *boolean = make(BasicType::Bool);
    ComponentVector out;
    ASSERT_EQ(emit(binary(c.op, boolean, symbol(boolean, "a"), symbol(boolean, "b")), out, 1), 0u);
    // b is read only in the then-block; the result is the local both branches store.
    std::vector<std::string> written = stores();
    ASSERT_EQ(written.size(), 2u);
    // Only the start of a block name is compared, as LLVM may add a suffix to make it unique.
    EXPECT_EQ(written[0].substr(0, 7), "if.then");
    EXPECT_EQ(written[0].substr(written[0].find(':'), 6), ": *b0 ");
    EXPECT_EQ(written[1].substr(0, 7), "if.else");
    EXPECT_EQ(written[1].substr(written[1].find(':'), 6), ": *a0 ");
    EXPECT_EQ(loadsOf("b0"), 1u);
    for (const llvm::BasicBlock &block : *generator->entryFunction())
      for (const llvm::Instruction &instruction : block)
        if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction))
          if (nameOf(generator->localNames, load->getPointerOperand()) == "b0") {
            EXPECT_EQ(block.getName().substr(0, 7), "if.then");
          }
    // The result is read in the if.end block from a local, not merged by a phi. That local is the
    // one both branches have stored to, so it is set whichever way control came.
    const auto *result = llvm::dyn_cast<llvm::LoadInst>(out[0]);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getParent()->getName().substr(0, 6), "if.end");
    EXPECT_TRUE(llvm::isa<llvm::AllocaInst>(result->getPointerOperand()));
    EXPECT_TRUE(result->getType()->isIntegerTy(1));
    // The branch into the then-block tests the decisive condition.
    const llvm::BranchInst *branch = nullptr;
    for (const llvm::BasicBlock &block : *generator->entryFunction())
      if (const auto *b = llvm::dyn_cast_or_null<llvm::BranchInst>(block.getTerminator()))
        if (b->isConditional() && !branch)
          branch = b;
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(render(branch->getCondition()), c.condition);
    EXPECT_EQ(verify(), "");
  }
}

// The loop runs from component 0 upwards and puts each new one on the left, so the last ends up
// outermost. The chain has the same shape as the one for whole equality.
TEST_F(LoweringTest, AnyAndAllChainTheComponentsFromTheLast) {
  start();
  GlslType *bvec4 = make(BasicType::Bool, 1, 4);
  SymbolNode *v = symbol(bvec4, "v");
  struct Case {
    uint16_t op;
    const char *expected;
  } cases[] = {
      {OpAny, "or(*v3,or(*v2,or(*v1,*v0)))"},
      {OpAll, "and(*v3,and(*v2,and(*v1,*v0)))"},
  };
  for (const Case &c : cases) {
    ComponentVector out;
    ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), make(BasicType::Bool), c.op, v), out, 1), 0u);
    EXPECT_EQ(render(out[0]), c.expected);
  }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, TransposeAndDeterminantReadTheOperandColumnMajor) {
  start();
  // transpose(mat2x3): result column c row r is the operand's column r row c.
  SymbolNode *m = symbol(mat(2, 3), "m");
  ComponentVector transposed;
  ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), mat(3, 2), uint16_t(OpTranspose), m), transposed, 6), 0u);
  std::vector<std::string> expected;
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t r = 0; r < 2; ++r)
      expected.push_back("*m" + std::to_string(r * 3 + c));
  EXPECT_EQ(renderAll(transposed), expected);
  // determinant(n) of a mat2: n[0][0] * n[1][1] - n[0][1] * n[1][0].
  SymbolNode *n = symbol(mat(2, 2), "n");
  ComponentVector determinant;
  ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), vec(1), uint16_t(OpDeterminant), n), determinant, 1), 0u);
  EXPECT_EQ(render(determinant[0]), "fsub(fmul(*n0,*n3),fmul(*n1,*n2))");
  // A folded 3 x 3: columns (2, 0, 0), (0, 3, 0), (1, 0, 4) is triangular.
  ComponentVector folded3;
  ConstantNode *triangular = constant(mat(3, 3), {2, 0, 0, 0, 3, 0, 1, 0, 4});
  ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), vec(1), uint16_t(OpDeterminant), triangular), folded3, 1), 0u);
  EXPECT_DOUBLE_EQ(folded(folded3[0]), 24.0);
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, InversesTimesTheirMatricesAreTheIdentity) {
  start();
  // Well-conditioned matrices: a dominant diagonal over a fixed
  // pseudo-random rest, column-major as the constants are.
  uint32_t seed = 12345u;
  // A small generator with a fixed seed, so each run sees the same matrices and a failure can be
  // repeated. The remainder lies in 0 to 2000, which is scaled to the range -1 to 1.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 8) % 2001u) / 1000.0 - 1.0;
  };
  for (BasicType basic : {BasicType::Float, BasicType::Double})
    for (uint8_t n = 2; n <= 4; ++n)
      for (bool identity : {true, false}) {
        SCOPED_TRACE(std::to_string(n) + (basic == BasicType::Double ? " double" : " float") +
                     (identity ? " identity" : ""));
        std::vector<double> a(n * n);
        for (uint32_t c = 0; c < n; ++c)
          for (uint32_t r = 0; r < n; ++r)
            a[c * n + r] = identity ? (r == c ? 1.0 : 0.0) : (r == c ? 4.0 + next() : next());
        auto *entries =
            static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion) * a.size()));
        for (size_t i = 0; i < a.size(); ++i) {
          if (basic == BasicType::Double)
            entries[i].setDouble(a[i]);
          else
            entries[i].setFloat(float(a[i]));
        }
        auto *matrix = poolNew<ConstantNode>(SourceLocation(), make(basic, n, n), entries);
        ComponentVector inverse;
        ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), make(basic, n, n), uint16_t(OpInverse), matrix), inverse,
                       n * n),
                  0u);
        for (uint32_t c = 0; c < n; ++c)
          for (uint32_t r = 0; r < n; ++r) {
            double sum = 0;
            // Forms element (r, c) of the matrix times its inverse. Both are column-major: row r
            // of the matrix is at k * n + r and column c of the inverse at c * n + k.
            for (uint32_t k = 0; k < n; ++k)
              sum += a[k * n + r] * folded(inverse[c * n + k]);
            // The identity must invert to exactly 1 and 0, without tolerance. A zero that comes
            // out as -0 still passes, since the two compare equal.
            if (identity) {
              EXPECT_EQ(folded(inverse[c * n + r]), r == c ? 1.0 : 0.0) << r << "," << c;
            }
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, basic == BasicType::Double ? 1e-12 : 1e-5) << r << "," << c;
          }
      }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, InverseShapes) {
  start();
  // A singular matrix: the reciprocal is infinite and nothing branches.
  ComponentVector singular;
  // The columns (1, 2) and (2, 4) are proportional, so the determinant is 1 * 4 - 2 * 2 = 0. Its
  // reciprocal folds to infinity, and times 4 the first element is infinite as well.
  ConstantNode *zero = constant(mat(2, 2), {1, 2, 2, 4});
  ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), mat(2, 2), uint16_t(OpInverse), zero), singular, 4), 0u);
  EXPECT_TRUE(std::isinf(folded(singular[0])));
  // On variables the 2 x 2 off-diagonal entries are negated by -0.0 - x.
  SymbolNode *m = symbol(mat(2, 2), "m");
  ComponentVector inverse;
  ASSERT_EQ(emit(poolNew<UnaryNode>(SourceLocation(), mat(2, 2), uint16_t(OpInverse), m), inverse, 4), 0u);
  // The determinant reads the row-major array: m00 m11 - m01 m10.
  const std::string reciprocal = "fdiv(1,fsub(fmul(*m0,*m3),fmul(*m2,*m1)))";
  // The diagonal elements swap places, and the off-diagonal ones stay in place with their sign
  // turned. All four are multiplied by the same reciprocal instead of being divided one by one.
  EXPECT_EQ(renderAll(inverse), (std::vector<std::string>{
                                    "fmul(" + reciprocal + ",*m3)", "fmul(" + reciprocal + ",fsub(-0,*m1))",
                                    "fmul(" + reciprocal + ",fsub(-0,*m2))", "fmul(" + reciprocal + ",*m0)"}));
  auto *negation = llvm::cast<llvm::Instruction>(llvm::cast<llvm::Instruction>(inverse[1])->getOperand(1));
  EXPECT_TRUE(llvm::cast<llvm::ConstantFP>(negation->getOperand(0))->isNegativeZeroValue());
  // Just the two blocks of a plain function remain, which shows that the inverse adds no branch
  // for a zero determinant.
  EXPECT_EQ(test::blockNames(*generator->entryFunction()), (std::vector<std::string>{"CodeBB0", "EndBB"}));
  EXPECT_EQ(verify(), "");
}

// A wait is emitted only where several invocations can meet: three patch vertices or 8 x 8 x 1 do,
// while one vertex or no declared local size gives the fence alone. memoryBarrier() in compute
// needs both the global sync and the fence, in that order. Combinations that are refused must also
// leave no call behind.
TEST_F(LoweringTest, BarriersFollowTheStageAndTheInvocationsThatMeet) {
  const std::string fence = "memoryfence(true,false,false,false,false,true)";
  struct Case {
    const char *what;
    uint8_t stage;
    int32_t tessVertices;
    int32_t localSize[3];
    uint32_t code;
    uint32_t status;
    std::vector<std::string> calls;
  } cases[] = {
      {"barrier() with vertices = 1", 1, 1, {-1, -1, -1}, 260, 0, {fence}},
      {"barrier() with vertices = 3", 1, 3, {-1, -1, -1}, 260, 0, {fence, "threadgroupbarrier()"}},
      {"barrier() in 8 x 8 x 1", 5, -1, {8, 8, 1}, 260, 0, {fence, "threadgroupbarrier()"}},
      {"barrier() without local sizes", 5, -1, {-1, -1, -1}, 260, 0, {fence}},
      {"barrier() in a vertex shader", 0, -1, {-1, -1, -1}, 260, kCodeGenUnsupported, {}},
      {"groupMemoryBarrier() in a fragment shader", 4, -1, {-1, -1, -1}, 266, kCodeGenUnsupported, {}},
      {"memoryBarrierShared() in compute", 5, -1, {8, 1, 1}, 265, 0, {fence}},
      {"memoryBarrierImage() in a vertex shader", 0, -1, {-1, -1, -1}, 264, 0, {"globalSync()"}},
      {"memoryBarrierBuffer() in compute", 5, -1, {8, 1, 1}, 263, 0, {"globalSync()"}},
      {"memoryBarrier() in compute", 5, -1, {8, 1, 1}, 261, 0, {"globalSync()", fence}},
      {"memoryBarrier() in a fragment shader", 4, -1, {-1, -1, -1}, 261, 0, {"globalSync()"}},
      {"an unknown code", 5, -1, {8, 1, 1}, 267, kCodeGenUnsupported, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (generator)
      generator->release();
    generator = nullptr;
    start(c.stage);
    TessControlPair pair;
    pair.outputVertexCount = c.tessVertices;
    generator->setTessControlLayout(LinkLayoutRecord(), pair);
    // Both layouts are set for every stage, with -1 where a value does not apply. They have to be
    // in place before the barrier is emitted, because the choice of calls depends on them.
    generator->setComputeLayout(c.localSize[0], c.localSize[1], c.localSize[2], false);
    EXPECT_EQ(generator->emitBarrierOperation(c.code), c.status);
    std::vector<std::string> calls;
    for (const llvm::Instruction &instruction : generator->entryFunction()->getEntryBlock())
      if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
        std::string text = call->getCalledFunction()->getName().str();
        // Keeps what follows the last dot, so the expected lists need only the short name. A name
        // without a dot stays whole: rfind returns npos, and adding one wraps it to 0.
        text = text.substr(text.rfind('.') + 1) + "(";
        for (unsigned i = 0; i < call->arg_size(); ++i)
          text += (i ? "," : "") + render(call->getArgOperand(i));
        calls.push_back(text + ")");
      }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(verify(), "");
  }
}

// Codes 257 and 258 each add exactly one instruction and 259 adds none. Counting the growth of the
// entry block also catches extra instructions that a look at the calls alone would miss.
TEST_F(LoweringTest, InterlockStatementsSerializeOnlyAtTheirBeginning) {
  start();
  const struct {
    uint32_t code;
    uint32_t calls;
  } cases[] = {{257, 1}, {258, 1}, {259, 0}};
  for (const auto &c : cases) {
    ComponentVector out;
    size_t before = generator->entryFunction()->getEntryBlock().size();
    EXPECT_EQ(generator->emitStatementOperation(c.code, nullptr, out), 0u) << c.code;
    const llvm::BasicBlock &block = generator->entryFunction()->getEntryBlock();
    EXPECT_EQ(block.size() - before, c.calls) << c.code;
    if (c.calls) {
      const auto *call = llvm::dyn_cast<llvm::CallInst>(&block.back());
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->getCalledFunction()->getName(), "orvx.OrvISA.uavSerializeAll");
      EXPECT_EQ(call->arg_size(), 0u);
    }
  }
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, SamplePositionsComeFromTheStandardPatterns) {
  start();
  // The standard patterns for 1, 2, 4, 8 and 16 samples, one after the other.
  const double x[32] = {0.5,    0.5,    0.75,   0.25,   0.375,  0.875,  0.125,  0.625,  0.5625, 0.4375, 0.8125,
                        0.3125, 0.1875, 0.0625, 0.6875, 0.9375, 0.5625, 0.4375, 0.3125, 0.75,   0.1875, 0.625,
                        0.8125, 0.6875, 0.375,  0.5,    0.25,   0.125,  0.0,    0.9375, 0.875,  0.0625};
  const double y[32] = {0.5,    0.5,    0.75,   0.25,   0.125,  0.375,  0.625,  0.875,  0.3125, 0.6875, 0.5625,
                        0.1875, 0.8125, 0.4375, 0.9375, 0.0625, 0.5625, 0.3125, 0.625,  0.4375, 0.375,  0.8125,
                        0.6875, 0.1875, 0.875,  0.0625, 0.125,  0.75,   0.5,    0.25,   0.9375, 0.0};
  ComponentVector position;
  resizeComponentVector(position, 2);
  ASSERT_EQ(generator->emitSamplePosition(generator->irBuilder().getInt32(2), position), 0u);
  // x: the X table at sample count + sample index.
  auto *pickX = llvm::dyn_cast<llvm::ExtractElementInst>(position[0]);
  ASSERT_NE(pickX, nullptr);
  // The index is sample index plus sample count, which works because the pattern for n samples
  // starts at entry n: 1, 2, 4, 8 and 16. The last pattern ends at 31, so 32 entries suffice, and
  // entry 0 is not reached by these counts.
  auto *entry = llvm::dyn_cast<llvm::BinaryOperator>(pickX->getIndexOperand());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(render(entry->getOperand(0)), "2");
  auto *count = llvm::dyn_cast<llvm::ExtractElementInst>(entry->getOperand(1));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(test::describe(count->getVectorOperand()), "call orvx.OrvISA.sampleinfoptr.p131114i32");
  // y: InvertY of the Y table less 0.5, plus 0.5.
  auto *centre = llvm::dyn_cast<llvm::BinaryOperator>(position[1]);
  ASSERT_NE(centre, nullptr);
  // The Y table holds each position less 0.5, so that a flip is a change of sign about the pixel
  // centre. The half is added back after InvertY; doing it before would flip about the wrong
  // point.
  EXPECT_EQ(folded(centre->getOperand(1)), 0.5);
  auto *invert = llvm::dyn_cast<llvm::CallInst>(centre->getOperand(0));
  ASSERT_NE(invert, nullptr);
  EXPECT_EQ(invert->getCalledFunction()->getName(), "OGL.InvertY");
  auto *pickY = llvm::dyn_cast<llvm::ExtractElementInst>(invert->getArgOperand(0));
  ASSERT_NE(pickY, nullptr);
  // Both tables are read with the very same index instruction, so x and y cannot come from
  // different samples.
  EXPECT_EQ(pickY->getIndexOperand(), entry);
  auto *tableX = llvm::dyn_cast<llvm::Constant>(pickX->getVectorOperand());
  auto *tableY = llvm::dyn_cast<llvm::Constant>(pickY->getVectorOperand());
  ASSERT_TRUE(tableX && tableY);
  // The positions are multiples of 1/16 and exact in floating point, so they are compared without
  // tolerance even after 0.5 is added back.
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(folded(tableX->getAggregateElement(i)), x[i]) << i;
    EXPECT_EQ(folded(tableY->getAggregateElement(i)) + 0.5, y[i]) << i;
  }
  // 4 samples, sample 2, InvertY the identity: (0.125, 0.625).
  EXPECT_EQ(folded(tableX->getAggregateElement(4 + 2)), 0.125);
  EXPECT_EQ(folded(tableY->getAggregateElement(4 + 2)) + 0.5, 0.625);
  EXPECT_EQ(verify(), "");
}

TEST_F(LoweringTest, ConstantBufferWordsAreReadAtOffsetPlusIndex) {
  start();
  llvm::Value *word = nullptr;
  ASSERT_EQ(generator->loadConstantBufferWord(12, generator->irBuilder().getInt32(3), &word), 0u);
  ASSERT_NE(word, nullptr);
  EXPECT_TRUE(word->getType()->isIntegerTy(32));
  // The word may be loaded as another type and turned into i32 by a bitcast. The checks look
  // through that cast to reach the load itself.
  if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(word))
    word = cast->getOperand(0);
  auto *load = llvm::dyn_cast<llvm::LoadInst>(word);
  ASSERT_NE(load, nullptr);
  auto *element = llvm::dyn_cast<llvm::GetElementPtrInst>(load->getPointerOperand());
  ASSERT_NE(element, nullptr);
  ASSERT_EQ(element->getNumIndices(), 1u);
  // The offset 12 and the index 3 fold to 15, counted in words. The call that yields the buffer
  // pointer receives this sum too, as its second argument.
  EXPECT_EQ(render(*element->idx_begin()), "15");
  auto *buffer = llvm::dyn_cast<llvm::CallInst>(element->getPointerOperand());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->getCalledFunction()->getName().substr(0, 24), "orvx.OrvISA.GetBufferPtr");
  EXPECT_EQ(render(buffer->getArgOperand(0)) + "," + render(buffer->getArgOperand(1)), "0,15");
  EXPECT_EQ(verify(), "");
}

// The answer depends on the operand count and, for fetches, on the sampler. A fetch from a
// sampler2D has a level operand, so its offset makes four operands; a rectangle sampler has no
// level, so three are enough. The shadow cube array shows that a third operand is not an offset on
// every sampler.
TEST_F(LoweringTest, TexelOffsetOperandsByCallOperandsAndSampler) {
  start();
  const BasicType sampler2D = BasicType::Sampler2D;
  const BasicType samplerCubeArrayShadow = BasicType::SamplerCubeArrayShadow;
  const BasicType sampler2DRect = BasicType::Sampler2DRect;
  struct Case {
    const char *what;
    uint16_t op;
    BasicType sampler;
    uint32_t operands;
    bool expected;
  } cases[] = {
      {"textureOffset on a sampler2D", 265, sampler2D, 3, true},
      {"texture on a sampler2D", 265, sampler2D, 2, false},
      {"texture on a samplerCubeArrayShadow", 271, samplerCubeArrayShadow, 3, false},
      {"textureOffset on a sampler3D", 271, BasicType::Sampler3D, 3, true},
      {"texelFetchOffset on a usampler2DRect", 282, BasicType::USampler2DRect, 4, true},
      {"texelFetchOffset on a sampler2DRect", 282, sampler2DRect, 3, true},
      {"texelFetch on a sampler2DRect", 282, sampler2DRect, 2, false},
      {"texelFetchOffset on a sampler2D", 284, sampler2D, 4, true},
      {"texelFetch on a sampler2D", 284, sampler2D, 3, false},
      {"textureGradOffset", 277, sampler2D, 5, true},
      {"textureGrad", 277, sampler2D, 4, false},
      {"textureSize", 279, sampler2D, 4, false},
      {"not a texture lookup", 285, sampler2D, 4, false},
  };
  for (const Case &c : cases) {
    auto *call = poolNew<AggregateNode>(SourceLocation(), vec(4), c.op);
    // The sampler must be the first operand, since its type takes part in the decision. The rest
    // are fillers of one type, which leaves their number as the only other difference between
    // cases.
    call->children.pushBack(symbol(make(c.sampler), "s"));
    for (uint32_t i = 1; i < c.operands; ++i)
      call->children.pushBack(symbol(vec(2), "p"));
    EXPECT_EQ(hasTexelOffsetOperand(call), c.expected) << c.what;
  }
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
  // a and c are evaluated although only b is selected, because an operand may have side effects
  // that must not disappear with the selection. The counts are taken before the node is emitted
  // again.
  for (const char *local : {"a0", "b0", "c0"})
    EXPECT_EQ(loadsOf(local), 1u) << local;
  // Index 3 is one past the last component of a vec3 and is refused, just as a request for four
  // components is.
  AccessPath outside = constantPath({3});
  EXPECT_EQ(emit(node, out, 1, &outside), kCodeGenUnsupported);
  EXPECT_EQ(emit(node, out, 4), kCodeGenUnsupported) << "more components than the vector has";
  EXPECT_EQ(verify(), "");
}

// A lone scalar fills the diagonal. A smaller matrix is extended with identity elements: mat3(m2)
// has the columns (1, 2, 0), (3, 4, 0) and (0, 0, 1). A larger one is cut, so mat2(m3) keeps
// elements 1, 2, 4 and 5. Other operands are taken in order, down each column.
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
    // The same operator is used for every shape, so the result has to follow from the node's type,
    // 3 x 3 and 2 x 3 included, and not from the operator code.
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
  // The padding zeros are checked as well as the copies of h, because a float zero would render as
  // the same "0" next to half elements.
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
  // A matrix constructor whose result type is bool is refused, even with an otherwise usable
  // scalar operand.
  EXPECT_EQ(emit(aggregate(OpConstructMat2, boolMat, {constant(vec(1), {1})}), none, 4), kCodeGenUnsupported);
  EXPECT_EQ(verify(), "");
}

// The node carries the operator of its element type, and only the array sizes of its type make it
// an array constructor. The first path entry picks the operand, and what is left of the path
// applies inside it.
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
  // The outer dimension has two elements, so index 2 is out of range and is refused, although the
  // inner index 0 would be valid.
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

// With no value to carry, the branches emit their statements only. The block count of three stands
// for then, else and end, so the control flow is still built although nothing is stored and no
// components are requested.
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
