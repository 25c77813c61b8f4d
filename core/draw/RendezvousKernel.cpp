// The rendezvous kernel's IR and its build.
#include "core/draw/RendezvousKernel.h"

#include "core/draw/ComputeDispatch.h"
#include "core/draw/ComputeVariantSelection.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/InternalFragmentCompile.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "hw/GpuContextState.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

#include <memory>
#include <new>

namespace qa::draw {

// Turns the LLVM IR text below into a compiled compute variant held in the context's compute
// dispatch state. The link hook decides whether the kernel is needed; the build then parses the
// text, writes the group count into it, compiles a first variant into a new cache and selects that
// variant. The cache and variant fields are set together, and only after the last step succeeds,
// so a failed build leaves the state untouched. The group count is a constant inside the module,
// so a built kernel fits that one count. Releasing the state destroys the cache and clears both
// fields.
const char kRendezvousKernelIr[] =
    "@num_groups_x = constant i32 undef\n"
    "@ThreadGroupSize_X = constant i32 1\n"
    "@ThreadGroupSize_Y = constant i32 1\n"
    "@ThreadGroupSize_Z = constant i32 1\n"
    "\n"
    "declare i32 @orvx.OrvISA.dwordatomictyped.p131072i32(i32 addrspace(131072)*, i32, i32, i32, i32, i32)\n"
    "declare void @orvx.OrvISA.memoryfence(i1, i1, i1, i1, i1, i1)\n"
    "declare <4 x float> @orvx.OrvISA.typedread.p131072i32(i32 addrspace(131072)*, i32, i32, i32)\n"
    "declare <3 x i32> @orvx.OrvISA.DCL.ThreadGroupId.v3i32()\n"
    "declare <3 x i32> @orvx.OrvISA.DCL.LocalInvocationId.v3i32()\n"
    "\n"
    "define void @entry(<8 x i32> %r0) {\n"
    "start:\n"
    "  %groups = load i32, i32* @num_groups_x\n"
    "  %arrived = call i32 @orvx.OrvISA.dwordatomictyped.p131072i32(i32 addrspace(131072)* null, i32 0, i32 0, "
    "i32 0, i32 1, i32 0)\n"
    "  call void @orvx.OrvISA.memoryfence(i1 true, i1 false, i1 false, i1 false, i1 false, i1 true)\n"
    "  br label %wait\n"
    "\n"
    "wait:\n"
    "  %texel = call <4 x float> @orvx.OrvISA.typedread.p131072i32(i32 addrspace(131072)* null, i32 0, i32 0, "
    "i32 0)\n"
    "  %first = extractelement <4 x float> %texel, i32 0\n"
    "  %count = bitcast float %first to i32\n"
    "  %all = icmp eq i32 %count, %groups\n"
    "  br i1 %all, label %done, label %wait\n"
    "\n"
    "done:\n"
    "  ret void\n"
    "}\n";

namespace {

constexpr uint8_t kComputeStage = 5;
/// The option bits of driver-internal stages.
constexpr uint8_t kInternalStageOptions = 0x18;

// Accepts null. The contents are released first, because release still needs the handle object
// that delete then frees.
void destroyHandle(ShaderIrHandle* handle) {
  if (!handle)
    return;
  ShaderIrHandle::release(handle);
  delete handle;
}

/// The module with its group count, as an IntermediateShader; null on any
/// failure.
IntermediateShader* buildKernelIr(VxcInterface* compilerInterface, uint32_t groupCount) {
  // The module leaves this context as bitcode before the context goes.
  std::unique_ptr<llvm::LLVMContext> context(new (std::nothrow) llvm::LLVMContext);
  if (!context)
    return nullptr;
  ShaderIrHandle* handle = nullptr;
  if (createShaderIrModule(kOwningShaderIrHandle, compilerInterface, kComputeStage, context.get(), &handle) != 1)
    return nullptr;
  ShaderIrModule& module = *handle->module;
  llvm::Module* llvmModule = module.llvmModule();
  llvm::SMDiagnostic diagnostic;
  // The buffer refers to the static text without copying it. The LLVM lexer relies on the
  // terminating zero, which the string literal supplies.
  llvm::MemoryBufferRef buffer(llvm::StringRef(kRendezvousKernelIr), "<string>");
  // parseAssemblyInto returns true on an error. A diagnostic message also counts as failure, even
  // when the parse itself reports success.
  if (!llvmModule || llvm::parseAssemblyInto(buffer, llvmModule, nullptr, diagnostic) ||
      !diagnostic.getMessage().empty()) {
    destroyHandle(handle);
    return nullptr;
  }
  // The lookup is by name and finds no symbol of local linkage, so renaming @num_groups_x in the
  // text or making it internal would fail the build here.
  llvm::GlobalVariable* groups = llvmModule->getGlobalVariable("num_groups_x");
  if (!groups) {
    destroyHandle(handle);
    return nullptr;
  }
  // Replaces the undef initialiser, and must come before flattenToBitcode so that the bitcode
  // carries the number. With groupCount 4 the wait loop ends once the counter reads exactly 4, so
  // the counter has to start a dispatch at 0.
  groups->setInitializer(llvm::ConstantInt::get(llvm::Type::getInt32Ty(*context), groupCount));
  module.optionByte |= kInternalStageOptions;
  if (!module.flattenToBitcode()) {
    destroyHandle(handle);
    return nullptr;
  }
  auto* shader = new (std::nothrow) IntermediateShader(kComputeStage, handle, 1);
  // The handle is destroyed here only when no shader object could be made to take it.
  if (!shader)
    destroyHandle(handle);
  return shader;
}

/// The cache of the kernel with its first variant compiled; null when the
/// compile fails. No GL error: the kernel is the driver's own.
ComputeShaderVariantCache* makeKernelCache(GlContext* ctx, IntermediateShader* ir) {
  ShaderMetadata* metadata = internalStageMetadata(kComputeStage, *ir);
  if (!metadata)
    return nullptr;
  // The same value-initialised key is passed to selectComputeVariant by the caller, so that the
  // selection asks for the variant compiled here.
  const ComputeVariantKey key{};
  ShaderStageCompileInfo info;
  initStageCompileInfo(info, ctx, nullptr, metadata, kComputeStage, ir, &key, 1, 0, nullptr);
  auto* cache = new (std::nothrow) ComputeShaderVariantCache();
  if (cache) {
    cache->init(info);
    // The outcome of the compile is not tested here; the caller learns it from the selection
    // status.
    cache->lookupOrCompile(ctx, info);
  }
  // Released after the compile because info was given this pointer. It also runs when the cache
  // could not be allocated.
  ShaderMetadata::release(metadata);
  return cache;
}

} // namespace

void buildRendezvousKernel(ComputeDispatchState& state, GlContext* ctx, uint32_t groupCount) {
  // An existing kernel is kept even if groupCount differs from the one it was built with.
  if (state.rendezvousCache)
    return;
  GpuContextState* gpu = gpuState(ctx);
  if (!gpu)
    return;
  IntermediateShader* ir = buildKernelIr(getShaderPlatformDesc(gpu->indirectState.shaderPlatform), groupCount);
  if (!ir)
    return;
  ComputeShaderVariantCache* cache = makeKernelCache(ctx, ir);
  // The cache holds its own reference to the IR.
  ir->release();
  if (!cache)
    return;
  const ComputeSelection selection = selectComputeVariant(ctx, *cache, ComputeVariantKey{});
  if (selection.status != ComputeSelectionStatus::Selected) {
    // The state has not been written yet, so dropping the cache leaves both fields null and a
    // later call can try again.
    ShaderVariantCache* slot = cache;
    destroyShaderVariantCache(gpu, slot);
    return;
  }
  state.rendezvousCache = cache;
  state.rendezvousVariant = selection.variant;
}

void buildRendezvousKernelForLink(GlContext* ctx, bool tessControlNeedsHelper) {
  GpuContextState* gpu = gpuState(ctx);
  // gpu is tested first because the last condition reads through it. A failed build is not
  // reported to the caller.
  if (!gpu || !tessControlNeedsHelper || !gpu->hardware.compute.rendezvousEnabled)
    return;
  buildRendezvousKernel(computeDispatchState(ctx), ctx, gpu->hardware.compute.rendezvousGroupCount);
}

void releaseComputeDispatchState(GlContext* ctx) {
  ComputeDispatchState& state = computeDispatchState(ctx);
  if (!state.rendezvousCache)
    return;
  GpuContextState* gpu = gpuState(ctx);
  ShaderVariantCache* slot = state.rendezvousCache;
  destroyShaderVariantCache(gpu, slot);
  // The variant came from the destroyed cache, so both pointers go together; a null cache also
  // makes a second call return early.
  state.rendezvousCache = nullptr;
  state.rendezvousVariant = nullptr;
}

} // namespace qa::draw
