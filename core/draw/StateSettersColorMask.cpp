// The colour write masks and the minimum sample-shading value. The masks
// are stored as flags per draw buffer, with the write bits and class the
// draw framebuffer's channels give them at that moment, and always reach
// the hardware, even when unchanged; glColorMaski refuses a draw buffer
// past the last before it looks at glBegin/glEnd.
#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"
#include "core/resources/Framebuffer.h"

#include <algorithm>

namespace qa {
namespace {

/// The channel bit masks of the draw framebuffer's colour format, with the
/// alpha mask only when the format has alpha bits; none without a draw
/// framebuffer.
struct ChannelMasks {
  uint32_t bits[4];
  bool hasAlpha;
};

ChannelMasks drawFramebufferChannels(const GlContext* ctx) {
  if (!ctx->drawFramebuffer)
    return ChannelMasks{{0, 0, 0, 0}, false};
  const FramebufferVisual& visual = ctx->drawFramebuffer->state.visual;
  return ChannelMasks{{visual.redMask, visual.greenMask, visual.blueMask, visual.alphaMask},
                      visual.alphaBits != 0};
}

/// Stores draw buffer \p index's flags with the write bits and the class
/// they give on the current draw framebuffer.
void storeColorMask(GlContext* ctx, const ChannelMasks& channels, uint32_t index, GLboolean red,
                    GLboolean green, GLboolean blue, GLboolean alpha) {
  ColorBufferState& state = ctx->colorBuffer;
  uint8_t* mask = state.colorMask[index];
  mask[0] = red != 0;
  mask[1] = green != 0;
  mask[2] = blue != 0;
  mask[3] = alpha != 0;
  const uint32_t counted = channels.hasAlpha ? 4 : 3;
  uint32_t bits = 0;
  uint32_t enabled = 0;
  for (uint32_t c = 0; c < counted; ++c) {
    if (!mask[c])
      continue;
    bits |= channels.bits[c];
    ++enabled;
  }
  state.colorWriteBits[index] = bits;
  state.colorMaskClass[index] = enabled == 0         ? ColorMaskClass::NoChannel
                                : enabled == counted ? ColorMaskClass::EveryChannel
                                                     : ColorMaskClass::SomeChannels;
}

} // namespace

void APIENTRY glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  const ChannelMasks channels = drawFramebufferChannels(ctx);
  for (uint32_t i = 0; i < kDrawBufferCount; ++i)
    storeColorMask(ctx, channels, i, red, green, blue, alpha);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ColorMask, 0);
}

void APIENTRY glColorMaski(GLuint index, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (index >= kDrawBufferCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  storeColorMask(ctx, drawFramebufferChannels(ctx), index, red, green, blue, alpha);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ColorMask, 0);
}

void APIENTRY glIndexMask(GLuint mask) {
  if (GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest))
    ctx->colorBuffer.indexWriteMask = mask;
}

void APIENTRY glMinSampleShading(GLfloat value) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  // The comparison form keeps a NaN at 0.
  ctx->hints.minSampleShading = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::SampleShading, 0);
}

} // namespace qa
