//===- hw/DrawValidation.cpp - The per-draw validator's entry -------------===//
#include "hw/DrawValidation.h"

#include "hw/GpuContextState.h"

namespace qa {

uint32_t validateDraw(GpuContextState& gpu, int32_t topology) {
  constexpr int32_t kShapeCount = 4;
  HardwareContext& hw = gpu.hardware;
  hw.savedDrawMode = topology;
  const int32_t shape = hw.pipelineShape;
  uint32_t result = 0;
  if (hw.validators && shape >= 0 && shape < kShapeCount && hw.validators->byShape[shape])
    result = hw.validators->byShape[shape](hw.validators->drawContext, topology);
  if (result == 0)
    hw.dirty.pipelineDirty &= ~(kPipelineDirtyVertexElements | kPipelineDirtyVertexBuffers);
  return result;
}

uint32_t validateDrawFull(GpuContextState& gpu, int32_t topology) {
  setAllDirty(gpu.hardware.dirty);
  return validateDraw(gpu, topology);
}

} // namespace qa
