// The installed hardware operations of the context layer.
#include "core/context/HardwareServices.h"

#include "core/context/GlContext.h"
#include "core/context/ResetPolling.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

// Holds the installed device operations, all null until a table is copied in; the two reset
// queries test their entry first and answer with a fixed value when it is missing.
ContextHardwareOps gOps = {};

} // namespace

void setContextHardwareOps(const ContextHardwareOps& ops) { gOps = ops; }

const ContextHardwareOps& contextHardwareOps() { return gOps; }

int32_t readContextResetStats(CommandBuffer* buffer, ResetStats& stats) {
  // This path leaves stats unwritten, so the counts mean nothing after -1.
  if (!buffer || !gOps.getResetStats)
    return -1;
  return gOps.getResetStats(*buffer, stats);
}

uint32_t getGraphicsResetStatusForContext(GlContext* ctx) {
  if (!ctx->version.loseContextOnReset || !ctx->kernelDevice || !gOps.queryResetStatus)
    return GL_NO_ERROR;
  return gOps.queryResetStatus(*ctx->kernelDevice, ctx);
}

} // namespace qa
