//===- core/shader_ir/InternalShaderIr.cpp - The driver's own modules -----===//
#include "core/shader_ir/InternalShaderIr.h"

#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <new>

namespace qa {
namespace {

constexpr uint8_t kPixelStage = 4;

/// A new owning handle of \p stage in \p context, its options set; null
/// when memory is short.
ShaderIrHandle *createInternalModule(uint8_t stage, VxcInterface *compilerInterface, llvm::LLVMContext *context) {
  ShaderIrHandle *handle = nullptr;
  if (!(createShaderIrModule(kOwningShaderIrHandle, compilerInterface, stage, context, &handle) & 1))
    return nullptr;
  handle->module->optionByte |= kInternalStageOptions;
  if (stage == kPixelStage)
    handle->module->optionByte |= kInternalPixelStageOption;
  return handle;
}

bool parseTextInto(const char *text, llvm::Module *module) {
  if (!module)
    return false;
  llvm::MemoryBufferRef buffer(llvm::StringRef(text), "<string>");
  llvm::SMDiagnostic diagnostic;
  const bool failed = llvm::parseAssemblyInto(buffer, module, nullptr, diagnostic);
  return !failed && diagnostic.getMessage().empty();
}

/// Sets every constant of \p source and flattens; false (the handle
/// destroyed) when one is missing or the write fails.
bool finish(ShaderIrHandle *handle, const InternalShaderSource &source) {
  for (uint32_t i = 0; i < source.constantCount; ++i)
    if (!setInternalShaderConstant(*handle->module, source.constantNames[i], source.constantValues[i])) {
      destroyInternalShaderIr(handle);
      return false;
    }
  if (!handle->module->flattenToBitcode()) {
    destroyInternalShaderIr(handle);
    return false;
  }
  return true;
}

} // namespace

void destroyInternalShaderIr(ShaderIrHandle *handle) {
  if (!handle)
    return;
  ShaderIrHandle::release(handle);
  delete handle;
}

ShaderIrHandle *parseInternalShaderIr(uint8_t stage, VxcInterface *compilerInterface, const char *text) {
  InternalShaderSource source;
  source.text = text;
  source.stage = stage;
  return buildInternalShaderIr(compilerInterface, source);
}

ShaderIrHandle *parseInternalShaderBitcode(uint8_t stage, VxcInterface *compilerInterface, const void *bytes,
                                           size_t length, llvm::LLVMContext *llvmContext) {
  ShaderIrHandle *handle = createInternalModule(stage, compilerInterface, llvmContext);
  if (handle && !handle->module->parseBitcode(bytes, length)) {
    destroyInternalShaderIr(handle);
    return nullptr;
  }
  return handle;
}

bool setInternalShaderConstant(ShaderIrModule &module, const char *name, uint64_t value) {
  llvm::Module *live = module.llvmModule();
  llvm::GlobalVariable *global = live ? live->getGlobalVariable(name) : nullptr;
  if (!global || !global->getValueType()->isIntegerTy())
    return false;
  global->setInitializer(llvm::ConstantInt::get(global->getValueType(), value));
  return true;
}

ShaderIrHandle *buildInternalShaderIr(VxcInterface *compilerInterface, const InternalShaderSource &source) {
  // The module leaves this context as bitcode before the context goes.
  std::unique_ptr<llvm::LLVMContext> context(new (std::nothrow) llvm::LLVMContext);
  if (!context)
    return nullptr;
  ShaderIrHandle *handle = nullptr;
  if (source.text) {
    handle = createInternalModule(source.stage, compilerInterface, context.get());
    if (handle && !parseTextInto(source.text, handle->module->llvmModule())) {
      destroyInternalShaderIr(handle);
      return nullptr;
    }
  } else {
    handle = parseInternalShaderBitcode(source.stage, compilerInterface, source.bitcode, source.bitcodeSize,
                                        context.get());
  }
  if (!handle || !finish(handle, source))
    return nullptr;
  return handle;
}

} // namespace qa
