/*
 * Picks push constants or a constant buffer for a program's parameters and records the choice in
 * the program, where the draw-time upload reads it. Both choosers store the push limit, reduce
 * their conditions to one yes or no, and let settleMode write the mode and table length. The
 * parameter count must be final before either runs. The vertex chooser also has to settle the
 * second count first, because the limit test adds it in.
 */
#include "core/arb/ArbConstantMode.h"

#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "hw/GpuContextState.h"

#include <syslog.h>

namespace qa {

namespace {

/// Rows of the combined modelview-projection matrix a position-invariant
/// program reads.
constexpr uint32_t kPositionInvariantRows = 4;

uint32_t settleMode(ArbProgram *program, bool useBuffer, uint32_t bufferConstants, const char *perfLine,
                    uint32_t &maxConstants) {
  if (useBuffer) {
    maxConstants = bufferConstants;
    program->constantMode = kArbConstantBuffer;
    if (settings().OGL_outputPerfDataLevel > 1)
      syslog(LOG_USER | LOG_DEBUG, "%s", perfLine);
  } else {
    maxConstants = kArbPushConstantLimit;
    program->constantMode = kArbPushConstants;
  }
  return program->constantMode;
}

// The sum is taken in 64 bits so that two large counts cannot wrap to a small one. The limit
// itself still fits: 60 + 4 slots stay in push constants, 60 + 5 do not.
bool exceedsPushLimit(const ArbProgram *program) {
  return uint64_t(program->slotWords[kArbSlotParameterCount]) + program->slotWords[kArbSlotSecondCount] >
         kArbPushConstantLimit;
}

/// A hardware path that promotes buffer constants into push registers but
/// cannot gather them reads push-mode parameters wrongly: such programs
/// keep their constants in the buffer.
bool promotesWithoutGather(const GlContext *ctx) {
  const GpuContextState *gpu = draw::gpuState(const_cast<GlContext *>(ctx));
  // Without GPU state the hardware path has no say, and the remaining conditions decide.
  if (!gpu)
    return false;
  const uint32_t *delivery = gpu->indirectState.constantDelivery;
  return delivery[kCb2crEnabled] != 0 && delivery[kCb2crGather] == 0;
}

} // namespace

uint32_t chooseFragmentConstantMode(ArbProgram *program, const GlContext *ctx, uint32_t &maxConstants) {
  program->pushLimit = kArbPushConstantLimit;
  return settleMode(program, exceedsPushLimit(program) || promotesWithoutGather(ctx), kArbFragmentBufferConstants,
                    "PERF: FP: Use Constant Buffer\n", maxConstants);
}

uint32_t chooseVertexConstantMode(ArbProgram *program, const GlContext *ctx, uint32_t &maxConstants) {
  program->pushLimit = kArbPushConstantLimit;
  uint32_t &second = program->slotWords[kArbSlotSecondCount];
  // Cleared on each call, so a count from an earlier translation cannot linger or be added to.
  second = 0;
  if (program->optionWord & kArbPositionInvariantOption) {
    second = kPositionInvariantRows;
    // Plane slots follow the rows without gaps. With 10 parameters and planes 0 and 2 enabled, the
    // rows take slots 10 to 13, plane 0 gets 14, plane 2 gets 15, and second ends at 6. A disabled
    // plane takes no slot and its slot word keeps its old value.
    for (uint32_t plane = 0; plane < kArbClipPlaneCount; ++plane)
      if (ctx->raster.clipPlaneEnableMask & (1u << plane))
        program->slotWords[kArbSlotClipPlane0 + plane] = program->slotWords[kArbSlotParameterCount] + second++;
  }
  const bool forced = static_cast<const ArbVertexProgram *>(program)->forceConstantBuffer != 0;
  return settleMode(program, exceedsPushLimit(program) || forced || promotesWithoutGather(ctx), kArbVertexBufferConstants,
                    "PERF: VP: Use Constant Buffer\n", maxConstants);
}

} // namespace qa
