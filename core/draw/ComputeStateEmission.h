// validateComputePipeline: everything the walker of a dispatch depends on.
// First the batch and heap headroom (a short batch is restarted and the
// validation runs again in the new one), the compute key and the variant
// selection, the kernel change; then the binding table with its surface
// states, the sampler states with their border colours, and the kernel
// state: system routine, pool, media front end, constants, interface
// descriptor with the kernel address the GPU fills in, and the descriptor
// load. Each group is written while its bit of the compute dirty byte is
// set; the end of every validation clears the bits and the binding masks.
#pragma once

#include "core/draw/ComputeKernelState.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct GpuContextState;

namespace draw {

enum class ComputeValidation : uint8_t {
  /// The state of a usable kernel is written: the walker may follow.
  Ready,
  /// No compute program is bound to the hardware: nothing was written.
  NoProgram,
  /// The dispatch has no usable kernel: no kernel state was written.
  NoKernel,
};

ComputeValidation validateComputePipeline(GpuContextState& gpu, GlContext* ctx);

/// The kernel of the dispatch being issued: the rendezvous kernel's
/// variant, or the selection for the context's key (null without one).
ComputeKernelState* dispatchVariant(GpuContextState& gpu, GlContext* ctx);

/// Bytes of batch room a dispatch keeps free, and the other headroom
/// limits of the validation.
constexpr uint32_t kComputeBatchHeadroom = 4096;
constexpr uint32_t kComputeDynamicStateHeadroom = 10240;
constexpr uint32_t kComputeBindingTableHeadroom = 4096;
constexpr uint32_t kComputeGatherHeadroom = 1024;
constexpr uint32_t kComputeSurfaceStateHeadroom = 4096;
constexpr uint32_t kComputeResidencyEntries = 48;

} // namespace draw
} // namespace qa
