// Creation and destruction of GL contexts.
//
// createGlContext builds a context all-or-nothing: every sub-object is
// made in a fixed order and checked; on any failure everything made so
// far is released and the caller gets null. destroyGlContext takes a
// context apart in a fixed order under the shader mutex; it also accepts a
// half-built context, skipping whatever was never made.
#pragma once

#include "core/context/ShaderCacheCallbacks.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct ContextVersion;
struct DriContext;
struct ScreenDevice;
struct KernelDevice;

/// Decisions creation takes from the settings for one context. They are
/// kept on the context: creating a context never turns a feature on or off
/// in the process-wide settings that other contexts and threads read. The
/// one setting creation writes is OGL_cpuPixelOpsEnable, whose "not set"
/// value -1 resolves to 0 for every context alike.
struct ContextResolvedSettings {
  int32_t shaderCompilerOverride;
  /// GL_EXT_shader_image_load_store support; always 0.
  int32_t supportShaderImageLoadStore;
  int32_t enableNotLockableTextures;
  int32_t disableHiZ;
  int32_t perVertexMaterial;
  int32_t disableResourceStreamer;
  int32_t cb2cr;
  int32_t shadersIOOptimization;
  int32_t auxEnableCcsUnifiedResource;
  int32_t exclusivePresentsLosslessCompressionOnAsyncFlip;
  int32_t disableOfflineBlitShaders;
  int32_t disableLowPrecisionVxc;
};

/// What creation needs of the DRI context that owns the new context.
struct GlContextOwner {
  DriContext* driContext;
  ScreenDevice* screenDevice;
  /// The screen's kernel device; each context takes a reference.
  KernelDevice* kernelDevice;
  /// The screen device's blob-cache callbacks.
  ShaderCacheCallbacks shaderCache;
};

/// A new context for owner; requested may be null (the default version).
/// Null when anything cannot be made.
GlContext* createGlContext(const GlContextOwner& owner, const ContextVersion* requested);

/// Destroys a context that is current on no thread; also accepts a
/// half-built context from creation. Returns true.
bool destroyGlContext(GlContext* ctx);

/// Destroys the members embedded in the context, the hardware half first
/// (the last step of destroyGlContext; alone when creation fails before the
/// context has an index, and for the dummy context).
void destroyContextMembers(GlContext* ctx);

/// Releases the CMAA pass state and destroys and frees both CMAA
/// post-process objects; each when present.
void releaseCmaaObjects(GlContext* ctx);

/// Frees the sub-objects creation makes before the context has an index
/// (the CMAA objects, the raster block, the GLSL pool and the owned records);
/// each when present. Shared by a creation that gives up and by destruction.
void releaseCreationSubObjects(GlContext* ctx);

/// Number of live GL contexts.
int32_t contextCount();

/// The context a thread sees when no context is current: made at driver
/// load, never made current through the loader. Null when it cannot be made.
GlContext* createDummyContext();

/// Clears every binding of a new context (objects, drawables, programs).
void clearContextBindings(GlContext* ctx);

/// Destroys the dummy context at driver unload; null is ignored.
void destroyDummyContext(GlContext* ctx);

} // namespace qa
