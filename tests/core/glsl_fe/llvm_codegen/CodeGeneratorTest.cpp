// The code generator object: defaults, layout setters, reference counting,
// the sampler message code, and the emitter base's blocks, local variables
// and buffer pointers.
#include "tests/core/glsl_fe/llvm_codegen/GeneratorFixture.h"

#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

namespace qa {
namespace {

using test::closeAndVerify;
using test::makeRegManager;

// Exercises the code generator object and its helpers without compiling a shader. The plain tests
// build a generator straight from a register manager and a stage number, then read back its fields
// after construction or after a layout setter. The fixture tests go one step further: they call
// beginStage first, which gives them an entry function, an open code block and a builder, and then
// inspect the IR the emitter helpers leave there. The generator keeps a reference count that
// starts at one, so a heap instance ends with a release and not with a delete.
TEST(CodeGenerator, StartsWithTheDocumentedDefaults) {
  auto manager = makeRegManager(3);
  auto *generator = new CodeGenerator(nullptr, manager.get(), nullptr, nullptr, nullptr, nullptr, 3);
  EXPECT_EQ(generator->referenceCount(), 1);
  EXPECT_EQ(generator->mIrHandle, nullptr);
  EXPECT_EQ(generator->mUsesPrecise, 0);
  EXPECT_EQ(generator->mPhaseMask, 0u);
  EXPECT_EQ(generator->mHighestPhase, -1);
  EXPECT_EQ(generator->mLowestPhase, 1);
  EXPECT_EQ(generator->mCurrentPhase, -1);
  EXPECT_EQ(generator->mGsInputPrimitive, 255);
  EXPECT_EQ(generator->mGsOutputPrimitive, 255);
  EXPECT_EQ(generator->mGsMaxVertices, 0xFFFFFFFFu);
  EXPECT_EQ(generator->mGsInvocations, -1);
  for (int32_t size : generator->mCsLocalSize)
    EXPECT_EQ(size, -1);
  EXPECT_EQ(generator->mCurrentVariableStorage, &generator->mVariableStorage);
  EXPECT_EQ(generator->getRegisterAllocator(), nullptr);
  CodeGeneratorBase *base = generator;
  EXPECT_EQ(base->asCodeGenerator(), generator);
  EXPECT_EQ(base->unsupportedOperation(), 10u);
  // Released before beginStage: only its own containers exist (the
  // sanitizer build checks nothing else is touched or leaked).
  generator->release();
}

// A new generator already counts its creator, so one retain makes two and two releases balance it.
// The count is read only while a reference is still held; after the last release the pointer must
// not be used.
TEST(CodeGenerator, ReferencesAreCounted) {
  auto manager = makeRegManager(0);
  auto *generator = new CodeGenerator(nullptr, manager.get(), nullptr, nullptr, nullptr, nullptr, 0);
  generator->retain();
  EXPECT_EQ(generator->referenceCount(), 2);
  generator->release();
  EXPECT_EQ(generator->referenceCount(), 1);
  generator->release();
}

// In these words -1 means unset. A plain maximum covers every row but the first, because -1 loses
// to any real size: (-1, 4) gives 4 and (7, 2) gives 7. Only when both words are unset does the
// size fall back to 32.
TEST(CodeGenerator, TessellationPatchSizeTakesTheLargerWord) {
  struct Case {
    int32_t layoutWord, stageWord;
    int32_t expected;
  } cases[] = {{-1, -1, 32}, {-1, 4, 4}, {6, -1, 6}, {3, 5, 5}, {7, 2, 7}};
  for (const Case &c : cases) {
    auto manager = makeRegManager(1);
    CodeGenerator generator(nullptr, manager.get(), nullptr, nullptr, nullptr, nullptr, 1);
    LinkLayoutRecord layout;
    layout.patchSize = c.layoutWord;
    TessControlPair pair;
    pair.inputPatchSize = c.stageWord;
    // The value 9 appears nowhere among the patch sizes above, so a setter that mixed up the two
    // words of the pair would be noticed.
    pair.outputVertexCount = 9;
    generator.setTessControlLayout(layout, pair);
    EXPECT_EQ(generator.mTcsPatchSize, c.expected) << c.layoutWord << ", " << c.stageWord;
    EXPECT_EQ(generator.mTcsOutputVertices, 9);
  }
}

TEST(CodeGenerator, LayoutSettersStoreTheirValues) {
  auto manager = makeRegManager(2);
  CodeGenerator generator(nullptr, manager.get(), nullptr, nullptr, nullptr, nullptr, 2);
  TessControlPair pair;
  TessEvalLayoutValues eval;
  eval.primitiveMode = 4;
  eval.spacing = 1;
  eval.vertexOrder = 0;
  eval.pointMode = 1;
  // The pair still has its default, unset output vertex count here. The second call below passes 3
  // and must replace the stored 32, which shows that the fallback is worked out afresh on each
  // call.
  generator.setTessPatchLayout(LinkLayoutRecord(), pair, eval);
  EXPECT_EQ(generator.mTesPatchSize, 32) << "an unset vertex count becomes 32";
  pair.outputVertexCount = 3;
  generator.setTessPatchLayout(LinkLayoutRecord(), pair, eval);
  EXPECT_EQ(generator.mTesPatchSize, 3);
  // The four bytes are stored in the order primitive mode, spacing, vertex order, point mode,
  // whatever the order of the assignments above.
  const uint8_t expectedLayout[4] = {4, 1, 0, 1};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(generator.mTesLayout[i], expectedLayout[i]) << i;

  GeometryLayoutValues geometry;
  geometry.inputPrimitive = 10;
  geometry.outputPrimitive = 5;
  geometry.verticesOut = 12;
  geometry.invocations = 3;
  generator.setGeometryLayout(geometry);
  EXPECT_EQ(generator.mGsInputPrimitive, 10);
  EXPECT_EQ(generator.mGsOutputPrimitive, 5);
  EXPECT_EQ(generator.mGsMaxVertices, 12u);
  EXPECT_EQ(generator.mGsInvocations, 3);

  // An unset dimension stays -1 and is not turned into 1, so code reading mCsLocalSize must handle
  // -1 itself. The boolean arrives in mUsesNumWorkGroups as 1.
  generator.setComputeLayout(64, -1, 2, true);
  EXPECT_EQ(generator.mCsLocalSize[0], 64);
  EXPECT_EQ(generator.mCsLocalSize[1], -1);
  EXPECT_EQ(generator.mCsLocalSize[2], 2);
  EXPECT_EQ(generator.mUsesNumWorkGroups, 1);
}

// The operation class and the basic type are looked up separately and their codes merged. An index
// outside its table adds nothing and is not an error: class 161 gives 0x0100 with type 49 as well
// as with type 6, and class 228 leaves just the 0x0006 of its sampler type. Both ends of each
// table are covered, since a missing lower bound check would read before the array.
TEST(CodeGenerator, SamplerMessageCodeCombinesTwoTables) {
  auto manager = makeRegManager(4);
  CodeGenerator generator(nullptr, manager.get(), nullptr, nullptr, nullptr, nullptr, 4);
  struct Case {
    const char *what;
    uint32_t operationClass;
    uint32_t basicType;
    uint16_t code;
  } cases[] = {
      {"165, samplerCubeArrayShadow", 165, 20, 0x000e},
      {"183, sampler2DRect", 183, 44, 0x0801},
      {"160, samplerCube", 160, 11, 0x0402},
      {"184, sampler2DArray", 184, 16, 0x0908},
      {"177, sampler2DRectShadow", 177, 45, 0x0205},
      {"176, usamplerCubeArray", 176, 34, 0x030a},
      {"185, samplerExternalOES", 185, 48, 0x0000},
      {"228 (past the class table), samplerCubeShadow", 228, 14, 0x0006},
      {"158 (before the class table), sampler1DArrayShadow", 158, 18, 0x000c},
      {"161, a basic type past the sampler table", 161, 49, 0x0100},
      {"161, a basic type before the sampler table", 161, 6, 0x0100},
  };
  for (const Case &c : cases)
    EXPECT_EQ(generator.lookupSamplerMessageCode(c.operationClass, c.basicType), c.code) << c.what;
}

// A vertex stage set up for emitting into "CodeBB0".
class EmitterTest : public ::testing::Test {
protected:
  // A return of 0 from beginStage means success. If the assertion fails, GoogleTest skips the test
  // body but still runs TearDown, so the generator is released in that case too.
  void SetUp() override {
    manager = makeRegManager(0);
    generator.reset(new CodeGenerator(nullptr, manager.get(), nullptr, nullptr, nullptr, nullptr, 0));
    ASSERT_EQ(generator->beginStage(PreliminaryPassResults(), nullptr, LinkLayoutRecord(), 0), 0u);
  }
  // Two different calls share one name here. The first makes the unique_ptr give up ownership, the
  // second drops the generator's own reference; without the first, the smart pointer would also
  // delete the object.
  void TearDown() override { generator.release()->release(); }

