// The draw-buffer list of the current draw framebuffer and the read
// buffer of the current read framebuffer: glDrawBuffer expands one mode
// into a list, glDrawBuffers checks the whole list against the kind of framebuffer before it stores
// anything, keeps the list in the framebuffer object (or, for the window,
// in the context) and maps it to render-target indexes when the
// framebuffer is the one being drawn into; glReadBuffer picks the colour
// buffer the pixel operations read.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/DrawableBinding.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"

namespace qa {
namespace {

constexpr uint32_t kMaxListLength = kDrawBufferCount;
/// Bit of the context's written-buffer mask that a flush reads as "the
/// window's front buffer was drawn into".
constexpr uint32_t kFrontBufferWritten = 1;
/// Bit of a program binding's stage mask for its fragment stage.
constexpr uint32_t kProgramStageFragment = 1u << 4;
// The compatibility-profile auxiliary buffers, absent from the core header.
constexpr GLenum kAux0 = 0x0409;
constexpr GLenum kAux3 = 0x040C;

// Render-target index of each draw buffer that may be stored.
struct RenderTarget {
  GLenum buffer;
  int32_t index;
};
constexpr RenderTarget kRenderTargets[] = {
    {GL_NONE, -1},
    {GL_FRONT_LEFT, 0},
    {GL_BACK_LEFT, 1},
    {GL_FRONT_RIGHT, 3},
    {GL_BACK_RIGHT, 4},
    {kAux0, 7},
    {kAux0 + 1, 8},
    {kAux0 + 2, 9},
    {kAux3, 10},
    {GL_COLOR_ATTACHMENT0, 0},
    {GL_COLOR_ATTACHMENT1, 1},
    {GL_COLOR_ATTACHMENT2, 2},
    {GL_COLOR_ATTACHMENT3, 3},
    {GL_COLOR_ATTACHMENT4, 4},
    {GL_COLOR_ATTACHMENT5, 5},
    {GL_COLOR_ATTACHMENT6, 6},
    {GL_COLOR_ATTACHMENT7, 7},
};

// False for a buffer no core stores.
bool renderTargetIndex(GLenum buffer, int32_t& index) {
  for (const RenderTarget& target : kRenderTargets)
    if (target.buffer == buffer) {
      index = target.index;
      return true;
    }
  return false;
}

// What the window-system framebuffer has, read from the colour buffers it
// was given: back-left (slot 1), front-right (slot 3), aux (slots 7-10). A
// single-buffered window's back-left slot names its front-left surface, so
// only a back-left surface of its own makes the window double-buffered.
struct WindowBuffers {
  bool doubleBuffered;
  bool stereo;
  uint32_t auxCount;
};

WindowBuffers windowBuffers(const Framebuffer* framebuffer) {
  const uint32_t mask = framebuffer ? framebuffer->state.attachmentMask : 0;
  const RenderSurface* const* slots = framebuffer ? framebuffer->state.slots : nullptr;
  const bool frontAlias = slots && slots[1] && slots[1] == slots[0];
  const bool ownBack = (mask & (1u << 1)) && !frontAlias;
  WindowBuffers buffers = {ownBack, (mask & (1u << 3)) != 0, 0};
  while (buffers.auxCount < 4 && (mask & (1u << (7 + buffers.auxCount)))) ++buffers.auxCount;
  return buffers;
}

bool isWindowSystem(const Framebuffer* framebuffer) { return !framebuffer || framebuffer->name == 0; }

bool isColorAttachment(GLenum buffer, uint32_t limit) {
  return buffer >= GL_COLOR_ATTACHMENT0 && buffer < GL_COLOR_ATTACHMENT0 + limit;
}

bool isGroupMode(GLenum buffer) {
  return buffer == GL_FRONT || buffer == GL_BACK || buffer == GL_LEFT || buffer == GL_RIGHT ||
         buffer == GL_FRONT_AND_BACK;
}

// GL_BACK of an ES window names its one colour buffer.
GLenum esWindowBack(const GlContext* ctx, GLenum buffer) {
  if (buffer != GL_BACK || !ctx->version.gles || !isWindowSystem(ctx->drawFramebuffer)) return buffer;
  return windowBuffers(ctx->drawFramebuffer).doubleBuffered ? GL_BACK_LEFT : GL_FRONT_LEFT;
}

GLenum checkWindowEntry(const GlContext* ctx, const WindowBuffers& window, GLenum buffer) {
  switch (buffer) {
  case GL_NONE:
  case GL_FRONT_LEFT:
    return GL_NO_ERROR;
  case GL_FRONT_RIGHT:
    return window.stereo ? GL_NO_ERROR : GL_INVALID_OPERATION;
  case GL_BACK_LEFT:
    return window.doubleBuffered ? GL_NO_ERROR : GL_INVALID_OPERATION;
  case GL_BACK_RIGHT:
    return window.stereo && window.doubleBuffered ? GL_NO_ERROR : GL_INVALID_OPERATION;
  default:
    break;
  }
  if (buffer >= kAux0 && buffer <= kAux3)
    return buffer - kAux0 < window.auxCount ? GL_NO_ERROR : GL_INVALID_OPERATION;
  if (isGroupMode(buffer)) return ctx->version.gles ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
  if (isColorAttachment(buffer, 9)) return GL_INVALID_OPERATION;
  return GL_INVALID_ENUM;
}

GLenum checkObjectEntry(GlContext* ctx, GLenum buffer, uint32_t position) {
  if (buffer == GL_NONE) return GL_NO_ERROR;
  if (buffer == GL_FRONT_LEFT || buffer == GL_FRONT_RIGHT || buffer == GL_BACK_LEFT || buffer == GL_BACK_RIGHT ||
      (buffer >= kAux0 && buffer <= kAux3))
    return GL_INVALID_OPERATION;
  if (isGroupMode(buffer)) return ctx->version.gles ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
  if (isColorAttachment(buffer, 8)) {
    // Draw buffers out of attachment order came with ES 3.
    const bool inOrderOnly = ctx->version.gles2OrLater && !ctx->version.requestedGles3;
    if (inOrderOnly && buffer != GL_COLOR_ATTACHMENT0 + position) {
      recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION,
                               "the %uth value in <bufs> is not COLOR_ATTACHMENT%u_EXT or NONE", position, position);
      return GL_INVALID_OPERATION;
    }
    return GL_NO_ERROR;
  }
  if (isColorAttachment(buffer, 16)) return GL_INVALID_OPERATION;
  return GL_INVALID_ENUM;
}

// The first error of the list, recorded; false when the list may be stored.
bool refuseEntries(GlContext* ctx, const Framebuffer* framebuffer, uint32_t n, const GLenum* bufs) {
  const bool windowSystem = isWindowSystem(framebuffer);
  const WindowBuffers window = windowBuffers(framebuffer);
  const bool esWindowDraw = ctx->version.gles && isWindowSystem(ctx->drawFramebuffer);
  for (uint32_t i = 0; i < n; ++i) {
    GLenum error = GL_NO_ERROR;
    if (esWindowDraw && bufs[i] == GL_BACK) {
      const bool drawDoubleBuffered = windowBuffers(ctx->drawFramebuffer).doubleBuffered;
      error = windowSystem && (!drawDoubleBuffered || window.doubleBuffered) ? GL_NO_ERROR : GL_INVALID_OPERATION;
    } else if (windowSystem) {
      error = checkWindowEntry(ctx, window, bufs[i]);
    } else {
      error = checkObjectEntry(ctx, bufs[i], i);
      // The out-of-order message is already recorded.
      if (error != GL_NO_ERROR && isColorAttachment(bufs[i], 8)) return true;
    }
    if (error != GL_NO_ERROR) {
      recordGlError(ctx, error);
      return true;
    }
  }
  return false;
}

bool hasRepeats(uint32_t n, const GLenum* bufs) {
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j)
      if (bufs[i] != GL_NONE && bufs[i] == bufs[j]) return true;
  return false;
}

