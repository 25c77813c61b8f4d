//===- core/glsl_fe/llvm_codegen/Barriers.cpp - barrier() and memory barriers ===//
//
// barrier() and the memoryBarrier*() built-ins, and the serialization of
// unordered accesses that begins a fragment-shader interlock. The thread
// group barrier is left out where only one invocation meets at it: the
// fence alone already orders that invocation's accesses.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

namespace qa {

namespace {

/// Built-in call codes of the barriers.
enum : uint32_t {
  kBarrier = 260,
  kMemoryBarrier = 261,
  kMemoryBarrierAtomicCounter = 262,
  kMemoryBarrierBuffer = 263,
  kMemoryBarrierImage = 264,
  kMemoryBarrierShared = 265,
  kGroupMemoryBarrier = 266,
};


/// The fence's flags, in argument order.
constexpr bool kFenceFlags[6] = {true, false, false, false, false, true};

} // namespace

uint32_t CodeGenerator::emitBarrierOperation(uint32_t code) {
  llvm::Module &module = *llvmModule();
  auto call = [&](int32_t id, llvm::ArrayRef<llvm::Value *> arguments) {
    llvm::Function *callee = getOrvIntrinsicDeclaration(module, id, {});
    if (!callee)
      return kCodeGenUnsupported;
    builder.CreateCall(callee, arguments);
    return kCodeGenOk;
  };
  auto fence = [&] {
    llvm::Value *flags[6];
    for (uint32_t i = 0; i < 6; ++i)
      flags[i] = builder.getInt1(kFenceFlags[i]);
    return call(kOrvMemoryFence, flags);
  };
  switch (code) {
  case kBarrier: {
    int64_t invocations = 1;
    if (mStage == kTessControlStage) {
      mTcsBarrierUsed = 1;
      invocations = mTcsOutputVertices;
    } else if (mStage == kComputeStage) {
      for (int32_t size : mCsLocalSize)
        invocations *= size == -1 ? 1 : size;
    } else {
      return kCodeGenUnsupported;
    }
    if (uint32_t status = fence())
      return status;
    return invocations > 1 ? call(kOrvThreadGroupBarrier, {}) : kCodeGenOk;
  }
  case kMemoryBarrier:
    if (uint32_t status = call(kOrvGlobalSync, {}))
      return status;
    return mStage == kComputeStage ? fence() : kCodeGenOk;
  case kMemoryBarrierAtomicCounter:
  case kMemoryBarrierBuffer:
  case kMemoryBarrierImage:
    return call(kOrvGlobalSync, {});
  case kMemoryBarrierShared:
  case kGroupMemoryBarrier:
    return mStage == kComputeStage ? fence() : kCodeGenUnsupported;
  default:
    return kCodeGenUnsupported;
  }
}

uint32_t CodeGenerator::emitUavSerialize() {
  llvm::Function *callee = getOrvIntrinsicDeclaration(*llvmModule(), kOrvUavSerializeAll, {});
  if (!callee)
    return kCodeGenUnsupported;
  builder.CreateCall(callee, {});
  return kCodeGenOk;
}

} // namespace qa
