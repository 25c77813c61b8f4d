// The least form of the CMAA objects, the blit-shader build and the
// internal pipelines of a context.
#include "core/context/PostProcessServices.h"

#include "core/context/ContextSharing.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"

namespace qa {
namespace {

// Until the internal-blit engine is installed there are no internal blit
// shaders, so nothing is left to build.
bool noBlitShadersToBuild(GlContext*) { return true; }

BlitShaderBuilder gBlitShaderBuilder = noBlitShadersToBuild;

// The programs, textures and buffers of an initialised object; the least
// form makes none, so initialisation never happens and there is nothing to
// give back beyond the flag.
void releaseCmaaResources(CmaaPostProcess& object) { object.initialised = 0; }

} // namespace

void constructCmaaPostProcess(CmaaPostProcess& object, GlContext* ctx) {
  object.context = ctx;
  object.errorFlags = 0;
  object.initialised = 0;
}

// The pass needs its programs, textures and buffers; the least form has
// none to make, so the set-up fails the first time and the object is
// skipped from then on.
void applyCmaa(CmaaPostProcess& object, Framebuffer* framebuffer, uint32_t) {
  if (!framebuffer || object.initialised)
    return;
  object.errorFlags |= kCmaaErrorFailed;
}

void destroyCmaaPostProcess(CmaaPostProcess& object) {
  if (!object.initialised)
    return;
  CurrentContextTls& tls = currentContextTls();
  GlContext* previous = tls.currentContext;
  tls.currentContext = object.context;
  releaseCmaaResources(object);
  tls.currentContext = previous;
}

void constructCmaaPassState(CmaaPassState& state) {
  for (TextureObject*& texture : state.textures)
    texture = nullptr;
}

void releaseCmaaPassState(GlContext* ctx, CmaaPassState& state) {
  for (TextureObject*& texture : state.textures) {
    if (texture)
      texture->releaseTextureReference(ctx);
    texture = nullptr;
  }
}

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
