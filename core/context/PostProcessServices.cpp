// The blit-shader build and the internal pipelines of a context.
#include "core/context/PostProcessServices.h"

#include "core/context/ContextSharing.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"

namespace qa {
namespace {

// Until the internal-blit engine is installed there are no internal blit
// shaders, so nothing is left to build.
bool noBlitShadersToBuild(GlContext*) { return true; }

BlitShaderBuilder gBlitShaderBuilder = noBlitShadersToBuild;

} // namespace

void setBlitShaderBuilder(BlitShaderBuilder builder) {
  gBlitShaderBuilder = builder ? builder : noBlitShadersToBuild;
}

bool buildAllBlitShaders(GlContext* ctx) { return gBlitShaderBuilder(ctx); }

void clearInternalPipelines(GlContext* ctx) {
  ctx->internalPipelines[0] = ctx->internalPipelines[1] = nullptr;
}

void releaseInternalPipelines(GlContext* ctx) {
  for (NamedObjectHeader*& pipeline : ctx->internalPipelines) {
    if (pipeline)
      releaseObjectReference(ctx, pipeline);
    pipeline = nullptr;
  }
}

} // namespace qa
