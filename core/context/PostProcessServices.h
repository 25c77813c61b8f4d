// What context creation and destruction need of the internal blits and
// post-processing: the anti-aliasing post-process objects a context owns
// (run by CmaaPostProcess.cpp), the early build of the internal blit
// shaders and the context's two internal pipelines. The
// blit-shader build and the pipelines are least forms the internal-blit
// engine takes over behind the same names.
#pragma once

#include "core/context/CmaaObjectName.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct Framebuffer;
struct PixelFormatDescriptor;
struct GlContext;
struct NamedObjectHeader;

/// Bits of CmaaPostProcess::errorFlags: bit 0, presentation switched off
/// because a multisample surface was made; bit 1, its set-up or a pass
/// failed.
constexpr uint32_t kCmaaErrorMultisample = 1u << 0;
constexpr uint32_t kCmaaErrorFailed = 1u << 1;

/// CmaaPostProcess::textures: the alias of the target attachment and of a
/// second window buffer, the working colour copy, the two edge textures
/// (they exchange places after every run) and the half-size edge
/// differences.
enum CmaaTextureSlot : uint32_t {
  kCmaaAlias = 0,
  kCmaaSecondAlias = 1,
  kCmaaWorkingCopy = 2,
  kCmaaEdges = 3,
  kCmaaEdgesOther = 4,
  kCmaaEdgeDifferences = 5,
  kCmaaTextureCount = 6,
};

/// CmaaPostProcess::programs: the four passes, then the detection pass in
/// BGR order and the blur in gamma-correct mode.
constexpr uint32_t kCmaaProgramCount = 6;

/// How one alias texture looks at its attachment.
struct CmaaAttachmentView {
  /// The alias's target, and the 2D view made of it for targets other
  /// than GL_TEXTURE_2D during a run (0 otherwise).
  uint32_t target;
  uint32_t viewName;
  uint32_t format;
  int32_t level;
  int32_t levelCount;
  int32_t layer;
};

/// A post-process anti-aliasing object of a context: the GL objects the
/// passes use, made by the first run and hidden from the application's
/// name spaces between runs, and what they were made for. Presentation
/// skips the pass while its error flags are non-zero.
struct CmaaPostProcess {
  GlContext* context;
  CmaaObjectName textures[kCmaaTextureCount];
  /// GL_DEPTH_COMPONENT16 at half size: the blocks later passes work on.
  CmaaObjectName depthRenderbuffer;
  CmaaObjectName framebuffer;
  CmaaObjectName programs[kCmaaProgramCount];
  /// Linear filtering, clamped to the edges.
  CmaaObjectName sampler;
  /// The full-screen strip in attribute 0.
  CmaaObjectName vertexArray;
  /// The attachment's memory while an alias texture takes its storage;
  /// null otherwise.
  GpuResource* aliasStorage;
  /// What the objects were made for: the attachment's format, the kernel
  /// object of its memory (the alias keeps it alive, so another
  /// allocation can never take its address), the size and the level plus
  /// layer of a texture attachment.
  const PixelFormatDescriptor* cachedFormat;
  const void* cachedResource;
  uint32_t width;
  uint32_t height;
  int32_t cachedLayer;
  /// The format the attachment is bound with as an image.
  uint32_t imageFormat;
  /// The objects exist and are hidden.
  uint8_t ready;
  CmaaAttachmentView attachmentViews[2];
  Framebuffer* targetFramebuffer;
  uint8_t targetIsWindow;
  uint32_t errorFlags;
};

/// Constructs the object in place for ctx; no failure.
void constructCmaaPostProcess(CmaaPostProcess& object, GlContext* ctx);

/// Runs the post-process anti-aliasing on colour attachment slot
/// \p attachmentIndex of framebuffer (the window-system framebuffer's
/// drawn buffer for presentation, which passes 0), writing the result back
/// into it. The caller's GL state, pending GL error and debug message log
/// are as before afterwards. A set-up or pass that fails (an internal GL
/// call recording an error among them) releases every object, sets
/// kCmaaErrorFailed and returns false.
bool applyCmaa(CmaaPostProcess& object, Framebuffer* framebuffer, uint32_t attachmentIndex);

/// With the owning context current for the duration, releases every
/// object the post-process made. The caller frees the memory.
void destroyCmaaPostProcess(CmaaPostProcess& object);

/// The attachment memory an alias texture of one of ctx's post-process
/// objects is taking as its storage, or null (texture storage allocation
/// then allocates as usual).
GpuResource* cmaaAliasStorage(const GlContext* ctx);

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
