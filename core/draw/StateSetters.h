// The steps every GL state setter shares: the current context, the lost
// and glBegin/glEnd refusals and the drawing of the immediate-mode
// vertices already given, so that they are drawn under the old state.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct Framebuffer;
struct GlContext;

/// Flag-word bits the setters raise for the draw-time derived-state update.
constexpr uint64_t kContextFlagLineWidthChanged = uint64_t(1) << 60;

/// The current context when a setter may go on: null, with the error
/// recorded, when there is none, it is lost (GL_CONTEXT_LOST) or it is
/// inside glBegin/glEnd (GL_INVALID_OPERATION). Pending immediate-mode
/// vertices are flushed first.
GlContext* beginStateSetter();

/// True, after recording GL_INVALID_OPERATION, inside glBegin/glEnd.
bool refuseInsideBeginEnd(GlContext* ctx);

/// Draws the immediate-mode vertices given so far, when there are any.
void flushPendingVertices(GlContext* ctx);

/// Stores viewport record index with the clamps every viewport setter
/// applies: the clamped origin within [-32768, 32768], the size at most
/// 16384. An index past the records records GL_INVALID_VALUE. Programs
/// nothing: the caller updates the hardware viewport.
void setViewportIndexed(GlContext* ctx, uint32_t index, float x, float y, float width, float height);

/// The switch an indexed viewport setter makes from one viewport record in
/// use to all sixteen: record 0 (its depth range included) and scissor box
/// 0 are copied into the others and the viewports, scissors and depth
/// ranges are programmed again. Nothing when the context already uses
/// sixteen.
void useAllViewports(GlContext* ctx);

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

/// Maps the current draw framebuffer's list to render-target indexes and
/// raises the framebuffer re-check; also for the framebuffer binding.
void applyDrawBuffers(GlContext* ctx);

/// The bit an advanced blend equation is kept as in a fragment program's
/// blend support (bit i for the i-th equation of GL_KHR_blend_equation_advanced);
/// 0 for any other equation.
uint32_t advancedEquationBit(GLenum equation);

} // namespace qa
