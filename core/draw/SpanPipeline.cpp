// The software span pipeline's family selection, stage-list preparation,
// the colour-sum and fog stages, and the batch runner.
#include "core/draw/SpanPipeline.h"

#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/draw/SpanLayouts.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"

#include <GL/glcorearb.h>

#include <cstdlib>

namespace qa {
namespace {

// glcorearb.h leaves out the compatibility-profile enums, so the separate specular mode is spelled
// out here.
constexpr GLenum kGlSeparateSpecularColor = 0x81FA;

/// The colour family a user framebuffer's attachment layout asks for, or
/// false to fall back to the red-shift rule.
bool installFamilyForLayout(GlContext& ctx, const PixelFormatDescriptor& format) {
  // The channel widths are checked as well as the total, because other 16-bit layouts such as
  // 5-5-5-1 must not be written as 5-6-5.
  if (format.bitsPerPixel == 16 && format.redBits == 5 && format.greenBits == 6 && format.blueBits == 5) {
    installRgb565SpanFamily(ctx);
    return true;
  }
  // Both 10-10-10-2 orders take that family: its maxima quantise the
  // alpha test and the colours; a red-low surface is written in its own
  // layout beside it.
  const PackedLayout* packed = packedPixelLayoutOf(&format);
  if (packed == &kRgb10A2Layout || packed == &kRgb10A2RedLowLayout) {
    installRgb10A2SpanFamily(ctx);
    return true;
  }
  // Every float layout, halves among them, takes the float family: a
  // packed family would write bytes that no float buffer reads back.
  FloatPixelLayout floats;
  if (floatPixelLayoutOf(format, floats)) {
    installRgba32fSpanFamily(ctx);
    return true;
  }
  return false;
}

const PixelFormatDescriptor* attachmentFormat(const RenderSurface& surface) {
  return surface.format && surface.format != placeholderPixelFormat ? surface.format : nullptr;
}

/// The colour attachment whose layout chooses the family: draw buffer 0's,
/// or with that GL_NONE the first draw buffer's that has one, so that the
/// family never writes pixels another layout than the one it chose by.
const RenderSurface* choosingAttachment(const GlContext& ctx, const Framebuffer& framebuffer) {
  const uint32_t count = spanDrawBufferCount(ctx);
  // GL_NONE entries give slot -1 and are passed over, as are slots without a surface. With draw
  // buffers {GL_NONE, a populated slot}, i = 0 is skipped and i = 1 decides.
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t slot = spanDrawBufferSlot(ctx, i);
    if (slot >= 0 && uint32_t(slot) < kFramebufferSlotCount && framebuffer.state.slots[slot])
      return framebuffer.state.slots[slot];
  }
  return nullptr;
}

// Only exactly 24 and 32 bits have a family of their own. Any other depth takes the generic one,
// whose maximum follows from the bits: 16 gives 65535.
void installDepthFamilyForBits(GlContext& ctx, uint32_t bits) {
  if (bits == 24)
    installDepth24SpanFamily(ctx);
  else if (bits == 32)
    installDepth32fSpanFamily(ctx);
  else
    installGenericDepthSpanFamily(ctx, bits);
}

} // namespace

bool colourSumActive(const GlContext& ctx) {
  const uint64_t enables = ctx.raster.enables;
  // While lighting is on, the colour control alone decides and the colour-sum enable is not
  // consulted.
  if (enables & CapLighting)
    return ctx.lighting.colorControl == kGlSeparateSpecularColor;
  return (enables & CapColorSum) != 0;
}

namespace {

const RenderSurface* drawSlot(const GlContext& ctx, int32_t slot) {
  return ctx.drawFramebuffer ? ctx.drawFramebuffer->state.slots[slot] : nullptr;
}

} // namespace

uint32_t spanDrawBufferCount(const GlContext& ctx) {
  const Framebuffer* framebuffer = ctx.drawFramebuffer;
  const uint32_t count =
      framebuffer && framebuffer->name != 0 ? framebuffer->state.drawBufferCount : ctx.colorBuffer.drawBufferCount;
  // The clamp bounds the index that loops over this count hand to spanDrawBufferSlot, which does
  // no range check of its own.
  return count < kDrawBufferCount ? count : kDrawBufferCount;
}

