// The vertex constants of an indirect draw whose parameters the GPU reads.
#include "core/draw/IndirectDrawParameters.h"

#include "core/draw/DrawEmission.h"
#include "core/draw/RegisterCommands.h"
#include "hw/GpuContextState.h"
#include "hw/StagePushConstants.h"

namespace qa::draw {
namespace {

// Passed as the callback of a DrawParameterStore; it emits a command that copies the draw's
// register into heap at offset, so the CPU never needs the value.
void storeDrawParameter(GpuContextState& gpu, KernelBuffer* heap, uint32_t offset, void*) {
  // An indexed draw's vertex offset is its base vertex, a non-indexed draw's its start vertex.
  const uint32_t reg =
      gpu.hardware.pushConstantInputs.indexedDrawParameters ? kRegisterBaseVertex : kRegisterStartVertex;
  emitStoreRegisterToBuffer(gpu, heap, reg, offset);
}

} // namespace

void emitIndirectDrawParameters(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.pushConstantInputs.gpuDrawParameters)
    return;
  // The workaround flag is only ever raised here; a false return leaves its earlier value.
  if (emitGpuDrawVertexPushConstants(gpu, DrawParameterStore{storeDrawParameter, nullptr}))
    hw.vertexStageWorkaround = 1;
}

} // namespace qa::draw
