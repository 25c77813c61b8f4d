// The built-in call handlers: the operand slots they hand to the built-in
// operation (scalar widening, widths, out arguments), the stores through
// out arguments and their write-back in a tessellation-control shader, the
// input register index of readAtFragmentSampleZAREL and calls selected
// through an access path. Variables are one local per component.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;
using test::describe;

/// Records what the handlers hand to the built-in operation and to the
/// tessellation-control write-back.
class BuiltinCallRecorder : public CodeGenerator {
public:
  BuiltinCallRecorder(VxcInterface *compiler, GlslRegManager *manager, const uint8_t *stageData, uint8_t stage)
      : CodeGenerator(compiler, manager, nullptr, stageData, nullptr, nullptr, stage) {}

  // Stands in for the real symbol lookup: an address request yields the locals themselves, any
  // other request yields loads from them. A non-null path is refused, so a handler that passed its
  // caller's selection down to a plain variable would fail the test.
  uint32_t visitSymbol(TreeNode *node, AccessPath *path, ComponentVector &out) override {
    SymbolNode *symbol = node->getAsSymbol();
    if (!symbol || !symbol->type || path)
      return kCodeGenUnsupported;
    std::vector<llvm::AllocaInst *> &own = localsOf(*symbol);
    // Stops at the shorter of the two lists; surplus output entries keep what they held.
    for (uint32_t j = 0; j < out.size() && j < own.size(); ++j)
      out[j] = out.addressRequest ? static_cast<llvm::Value *>(own[j])
                                  : builder.CreateLoad(own[j]->getAllocatedType(), own[j]);
    return kCodeGenOk;
  }
  // Records the call and still lets the base class generate the real IR, so tests can check both
  // the operands and the instructions. The operands are copied before the base call, which
  // receives them by non-const reference, and the results after it, once they are filled in.
  uint32_t emitBuiltinOperation(uint32_t kind, OperandSlotList &operands, uint32_t width, OperandSlotList &results,
                                uint32_t resultCount) override {
    calls.push_back({kind, OperandSlotList(operands), width, resultCount, {}});
    uint32_t status = CodeGenerator::emitBuiltinOperation(kind, operands, width, results, resultCount);
    // Relies on the base call not coming back into this method; a nested call would append its own
    // record and back() would then be the wrong one.
    calls.back().results = results;
    return status;
  }
  // Keeps the assigned node and a copy of the pointers but emits nothing, so the order of the
  // records is the order in which the handlers asked for write-backs.
  uint32_t writeBackTessControlOutputs(TreeNode *assigned, const ComponentVector &pointers) override {
    writeBacks.push_back({assigned, std::vector<llvm::Value *>(pointers.values.begin(), pointers.values.end())});
    return kCodeGenOk;
  }
  // Looks the identifier up in slots, which a test fills in by hand. Only slotIndex is written on
  // success; an identifier that was not registered gives kCodeGenNoRegister.
  int32_t findRegisterSlot(uint32_t registerId, RegisterSlotRecord &out) override {
    auto found = slots.find(registerId);
    if (found == slots.end())
      return kCodeGenNoRegister;
    out.slotIndex = found->second;
    return 0;
  }

  // Creates the locals on first use and returns the same ones afterwards. The key is reservedWord,
  // so nodes sharing that number share storage whatever their names. A vec3 gets three float
  // locals and a vec4 array of two gets eight; components that are not Float become i32.
  // References stay valid when other symbols are added, because map entries do not move.
  std::vector<llvm::AllocaInst *> &localsOf(const SymbolNode &symbol) {
    std::vector<llvm::AllocaInst *> &own = locals[uint32_t(symbol.reservedWord)];
    if (own.empty())
      for (uint32_t i = 0; i < countTotalComponents(*symbol.type); ++i) {
        BasicType basic = componentBasicType(*symbol.type, i);
        llvm::Type *element = basic == BasicType::Float ? typeCache.floatType : typeCache.i32Type;
        llvm::AllocaInst *local = nullptr;
        createEntryVariable(element, &local);
        own.push_back(local);
      }
    return own;
  }

  struct Call {
    uint32_t kind;
    OperandSlotList operands;
    uint32_t width;
    uint32_t resultCount;
    OperandSlotList results;
  };
  struct WriteBack {
    TreeNode *assigned;
    std::vector<llvm::Value *> pointers;
  };
  std::vector<Call> calls;
  std::vector<WriteBack> writeBacks;
  // Register slot by symbol identifier, the reservedWord of the symbol node.
  std::map<uint32_t, uint32_t> slots;

private:
  std::map<uint32_t, std::vector<llvm::AllocaInst *>> locals;
};

