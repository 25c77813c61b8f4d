// Compute dispatch: glDispatchCompute, glDispatchComputeIndirect and the
// internal dispatch of the tessellation rendezvous kernel. Each checks its
// arguments, describes the dispatch in the context's ComputeDispatchState
// and runs one sequence on the hardware context: switch to the compute
// pipeline, validate and emit the compute state, write the walker, switch
// back to the 3D pipeline and mark all compute state dirty. Between GL
// calls the hardware is therefore always in the 3D pipeline, and every
// dispatch sends its complete compute state.
#pragma once

#include <cstdint>

namespace qa {

struct BufferObject;
class ComputeShaderVariantCache;
struct ComputeCompiledVariant;
struct GlContext;
struct GpuContextState;

namespace draw {

/// The dispatch being issued, per context.
struct ComputeDispatchState {
  /// 1 for glDispatchComputeIndirect.
  uint8_t indirect;
  /// The compute stage reads gl_NumWorkGroups.
  uint8_t readsNumWorkGroups;
  uint32_t groupCountX;
  uint32_t groupCountY;
  uint32_t groupCountZ;
  /// Byte offset of the group counts in the dispatch-indirect buffer.
  int64_t indirectOffset;
  /// The dispatch-indirect buffer of an indirect dispatch.
  BufferObject* indirectBuffer;
  /// 1 while the rendezvous kernel is dispatched; the next draw clears it.
  uint8_t rendezvousDispatch;
  /// The rendezvous kernel's cache and only variant; null until built.
  ComputeShaderVariantCache* rendezvousCache;
  ComputeCompiledVariant* rendezvousVariant;
};

/// The context's record.
ComputeDispatchState& computeDispatchState(GlContext* ctx);

/// Dispatches the rendezvous kernel with \p groupCount groups before a
/// draw; no GL validation. A context whose kernel was never built skips
/// the dispatch and its register writes.
void dispatchRendezvousKernel(GlContext* ctx, uint32_t groupCount);

/// Refreshes the compute stage's auxiliary buffer surface: for an indirect
/// dispatch, the dispatch-indirect buffer from the group counts' offset to
/// its end, which a shader reading gl_NumWorkGroups reads the counts from.
/// A buffer or offset other than the surface was built for rebuilds it and
/// marks the compute binding table dirty; a direct dispatch leaves it.
void bindComputeAuxiliaryBuffer(GlContext* ctx);

/// Before a draw: on a platform that uses the rendezvous, the kernel is
/// dispatched when the draw's tessellation-control stage asks for it.
void dispatchRendezvousBeforeDraw(GlContext* ctx);

/// Sets the rendezvous register back to 0 once the pipeline has drained
/// and ends the rendezvous \p state records (endRendezvousAfterDraw).
void closeRendezvous(GpuContextState& gpu, ComputeDispatchState& state);

/// The sequence every dispatch runs once its record is filled.
void runComputeDispatch(GlContext* ctx);

/// At context teardown: destroys the rendezvous kernel's cache.
void releaseComputeDispatchState(GlContext* ctx);

/// The register the rendezvous sets to 0x100 and the draw after it clears.
constexpr uint32_t kRendezvousRegister = 0x2248;
constexpr uint32_t kRendezvousRegisterOn = 0x100;

} // namespace draw
} // namespace qa
