//===- hw/ComputePipelineSwitch.h - Entering the compute pipeline ---------===//
//
// Before a dispatch the GPU's compute pipeline must be current: the 3D
// caches are flushed, the resource streamer and its pools are switched
// off, the compute pipeline is selected, the L3 cache is repartitioned for
// compute and the base addresses are emitted again. The way back to the 3D
// pipeline belongs to the draw front end, which sets pipelineKind back to
// 3D.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {

struct GpuContextState;

/// Emits the switch unless the compute pipeline is current already and
/// \p force is clear. A batch with 4,096 bytes of room or less is flushed
/// first, so the switch cannot fail.
void enterComputePipeline(GpuContextState& gpu, bool force);

} // namespace qa
