// After a glPopAttrib the restored values sit in the context, but the
// hardware images the setters keep up to date are stale: the hooks of every
// restored group run again here, in the order the setters' dependencies
// need (enables that several groups share last).
#include "core/draw/AttributeStack.h"

#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/draw/DerivedState.h"
#include "core/resources/Framebuffer.h"

namespace qa {
namespace {

constexpr uint32_t kPointBit = 0x2;
constexpr uint32_t kLineBit = 0x4;
constexpr uint32_t kPolygonBit = 0x8;
constexpr uint32_t kPolygonStippleBit = 0x10;
constexpr uint32_t kLightingBit = 0x40;
constexpr uint32_t kFogBit = 0x80;
constexpr uint32_t kDepthBufferBit = 0x100;
constexpr uint32_t kStencilBufferBit = 0x400;
constexpr uint32_t kViewportBit = 0x800;
constexpr uint32_t kEnableBit = 0x2000;
constexpr uint32_t kColorBufferBit = 0x4000;
constexpr uint32_t kScissorBit = 0x80000;
constexpr uint32_t kMultisampleBit = 0x20000000;
/// Every group the steps before the enable steps cover.
constexpr uint32_t kLowGroupBits = 0xFFFFF;
/// The flag-word bit a changed polygon-offset enable raises.
constexpr uint64_t kPolygonOffsetFlag = 1ull << 26;

class Hooks {
public:
  explicit Hooks(GlContext* ctx) : ctx_(ctx), ops_(hardwareContextOps()) {}

