// The least form of what context creation and destruction need of the
// internal blits and post-processing: the CMAA post-process objects and
// pass state a context owns, the early build of the internal blit shaders,
// and the context's two internal pipelines. The owning subsystems take each
// over behind the same names.
#pragma once

#include <cstdint>

namespace qa {

struct Framebuffer;
struct GlContext;
struct NamedObjectHeader;
struct TextureObject;

/// Bit 1 of CmaaPostProcess::errorFlags: its set-up or a pass failed.
constexpr uint32_t kCmaaErrorFailed = 1u << 1;

/// A post-process anti-aliasing object of a context. Presentation skips the
/// pass while its error flags are non-zero.
struct CmaaPostProcess {
  GlContext* context;
  uint32_t errorFlags;
  /// Set once its programs, textures and buffers have been made.
  uint8_t initialised;
};

/// Constructs the object in place for ctx; no failure.
void constructCmaaPostProcess(CmaaPostProcess& object, GlContext* ctx);

/// Runs the post-process anti-aliasing on framebuffer's colour buffer
/// (flags is 0 for presentation). A set-up or pass that fails sets
/// kCmaaErrorFailed and leaves the pixels as they were.
void applyCmaa(CmaaPostProcess& object, Framebuffer* framebuffer, uint32_t flags);

/// With the owning context current for the duration, releases the object's
/// programs, textures and buffers when it had been initialised. The caller
/// frees the memory.
void destroyCmaaPostProcess(CmaaPostProcess& object);

constexpr uint32_t kCmaaPassTextureSlots = 4;

/// The CMAA pass state embedded in a context: the textures the pass made.
struct CmaaPassState {
  /// Each holds one reference.
  TextureObject* textures[kCmaaPassTextureSlots];
};

/// Clears the pass state.
void constructCmaaPassState(CmaaPassState& state);

/// Deletes the textures the pass made.
void releaseCmaaPassState(GlContext* ctx, CmaaPassState& state);

/// Builds every internal blit shader of the context's screen not yet built;
/// false when one cannot be built.
using BlitShaderBuilder = bool (*)(GlContext* ctx);

/// Installs the internal-blit engine's builder; null goes back to the
/// least form, which has no internal blit shaders to build.
void setBlitShaderBuilder(BlitShaderBuilder builder);

/// Runs the installed builder.
bool buildAllBlitShaders(GlContext* ctx);

/// Clears the context's two internal pipeline pointers.
void clearInternalPipelines(GlContext* ctx);

/// Releases the two internal pipeline objects and clears the pointers.
void releaseInternalPipelines(GlContext* ctx);

} // namespace qa
