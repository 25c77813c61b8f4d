// glClipControl and glClampColor: refused inside glBegin/glEnd without a
// lost-context test, pending immediate-mode vertices drawn under the old
// state, then the arguments checked. Both store the value in the context
// and rewrite only the images that depend on it; what depends on the draw
// framebuffer's orientation is derived again at the next draw.
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"
#include "core/resources/Framebuffer.h"

namespace qa {
namespace {

// The two clamp targets of the compatibility profile.
constexpr GLenum kClampVertexColor = 0x891A;
constexpr GLenum kClampFragmentColor = 0x891B;

bool isClampValue(GLenum clamp) { return clamp == GL_FALSE || clamp == GL_TRUE || clamp == GL_FIXED_ONLY; }

/// The current context when the setter may go on: not inside glBegin/glEnd,
/// with the vertices given so far drawn.
GlContext* beginCompatibilitySetter() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return nullptr;
  flushPendingVertices(ctx);
  return ctx;
}

/// Whether the draw framebuffer has a colour buffer of floating-point
/// components, as its last validation found.
bool drawFramebufferHasFloatColor(const GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  return framebuffer && (framebuffer->state.componentTypeBits & kComponentTypeFloat) != 0;
}

} // namespace

void APIENTRY glClampColor(GLenum target, GLenum clamp) {
  GlContext* ctx = beginCompatibilitySetter();
  if (!ctx)
    return;
  const bool drawTarget = target == kClampVertexColor || target == kClampFragmentColor;
  if (!isClampValue(clamp) || (drawTarget && ctx->version.deprecatedRemoved) ||
      (!drawTarget && target != GL_CLAMP_READ_COLOR)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  RasterState& r = ctx->raster;
  switch (target) {
  case kClampFragmentColor:
    r.fragmentColorClamp = clamp;
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::ColorClamp, 0);
    return;
  case GL_CLAMP_READ_COLOR:
    r.readColorClamp = clamp;
    return;
  default: {
    r.vertexColorClamp = clamp;
    const bool clamped = clamp == GL_TRUE || (clamp == GL_FIXED_ONLY && !drawFramebufferHasFloatColor(ctx));
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::VertexColorClamp, clamped ? 1 : 0);
    return;
  }
  }
}

void APIENTRY glClipControl(GLenum origin, GLenum depth) {
  GlContext* ctx = beginCompatibilitySetter();
  if (!ctx)
    return;
  if ((origin != GL_LOWER_LEFT && origin != GL_UPPER_LEFT) ||
      (depth != GL_NEGATIVE_ONE_TO_ONE && depth != GL_ZERO_TO_ONE)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  MatrixStackState& clip = ctx->matrixStacks;
  if (depth != clip.clipDepthMode) {
    clip.clipDepthMode = depth;
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::ClipDepthMode, 0);
    markDrawFramebufferChanged(ctx);
  }
  if (origin != clip.clipOrigin) {
    clip.clipOrigin = origin;
    markDrawFramebufferChanged(ctx);
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::ClipOrigin, 0);
  }
}

} // namespace qa
