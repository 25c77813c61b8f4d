// The drawable binding of a context: attaching the window-system drawables
// a make-current names to the GL context, and detaching them again.
//
// The drawables belong to the DRI layer; the context layer sees them through
// the hooks the DRI layer installs at load: their framebuffer, what their
// format means for rendering, their size and their two validators.
#pragma once

#include <cstdint>

namespace qa {

struct ColorBufferState;
struct ContextInfo;
struct PendingCommandDword;
struct Framebuffer;
struct GlContext;
struct WinsysDrawable;

/// What a drawable's format means for a context bound to it.
struct DrawableFormatView {
  bool doubleBuffered;
  bool hasColor;
  bool multisampled;
  uint32_t colorBits;
  uint32_t depthBits;
  uint32_t stencilBits;
  uint32_t sampleCount;
  /// The configuration renders colours (not colour indexes).
  bool rgba;
  /// Red, green, blue and alpha bits of the accumulation buffer.
  uint32_t accumBits[4];
  uint32_t auxBuffers;
  /// The bit position of red in a colour pixel.
  uint32_t redShift;
};

/// The window-system drawable as the binding sees it; installed by the DRI
/// layer, every hook required once installed.
struct DrawableBindingHooks {
  Framebuffer* (*framebuffer)(WinsysDrawable* drawable);
  DrawableFormatView (*format)(WinsysDrawable* drawable);
  uint32_t (*width)(WinsysDrawable* drawable);
  uint32_t (*height)(WinsysDrawable* drawable);
  /// Revalidates the context's draw drawable (clears the revalidation bit
  /// unless the update failed).
  void (*validateDraw)(GlContext* ctx);
  /// Revalidates its read drawable.
  bool (*validateRead)(GlContext* ctx);
  /// CPU fill of one system-memory attachment slot of the drawable's
  /// framebuffer over a rectangle, clipped to the surface; value holds the
  /// pixel in its low bytes.
  void (*fillAttachmentRect)(WinsysDrawable* drawable, uint32_t slot, uint64_t value, int32_t x,
                             int32_t y, int32_t width, int32_t height);
  /// The drawable's frame counter: the presentations the loader has
  /// flushed on it.
  uint32_t (*frameCount)(WinsysDrawable* drawable);
  /// Whether the drawable's loader side lets an exclusive present keep the
  /// back buffer's lossless compression.
  bool (*allowsCompressedPresent)(WinsysDrawable* drawable);
  /// The drawable's window-system buffer object: the kind of the one-dword
  /// command it asks for before a primitive, and whether it asks. Optional:
  /// without them the object keeps the default operations, which answer 0.
  uint32_t (*drawBufferKind)(WinsysDrawable* drawable);
  uint32_t (*drawBufferArmed)(WinsysDrawable* drawable);
};

/// Installs the DRI layer's hooks; a default-constructed record removes them.
void setDrawableBindingHooks(const DrawableBindingHooks& hooks);

/// The installed hooks (every entry null before the DRI layer installs them).
const DrawableBindingHooks& drawableBindingHooks();

/// The attachment slot of the default framebuffer's multisample colour.
constexpr int32_t kMultisampleColorSlot = 14;

/// Binds draw and read to ctx: framebuffer references, depth scale,
/// multisample flag, the first bind's defaults, the hardware context made
/// current, then both drawables revalidated. forceRevalidate makes the
/// draw validation treat the drawable as new.
void bindContextDrawables(GlContext* ctx, WinsysDrawable* draw, WinsysDrawable* read,
                          bool forceRevalidate);

/// After the draw drawable changed, while the draw framebuffer can be
/// drawn to: the blend state derived again; for the window-system
/// framebuffer the pending command armed as the drawable's buffer object
/// asks; then the draw-buffer mask of the pending command.
void refreshDrawBufferState(GlContext* ctx);

/// updateDrawBufferMask on the hardware context's pending command, after
/// the draw buffers changed.
void refreshDrawBufferMask(GlContext* ctx);

/// The slots of the window draw buffers in use (none while a framebuffer
/// object is bound or without draw buffers) into \p record, and whether
/// the command is needed: a slot of kPendingCommandSlots is drawn and the
/// enable value is not 0. Returns needed.
bool updateDrawBufferMask(PendingCommandDword& record, const GlContext* ctx);

/// The drawable's depth fraction f = (2^bits - 1) / 2^bits, in float from
/// the two integers, and 1 / f; both 1 for \p bits <= 0.
void setDrawableBitFraction(ContextInfo& record, int32_t bits);

/// Flushes ctx and gives its drawables up; bound user framebuffers stay
/// bound. False, with nothing done, inside glBegin/glEnd.
bool unbindContextDrawables(GlContext* ctx);

/// The framebuffer of ctx's draw or read drawable; null without one.
Framebuffer* getDrawDrawableFramebuffer(GlContext* ctx);

/// The draw drawable's frame counter; 0 without a draw drawable.
uint32_t drawDrawableFrameCount(const GlContext* ctx);
Framebuffer* getReadDrawableFramebuffer(GlContext* ctx);

/// The draw and read buffers a drawable of this format starts with.
void applyDrawableBufferDefaults(ColorBufferState& state, const DrawableFormatView& format);

} // namespace qa
