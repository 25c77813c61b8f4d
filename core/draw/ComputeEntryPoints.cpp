// glDispatchCompute, glDispatchComputeIndirect, the rendezvous dispatch and
// the sequence all three run.
#include "core/draw/ComputeDispatch.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ComputeProgram.h"
#include "core/draw/ComputeStateEmission.h"
#include "core/draw/ComputeWalker.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/RegisterCommands.h"
#include "core/resources/BufferObject.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/BufferUploader.h"
#include "hw/ComputePipelineSwitch.h"
#include "hw/GpuContextState.h"

namespace qa {
namespace draw {
namespace {

// The largest count glDispatchCompute takes on one axis: 65535 passes and 65536 is
// GL_INVALID_VALUE. An indirect dispatch's counts stay in its buffer and are not compared with it.
constexpr GLuint kMaxGroupCount = 0xFFFF;
/// Bytes of the three group counts in the dispatch-indirect buffer.
constexpr int64_t kIndirectRecordBytes = 12;
constexpr uint32_t kFlushReasonPerDispatch = 160;
constexpr uint32_t kFlushReasonFinishPerDispatch = 48;

/// GL's order of execution: primitives issued before the dispatch are
/// drawn before it, and a dispatch between glBegin and glEnd is refused.
bool outsidePrimitive(GlContext* ctx) {
  // This test comes first so that a refused call leaves the vertices collected since glBegin alone
  // instead of flushing them.
  if (ctx->flags & kFlagWordInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  // The flush has to precede any compute command, or the earlier primitives would land behind the
  // dispatch in the command stream.
  if (ctx->flags & kFlagWordVerticesPending)
    flushPendingPrimitives(ctx);
  return true;
}

/// The byte offset and the buffer's size, compared without overflow: an
/// offset whose record would run past the end (or past 2^63) is refused.
bool recordFits(int64_t offset, int64_t size) { return size >= kIndirectRecordBytes && offset <= size - kIndirectRecordBytes; }

} // namespace

// The reference is to a record that lives on in the draw state. Its fields keep their values from
// one dispatch to the next, so a caller must set each field it relies on before
// runComputeDispatch.
ComputeDispatchState& computeDispatchState(GlContext* ctx) { return drawState(ctx).compute; }

void bindComputeAuxiliaryBuffer(GlContext* ctx) {
  GpuContextState* gpu = gpuState(ctx);
  const ComputeDispatchState& state = computeDispatchState(ctx);
  const BufferObject* buffer = state.indirect ? state.indirectBuffer : nullptr;
  // An offset equal to the size passes here and describes zero bytes; glDispatchComputeIndirect
  // has already asked for 12 bytes beyond the offset.
  if (!gpu || !buffer || state.indirectOffset < 0 || state.indirectOffset > buffer->size)
    return;
  const BufferUploader* uploader = buffer->store.uploader;
  GpuResource* resource = uploader ? uploader->resource : nullptr;
  // The store may begin part-way into its GPU resource, so both offsets add up. A store at 4096
  // with counts at 24 gives 4120, and a 100-byte buffer leaves 76 bytes for the surface. Without
  // an uploader the resource is null and the base is 0.
  const uint64_t offset = (uploader ? uploader->offset : 0) + uint64_t(state.indirectOffset);
  writeDispatchIndirectSurface(*gpu, resource, uint32_t(offset), uint32_t(buffer->size - state.indirectOffset));
  HardwareContext& hw = gpu->hardware;
  if (hw.computeSurfaces.dispatchIndirect.changed)
    hw.compute.dirty |= kComputeDirtyBindingTable;
}

void runComputeDispatch(GlContext* ctx) {
  GpuContextState* gpu = gpuState(ctx);
  if (!gpu)
    return;
  ComputeDispatchState& state = computeDispatchState(ctx);
  // The rendezvous kernel is not taken from the current program, so neither the program's facts
  // nor its compute state are consulted for it. Callers must therefore set or clear
  // rendezvousDispatch before they get here.
  if (!state.rendezvousDispatch) {
    state.readsNumWorkGroups = computeProgramFacts(ctx).readsNumWorkGroups ? 1 : 0;
    validateComputeState(ctx);
  }
  enterComputePipeline(*gpu, false);
  // When validation is not Ready, only the walker is dropped. The steps below still run, so the
  // hardware goes back to the 3D pipeline either way.
  if (validateComputePipeline(*gpu, ctx) == ComputeValidation::Ready)
    emitComputeWalker(*gpu, ctx);
  leaveComputePipeline(*gpu, ctx);
  markComputeStateDirty(gpu->hardware.compute);
  const SettingsValues& s = settings();
  // The two settings are independent: with both on, submitBatch is called twice, first with reason
  // 160 and then with 48.
  if (s.OGL_flushCommandBufferPerPrimitive)
    hardwareContextOps().submitBatch(ctx, kFlushReasonPerDispatch);
  if (s.OGL_finishPerPrimitive)
    hardwareContextOps().submitBatch(ctx, kFlushReasonFinishPerDispatch);
}

// Apart from the draw's test, which most draws end with.
[[gnu::noinline]] void dispatchRendezvousKernel(GlContext* ctx, uint32_t groupCount) {
  ComputeDispatchState& state = computeDispatchState(ctx);
  GpuContextState* gpu = gpuState(ctx);
  // Without its kernel the rendezvous cannot run; its register writes
  // would leave the draw waiting for groups that never come.
  if (!gpu || !state.rendezvousCache || !state.rendezvousVariant)
    return;
  // The register is written ahead of the walker and keeps 0x100 after this function returns, until
  // closeRendezvous resets it.
  emitLoadRegisterImm(*gpu, kRendezvousRegister, kRendezvousRegisterOn);
  // This must be set before runComputeDispatch, which branches on it. It also stays set
  // afterwards, as the record that a rendezvous is open.
  state.rendezvousDispatch = 1;
  state.indirect = 0;
  // Clearing the pointer keeps the record from holding on to the buffer of an earlier indirect
  // dispatch.
  state.indirectBuffer = nullptr;
  // The groups form one row along X, so a count of 12 becomes 12 x 1 x 1.
  state.groupCountX = groupCount;
  state.groupCountY = 1;
  state.groupCountZ = 1;
  runComputeDispatch(ctx);
}

// The program is looked up last, so a context without the rendezvous enabled pays for two cheap
// tests per draw.
void dispatchRendezvousBeforeDraw(GlContext* ctx) {
  const GpuContextState* gpu = gpuState(ctx);
  if (gpu && gpu->hardware.compute.rendezvousEnabled && tessControlNeedsRendezvous(ctx))
    dispatchRendezvousKernel(ctx, gpu->hardware.compute.rendezvousGroupCount);
}

void closeRendezvous(GpuContextState& gpu, ComputeDispatchState& state) {
  // The stall has to come before the register write; in the other order the register could change
  // while the draw still depends on it.
  emitPipeControlStall(gpu);
  emitLoadRegisterImm(gpu, kRendezvousRegister, 0);
  state.rendezvousDispatch = 0;
}

} // namespace draw

void APIENTRY glDispatchCompute(GLuint x, GLuint y, GLuint z) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !draw::outsidePrimitive(ctx))
    return;
  // A zero on any axis means no work and is no error. The call ends here, before the limit and the
  // program are looked at, but pending primitives have already been flushed.
  if (x == 0 || y == 0 || z == 0)
    return;
  if (x > draw::kMaxGroupCount || y > draw::kMaxGroupCount || z > draw::kMaxGroupCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!draw::computeProgramFacts(ctx).hasComputeStage) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
  // An earlier rendezvous may have left this set, and runComputeDispatch would then skip the
  // program's own validation.
  state.rendezvousDispatch = 0;
  state.indirect = 0;
  state.indirectBuffer = nullptr;
  state.groupCountX = x;
  state.groupCountY = y;
  state.groupCountZ = z;
  draw::runComputeDispatch(ctx);
}

void APIENTRY glDispatchComputeIndirect(GLintptr indirect) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !draw::outsidePrimitive(ctx))
    return;
  const int64_t offset = int64_t(indirect);
  // The counts are 32-bit words, so the offset must be a multiple of 4: 8 passes, while 6 and -4
  // are GL_INVALID_VALUE. Faults of the buffer or the program below give GL_INVALID_OPERATION.
  if (offset < 0 || offset % 4 != 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  BufferObject* buffer = boundBuffer(ctx, kDispatchIndirectTargetIndex);
  // A bound object named 0 counts as no buffer. With a 32-byte buffer the last offset accepted is
  // 20.
  if (!buffer || buffer->name == 0 || !draw::recordFits(offset, buffer->size)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!draw::computeProgramFacts(ctx).hasComputeStage) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
  state.rendezvousDispatch = 0;
  // The three group count fields are not written on this path and still hold an earlier dispatch's
  // numbers, so they must not be read while indirect is 1.
  state.indirect = 1;
  state.indirectOffset = offset;
  state.indirectBuffer = buffer;
  draw::runComputeDispatch(ctx);
}

} // namespace qa