  // This is the generator's own builder, so moving its insertion point in a test also moves where
  // the generator emits next.
  llvm::IRBuilder<> &builder() { return generator->irBuilder(); }
  llvm::Module &module() { return *generator->llvmModule(); }

  // The generator is handed a raw pointer to this manager. TearDown releases the generator before
  // the fixture's members are destroyed, so the manager outlives it.
  std::unique_ptr<GlslRegManager> manager;
  std::unique_ptr<CodeGenerator> generator;
};

TEST_F(EmitterTest, EntryFunctionAndBlocks) {
  llvm::Function *entry = module().getFunction("entry");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, generator->entryFunction());
  EXPECT_TRUE(entry->getFunctionType()->getReturnType()->isVoidTy());
  EXPECT_EQ(entry->arg_size(), 0u);
  EXPECT_FALSE(entry->isVarArg());
  EXPECT_EQ(entry->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  ASSERT_EQ(entry->size(), 2u);
  EXPECT_EQ(entry->front().getName(), "CodeBB0");
  EXPECT_EQ(entry->back().getName(), "EndBB");
  EXPECT_EQ(builder().GetInsertBlock(), generator->codeBlock());
  EXPECT_EQ(closeAndVerify(module()), "");
}

// New variables go behind the allocas already in the code block but ahead of its other
// instructions, even when emission has moved on to another block. LLVM promotes only entry block
// allocas to registers, and an alloca inside a loop would take new stack space on every pass.
TEST_F(EmitterTest, AllocasStayAtTheHeadOfCodeBlockInOrder) {
  // Emit something into "CodeBB0", then move on to a later block.
  llvm::AllocaInst *early = nullptr;
  ASSERT_EQ(generator->createEntryVariable(generator->types().i32Type, &early), 0u);
  builder().CreateStore(builder().getInt32(7), early);
  llvm::BasicBlock *later = llvm::BasicBlock::Create(generator->llvmContext(), "later", generator->entryFunction());
  builder().CreateBr(later);
  builder().SetInsertPoint(later);
  // This load is the last instruction of the later block. Finding it directly before the insertion
  // point further down proves that the new allocas were not emitted here and that the builder's
  // position was restored.
  llvm::Value *marker = builder().CreateLoad(generator->types().i32Type, early);

  llvm::AllocaInst *first = nullptr;
  llvm::AllocaInst *second = nullptr;
  ASSERT_EQ(generator->createEntryVariable(generator->types().floatType, &first), 0u);
  ASSERT_EQ(generator->createEntryVariable(llvm::ArrayType::get(generator->types().floatType, 4), &second), 0u);

  EXPECT_EQ(builder().GetInsertBlock(), later) << "the builder stays put";
  EXPECT_EQ(&*std::prev(builder().GetInsertPoint()), marker);
  llvm::BasicBlock &code = *generator->codeBlock();
  // The expected order is early, first, second, then the store. An alloca placed at the very start
  // would come before early and reverse the order of declaration.
  auto it = code.begin();
  EXPECT_EQ(&*it++, early);
  EXPECT_EQ(&*it++, first);
  EXPECT_EQ(&*it++, second);
  EXPECT_TRUE(llvm::isa<llvm::StoreInst>(*it));
  EXPECT_EQ(closeAndVerify(module()), "");
}

// The call moves the shared builder and hands back where it was. The caller has to restore that
// position, or whatever is emitted next lands among the allocas.
TEST_F(EmitterTest, AllocationPointReturnsThePreviousPosition) {
  llvm::IRBuilderBase::InsertPoint before = builder().saveIP();
  llvm::IRBuilderBase::InsertPoint previous = generator->enterAllocationPoint();
  EXPECT_EQ(previous.getBlock(), before.getBlock());
  EXPECT_EQ(builder().GetInsertBlock(), generator->codeBlock());
  // Nothing has been emitted yet, so there are no allocas to step over and the allocation point is
  // the beginning of the block.
  EXPECT_EQ(builder().GetInsertPoint(), generator->codeBlock()->begin());
  builder().restoreIP(previous);
}

// Bits 16 to 19 of the address space hold the kind plus one, cut to four bits, so kind 15 becomes
// 0. Below them sits the low 16 bits of a constant index, or the serial when the index is dynamic,
// with bit 20 then set. Kind 1 with constant 42 gives 131072 + 42 = 131114, and its serial 9 is
// ignored. Kind 3 is the exception: its address space is plain 3 for either sort of index.
TEST_F(EmitterTest, BufferPointersEncodeTheBufferInTheirAddressSpace) {
  // A loaded value is never an LLVM constant, which forces the path for dynamic indices.
  llvm::Value *dynamicIndex = builder().CreateLoad(
      generator->types().i32Type, builder().CreateAlloca(generator->types().i32Type));
  struct Case {
    const char *what;
    llvm::Value *index;
    uint32_t kind;
    int32_t serial;
    uint32_t addressSpace;
  } cases[] = {
      {"kind 1, constant 42", builder().getInt32(42), 1, 9, (2u << 16) + 42},
      {"kind 0, dynamic, serial 5", dynamicIndex, 0, 5, (1u << 16) | 0x100000u | 5},
      {"kind 3, constant", builder().getInt32(42), 3, 5, 3},
      {"kind 3, dynamic", dynamicIndex, 3, 5, 3},
      {"kind 15 wraps to 0", builder().getInt32(1), 15, 0, 1},
      {"constant keeps its low 16 bits", builder().getInt32(0x12345), 2, 0, (3u << 16) | 0x2345},
  };
  for (const Case &c : cases) {
    llvm::Value *pointer = generator->emitBufferPointer(c.index, c.kind, generator->types().floatType, c.serial);
    auto *call = llvm::dyn_cast<llvm::CallInst>(pointer);
    ASSERT_NE(call, nullptr) << c.what;
    auto *type = llvm::cast<llvm::PointerType>(call->getType());
    EXPECT_EQ(type->getAddressSpace(), c.addressSpace) << c.what;
    EXPECT_TRUE(type->getPointerElementType()->isFloatTy()) << c.what;
    EXPECT_EQ(call->getCalledFunction()->getName(),
              "orvx.OrvISA.GetBufferPtr.p" + std::to_string(c.addressSpace) + "f32")
        << c.what;
    // The call carries the index and the kind unshortened. For 0x12345 the address space keeps
    // only 0x2345, yet the operand is still the full value, and kind 15 is passed as 15 although
    // it wrapped to 0 in the type.
    EXPECT_EQ(call->getArgOperand(0), c.index) << c.what;
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(call->getArgOperand(1))->getZExtValue(), c.kind) << c.what;
  }
  EXPECT_EQ(closeAndVerify(module()), "");
}

TEST_F(EmitterTest, DefaultValuesAreTypedZeros) {
  llvm::LLVMContext &context = generator->llvmContext();
  llvm::Value *given = builder().getInt32(5);
  // A value that is present comes back untouched, even though it is an i32 and the type asked for
  // is float. The type matters only when the value is null, so no conversion can be expected here.
  EXPECT_EQ(defaultValueOrNull(given, generator->types().floatType), given);
  auto *boolZero = llvm::dyn_cast<llvm::ConstantInt>(defaultValueOrNull(nullptr, llvm::Type::getInt1Ty(context)));
  ASSERT_NE(boolZero, nullptr);
  EXPECT_TRUE(boolZero->isZero());
  auto *halfZero = llvm::dyn_cast<llvm::ConstantFP>(defaultValueOrNull(nullptr, llvm::Type::getHalfTy(context)));
  ASSERT_NE(halfZero, nullptr);
  EXPECT_TRUE(halfZero->isZero());
  llvm::Value *vectorZero = defaultValueOrNull(nullptr, generator->types().float4Type);
  EXPECT_TRUE(llvm::isa<llvm::ConstantAggregateZero>(vectorZero));

  llvm::Value *out[2] = {};
  llvm::Constant *vector = llvm::ConstantVector::get(
      {builder().getInt32(10), builder().getInt32(11), builder().getInt32(12), builder().getInt32(13)});
  // Starting at index 2, two elements are taken: 12 and 13. The vector and the index are
  // constants, so the builder folds the extractions and the results can be read as ConstantInt.
  extractConsecutiveElements(builder(), vector, builder().getInt32(2), out, 2);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(out[0])->getZExtValue(), 12u);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(out[1])->getZExtValue(), 13u);
}

