//===- core/glsl_fe/llvm_codegen/CodeGenInterface.cpp - IR emitter base ---===//
//
// Construction, the type cache, the entry function and blocks, local
// variables and the small emitting helpers of CodeGenInterface.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>


namespace qa {

// The builder is made from the context, so the context has to be declared ahead of it in the
// class. The type cache is left null here: initTypeCache is virtual, and a call from this
// constructor would not reach a derived override, so it has to be run on the finished object.
CodeGenInterface::CodeGenInterface(VxcInterface *word, ShaderMetadataImpl *metadata, const uint8_t *data,
                                   ObjectInfoLog *logForProgram, ObjectInfoLog *logForDetail, uint8_t stageCode)
    : context(std::make_unique<llvm::LLVMContext>()), builder(*context),
      contextWordCell(std::make_unique<VxcInterface *>(word)), contextWord(word), stage(stageCode),
      stageMetadata(metadata), stageData(data), programLog(logForProgram), detailLog(logForDetail) {
  llvm::IntegerType *i32 = llvm::Type::getInt32Ty(*context);
  // Slot i holds the value i, so i32Constants[2] is the i32 constant 2.
  for (uint32_t i = 0; i < 4; ++i)
    i32Constants[i] = llvm::ConstantInt::get(i32, i, false);
  floatZero = llvm::cast<llvm::ConstantFP>(llvm::ConstantFP::get(llvm::Type::getFloatTy(*context), 0.0));
  floatOne = llvm::cast<llvm::ConstantFP>(llvm::ConstantFP::get(llvm::Type::getFloatTy(*context), 1.0));
}

// Members are destroyed in reverse order: the builder goes before the
// context that owns everything it refers to.
CodeGenInterface::~CodeGenInterface() = default;

void CodeGenInterface::initTypeCache() {
  llvm::LLVMContext &c = *context;
  typeCache.doubleType = llvm::Type::getDoubleTy(c);
  typeCache.floatType = llvm::Type::getFloatTy(c);
  typeCache.halfType = llvm::Type::getHalfTy(c);
  typeCache.i64Type = llvm::Type::getInt64Ty(c);
  typeCache.i32Type = llvm::Type::getInt32Ty(c);
  typeCache.i16Type = llvm::Type::getInt16Ty(c);
  typeCache.i1Type = llvm::Type::getInt1Ty(c);
  typeCache.voidType = llvm::Type::getVoidTy(c);
  // Built from floatType, which must already be set above.
  typeCache.float4Type = llvm::FixedVectorType::get(typeCache.floatType, 4);
  typeCache.floatPointerType = llvm::PointerType::get(typeCache.floatType, 0);
}

// Null until a stage IR container is attached.
llvm::Module *CodeGenInterface::llvmModule() const { return stageIr ? stageIr->llvmModule() : nullptr; }

llvm::Function *CodeGenInterface::createEntryFunction() {
  llvm::FunctionType *type = llvm::FunctionType::get(llvm::Type::getVoidTy(*context), false);
  entry = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "entry", llvmModule());
  // createCodeBlocks puts its blocks into currentFunction, so it has to run after this.
  currentFunction = entry;
  if (stageIr)
    stageIr->entryFunction = entry;
  return entry;
}

void CodeGenInterface::createCodeBlocks() {
  // The end block is made first so that the code block can be inserted ahead of it. In an empty
  // function this makes "CodeBB0" the LLVM entry block, where allocas count as static.
  endBB = llvm::BasicBlock::Create(*context, "EndBB", currentFunction);
  codeBB = llvm::BasicBlock::Create(*context, "CodeBB0", currentFunction, endBB);
  builder.SetInsertPoint(codeBB);
  // An anchor left from an earlier function would pair the new codeBB with an iterator from
  // another block.
  allocationAnchor = nullptr;
}

llvm::IRBuilderBase::InsertPoint CodeGenInterface::enterAllocationPoint() {
  llvm::IRBuilderBase::InsertPoint previous = builder.saveIP();
  // Inserting after the anchor keeps variables in creation order; inserting at the block's start
  // each time would reverse them.
  if (allocationAnchor)
    builder.SetInsertPoint(codeBB, std::next(allocationAnchor->getIterator()));
  else
    builder.SetInsertPoint(codeBB, codeBB->begin());
  return previous;
}

uint32_t CodeGenInterface::createEntryVariable(llvm::Type *type, llvm::AllocaInst **out) {
  llvm::IRBuilderBase::InsertPoint previous = enterAllocationPoint();
  llvm::AllocaInst *variable = builder.CreateAlloca(type, nullptr, "");
  // The saved position stays valid across the insertion: if it was the end of "CodeBB0", later
  // code still lands after the new alloca. A builder that had no position is left without one.
  if (previous.isSet())
    builder.restoreIP(previous);
  else
    builder.ClearInsertionPoint();
  if (!variable)
    return kCodeGenUnsupported;
  allocationAnchor = variable;
  *out = variable;
  return kCodeGenOk;
}

uint32_t bufferAddressSpace(llvm::Value *index, uint32_t kind, int32_t serial) {
  if (kind == 3)
    return 3;
  // Bits 16 to 19 hold kind + 1 and bit 20 marks a dynamic index, so constant and dynamic spaces
  // cannot coincide. Kind 1 with constant index 5 gives 0x20005; with a dynamic index and serial 7
  // it gives 0x120007. Only the low 16 bits of the index or serial are kept.
  uint32_t space = ((kind + 1) & 15u) << 16;
  if (auto *constant = llvm::dyn_cast<llvm::ConstantInt>(index))
    return space | uint32_t(constant->getZExtValue() & 0xFFFFu);
  // Each dynamically indexed buffer pointer gets an address space of its
  // own, so the back end never merges two of them.
  return space | (uint32_t(serial) & 0xFFFFu) | 0x100000u;
}

llvm::Value *CodeGenInterface::emitBufferPointer(llvm::Value *index, uint32_t kind, llvm::Type *elementType,
                                                 int32_t serial) {
  llvm::PointerType *pointerType = llvm::PointerType::get(elementType, bufferAddressSpace(index, kind, serial));
  // The declaration is specific to the pointer type, address space included. The module comes from
  // the entry function, so createEntryFunction must have run with a stage module attached.
  llvm::Function *declaration = getOrvIntrinsicDeclaration(*entry->getParent(), kOrvGetBufferPtr, {pointerType});
  return builder.CreateCall(llvm::FunctionCallee(declaration), {index, builder.getInt32(kind)});
}

llvm::Value *defaultValueOrNull(llvm::Value *value, llvm::Type *type) {
  if (value)
    return value;
  // False for vectors of floats, which fall through to the null value below.
  if (type->isFloatingPointTy())
    return llvm::ConstantFP::get(type, 0.0);
  if (type->isIntegerTy())
    return llvm::ConstantInt::get(type, 0);
  return llvm::Constant::getNullValue(type);
}

void extractConsecutiveElements(llvm::IRBuilder<> &builder, llvm::Value *vector, llvm::Value *base,
                                llvm::Value **out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // The base must be an i32 to match the added constant. With base 4 and n 3, elements 4, 5 and
    // 6 are read; n of 0 emits nothing.
    llvm::Value *index = builder.CreateAdd(base, builder.getInt32(i));
    out[i] = builder.CreateExtractElement(vector, index);
  }
}

} // namespace qa