class OperandSlotsTest : public PoolTest {
protected:
  // The generator is a raw pointer given up through release(), not delete, and this happens while
  // the pool still exists.
  void TearDown() override {
    if (generator)
      generator->release();
    PoolTest::TearDown();
  }

  // Builds a fresh manager and generator for the stage and begins it. Assigning manager destroys
  // the previous one and the old generator pointer is overwritten, so a test that starts twice
  // must release the first generator beforehand.
  BuiltinCallRecorder &start(uint8_t stage = 4) {
    std::memset(&compiler, 0, sizeof compiler);
    manager = test::makeRegManager(stage);
    generator = new BuiltinCallRecorder(&compiler, manager.get(), stageData, stage);
    EXPECT_EQ(generator->beginStage(PreliminaryPassResults(), nullptr, LinkLayoutRecord(), 0), 0u);
    return *generator;
  }

  // Builds a scalar or vector type with the given number of components, optionally an array: Float
  // with 4 rows and sizes {2} is a vec4 array of two. Without sizes the array part of the type is
  // left alone.
  GlslType *make(BasicType basic, uint8_t rows = 1, std::initializer_list<int32_t> arraySizes = {}) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, 1, rows);
    if (arraySizes.size()) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      for (int32_t size : arraySizes)
        type->arraySizes.sizes->pushBack(size);
    }
    return type;
  }
  GlslType *vec(uint8_t rows) { return make(BasicType::Float, rows); }

  // Every call hands out a new identifier, so two symbols both named "v" are different variables
  // with different locals. To refer to one variable twice, reuse the node.
  SymbolNode *symbol(GlslType *type, const char *name) {
    auto *node = poolNew<SymbolNode>(SourceLocation(), type, PoolString::create(name), 1);
    node->reservedWord = int32_t(nextId++);
    return node;
  }
  // The single constant entry lives in the pool and is never freed on its own.
  ConstantNode *scalar(float value) {
    auto *entries = static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion)));
    entries[0].setFloat(value);
    return poolNew<ConstantNode>(SourceLocation(), vec(1), entries);
  }
  UnaryNode *unary(uint16_t op, GlslType *type, TreeNode *operand) {
    return poolNew<UnaryNode>(SourceLocation(), type, op, operand);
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

  // The size of the output vector is the number of components requested, so it is set before
  // dispatch; a call that returns nothing is emitted with n = 0.
  uint32_t emit(TreeNode *node, ComponentVector &out, uint32_t n, AccessPath *path = nullptr) {
    resizeComponentVector(out, n);
    return generator->emitNode(node, path, out);
  }

  /// The value stored last into \p local.
  const llvm::Value *storedInto(const llvm::Value *local) {
    // Walks the blocks in layout order and lets later matches replace earlier ones. Null means
    // that nothing was stored into the local.
    const llvm::Value *value = nullptr;
    for (const llvm::BasicBlock &block : *generator->entryFunction())
      for (const llvm::Instruction &instruction : block)
        if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
          if (store->getPointerOperand() == local)
            value = store->getValueOperand();
    return value;
  }

  VxcInterface compiler;
  std::unique_ptr<GlslRegManager> manager;
  uint8_t stageData[4] = {};
  BuiltinCallRecorder *generator = nullptr;
  uint32_t nextId = 0x30000010u;
};

