//===- tests/support/StampingBlitEngine.h - A blit engine that only stamps ===//
//
// For tests on a context over the simulated kernel, which has no blit
// programs: while one of these lives, every internal blit is taken as drawn
// and its operands are stamped as the open batch's GPU work (the source
// read, the destination written), as the engine's draw stamps them, so
// that a GPU copy or fill leaves its buffers busy.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/draw/DrawGpuState.h"
#include "core/resources/InternalBlitRequest.h"
#include "hw/GpuContextState.h"

namespace qa::test {

inline bool stampBlitOperandsAsDrawn(GlContext* ctx, const InternalBlitCall& call) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return false;
  if (call.sourceCount && call.srcBuffer)
    gpu->indirectState.recordBufferUseInBatch(call.srcBuffer, false);
  gpu->indirectState.recordBufferUseInBatch(call.dstBuffer, true);
  noteGpuWork(*gpu);
  return true;
}

/// Installs stampBlitOperandsAsDrawn for its lifetime.
struct StampingBlitEngine {
  StampingBlitEngine() { setInternalBlitEngine(stampBlitOperandsAsDrawn); }
  ~StampingBlitEngine() { setInternalBlitEngine(nullptr); }
  StampingBlitEngine(const StampingBlitEngine&) = delete;
  StampingBlitEngine& operator=(const StampingBlitEngine&) = delete;
};

} // namespace qa::test