struct StoredList {
  uint32_t* count;
  GLenum* entries;
};

StoredList storedList(GlContext* ctx, Framebuffer* framebuffer) {
  if (isWindowSystem(framebuffer)) return {&ctx->colorBuffer.drawBufferCount, ctx->colorBuffer.drawBuffers};
  return {&framebuffer->state.drawBufferCount, framebuffer->state.drawBuffers};
}

void storeList(const StoredList& stored, uint32_t n, const GLenum* bufs) {
  *stored.count = n;
  for (uint32_t i = 0; i < kMaxListLength; ++i) stored.entries[i] = i < n ? bufs[i] : GL_NONE;
}

// glDrawBuffer's mode as a list for the window: false, with error set,
// when the window lacks the buffers. mode becomes what GL_DRAW_BUFFER
// reports.
bool expandWindowMode(const GlContext* ctx, const WindowBuffers& window, GLenum& mode, GLenum (&list)[4],
                      uint32_t& n, GLenum& error) {
  const bool back = window.doubleBuffered || ctx->version.gles;
  n = 0;
  auto add = [&list, &n](GLenum buffer) { list[n++] = buffer; };
  error = GL_NO_ERROR;
  switch (mode) {
  case GL_NONE:
    break;
  case GL_FRONT_LEFT:
    add(GL_FRONT_LEFT);
    break;
  case GL_FRONT_RIGHT:
    if (!window.stereo) error = GL_INVALID_OPERATION;
    add(GL_FRONT_RIGHT);
    break;
  case GL_BACK_LEFT:
    if (!back) error = GL_INVALID_OPERATION;
    add(GL_BACK_LEFT);
    break;
  case GL_BACK_RIGHT:
    // Stereo back-right drawing alone is not offered.
    error = window.doubleBuffered && window.stereo ? GL_INVALID_ENUM : GL_INVALID_OPERATION;
    break;
  case GL_FRONT:
    add(GL_FRONT_LEFT);
    if (window.stereo) add(GL_FRONT_RIGHT);
    break;
  case GL_BACK:
    if (!back) error = GL_INVALID_OPERATION;
    add(GL_BACK_LEFT);
    if (window.stereo) add(GL_BACK_RIGHT);
    break;
  case GL_LEFT:
    add(GL_FRONT_LEFT);
    if (window.doubleBuffered) add(GL_BACK_LEFT);
    break;
  case GL_RIGHT:
    if (!window.stereo) error = GL_INVALID_OPERATION;
    add(GL_FRONT_RIGHT);
    add(GL_BACK_RIGHT);
    break;
  case GL_FRONT_AND_BACK:
    add(GL_FRONT_LEFT);
    if (window.stereo) add(GL_FRONT_RIGHT);
    if (window.doubleBuffered) {
      add(GL_BACK_LEFT);
      if (window.stereo) add(GL_BACK_RIGHT);
    } else {
      mode = GL_FRONT;
    }
    break;
  default:
    if (mode >= kAux0 && mode <= kAux3) {
      if (mode - kAux0 >= window.auxCount) error = GL_INVALID_OPERATION;
      add(mode);
    } else {
      error = GL_INVALID_ENUM;
    }
    break;
  }
  return error == GL_NO_ERROR;
}