  void operator()(HwStateUpdate image, uint32_t argument = 0) const { ops_.updateHwState(ctx_, image, argument); }
  /// An enable hook, given the restored enable bit.
  void enable(HwStateUpdate image, uint64_t cap) const { (*this)(image, (ctx_->raster.enables & cap) ? 1 : 0); }

private:
  GlContext* ctx_;
  const HardwareContextOps& ops_;
};

bool multisampleOn(const GlContext* ctx) { return (ctx->raster.multisampleEnables & kMultisampleEnableBit) != 0; }

bool multisampledFramebuffer(const GlContext* ctx) {
  return ctx->drawFramebuffer && ctx->drawFramebuffer->state.samples > 1;
}

bool multisampledRaster(const GlContext* ctx) { return multisampleOn(ctx) && multisampledFramebuffer(ctx); }

void colorBufferStep(GlContext* ctx, const Hooks& hw) {
  hw.enable(HwStateUpdate::AlphaTestEnable, CapAlphaTest);
  hw(HwStateUpdate::AlphaTest);
  hw.enable(HwStateUpdate::Dither, CapDither);
  hw(HwStateUpdate::BlendColor);
  draw::updateDrawBufferState(ctx);
  hw.enable(HwStateUpdate::LogicOpEnable, CapColorLogicOp);
  hw(HwStateUpdate::Blend);
  hw(HwStateUpdate::LogicOp);
  hw(HwStateUpdate::ColorClamp);
}

void depthStep(const Hooks& hw) {
  hw(HwStateUpdate::DepthWriteEnable);
  hw(HwStateUpdate::DepthFunc);
  hw(HwStateUpdate::DepthWriteEnable);
}

void pointStep(GlContext* ctx, const Hooks& hw) {
  updatePointRasterMode(ctx, multisampledRaster(ctx));
  hw(HwStateUpdate::PointSprite);
}

void lineStep(GlContext* ctx, const Hooks& hw) {
  hw.enable(HwStateUpdate::LineStippleEnable, CapLineStipple);
  updateLineRasterMode(ctx, multisampledRaster(ctx));
  hw(HwStateUpdate::LineWidth);
}

/// The polygon group and the enables it shares with the enable group. The
/// offset-enable hook rewrites the mode-dependent offset clamp with the
/// enables.
void polygonStep(GlContext* ctx, const Hooks& hw) {
  hw(HwStateUpdate::CullMode);
  hw(HwStateUpdate::PolygonOffsetEnables);
  ctx->flags |= kPolygonOffsetFlag;
  hw(HwStateUpdate::FrontFace);
  hw(HwStateUpdate::PolygonOffset);
}

void multisampleSteps(GlContext* ctx, const Hooks& hw) {
  const bool multisampled = multisampledRaster(ctx);
  updatePointRasterMode(ctx, multisampled);
  updateLineRasterMode(ctx, multisampled);
  hw(HwStateUpdate::MultisampleRaster);
  const uint64_t enables = ctx->raster.enables;
  if (multisampleOn(ctx)) {
    if ((enables & CapSampleAlphaToCoverage) && multisampledFramebuffer(ctx))
      hw(HwStateUpdate::AlphaToCoverage, 1);
    if ((enables & CapSampleAlphaToOne) && multisampledFramebuffer(ctx))
      hw(HwStateUpdate::AlphaToOne, 1);
  } else {
    hw(HwStateUpdate::AlphaToCoverage, 0);
    hw(HwStateUpdate::AlphaToOne, 0);
  }
  hw(HwStateUpdate::SampleCoverage);
}

/// The enables restored outside their own groups, when some group did not
/// run its hooks above.
void enableSteps(GlContext* ctx, uint32_t mask, const Hooks& hw) {
  if ((mask & kLowGroupBits) != kLowGroupBits) {
    if (!(mask & kColorBufferBit)) {
      hw.enable(HwStateUpdate::AlphaTestEnable, CapAlphaTest);
      hw.enable(HwStateUpdate::Dither, CapDither);
      hw.enable(HwStateUpdate::LogicOpEnable, CapColorLogicOp);
      hw(HwStateUpdate::Blend);
    }
    hw(HwStateUpdate::StencilEnables);
    hw(HwStateUpdate::Stencil);
    hw(HwStateUpdate::DepthWriteEnable);
    updatePointRasterMode(ctx, multisampledRaster(ctx));
    hw(HwStateUpdate::PointSprite);
    hw.enable(HwStateUpdate::LineStippleEnable, CapLineStipple);
    updateLineRasterMode(ctx, multisampledRaster(ctx));
    hw.enable(HwStateUpdate::PolygonStippleEnable, CapPolygonStipple);
    hw(HwStateUpdate::Scissor);
  }
  multisampleSteps(ctx, hw);
}

} // namespace

void rederiveStateAfterPopAttrib(GlContext* ctx, uint32_t mask) {
  const Hooks hw(ctx);
  if (mask & kColorBufferBit)
    colorBufferStep(ctx, hw);
  if (mask & kDepthBufferBit)
    depthStep(hw);
  if (mask & kFogBit)
    hw(HwStateUpdate::Fog);
  if (mask & kLightingBit) {
    hw(HwStateUpdate::ShadeModel);
    draw::updateTwoSidedColorSelect(ctx);
  }
  if (mask & kPointBit)
    pointStep(ctx, hw);
  if (mask & kLineBit)
    lineStep(ctx, hw);
  if (mask & (kPolygonBit | kEnableBit))
    polygonStep(ctx, hw);
  if (mask & kPolygonStippleBit)
    hw.enable(HwStateUpdate::PolygonStippleEnable, CapPolygonStipple);
  if (mask & kViewportBit) {
    hw(HwStateUpdate::Viewport);
    hw(HwStateUpdate::DepthRange);
  }
  if (mask & kScissorBit)
    hw(HwStateUpdate::Scissor);
  if (mask & kStencilBufferBit) {
    hw(HwStateUpdate::StencilEnables);
    hw(HwStateUpdate::Stencil);
  }
  if (mask & kMultisampleBit)
    multisampleSteps(ctx, hw);
  if ((mask & kEnableBit) && mask != 0xFFFFFFFFu)
    enableSteps(ctx, mask, hw);
}

} // namespace qa
