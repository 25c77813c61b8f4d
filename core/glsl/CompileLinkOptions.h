// The snapshot of context state that one compile or one link works from.
// glCompileShader's worker and the link take it when they start and give
// it up when they end, so the compile and link cores read the context's
// facts from one record instead of from the context itself.
#pragma once

#include "core/context/ShaderCacheCallbacks.h"
#include "core/glsl/ShaderObjects.h"

#include <cstdint>
#include <memory>

namespace qa {

struct ContextVersion;
struct DefaultStateRecord;
struct GlContext;
struct GpuContextState;
struct ShaderCompilerContext;

/// A per-stage object the compile or link core leaves in the record; the
/// record's release destroys it through its virtual destructor.
struct StageScratch {
  virtual ~StageScratch();
};

constexpr uint32_t kStageScratchCount = 6;

struct CompileLinkOptions {
  /// The context's active colour draw-buffer count; 1 in a fresh record.
  uint32_t drawBufferCount;
  /// Bit n: GL_CLIP_DISTANCE0 + n is enabled; 0 in a fresh record.
  uint32_t clipPlaneMask;
  /// Constant promotion ("OGL_cb2cr" resolved to 1 at creation) with the
  /// resource streamer left on.
  uint8_t cb2crActive;
  const DefaultStateRecord* defaultStateRecord;
  /// The state created with the hardware context.
  GpuContextState* contextRecord;
  const ContextVersion* versionRecord;
  /// The compiler context the cores hand to the front end.
  ShaderCompilerContext* contextSection;
  /// The context's extension-enable bytes.
  const uint8_t* extensionFlags;
  /// Neither "OGL_disableShaderCache" nor "OGL_testProgramBinary" is set
  /// and the screen has both blob callbacks.
  uint8_t cacheUsable;
  /// Mixed into every compile-cache and link-cache key.
  uint64_t contextVersionHash;
  ShaderCacheStoreFn storeCallback;
  ShaderCacheLoadFn loadCallback;
  StageScratch* stageScratch[kStageScratchCount];
};

/// The fresh values: drawBufferCount 1, everything else 0 or null.
void initCompileLinkOptions(CompileLinkOptions& options);

/// All six null.
void initStageScratch(StageScratch* scratch[kStageScratchCount]);

/// Takes the snapshot of ctx; cacheUsable answers as linkCacheEnabled.
void fillCompileLinkOptions(CompileLinkOptions& options, GlContext* ctx);

/// Destroys each non-null entry and leaves all six null.
void releaseStageScratch(StageScratch* scratch[kStageScratchCount]);

/// Nothing is left to give up once the scratch objects are released.
void finishCompileLinkOptions(CompileLinkOptions& options);

/// Gives up a record allocated by takeCompileLinkOptions: its scratch
/// objects, then the record.
struct CompileLinkOptionsRelease {
  void operator()(CompileLinkOptions* options) const;
};
using HeldCompileLinkOptions = std::unique_ptr<CompileLinkOptions, CompileLinkOptionsRelease>;

/// A new record (non-throwing allocation), initialised and filled from
/// ctx; null when there is no memory for it.
HeldCompileLinkOptions takeCompileLinkOptions(GlContext* ctx);

/// The compile-cache view of the snapshot.
ShaderCompileOptions shaderCompileOptionsOf(const CompileLinkOptions& options);

} // namespace qa
