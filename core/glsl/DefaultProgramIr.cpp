//===- core/glsl/DefaultProgramIr.cpp - The default programs' stages ------===//
#include "core/glsl/DefaultProgramIr.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <cstdint>
#include <memory>
#include <new>

namespace qa {
namespace {

// The two stage numbers go to both the module and the IntermediateShader, and the fragment one
// also selects the extra option bit below.
constexpr uint8_t kVertexStage = 0;
constexpr uint8_t kFragmentStage = 4;

/// Option-byte bits every internal stage carries (imprecise arithmetic
/// allowed), and the one a fragment stage adds.
constexpr uint8_t kInternalStageOptions = 0x18;
// A fragment module gets 0x18 | 0x20 = 0x38 in its option byte, a vertex module 0x18 alone.
constexpr uint8_t kInternalFragmentOption = 0x20;

/// Declaration-table entries: colour output 0 and the position output
/// (usage 1) of slot 0, all four components.
constexpr uint8_t kUsageColour = 0;
// Usage and slot must match the last two arguments of the OUTPUT calls in the texts: i32 0, i32 0
// for colour and i32 1, i32 0 for position.
constexpr uint8_t kUsagePosition = 1;
constexpr uint8_t kAllComponents = 15;

const char kBlackPixelText[] = "declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)\n"
                               "define void @entry() {\n"
                               "  call void @orvx.OrvISA.OUTPUT.f32(float 0.0, float 0.0, float 0.0, float 1.0, "
                               "i32 0, i32 0)\n"
                               "  ret void\n"
                               "}\n";

// Input 0 is read with interpolation argument 8 and written to the
// position output (usage 1, slot 0).
const char kPassThroughVertexText[] =
    "declare <4 x float> @orvx.OrvISA.DCL.ShaderInputVec.v4f32(i32, i32)\n"
    "declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)\n"
    "define void @entry() {\n"
    "  %in = call <4 x float> @orvx.OrvISA.DCL.ShaderInputVec.v4f32(i32 0, i32 8)\n"
    "  %x = extractelement <4 x float> %in, i32 0\n"
    "  %y = extractelement <4 x float> %in, i32 1\n"
    "  %z = extractelement <4 x float> %in, i32 2\n"
    "  %w = extractelement <4 x float> %in, i32 3\n"
    "  call void @orvx.OrvISA.OUTPUT.f32(float %x, float %y, float %z, float %w, i32 1, i32 0)\n"
    "  ret void\n"
    "}\n";

// For failure paths where no IntermediateShader has taken the handle yet: what it holds goes
// first, then the handle itself. Null is accepted.
void destroyHandle(ShaderIrHandle *handle) {
  if (!handle)
    return;
  ShaderIrHandle::release(handle);
  delete handle;
}

// Fills an existing module rather than making one. LLVM's parser answers true on error, hence the
// negation, and a parse that leaves a message behind is refused as well. The buffer only refers to
// the text, which must end in a null character.
bool parseInto(const char *text, llvm::Module &module) {
  llvm::MemoryBufferRef buffer(llvm::StringRef(text), "<string>");
  llvm::SMDiagnostic diagnostic;
  const bool failed = llvm::parseAssemblyInto(buffer, &module, nullptr, diagnostic);
  return !failed && diagnostic.getMessage().empty();
}

/// The stage of \p text as an IntermediateShader; \p declare fills the
/// module's declaration tables.
template <typename Declare>
IntermediateShader *parseInternalStage(VxcInterface *compilerInterface, uint8_t stage, const char *text,
                                       Declare declare) {
  // The module leaves this context as bitcode before the context goes.
  std::unique_ptr<llvm::LLVMContext> context(new (std::nothrow) llvm::LLVMContext);
  if (!context)
    return nullptr;
  ShaderIrHandle *handle = nullptr;
  // Only an answer of 1 counts as success.
  if (createShaderIrModule(kOwningShaderIrHandle, compilerInterface, stage, context.get(), &handle) != 1)
    return nullptr;
  ShaderIrModule &module = *handle->module;
  llvm::Module *llvmModule = module.llvmModule();
  // On failure the handle is destroyed here, while the context is still alive, because an LLVM
  // module must go before the context it was made in.
  if (!llvmModule || !parseInto(text, *llvmModule)) {
    destroyHandle(handle);
    return nullptr;
  }
  // The bits are added with OR, so those already set in the module stay.
  module.optionByte |= kInternalStageOptions;
  if (stage == kFragmentStage)
    module.optionByte |= kInternalFragmentOption;
  declare(module);
  // A module that failed to flatten cannot be returned: it would still depend on the context that
  // is freed when this function returns.
  if (!module.flattenToBitcode()) {
    destroyHandle(handle);
    return nullptr;
  }
  // The shader takes over the handle and starts with one reference, the caller's. If the
  // allocation fails the constructor never runs, so the handle still has to be destroyed here.
  auto *shader = new (std::nothrow) IntermediateShader(stage, handle, 1);
  if (!shader)
    destroyHandle(handle);
  return shader;
}

} // namespace

IntermediateShader *buildDefaultPixelShaderIr(VxcInterface *compilerInterface) {
  return parseInternalStage(compilerInterface, kFragmentStage, kBlackPixelText, [](ShaderIrModule &module) {
    module.declareOutput(0, kUsageColour, 0, kAllComponents, false);
  });
}

IntermediateShader *buildPassThroughVertexShaderIr(VxcInterface *compilerInterface) {
  return parseInternalStage(compilerInterface, kVertexStage, kPassThroughVertexText, [](ShaderIrModule &module) {
    // Repeats what the text reads and writes, input 0 and the position output, so a change to
    // either needs the same change in the other.
    module.declareInput(0, 0, 0, kAllComponents, false);
    module.declareOutput(0, kUsagePosition, 0, kAllComponents, false);
  });
}

} // namespace qa