int32_t spanDrawBufferSlot(const GlContext& ctx, uint32_t i) {
  const Framebuffer* framebuffer = ctx.drawFramebuffer;
  if (framebuffer && framebuffer->name != 0)
    return attachmentSlot(framebuffer->state.drawBuffers[i]);
  return ctx.colorBuffer.drawBufferAttachment[i];
}

void installColourFamilyForVisual(GlContext& ctx, const FramebufferVisual& visual) {
  // The depth test on 16 bits comes first, so a 16-bit visual takes the 5-6-5 family whatever its
  // red shift. For a bound drawable widths[0] holds the total colour bits, not red's share.
  if (visual.widths[0] == 16)
    installRgb565SpanFamily(ctx);
  else if (visual.redShift == 0)
    installRgba8SpanFamily(ctx);
  else if (visual.redShift == 20)
    installRgb10A2SpanFamily(ctx);
  else
    installBgra8SpanFamily(ctx);
}

void selectSoftwareSpanFamilies(GlContext& ctx, const FramebufferVisual& visual) {
  const Framebuffer* framebuffer = ctx.drawFramebuffer;
  if (ctx.drawDrawable && framebuffer && framebuffer->name != 0) {
    const RenderSurface* surface = choosingAttachment(ctx, *framebuffer);
    const PixelFormatDescriptor* format = surface ? attachmentFormat(*surface) : nullptr;
    // A missing surface, a missing or placeholder format and an unrecognised layout all end here.
    // Only the byte order is left to choose, since installFamilyForLayout has already dealt with
    // the 5-6-5, 10-10-10-2 and float layouts.
    if (!surface || !format || !installFamilyForLayout(ctx, *format)) {
      if (visual.redShift == 0)
        installRgba8SpanFamily(ctx);
      else
        installBgra8SpanFamily(ctx);
    }
  } else {
    installColourFamilyForVisual(ctx, visual);
  }
  installDepthFamilyForBits(ctx, visual.depthBits);
}

FramebufferVisual drawFramebufferSpanVisual(GlContext& ctx) {
  FramebufferVisual visual;
  visual.init();
  if (ctx.drawFramebuffer)
    visual = ctx.drawFramebuffer->state.visual;
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  const bool windowSystem = !ctx.drawFramebuffer || ctx.drawFramebuffer->name == 0;
  // For the window-system framebuffer the drawable's own format overrides these three fields, and
  // the rest keep the values set above. A framebuffer object's visual is left as it is.
  if (windowSystem && ctx.drawDrawable && hooks.format) {
    const DrawableFormatView format = hooks.format(ctx.drawDrawable);
    visual.widths[0] = format.colorBits;
    visual.redShift = format.redShift;
    visual.depthBits = format.depthBits;
  }
  return visual;
}

void markAttachmentWrittenByCpu(GlContext& ctx, int32_t slot) {
  // The forced-check bit makes the next draw's framebuffer check run,
  // which is where the storage synchronises.
  if (ctx.drawFramebuffer && noteSurfaceWrittenByCpu(ctx.drawFramebuffer->state.slots[slot]))
    ctx.flags |= kDepthStencilCpuWritten | kDepthStencilPrepareDirty;
}

void prepareSpanState(GlContext& ctx) {
  SpanState& span = *ctx.spanState;
  const uint64_t enables = ctx.raster.enables;
  const ColorBufferState& colour = ctx.colorBuffer;
  // The push callbacks append at stageCount, so without this reset the stages of the previous
  // preparation would run again.
  span.stageCount = 0;
  uint32_t testMask = 0;
  if ((enables & CapDepthTest) && drawSlot(ctx, kDepthSlot)) {
    // Bit 1 is the test and bit 0 its write, which counts only together with the test. Depth test
    // with writes gives 0x3, and an alpha test on top makes it 0xB.
    testMask = (ctx.raster.depthWriteMask ? 0x1u : 0u) | 0x2u;
    markAttachmentWrittenByCpu(ctx, kDepthSlot);
  }
  if ((enables & CapStencilTest) && drawSlot(ctx, kStencilSlot)) {
    testMask |= 0x4;
    markAttachmentWrittenByCpu(ctx, kStencilSlot);
  }
  if (enables & CapAlphaTest)
    testMask |= 0x8;
  if (testMask)
    span.pushDepthStages(ctx, testMask);
  // With no colour channel writable the list ends after the tests, which must still run because
  // they update depth and stencil.
  if (colour.colorMaskClass[0] == ColorMaskClass::NoChannel)
    return;
  // The sum goes before fog so that fog also attenuates the secondary colour.
  if (colourSumActive(ctx))
    span.stages[span.stageCount++] = colourSumStage;
  if (enables & CapFog)
    span.stages[span.stageCount++] = fogStage;
  uint32_t colourMask = colour.colorMaskClass[0] == ColorMaskClass::SomeChannels ? 0x1u : 0u;
  if ((ctx.raster.multisampleEnables & kMultisampleEnableBit) && ctx.hints.drawMultisampled)
    colourMask |= 0x10;
  if (enables & CapDither)
    colourMask |= 0x2;
  // Logic op takes precedence over blending, as in OpenGL, so bits 0x8 and 0x4 are never set
  // together.
  if (enables & CapColorLogicOp)
    colourMask |= 0x8;
  else if (colour.blendEnableMask != 0)
    colourMask |= 0x4;
  // Pushed even when the mask is 0, unlike the test stage, because this stage stores the
  // fragments.
  span.pushColourStages(ctx, colourMask);
}

