//===- core/glsl_fe/llvm_codegen/HelperFunctions.cpp - Helpers from text --===//
//
// Parsing a helper record's text into the stage module, and the
// CodeGenerator's lookups by record, by operation and by selector with the
// per-generator cache of parsed helpers.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BuiltinHelperIr.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <cstdio>
#include <cstring>

namespace qa {

namespace {

constexpr uint32_t kFloatColumn = 0;
constexpr uint32_t kHalfColumn = 1;
constexpr uint32_t kWideColumn = 2;

/// Operation kinds with a helper record.
constexpr uint32_t kWholeEqualityKind = 46;
constexpr uint32_t kFirstHyperbolicKind = 149;
constexpr uint32_t kLastHyperbolicKind = 154;
constexpr uint32_t kFirstHyperbolicHelper = 6;

constexpr uint32_t kFloatEqualityHelper = 1;
constexpr uint32_t kIntegerEqualityHelper = 2;

/// The helper record of an operation kind other than 46; the record count
/// when the kind has none.
uint32_t helperIdOfKind(uint32_t kind) {
  switch (kind) {
  case 101:
    return 4;
  case 102:
    return 3;
  case 103:
    return 5;
  case 119:
    return 0;
  case 280:
    return 36;
  case 281:
    return 37;
  default:
    if (kind >= kFirstHyperbolicKind && kind <= kLastHyperbolicKind)
      return kFirstHyperbolicHelper + (kind - kFirstHyperbolicKind);
    return kBuiltinHelperCount;
  }
}

/// Column 0 for float and i32, 1 for half and i16, else 2.
uint32_t columnOfType(const llvm::Type *type) {
  if (type->isFloatTy() || type->isIntegerTy(32))
    return kFloatColumn;
  if (type->isHalfTy() || type->isIntegerTy(16))
    return kHalfColumn;
  return kWideColumn;
}

void declareIntrinsics(llvm::Module &module, const BuiltinHelperIrRecord &record, uint32_t column) {
  llvm::Type *floatType = llvm::Type::getFloatTy(module.getContext());
  llvm::Type *doubleType = llvm::Type::getDoubleTy(module.getContext());
  for (llvm::Intrinsic::ID id : record.llvmIntrinsics) {
    if (id == llvm::Intrinsic::not_intrinsic)
      break;
    llvm::Intrinsic::getDeclaration(&module, id, {floatType});
    // The double texts call the f64 forms; declaring them here keeps two
    // double texts from both declaring one name in the module.
    if (column == kWideColumn)
      llvm::Intrinsic::getDeclaration(&module, id, {doubleType});
  }
  if (record.gpuIntrinsic != kOrvNoIntrinsic)
    getOrvIntrinsicDeclaration(module, record.gpuIntrinsic, {floatType});
}

} // namespace

llvm::Function *loadHelperColumn(llvm::Module &module, const BuiltinHelperIrRecord &record, uint32_t column) {
  const HelperColumn &entry = record.columns[column];
  if (!entry.name || !entry.text)
    return nullptr;
  declareIntrinsics(module, record, column);
  bool present = module.getFunction(entry.name) != nullptr;
  llvm::MemoryBufferRef buffer(llvm::StringRef(entry.text, std::strlen(entry.text)), "<string>");
  llvm::SMDiagnostic diagnostic;
  llvm::parseAssemblyInto(buffer, &module, nullptr, diagnostic);
  if (diagnostic.getMessage().empty())
    return module.getFunction(entry.name);
  std::fprintf(stderr, "ERROR %d:%d %s at\n", diagnostic.getLineNo(), diagnostic.getColumnNo(),
               diagnostic.getMessage().str().c_str());
  std::fprintf(stderr, "%s\n", diagnostic.getLineContents().str().c_str());
  // A failed parse may leave the function half built; it is never handed
  // out, and is removed so the stage module stays sound.
  llvm::Function *partial = module.getFunction(entry.name);
  if (partial && !present && partial->use_empty())
    partial->eraseFromParent();
  return nullptr;
}

llvm::Function *CodeGenerator::getHelperFunction(uint32_t id, uint32_t column) {
  if (id >= kBuiltinHelperCount || column >= kHelperColumnCount || !entry)
    return nullptr;
  llvm::Function *&slot = mHelperFunctionCache[id][column];
  if (!slot)
    slot = loadHelperColumn(*entry->getParent(), builtinHelperRecord(id), column);
  return slot;
}

llvm::Function *CodeGenerator::getHelperForOperation(uint32_t kind, llvm::Type *operandType) {
  if (kind == kWholeEqualityKind) {
    if (operandType->isIntegerTy())
      return getHelperFunction(kIntegerEqualityHelper, columnOfType(operandType));
    uint32_t column = operandType->isFloatTy() ? kFloatColumn : operandType->isHalfTy() ? kHalfColumn : kWideColumn;
    return getHelperFunction(kFloatEqualityHelper, column);
  }
  return getHelperFunction(helperIdOfKind(kind), columnOfType(operandType));
}

llvm::Function *CodeGenerator::getHelperBySelector(uint32_t selector, llvm::Type *valueType) {
  uint32_t column = valueType->isIntegerTy(1) ? kFloatColumn : columnOfType(valueType);
  return getHelperFunction(helperIdOfSelector(selector), column);
}

} // namespace qa