// A scalar operand must fill as many components as the result has, by repeating one value rather
// than evaluating the operand again.
TEST_F(OperandSlotsTest, ScalarOperandsOfComponentwiseFunctionsAreWidened) {
  start();
  struct Case {
    const char *what;
    TreeNode *node;
    /// Which operand slots started as one component.
    std::vector<bool> widened;
  };
  const Case cases[] = {
      {"clamp(v, 0.0, 1.0)", aggregate(OpClamp, vec(3), {symbol(vec(3), "v"), scalar(0.0f), scalar(1.0f)}),
       {false, true, true}},
      {"step(0.5, v)", binary(OpStep, vec(3), scalar(0.5f), symbol(vec(3), "v")), {true, false}},
      {"mix(v, w, 0.5)", aggregate(OpMix, vec(3), {symbol(vec(3), "v"), symbol(vec(3), "w"), scalar(0.5f)}),
       {false, false, true}},
      {"max(v, 1.0)", binary(OpMax, vec(3), symbol(vec(3), "v"), scalar(1.0f)), {false, true}},
      {"mod(v, 2.0)", binary(OpMod, vec(3), symbol(vec(3), "v"), scalar(2.0f)), {false, true}},
      {"fract(v)", unary(OpFract, vec(3), symbol(vec(3), "v")), {false}},
      {"floor(v)", unary(OpFloor, vec(3), symbol(vec(3), "v")), {false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Dropping the earlier records makes calls[0] belong to this case.
    generator->calls.clear();
    ComponentVector out;
    ASSERT_EQ(emit(c.node, out, 3), 0u);
    ASSERT_EQ(generator->calls.size(), 1u);
    const BuiltinCallRecorder::Call &call = generator->calls[0];
    EXPECT_EQ(call.resultCount, 3u);
    ASSERT_EQ(call.operands.size(), c.widened.size());
    for (size_t k = 0; k < c.widened.size(); ++k) {
      const OperandSlot &slot = call.operands[k];
      for (uint32_t j = 0; j < 3; ++j)
        EXPECT_NE(slot.values[j], nullptr) << k << "." << j;
      // Three components were requested, so the fourth entry of the slot must stay empty.
      EXPECT_EQ(slot.values[3], nullptr);
      // A widened operand holds the identical value pointer in all three places, whereas a true
      // vector has a separate load for each component.
      if (c.widened[k]) {
        EXPECT_EQ(slot.values[1], slot.values[0]) << k;
        EXPECT_EQ(slot.values[2], slot.values[0]) << k;
      } else {
        EXPECT_NE(slot.values[1], slot.values[0]) << k;
      }
    }
    // The width is that of the first operand before widening: step(0.5, v) passes 1 although it
    // yields three components, and clamp(v, 0.0, 1.0) passes 3.
    EXPECT_EQ(call.width, c.widened[0] ? 1u : 3u);
    for (uint32_t j = 0; j < 3; ++j)
      EXPECT_EQ(out[j], call.results[0].values[j]);
  }
  EXPECT_EQ(closeAndVerify(*generator->llvmModule()), "");
}

TEST_F(OperandSlotsTest, OutArgumentsReceiveTheirValuesAndTheTessControlWriteBack) {
  for (uint8_t stage : {uint8_t(4), uint8_t(1)}) {
    SCOPED_TRACE(int(stage));
    // The second round needs a new generator, and the first must be released while its register
    // manager is still alive.
    if (generator) {
      generator->release();
      generator = nullptr;
    }
    start(stage);
    SymbolNode *x = symbol(vec(2), "x");
    SymbolNode *whole = symbol(vec(2), "i");
    ComponentVector out;
    ASSERT_EQ(emit(binary(OpModf, vec(2), x, whole), out, 2), 0u);
    ASSERT_EQ(generator->calls.size(), 1u);
    // A reference into a vector that grows with every recorded call, so it must be read before the
    // next emission.
    const BuiltinCallRecorder::Call &modf = generator->calls[0];
    // The out argument of modf is not an operand. It appears as result slot 1, behind the return
    // value in slot 0, and the handler stores that slot into the argument's locals.
    ASSERT_EQ(modf.operands.size(), 1u);
    ASSERT_EQ(modf.results.size(), 2u);
    std::vector<llvm::AllocaInst *> &wholeLocals = generator->localsOf(*whole);
    for (uint32_t j = 0; j < 2; ++j) {
      EXPECT_EQ(out[j], modf.results[0].values[j]);
      EXPECT_EQ(storedInto(wholeLocals[j]), modf.results[1].values[j]);
      EXPECT_EQ(describe(modf.results[1].values[j]), "call llvm.trunc.f32");
    }

    // Two out arguments and no return value: hi and lo are result slots 0
    // and 1.
    GlslType *uint1 = make(BasicType::Uint);
    SymbolNode *hi = symbol(uint1, "hi");
    SymbolNode *lo = symbol(uint1, "lo");
    ComponentVector none;
    ASSERT_EQ(emit(aggregate(OpUmulExtended, make(BasicType::Void),
                             {symbol(uint1, "a"), symbol(uint1, "b"), hi, lo}),
                   none, 0),
              0u);
    ASSERT_EQ(generator->calls.size(), 2u);
    const BuiltinCallRecorder::Call &multiply = generator->calls[1];
    EXPECT_EQ(multiply.operands.size(), 2u);
    // This counts components per result slot, not slots: both results are single uints, so it is 1
    // even though the call node itself is void.
    EXPECT_EQ(multiply.resultCount, 1u);
    EXPECT_EQ(describe(storedInto(generator->localsOf(*hi)[0])), "call orvx.OrvISA.umulH.i32");
    EXPECT_EQ(describe(storedInto(generator->localsOf(*lo)[0])), "mul");

    // Stage 1 expects one write-back per out argument, in argument order: one from modf, then hi
    // and lo. The plain input x causes none, and in stage 4 the list stays empty.
    if (stage == 1) {
      ASSERT_EQ(generator->writeBacks.size(), 3u);
      EXPECT_EQ(generator->writeBacks[0].assigned, whole);
      // The write-back is given the addresses of the components, not the values stored there.
      EXPECT_EQ(generator->writeBacks[0].pointers,
                std::vector<llvm::Value *>(wholeLocals.begin(), wholeLocals.end()));
      EXPECT_EQ(generator->writeBacks[1].assigned, hi);
      EXPECT_EQ(generator->writeBacks[2].assigned, lo);
    } else {
      EXPECT_TRUE(generator->writeBacks.empty());
    }
    EXPECT_EQ(closeAndVerify(*generator->llvmModule()), "");
  }
}

// The first operand is passed as a register number and not as a value. With v in slot 5, v[i]
// becomes 5 plus the loaded i, while the unindexed p in slot 9 becomes the plain constant 9.
TEST_F(OperandSlotsTest, ReadAtSamplePassesTheInputRegisterPlusTheIndex) {
  start();
  SymbolNode *interpolants = symbol(make(BasicType::Float, 4, {2}), "v");
  SymbolNode *plain = symbol(vec(4), "p");
  generator->slots[uint32_t(interpolants->reservedWord)] = 5;
  generator->slots[uint32_t(plain->reservedWord)] = 9;
  SymbolNode *index = symbol(make(BasicType::Int), "i");
  TreeNode *element = binary(OpIndexIndirect, vec(4), interpolants, index);
  ComponentVector out;
  ASSERT_EQ(emit(binary(OpReadAtFragmentSampleZAREL, vec(4), element, symbol(make(BasicType::Int), "s")), out, 4),
            0u);
  ASSERT_EQ(emit(binary(OpReadAtFragmentSampleZAREL, vec(4), plain, symbol(make(BasicType::Int), "s")), out, 4),
            0u);
  ASSERT_EQ(generator->calls.size(), 2u);
  EXPECT_EQ(generator->calls[0].kind, 279u);
  auto *sum = llvm::dyn_cast<llvm::BinaryOperator>(generator->calls[0].operands[0].values[0]);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->getOpcode(), llvm::Instruction::Add);
  auto *base = llvm::dyn_cast<llvm::ConstantInt>(sum->getOperand(0));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->getZExtValue(), 5u);
  auto *load = llvm::dyn_cast<llvm::LoadInst>(sum->getOperand(1));
  ASSERT_NE(load, nullptr);
  // The index is read from its variable at run time, so the addition cannot fold to a constant.
  EXPECT_EQ(load->getPointerOperand(), generator->localsOf(*index)[0]);
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(generator->calls[1].operands[0].values[0]);
  ASSERT_NE(constant, nullptr);
  EXPECT_EQ(constant->getZExtValue(), 9u);
  EXPECT_EQ(generator->calls[0].operands[0].valueClass, ValueClass::Uint);
  // The output vector was reused, so these are the components of the second call.
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(describe(out[j]), "extractelement");
  EXPECT_EQ(closeAndVerify(*generator->llvmModule()), "");
}