void colourSumStage(GlContext& ctx, int) {
  SpanState& span = *ctx.spanState;
  // Entry 0 is the chain's head and a link of 0 ends it, so fragments that a test stage unlinked
  // are not visited.
  for (uint32_t k = span.next[0]; k != 0; k = span.next[k])
    for (uint32_t c = 0; c < 3; ++c) {
      const float sum = span.colour[k][c] + span.secondaryColour[k][c];
      span.colour[k][c] = sum < 1.0f ? sum : 1.0f;
    }
}

void fogStage(GlContext& ctx, int) {
  SpanState& span = *ctx.spanState;
  // The fog colour is scaled once per batch. The scales are read here at run time because the
  // colour push callback refreshes them after this stage has already been listed.
  float fog[3];
  for (uint32_t c = 0; c < 3; ++c)
    fog[c] = ctx.raster.fogColor[c] * span.fogColourScale[c];
  for (uint32_t k = span.next[0]; k != 0; k = span.next[k]) {
    // A factor of 1 keeps the colour and 0 gives pure fog. Colour 0.8, fog 0.4 and factor 0.25
    // give 0.4 * 0.25 + 0.4 = 0.5.
    const float f = span.fogFactor[k];
    for (uint32_t c = 0; c < 3; ++c)
      span.colour[k][c] = (span.colour[k][c] - fog[c]) * f + fog[c];
  }
}

SpanState* createSpanState(GlContext& ctx) {
  ctx.spanState = static_cast<SpanState*>(std::calloc(1, sizeof(SpanState)));
  if (!ctx.spanState)
    return nullptr;
  // The installers write through ctx.spanState, so they run only after the allocation. They fill
  // the push callbacks that prepareSpanState calls without a check, until
  // selectSoftwareSpanFamilies picks families for the real target.
  FramebufferVisual visual;
  visual.init();
  installColourFamilyForVisual(ctx, visual);
  installGenericDepthSpanFamily(ctx, visual.depthBits);
  return ctx.spanState;
}

void destroySpanState(GlContext& ctx) {
  std::free(ctx.spanState);
  // Clearing the pointer makes a repeated call harmless, as free accepts null.
  ctx.spanState = nullptr;
}

bool spanStagesInclude(const SpanState& span, SpanStageFn stage) {
  for (int32_t i = 0; i < span.stageCount; ++i)
    if (span.stages[i] == stage)
      return true;
  return false;
}

void runSpanBatch(GlContext& ctx) {
  SpanState& span = *ctx.spanState;
  const uint32_t count = span.pixelCount;
  // Relinks every fragment, discarding what the last batch's tests unlinked. Three fragments give
  // next = {1, 2, 3, 0}, and an empty batch gives next[0] = 0, which stages see as an empty chain.
  for (uint32_t i = 0; i < count; ++i)
    span.next[i] = uint16_t(i + 1);
  span.next[count] = 0;
  // Each stage gets its position because a depth-only test stage at index 0 may rely on the chain
  // still being straight and work in runs.
  for (int32_t i = 0; i < span.stageCount; ++i)
    span.stages[i](ctx, i);
  // Reset only after the stages, since the run-wise depth test reads pixelCount.
  span.pixelCount = 0;
}

} // namespace qa