bool expandObjectMode(GLenum mode, GLenum (&list)[4], uint32_t& n, GLenum& error) {
  n = 0;
  error = GL_NO_ERROR;
  if (isColorAttachment(mode, 8))
    list[n++] = mode;
  else if (mode == GL_COLOR_ATTACHMENT0 + 8)
    error = GL_INVALID_OPERATION;
  else if (mode != GL_NONE)
    error = GL_INVALID_ENUM;
  return error == GL_NO_ERROR;
}

} // namespace

bool drawBufferListsDiffer(const GlContext* ctx, const GLenum* stored, uint32_t n, const GLenum* list) {
  for (uint32_t j = 0; j < kMaxListLength; ++j) {
    const GLenum wanted = j < n ? esWindowBack(ctx, list[j]) : GL_NONE;
    if (esWindowBack(ctx, stored[j]) != wanted) return true;
  }
  return false;
}

namespace {

/// A change in the number of draw buffers reaches the texture state and,
/// while an assembly fragment program stands in for GLSL, the program's
/// parameters and texture environment, which depend on the output count.
void noteDrawBufferCount(GlContext* ctx, uint32_t n) {
  ColorBufferState& color = ctx->colorBuffer;
  if (n == color.activeDrawBufferCount) return;
  color.activeDrawBufferCount = n;
  ctx->flags |= kFlagWordTextureState | kFlagWordComputeTextureState;
  const draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  const bool glslFragment = program.hasProgram && (program.stageMask & kProgramStageFragment);
  if (glslFragment || !program.fragmentProgramEnabled) return;
  ctx->raster.fragmentProgramStateChanges |= draw::kAllParameterGroups;
  ctx->flags |= kFlagWordTextureEnvironment | kFlagWordFragmentParameters;
}

} // namespace