// The name suffix spells out the overload type: p and the address space, then the element, with
// v4f32 for a vector and a2f16 for an array. Two overloads therefore never share a declaration in
// these rows.
TEST(OrvIntrinsics, DeclarationsAreNamedByOverloadAndShared) {
  llvm::LLVMContext context;
  llvm::Module module("m", context);
  llvm::Type *f32 = llvm::Type::getFloatTy(context);
  llvm::Type *i32 = llvm::Type::getInt32Ty(context);
  struct Case {
    const char *what;
    llvm::Type *overload;
    const char *name;
  } cases[] = {
      {"float pointer, space 3", llvm::PointerType::get(f32, 3), "orvx.OrvISA.GetBufferPtr.p3f32"},
      {"i32 pointer, space 65578", llvm::PointerType::get(i32, 65578), "orvx.OrvISA.GetBufferPtr.p65578i32"},
      {"<4 x float> pointer", llvm::PointerType::get(llvm::FixedVectorType::get(f32, 4), 0),
       "orvx.OrvISA.GetBufferPtr.p0v4f32"},
      {"half array pointer", llvm::PointerType::get(llvm::ArrayType::get(llvm::Type::getHalfTy(context), 2), 1),
       "orvx.OrvISA.GetBufferPtr.p1a2f16"},
  };
  for (const Case &c : cases) {
    llvm::Function *first = getOrvIntrinsicDeclaration(module, kOrvGetBufferPtr, {c.overload});
    // The second request must find the function by name. Creating it again would make LLVM rename
    // the newcomer, and the calls would be split over two declarations.
    llvm::Function *again = getOrvIntrinsicDeclaration(module, kOrvGetBufferPtr, {c.overload});
    ASSERT_NE(first, nullptr) << c.what;
    EXPECT_EQ(first, again) << c.what;
    EXPECT_EQ(first->getName(), c.name) << c.what;
    EXPECT_EQ(first->getReturnType(), c.overload) << c.what;
    ASSERT_EQ(first->arg_size(), 2u) << c.what;
    EXPECT_TRUE(first->doesNotAccessMemory()) << c.what;
    EXPECT_TRUE(first->doesNotThrow()) << c.what;
  }
  llvm::Function *endPrimitive = getOrvIntrinsicDeclaration(module, kOrvEndPrimitive, {});
  ASSERT_NE(endPrimitive, nullptr);
  EXPECT_EQ(endPrimitive->getName(), "orvx.OrvISA.EndPrimitive");
  EXPECT_TRUE(endPrimitive->getReturnType()->isVoidTy());
  ASSERT_EQ(endPrimitive->arg_size(), 1u);
  EXPECT_TRUE(endPrimitive->getArg(0)->getType()->isIntegerTy(32));
  // Ending a primitive is an effect with no result. If the declaration claimed to touch no memory,
  // the optimizer could treat the call as dead, whereas the buffer pointer above is a pure
  // computation and may be merged or moved.
  EXPECT_FALSE(endPrimitive->doesNotAccessMemory());
  // An id without an intrinsic yields null and not an assertion, so callers with an unchecked id
  // must test the result.
  EXPECT_EQ(getOrvIntrinsicDeclaration(module, 4184, {}), nullptr);
}

} // namespace
} // namespace qa