// The path selects component 1 of sin(v) and only one output is requested. The operation must
// still produce all three components, with the selection applied to its results. The operand has
// to be evaluated without the path, since visitSymbol refuses one.
TEST_F(OperandSlotsTest, ACallSelectedThroughAnAccessPathIsEvaluatedWhole) {
  start();
  ComponentVector out;
  AccessPath path;
  path.indices.push_back(generator->irBuilder().getInt32(1));
  ASSERT_EQ(emit(unary(OpSin, vec(3), symbol(vec(3), "v")), out, 1, &path), 0u);
  ASSERT_EQ(generator->calls.size(), 1u);
  const BuiltinCallRecorder::Call &sine = generator->calls[0];
  EXPECT_EQ(sine.kind, 144u);
  EXPECT_EQ(sine.resultCount, 3u);
  EXPECT_EQ(out[0], sine.results[0].values[1]);
  EXPECT_EQ(closeAndVerify(*generator->llvmModule()), "");
}

// Status 10 from the argument must come back unchanged from the enclosing call. In the clamp case
// the failing operand is the second, so a first operand that evaluates well must not let the
// operation be emitted.
TEST_F(OperandSlotsTest, AnArgumentThatFailsStopsTheCall) {
  start();
  ComponentVector out;
  // Operator 0 has no lowering.
  TreeNode *failing = unary(OpNull, vec(2), symbol(vec(2), "v"));
  EXPECT_EQ(emit(unary(OpFract, vec(2), failing), out, 2), 10u);
  EXPECT_EQ(emit(aggregate(OpClamp, vec(2), {symbol(vec(2), "v"), failing, scalar(1.0f)}), out, 2), 10u);
  EXPECT_TRUE(generator->calls.empty());
}

} // namespace
} // namespace qa