void applyDrawBuffers(GlContext* ctx) {
  Framebuffer* framebuffer = ctx->drawFramebuffer;
  ctx->flags |= kFlagWordFramebufferCheck | kFlagWordFramebufferRecheck;
  const StoredList stored = storedList(ctx, framebuffer);
  const uint32_t n = *stored.count < kMaxListLength ? *stored.count : kMaxListLength;
  const WindowBuffers window = windowBuffers(framebuffer);
  const bool windowSystem = isWindowSystem(framebuffer);
  if (framebuffer && n > 1 && (!windowSystem || (!window.doubleBuffered && !window.stereo)))
    framebuffer->setMultipleDrawBuffers(true);
  noteDrawBufferCount(ctx, n);
  ColorBufferState& color = ctx->colorBuffer;
  uint32_t mask = 0;
  uint32_t slot = 0;
  for (; slot < n; ++slot) {
    const GLenum buffer = esWindowBack(ctx, stored.entries[slot]);
    int32_t index = -1;
    if (!renderTargetIndex(buffer, index)) break;
    if (index >= 0) mask |= 1u << index;
    // The flush shows the window when its front buffer was drawn into.
    if (buffer == GL_FRONT_LEFT || buffer == GL_FRONT_RIGHT) color.writtenBufferMask |= kFrontBufferWritten;
    // The window's list is the context's: map it into the derived slots.
    if (!windowSystem) continue;
    color.resolvedDrawBuffers[slot] = buffer;
    color.drawBufferAttachment[slot] = index;
  }
  color.activeRenderTargetMask = mask;
  for (; windowSystem && slot < kDrawBufferCount; ++slot) {
    color.resolvedDrawBuffers[slot] = GL_NONE;
    color.drawBufferAttachment[slot] = -1;
  }
  draw::updateDrawBufferState(ctx);
}

/// Stores a changed list and, for the framebuffer being drawn into, maps
/// it; the window-system framebuffer's rendering is resolved around the
/// change, since its draw buffers decide where the multisample buffer
/// resolves to.
void replaceList(GlContext* ctx, Framebuffer* framebuffer, bool current, const StoredList& stored, uint32_t n,
                 const GLenum* list, bool markAttachments) {
  const bool windowSystem = current && framebuffer && framebuffer->name == 0;
  if (windowSystem) resolveBeforeWindowDrawBufferChange(ctx, framebuffer->state);
  // The attachments drawn from now on are in use by this submission.
  if (current && markAttachments) markDrawAttachmentsInUse(ctx, 0xFF);
  storeList(stored, n, list);
  if (!current) return;
  applyDrawBuffers(ctx);
  if (windowSystem) resolveAfterWindowDrawBufferChange(ctx, framebuffer->state);
}

