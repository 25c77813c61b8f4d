// The compile and link snapshot of a context.
#include "core/glsl/CompileLinkOptions.h"

#include "core/context/GlContext.h"
#include "core/glsl/LinkCache.h"
#include "core/glsl/VariantSelection.h"

#include <new>

namespace qa {

// Virtual, so the delete through a StageScratch pointer in releaseStageScratch runs the derived
// object's destructor.
StageScratch::~StageScratch() = default;

// Leaves stageScratch untouched; initStageScratch must also run before the record can be released.
void initCompileLinkOptions(CompileLinkOptions& options) {
  options.drawBufferCount = 1;
  options.clipPlaneMask = 0;
  options.cb2crActive = 0;
  options.defaultStateRecord = nullptr;
  options.contextRecord = nullptr;
  options.versionRecord = nullptr;
  options.contextSection = nullptr;
  options.extensionFlags = nullptr;
  options.cacheUsable = 0;
  options.contextVersionHash = 0;
  options.storeCallback = nullptr;
  options.loadCallback = nullptr;
}

void initStageScratch(StageScratch* scratch[kStageScratchCount]) {
  for (uint32_t i = 0; i < kStageScratchCount; ++i)
    scratch[i] = nullptr;
}

void fillCompileLinkOptions(CompileLinkOptions& options, GlContext* ctx) {
  options.drawBufferCount = ctx->colorBuffer.drawBufferCount;
  options.clipPlaneMask = ctx->raster.clipPlaneEnableMask;
  // Only a resolved value of exactly 1 counts: a cb2cr of 2 gives 0, as does 1 with the resource
  // streamer disabled.
  options.cb2crActive =
      ctx->resolvedSettings.cb2cr == 1 && ctx->resolvedSettings.disableResourceStreamer == 0 ? 1 : 0;
  options.defaultStateRecord = ctx->defaultStateRecord;
  options.contextRecord = &gpuStateOf(ctx);
  // Points into the context rather than copying, so the context must outlive the record, and later
  // changes to the version show through it.
  options.versionRecord = &ctx->version;
  options.contextSection = ctx->shaderCompilerContext;
  options.extensionFlags = ctx->info.extensions.enabled;
  options.cacheUsable = linkCacheEnabled(ctx) ? 1 : 0;
  options.contextVersionHash = ctx->version.versionHash;
  options.storeCallback = ctx->shaderCache.store;
  options.loadCallback = ctx->shaderCache.load;
}

void releaseStageScratch(StageScratch* scratch[kStageScratchCount]) {
  for (uint32_t i = 0; i < kStageScratchCount; ++i) {
    delete scratch[i];
    // Nulling the entry makes a second release harmless, since deleting null does nothing.
    scratch[i] = nullptr;
  }
}

void finishCompileLinkOptions(CompileLinkOptions&) {}

void CompileLinkOptionsRelease::operator()(CompileLinkOptions* options) const {
  // The scratch array lives inside the record, so its objects go before the record does.
  releaseStageScratch(options->stageScratch);
  finishCompileLinkOptions(*options);
  delete options;
}

HeldCompileLinkOptions takeCompileLinkOptions(GlContext* ctx) {
  // Plain new leaves the fields indeterminate, and the deleter deletes all six scratch pointers,
  // so they must be nulled before the holder can let go.
  HeldCompileLinkOptions options(new (std::nothrow) CompileLinkOptions);
  if (!options)
    return options;
  initCompileLinkOptions(*options);
  initStageScratch(options->stageScratch);
  fillCompileLinkOptions(*options, ctx);
  return options;
}

// Copies the values out, so the result stays usable after the record is released.
ShaderCompileOptions shaderCompileOptionsOf(const CompileLinkOptions& options) {
  ShaderCompileOptions compile;
  compile.cacheEnabled = options.cacheUsable != 0;
  compile.compileOptionsValue = options.contextVersionHash;
  compile.store = options.storeCallback;
  compile.load = options.loadCallback;
  return compile;
}

} // namespace qa
