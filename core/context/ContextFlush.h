// The context layer's flush of a context's rendering, and what it needs to
// know of the window-system drawable the context draws into.
//
// flushContextRendering is how the context layer (and the DRI layer through
// it) hands a context's recorded GPU work to the kernel: it goes through the
// hardware half's one flush entry point, then waits and tells the drawable
// as the flags ask. The drawables belong to the DRI layer, which installs
// the hooks below; until it does, a flush sees no front buffer to mark, no
// framebuffer to resolve and no window to tell.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// Loader flags of flushContextRendering.
enum ContextFlushFlag : uint32_t {
  /// The context is released from its thread.
  kFlushContextReleased = 0x02,
  /// Waits for the GPU afterwards (glFinish-like).
  kFlushWaitFinish = 0x04,
  /// Presentation.
  kFlushPresentation = 0x08,
  /// The compute-API sharing table's flush; waits for the GPU.
  kFlushComputeSharing = 0x10,
  /// Added to every loader flush.
  kFlushLoaderMarker = 0x20,
  /// The application's glFlush.
  kFlushApplication = 0x40,
};

/// The flags after which flushContextRendering waits for the GPU.
constexpr uint32_t kFlushFlagsThatWait = kFlushWaitFinish | kFlushComputeSharing;
/// The flags after which the drawable is told about the flush.
constexpr uint32_t kFlushFlagsThatNotify = 0x56;

/// The window-system drawable as a flush sees it. The drawable argument is
/// the context's draw drawable (a WinsysDrawable); every hook may be null.
struct DrawableFlushHooks {
  /// The drawable's front-buffer-pending flag, which the flush sets when the
  /// context drew into the front buffer.
  bool* (*frontBufferPending)(void* drawable);
  /// Whether a flush with these reason bits must resolve the window-system
  /// framebuffer first.
  bool (*needsResolveOnFlush)(void* drawable, uint32_t reason);
  /// Resolves the drawable's framebuffer for reading in the given mode.
  void (*resolveFramebufferForRead)(void* drawable, uint32_t mode);
  /// The drawable's buffer record, kept by the hardware half while the
  /// context is current.
  const void* (*drawBufferRecord)(void* drawable);
  /// After a flush: lets the context's draw drawable show pending
  /// front-buffer rendering.
  void (*notifyDrawableFlushed)(GlContext* ctx);
};

/// Installs the DRI layer's hooks; a default-constructed record removes them.
void setDrawableFlushHooks(const DrawableFlushHooks& hooks);

/// The installed hooks.
const DrawableFlushHooks& drawableFlushHooks();

/// Draws the immediate-mode primitives recorded so far and clears the
/// context's pending-vertices flag (defined with the draw path, core/draw).
void flushPendingPrimitives(GlContext* ctx);

/// Draws pending immediate-mode primitives, submits ctx's pending work with
/// flags | kFlushLoaderMarker, then waits for the GPU when flags has any of
/// kFlushFlagsThatWait and tells the draw drawable when it has any of
/// kFlushFlagsThatNotify. A context without a hardware half (the dummy
/// context) has nothing to flush. glFlush is this with kFlushApplication,
/// glFinish with kFlushWaitFinish.
void flushContextRendering(GlContext* ctx, uint32_t flags);

} // namespace qa