bool setDrawBuffersForFramebuffer(GlContext* ctx, Framebuffer* framebuffer, GLsizei count, const GLenum* bufs) {
  if (uint32_t(count) > kMaxListLength) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  uint32_t n = uint32_t(count);
  GLenum list[kMaxListLength] = {};
  for (uint32_t i = 0; i < n; ++i) list[i] = bufs[i];
  const bool windowSystem = isWindowSystem(framebuffer);
  if (windowSystem && ctx->version.gles2OrLater) {
    // An ES window takes exactly one entry, kept as given.
    if (n != 1 || (list[0] != GL_NONE && list[0] != GL_BACK)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
  } else {
    while (n > 0 && list[n - 1] == GL_NONE) --n;
    if (hasRepeats(n, list)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
  }
  if (refuseEntries(ctx, framebuffer, n, list)) return false;
  const bool current = framebuffer == ctx->drawFramebuffer;
  const StoredList stored = storedList(ctx, framebuffer);
  const bool changed = *stored.count != n || drawBufferListsDiffer(ctx, stored.entries, n, list);
  if (current && framebuffer) framebuffer->setMultipleDrawBuffers(true);
  if (!changed) return true;
  replaceList(ctx, framebuffer, current, stored, n, list, true);
  return true;
}

bool setDrawBufferForFramebuffer(GlContext* ctx, Framebuffer* framebuffer, GLenum mode) {
  GLenum list[4] = {};
  uint32_t n = 0;
  GLenum error = GL_NO_ERROR;
  const bool expanded = isWindowSystem(framebuffer)
                            ? expandWindowMode(ctx, windowBuffers(framebuffer), mode, list, n, error)
                            : expandObjectMode(mode, list, n, error);
  if (!expanded) {
    recordGlError(ctx, error);
    return false;
  }
  const bool current = framebuffer == ctx->drawFramebuffer;
  const StoredList stored = storedList(ctx, framebuffer);
  const bool changed = *stored.count != n || drawBufferListsDiffer(ctx, stored.entries, n, list);
  if (current && framebuffer) framebuffer->setMultipleDrawBuffers(false);
  // Recorded before the mapping: a window's draw-buffer state maps its
  // first slot to the back buffer while no mode was ever given.
  if (framebuffer) framebuffer->state.drawBuffer = mode;
  if (changed) replaceList(ctx, framebuffer, current, stored, n, list, false);
  return true;
}

namespace {

/// Bits 1 and 2 of the pixel-path state word: the pixel operations derive
/// their source and state again.
constexpr uint32_t kPixelPathReadSource = 0x6;
constexpr GLenum kLastColorAttachment = GL_COLOR_ATTACHMENT0 + 31;

/// The read-buffer modes this context may name at all: GL_INVALID_ENUM or
/// GL_INVALID_OPERATION for those it may not.
GLenum classifyReadBuffer(const GlContext* ctx, GLenum mode) {
  if (mode == GL_NONE || mode == GL_BACK || isColorAttachment(mode, 16))
    return GL_NO_ERROR;
  const bool windowMode = (mode >= GL_FRONT_LEFT && mode <= GL_FRONT) || mode == GL_LEFT || mode == GL_RIGHT ||
                          mode == GL_FRONT_AND_BACK;
  if (windowMode)
    return ctx->version.gles ? GL_INVALID_ENUM : GL_NO_ERROR;
  if (mode >= kAux0 && mode <= kAux3)
    return ctx->info.extensions.enabled[Ext_GL_ARB_compatibility] ? GL_NO_ERROR : GL_INVALID_ENUM;
  if (mode >= GL_COLOR_ATTACHMENT0 + 16 && mode <= kLastColorAttachment)
    return GL_INVALID_OPERATION;
  return GL_INVALID_ENUM;
}

/// The window's colour-buffer slot \p mode reads, or -1 for GL_NONE; false
/// when the window lacks the buffer or the mode names none of its.
bool windowReadSlot(const GlContext* ctx, const WindowBuffers& window, GLenum mode, int32_t& slot) {
  const bool back = window.doubleBuffered || ctx->version.gles;
  switch (mode) {
  case GL_NONE:
    slot = -1;
    return true;
  case GL_FRONT_LEFT:
  case GL_FRONT:
  case GL_LEFT:
    slot = 0;
    return true;
  case GL_FRONT_RIGHT:
  case GL_RIGHT:
    slot = 3;
    return window.stereo;
  case GL_BACK_LEFT:
  case GL_BACK:
    slot = 1;
    return back;
  case GL_BACK_RIGHT:
    slot = 4;
    return window.doubleBuffered && window.stereo;
  default:
    slot = int32_t(mode - kAux0) + 7;
    return mode >= kAux0 && mode <= kAux3 && mode - kAux0 < window.auxCount;
  }
}

/// The attachment a framebuffer object reads for \p mode, -1 for GL_NONE;
/// false for any other mode.
bool objectReadSlot(GLenum mode, int32_t& slot) {
  slot = mode == GL_NONE ? -1 : int32_t(mode - GL_COLOR_ATTACHMENT0);
  return mode == GL_NONE || isColorAttachment(mode, kDrawBufferCount);
}

/// The pixel operations read through a changed read buffer.
void noteReadBufferChange(GlContext* ctx) {
  ctx->pixelPathStateWord |= kPixelPathReadSource;
  ctx->flags |= kFlagWordFramebufferState;
}

} // namespace

bool setReadBufferForFramebuffer(GlContext* ctx, Framebuffer* framebuffer, GLenum mode) {
  const GLenum refused = classifyReadBuffer(ctx, mode);
  if (refused != GL_NO_ERROR) {
    recordGlError(ctx, refused);
    return false;
  }
  const bool windowSystem = isWindowSystem(framebuffer);
  int32_t slot = -1;
  const bool readable = windowSystem ? windowReadSlot(ctx, windowBuffers(framebuffer), mode, slot)
                                     : objectReadSlot(mode, slot);
  if (!readable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (windowSystem) {
    ctx->colorBuffer.readBuffer = mode;
    ctx->colorBuffer.readBufferIndex = uint32_t(slot);
  }
  if (framebuffer) {
    framebuffer->state.readBuffer = mode;
    framebuffer->state.readSlot = slot;
  }
  if (framebuffer == ctx->readFramebuffer)
    noteReadBufferChange(ctx);
  return true;
}

namespace {

/// Runs \p core on the framebuffer a direct-state call names: 0 the
/// drawable's (the read drawable's for \p read), any other name the
/// framebuffer object, found or made and held for the call.
template <typename Core> void withNamedOrDrawableFramebuffer(GlContext* ctx, GLuint name, bool read, Core core) {
  if (name == 0) {
    core(read ? getReadDrawableFramebuffer(ctx) : getDrawDrawableFramebuffer(ctx));
    return;
  }
  Framebuffer* framebuffer = nullptr;
  {
    NameTableLock lock(ctx->framebufferTable);
    framebuffer = lookupFramebufferForDsa(ctx, name);
  }
  if (!framebuffer)
    return;
  core(framebuffer);
  releaseNamedFramebuffer(ctx, framebuffer);
}

} // namespace

void APIENTRY glFramebufferDrawBufferEXT(GLuint framebuffer, GLenum mode) {
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  withNamedOrDrawableFramebuffer(ctx, framebuffer, false,
                                 [&](Framebuffer* fb) { setDrawBufferForFramebuffer(ctx, fb, mode); });
}

void APIENTRY glFramebufferDrawBuffersEXT(GLuint framebuffer, GLsizei n, const GLenum* bufs) {
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  if (n > 0 && !bufs) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  withNamedOrDrawableFramebuffer(ctx, framebuffer, false,
                                 [&](Framebuffer* fb) { setDrawBuffersForFramebuffer(ctx, fb, n, bufs); });
}

void APIENTRY glFramebufferReadBufferEXT(GLuint framebuffer, GLenum mode) {
  GlContext* ctx = beginStateSetter(SetterPrologue::BeginEndOnly);
  if (!ctx)
    return;
  withNamedOrDrawableFramebuffer(ctx, framebuffer, true,
                                 [&](Framebuffer* fb) { setReadBufferForFramebuffer(ctx, fb, mode); });
}

void APIENTRY glReadBuffer(GLenum mode) {
  GlContext* ctx = beginStateSetter(setterPrologue::ReadBuffer);
  if (!ctx)
    return;
  setReadBufferForFramebuffer(ctx, ctx->readFramebuffer, mode);
}

void APIENTRY glDrawBuffer(GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx) return;
  setDrawBufferForFramebuffer(ctx, ctx->drawFramebuffer, mode);
}

void APIENTRY glDrawBuffers(GLsizei n, const GLenum* bufs) {
  GlContext* ctx = beginStateSetter();
  if (!ctx) return;
  if (n > 0 && !bufs) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  setDrawBuffersForFramebuffer(ctx, ctx->drawFramebuffer, n, bufs);
}

} // namespace qa
