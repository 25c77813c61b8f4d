//===- hw/blit/BatchResidency.cpp - Making buffers resident for a batch ---===//
#include "hw/blit/BatchResidency.h"

#include "hw/IndirectStateManager.h"
#include "hw/KernelPort.h"

namespace qa {

bool addResourceToBatch(IndirectStateManager& state, KernelBuffer* buffer, bool isWrite, uint32_t delta,
                        uint32_t stateOffset) {
  if (!buffer || !state.port)
    return false;
  // The relocation comes first: a refused one leaves the footprint and the
  // stamps as they were, so the caller can flush and place the state again.
  if (!state.port->relocateSurfaceState(stateOffset, buffer, delta, isWrite))
    return false;
  state.recordBufferUseInBatch(buffer, isWrite);
  return true;
}

} // namespace qa
