//===- platform/gpu/kernels/ProbeJit.cpp - Test modules on the definitions //

#include "platform/gpu/kernels/ProbeJit.h"

#include "platform/gpu/kernels/Invocation.h"
#include "platform/gpu/kernels/KernelCompiler.h"

#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cstring>

namespace qa::gpu {

std::string createHostJit(std::unique_ptr<llvm::orc::LLJIT> &jit) {
  return createKernelJit(nullptr, nullptr, false, jit).problem;
}

std::string compileWithReferenceDefinitions(std::unique_ptr<llvm::Module> module,
                                            std::unique_ptr<llvm::LLVMContext> context,
                                            std::unique_ptr<llvm::orc::LLJIT> &jit) {
  bool barriers = false;
  const RunStatus defined = defineDeclarations(*module, barriers);
  if (!defined.ok)
    return defined.problem;
  std::string report;
  llvm::raw_string_ostream out(report);
  if (llvm::verifyModule(*module, &out))
    return out.str();
  return createKernelJit(std::move(module), std::move(context), false, jit).problem;
}

namespace {

std::string runLanes(const std::vector<uint8_t> &drawState, uint32_t lanes, KernelAccess *access,
                     const std::function<void(uint32_t)> &call) {
  Kernel kernel;
  kernel.stage = KernelStage::Pixel;
  kernel.drawState = drawState;
  NoResources nothing;
  RunState run;
  run.kernel = &kernel;
  run.access = access ? access : &nothing;
  run.quads = lanes == kQuadLanes;
  run.lanes.resize(lanes);
  for (uint32_t l = 0; l < lanes; ++l) {
    run.lanes[l].index = l;
    const float x = float(l & 1), y = float(l >> 1);
    std::memcpy(&run.lanes[l].system[kSystemPixelX], &x, 4);
    std::memcpy(&run.lanes[l].system[kSystemPixelY], &y, 4);
  }
  return runEachLane(run, run.quads, call).problem;
}

} // namespace

std::string runQuad(const std::vector<uint8_t> &drawState, const std::function<void(uint32_t lane)> &lane,
                    KernelAccess *access) {
  return runLanes(drawState, kQuadLanes, access, lane);
}

std::string runLane(KernelAccess &access, const std::function<void()> &call) {
  return runLanes({}, 1, &access, [&](uint32_t) { call(); });
}

} // namespace qa::gpu
