// The steps every GL state setter shares: the current context, the lost
// and glBegin/glEnd refusals and the drawing of the immediate-mode
// vertices already given, so that they are drawn under the old state.
#pragma once

#include "core/dispatch/GlTypes.h"

#include <cstdint>

namespace qa {

struct Framebuffer;
struct GlContext;

/// Flag-word bits the setters raise for the draw-time derived-state update.
constexpr uint64_t kContextFlagLineWidthChanged = uint64_t(1) << 60;

/// The steps of a setter's prologue: the full one, or one of the
/// departures SetterPrologues.def names per setter.
enum class SetterPrologue : uint8_t {
  Full,
  NoLostTest,
  NoFlush,
  BeginEndOnly,
  /// Only the lost test: the setter checks its argument first, then runs
  /// refuseInsideBeginEnd and flushes only when the value changes.
  ArgumentFirst,
  /// ArgumentFirst without the lost test.
  ArgumentFirstNoLostTest,
};

/// The prologue each departing setter runs, by entry-point name
/// (setterPrologue::AlphaFunc, ...).
namespace setterPrologue {
#define SETTER_PROLOGUE(Setter, Steps) constexpr SetterPrologue Setter = SetterPrologue::Steps;
#include "core/draw/SetterPrologues.def"
} // namespace setterPrologue

/// The current context when a setter may go on, after the steps of
/// \p prologue in order: no context gives null; a lost context records
/// GL_CONTEXT_LOST (not for NoLostTest, BeginEndOnly,
/// ArgumentFirstNoLostTest); inside glBegin/glEnd records
/// GL_INVALID_OPERATION (not for the ArgumentFirst kinds); else pending
/// immediate-mode vertices are drawn under the old state (only for Full
/// and NoLostTest). Null whenever an error was recorded.
GlContext* beginStateSetter(SetterPrologue prologue = SetterPrologue::Full);

/// The fixed-point argument of a GLES 1 entry point as the float its float
/// form takes: converted to single precision, then scaled by 1/65536 in
/// single precision.
inline float fixedToFloat(GLfixed value) { return float(value) * (1.0f / 65536.0f); }

/// True, after recording GL_INVALID_OPERATION, inside glBegin/glEnd.
bool refuseInsideBeginEnd(GlContext* ctx);

/// Draws the immediate-mode vertices given so far, when there are any.
void flushPendingVertices(GlContext* ctx);

/// Stores viewport record index with the clamps every viewport setter
/// applies: the clamped origin within [-32768, 32768], the size at most
/// 16384. An index past the records records GL_INVALID_VALUE. Programs
/// nothing: the caller updates the hardware viewport.
void setViewportIndexed(GlContext* ctx, uint32_t index, float x, float y, float width, float height);

/// The switch an indexed viewport, scissor or depth-range setter makes from
/// one viewport record in use to all sixteen, for good: record 0 (its depth
/// range included) and scissor box 0 are copied into the others, so that
/// nothing visible changes, and the viewports, scissors and depth ranges
/// are programmed again. Nothing when the context already uses sixteen.
void broadcastViewportZero(GlContext* ctx);

/// The glDrawBuffer rules for framebuffer: mode expanded to its list for
/// the kind of framebuffer, stored as glDrawBuffers stores it, and the
/// mode recorded. An error is recorded and false returned with nothing
/// changed.
bool setDrawBufferForFramebuffer(GlContext* ctx, Framebuffer* framebuffer, GLenum mode);

/// The glDrawBuffers rules for framebuffer (null or name 0: the window's
/// list in the context). The whole list is checked first; an error is
/// recorded and false returned with nothing changed. When framebuffer is
/// the current draw framebuffer a changed list is mapped to render targets.
bool setDrawBuffersForFramebuffer(GlContext* ctx, Framebuffer* framebuffer, GLsizei count, const GLenum* bufs);

/// True when the stored eight-entry list differs from the n entries of
/// list (GL_NONE after them); an ES window's GL_BACK stands for its one
/// colour buffer on either side.
bool drawBufferListsDiffer(const GlContext* ctx, const GLenum* stored, uint32_t n, const GLenum* list);

/// The glReadBuffer rules for framebuffer (null or name 0: the window's):
/// the mode checked for the context, then for the kind of framebuffer,
/// stored with the colour buffer it reads; the pixel operations are asked
/// to derive their source again when framebuffer is the current read
/// framebuffer. An error is recorded and false returned with nothing
/// changed.
bool setReadBufferForFramebuffer(GlContext* ctx, Framebuffer* framebuffer, GLenum mode);

/// Maps the current draw framebuffer's list to render-target indexes and
/// raises the framebuffer re-check; also for the framebuffer binding.
void applyDrawBuffers(GlContext* ctx);

/// After the fixed-function texture-target enables changed (glEnable and
/// glDisable of a target, or their restore): whether any of the 192 units
/// enables a target, and the effective target of \p unit, the highest it
/// enables (-1 none); the next draw's texture state is marked.
void updateTextureEnableSummary(GlContext* ctx, uint32_t unit);

/// The bit an advanced blend equation is kept as in a fragment program's
/// blend support (bit i for the i-th equation of GL_KHR_blend_equation_advanced);
/// 0 for any other equation.
uint32_t advancedEquationBit(GLenum equation);

/// The advanced equation a one-bit code of advancedEquationBit stands for;
/// GL_INVALID_ENUM (1280) for any value that is not one of the fifteen.
GLenum advancedBlendBitToEnum(uint32_t code);

} // namespace qa
