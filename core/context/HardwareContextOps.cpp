// The hardware layer's context half behind the context layer's
// hardware-half operations. The half lives in the context's
// hardware-context region; the context's command-buffer pointer names the
// command buffer the half owns.
#include "core/context/HardwareContextServices.h"

#include "core/arb/ArbProgram.h"

#include "core/context/ContextFlush.h"
#include "core/context/ContextLimits.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/VertexArrayObject.h"
#include "device/KernelDevice.h"
#include "hw/BatchSizes.h"
#include "hw/BlendRasterHooks.h"
#include "hw/DepthStencilHooks.h"
#include "hw/GpuContextState.h"
#include "hw/ProgramInputHooks.h"
#include "hw/RasterizationHooks.h"
#include "hw/StageBinding.h"
#include "hw/StageKeys.h"
#include "hw/ViewportScissorHooks.h"
#include "hw/Workarounds.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <initializer_list>
#include <new>

namespace qa {
namespace {

static_assert(sizeof(GpuContextState) <= sizeof(GlContext::hardwareContextRegion),
              "the hardware half must fit the context's region");
static_assert(alignof(GpuContextState) <= 64, "the context's region is 64-byte aligned");

GpuContextState& gpuState(GlContext* ctx) {
  return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

const GpuContextState& gpuState(const GlContext* ctx) {
  return *std::launder(reinterpret_cast<const GpuContextState*>(ctx->hardwareContextRegion));
}

void recordHardwareError(GlContext* ctx, uint32_t error) { recordGlError(ctx, error); }

void requestDrawableRevalidation(GlContext* ctx) { ctx->flags |= kContextFlagRevalidateDrawable; }

void construct(GlContext* ctx) {
  GpuContextState* gpu = new (ctx->hardwareContextRegion) GpuContextState();
  initGpuContextState(*gpu);
  gpu->reports = contextReportSink();
  gpu->reports.owner = ctx;
}

bool createCommandBuffer(GlContext* ctx, KernelDevice& device, bool robust) {
  GpuContextState& gpu = gpuState(ctx);
  bool created = createContextCommandBuffer(gpu, device, ctx->contextIndex, robust);
  ctx->commandBuffer = gpu.ownedCommandBuffer;
  return created;
}

bool initContextHardwareState(GlContext* ctx) {
  GpuContextState& gpu = gpuState(ctx);
  const KernelDevice& device = *ctx->kernelDevice;
  HardwareInfoView hardware = {&device.platform, &device.sku, &device.gtInfo, &device.wa};
  gpu.hardware.debugState = ctx->debugOutput.debugOutputEnabled;
  gpu.hardware.stageBinds.vertexInputsChanged = raiseVertexInputFlags;
  gpu.hardware.stageBinds.vertexInputsContext = ctx;
  return attachHardwareContext(gpu, gpu.commandBuffer, hardware, ctx->version.gles) &&
         finishHardwareContextCreation(gpu);
}

void hardwareLimits(GlContext* ctx, HardwareLimits& limits) {
  HardwareContextLimits hw = hardwareContextLimits(ctx->kernelDevice->platform, ctx->version.gles,
                                                   settings().OGL_maxTextureUnits);
  limits.familyLimits[0] = hw.maxColorTextureSamples;
  limits.familyLimits[1] = hw.maxDepthTextureSamples;
  limits.familyLimits[2] = hw.maxIntegerSamples;
  limits.pointSizeRange[0] = hw.aliasedPointSizeRange[0];
  limits.pointSizeRange[1] = hw.aliasedPointSizeRange[1];
  limits.lineWidthRange[0] = hw.smoothLineWidthRange[0];
  limits.lineWidthRange[1] = hw.smoothLineWidthRange[1];
  limits.aliasedLineWidthRange[0] = hw.aliasedLineWidthRange[0];
  limits.aliasedLineWidthRange[1] = hw.aliasedLineWidthRange[1];
  limits.lineWidthGranularity = hw.lineWidthGranularity;
  limits.fixedFunctionTextureUnits = hw.fixedFunctionTextureUnits;
}

void initHardwareStateDefaults(GlContext* ctx) { resetHardwareContextState(gpuState(ctx), &ctx->hardwareResetWord); }

// The GL state the hooks read, turned from the context's GL enums into the
// hooks' indices. This is the one place that knows both encodings.

constexpr GLenum kStencilOps[8] = {GL_ZERO, GL_KEEP,   GL_REPLACE,   GL_INCR,
                                   GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
constexpr GLenum kBlendFactors[19] = {
    GL_ZERO,           GL_ONE,
    GL_SRC_COLOR,      GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA,      GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,      GL_ONE_MINUS_DST_ALPHA,
    GL_DST_COLOR,      GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA,
    GL_ONE_MINUS_CONSTANT_ALPHA, GL_SRC1_COLOR,
    GL_ONE_MINUS_SRC1_COLOR, GL_SRC1_ALPHA,
    GL_ONE_MINUS_SRC1_ALPHA,
};
constexpr GLenum kBlendEquations[5] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
/// The advanced equations; equation i is kept as bit i.
constexpr GLenum kAdvancedEquations[15] = {
    GL_MULTIPLY_KHR,  GL_SCREEN_KHR,     GL_OVERLAY_KHR,  GL_DARKEN_KHR,         GL_LIGHTEN_KHR,
    GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR,     GL_DIFFERENCE_KHR,
    GL_EXCLUSION_KHR, GL_HSL_HUE_KHR,    GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR,
};

template <size_t N> uint8_t indexIn(const GLenum (&table)[N], GLenum value) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == value)
      return uint8_t(i);
  return 0;
}

bool isAdvancedEquation(GLenum equation) {
  for (GLenum advanced : kAdvancedEquations)
    if (advanced == equation)
      return true;
  return false;
}

/// The basic equations as indices, an advanced one as its bit (which only
/// the advanced-blend flag tells apart from an index).
uint32_t blendEquation(GLenum equation) {
  if (isAdvancedEquation(equation))
    return 1u << indexIn(kAdvancedEquations, equation);
  return indexIn(kBlendEquations, equation);
}

uint8_t compareIndex(GLenum function) { return uint8_t(function - GL_NEVER); }

StencilFaceState stencilFace(const StencilRecord& record) {
  return StencilFaceState{record.writeMask,
                          compareIndex(record.func),
                          uint32_t(record.ref < 0 ? 0 : record.ref),
                          record.valueMask,
                          indexIn(kStencilOps, record.fail),
                          indexIn(kStencilOps, record.depthFail),
                          indexIn(kStencilOps, record.depthPass)};
}

bool enabled(const GlContext* ctx, CapabilityBit capability) { return (ctx->raster.enables & capability) != 0; }

/// Marks draw buffer i in the alpha, integer and float masks by the stored
/// format of the surface it writes; a surface without a format marks none.
void noteDrawBufferFormat(DrawFramebufferFacts& fb, uint32_t i, const RenderSurface* surface) {
  if (!surface || !surface->format || surface->format == placeholderPixelFormat)
    return;
  const PixelFormatDescriptor& format = *surface->format;
  const uint8_t bit = uint8_t(1u << i);
  if (format.alphaBits == 0)
    fb.noAlphaMask |= bit;
  if (format.componentType == GL_INT || format.componentType == GL_UNSIGNED_INT)
    fb.integerMask |= bit;
  if (format.componentType == GL_FLOAT)
    fb.floatMask |= bit;
}

/// What the hooks need of the draw framebuffer.
DrawFramebufferFacts drawFramebufferFacts(const GlContext* ctx) {
  DrawFramebufferFacts fb{};
  for (int32_t& attachment : fb.drawBufferAttachment)
    attachment = -1;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer)
    return fb;
  const FramebufferState& state = framebuffer->state;
  fb.exists = true;
  // The hooks see the slots the hardware render targets show, which a
  // framebuffer object takes from its own draw buffers.
  const HardwareContext& hardware = gpuState(ctx).hardware;
  for (uint32_t i = 0; i < kDrawBufferCount; ++i) {
    const int32_t attachment = i < hardware.renderTargetCount ? hardware.renderTargetMap[i] : -1;
    fb.drawBufferAttachment[i] = attachment;
    fb.colorSamples[i] = state.samples;
    if (attachment >= 0 && uint32_t(attachment) < kFramebufferSlotCount)
      noteDrawBufferFormat(fb, i, state.slots[attachment]);
  }
  fb.hasDepth = (state.attachmentMask >> kDepthSlot) & 1u;
  fb.hasStencil = (state.attachmentMask >> kStencilSlot) & 1u;
  fb.depthSamples = fb.stencilSamples = fb.framebufferSamples = state.samples;
  // The window system's buffers are stored bottom row last; an upper-left
  // clip origin turns every framebuffer over.
  fb.yFlipped = (ctx->matrixStacks.clipOrigin == GL_UPPER_LEFT) != (framebuffer->name == 0);
  fb.drawableResetsViewport = state.visualKind == kVisualKindNone;
  return fb;
}

DepthStencilGlState depthStencilState(GlContext* ctx, const DrawFramebufferFacts& fb,
                                      double (&ranges)[kViewportCount][2]) {
  const RasterState& r = ctx->raster;
  DepthStencilGlState gl{};
  gl.alphaFunction = compareIndex(ctx->colorBuffer.alphaFunc);
  gl.alphaReference = ctx->colorBuffer.alphaRef;
  gl.alphaTest = enabled(ctx, CapAlphaTest);
  gl.depthFunction = compareIndex(r.depthFunc);
  gl.depthWriteMask = r.depthWriteMask != 0;
  gl.depthTest = enabled(ctx, CapDepthTest);
  gl.stencilTest = enabled(ctx, CapStencilTest);
  gl.twoSideSelected = enabled(ctx, CapStencilTestTwoSide);
  gl.twoSideSet[0] = stencilFace(r.stencil[0]);
  gl.twoSideSet[1] = stencilFace(r.stencil[1]);
  gl.separateSet[0] = stencilFace(r.stencil[2]);
  gl.separateSet[1] = stencilFace(r.stencil[3]);
  // Stencil buffers hold eight bits.
  gl.stencilBitMask = fb.hasStencil ? 0xFF : 0;
  gl.hasDrawFramebuffer = fb.exists;
  gl.framebufferHasDepth = fb.hasDepth;
  gl.framebufferHasStencil = fb.hasStencil;
  gl.depthClamp = enabled(ctx, CapDepthClamp);
  gl.depthClampNear = enabled(ctx, CapDepthClampNear);
  gl.depthClampFar = enabled(ctx, CapDepthClampFar);
  gl.viewportCount = gpuState(ctx).hardware.shadow->viewportCount;
  for (uint32_t v = 0; v < kViewportCount; ++v) {
    ranges[v][0] = r.viewports[v].nearZ;
    ranges[v][1] = r.viewports[v].farZ;
  }
  gl.depthRanges = ranges;
  gl.zeroToOneDepth = ctx->matrixStacks.clipDepthMode == GL_ZERO_TO_ONE;
  return gl;
}

/// GL_FOG_MODE as the hooks' index; GL_EXP for anything else.
uint8_t fogModeIndex(GLenum mode) {
  return mode == GL_LINEAR ? FogLinear : mode == kGlExp2 ? FogExp2 : FogExp;
}

/// The bound programs as the fog hook sees them: an enabled assembly
/// fragment program applies the fog its fog option names (mode 0 linear,
/// 1 exp, 2 exp2, the hooks' order) and turns fixed-function fog off.
void noteFragmentPrograms(GlContext* ctx, BlendRasterGlState& gl) {
  constexpr uint32_t kFragmentStageBit = 1u << 4;
  const draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  gl.glslFragmentProgram = program.hasProgram && (program.stageMask & kFragmentStageBit);
  gl.arbFragmentProgram = program.fragmentProgramEnabled != 0;
  const ArbProgram* effective = ctx->arbPrograms.effectivePrograms[kArbFragmentKind];
  if (!gl.arbFragmentProgram || !effective || effective->kind != kArbFragmentKind)
    return;
  const auto* fragment = static_cast<const ArbFragmentProgram*>(effective);
  gl.arbFogOption = fragment->fogEnabled != 0;
  gl.arbFogMode = uint8_t(fragment->fogMode);
}

BlendRasterGlState blendRasterState(GlContext* ctx, const DrawFramebufferFacts& fb) {
  const ColorBufferState& c = ctx->colorBuffer;
  const RasterState& r = ctx->raster;
  BlendRasterGlState gl{};
  // The render targets the draw framebuffer shows: a framebuffer object's
  // own draw buffers, not the window's list.
  gl.drawBufferCount = gpuState(ctx).hardware.renderTargetCount;
  gl.blendEnableMask = c.blendEnableMask;
  for (uint32_t i = 0; i < kBlendTargetCount; ++i) {
    BlendTargetState& t = gl.targets[i];
    t.srcRgb = indexIn(kBlendFactors, c.blendSrcRgb[i]);
    t.dstRgb = indexIn(kBlendFactors, c.blendDstRgb[i]);
    t.srcAlpha = indexIn(kBlendFactors, c.blendSrcAlpha[i]);
    t.dstAlpha = indexIn(kBlendFactors, c.blendDstAlpha[i]);
    t.equationRgb = blendEquation(c.blendEquationRgb[i]);
    t.equationAlpha = blendEquation(c.blendEquationAlpha[i]);
    std::memcpy(t.colorMask, c.colorMask[i], sizeof t.colorMask);
    for (uint8_t factor : {t.srcRgb, t.dstRgb, t.srcAlpha, t.dstAlpha})
      gl.dualSource |= factor >= FactorSrc1Color;
  }
  gl.advancedBlend = c.advancedBlendActive != 0;
  std::memcpy(gl.blendColor, c.blendColor, sizeof gl.blendColor);
  gl.logicOp = uint8_t(c.logicOp - GL_CLEAR);
  gl.colorLogicOp = enabled(ctx, CapColorLogicOp);
  gl.clampFragmentColor =
      r.fragmentColorClamp == GL_TRUE || (r.fragmentColorClamp == GL_FIXED_ONLY && fb.floatMask == 0);
  gl.cullFaceEnabled = enabled(ctx, CapCullFace);
  gl.cullFace = r.cullFace == GL_FRONT ? CullFront : r.cullFace == GL_BACK ? CullBack : CullFrontAndBack;
  gl.frontFace = r.frontFace == GL_CCW ? FrontFaceCcw : FrontFaceCw;
  gl.conservativeRaster = enabled(ctx, CapConservativeRaster);
  gl.sampleShading = enabled(ctx, CapSampleShading);
  gl.minSampleShading = ctx->hints.minSampleShading;
  gl.rasterizerDiscard = enabled(ctx, CapRasterizerDiscard);
  gl.fogEnabled = enabled(ctx, CapFog);
  gl.fogMode = fogModeIndex(r.fogMode);
  std::memcpy(gl.fogColor, r.fogColor, sizeof gl.fogColor);
  gl.fogDensity = r.fogDensity;
  gl.fogEnd = r.fogEnd;
  gl.fogScale = r.fogEnd == r.fogStart ? 0.0f : 1.0f / (r.fogEnd - r.fogStart);
  noteFragmentPrograms(ctx, gl);
  return gl;
}

/// The sprite state in the hook's terms: GL_COORD_REPLACE of units 0-7,
/// and the input table of the bound fragment program.
void updatePointSpriteState(GpuContextState& gpu, const GlContext* ctx, const DrawFramebufferFacts& fb) {
  constexpr uint32_t kSpriteUnitCount = 8;
  PointSpriteGlState gl{};
  gl.enabled = (ctx->raster.enables & CapPointSprite) != 0;
  for (uint32_t unit = 0; unit < kSpriteUnitCount; ++unit)
    if (ctx->textureEnvironment.texEnv[unit].coordReplace != 0)
      gl.coordReplaceUnits = uint8_t(gl.coordReplaceUnits | 1u << unit);
  gl.upperLeftOrigin = ctx->raster.pointSpriteOriginLowerLeft == 0;
  gl.yFlipped = fb.yFlipped;
  updateHwPointSpriteState(gpu, gl, fragmentSpriteInputsOf(gpu.hardware.fragmentSpriteInputs));
}

/// The viewport records and scissor boxes in the hooks' terms. Without a draw framebuffer the viewports keep the window-system
/// orientation and empty size they start with.
struct ViewportInputs {
  ViewportRect rects[kViewportCount];
  ScissorBox boxes[kViewportCount];
};

ViewportGlState viewportState(const GlContext* ctx, ViewportInputs& inputs) {
  static_assert(kViewportCount == kShadowViewportCount, "one hardware viewport per GL viewport");
  for (uint32_t v = 0; v < kViewportCount; ++v) {
    const ViewportRecord& viewport = ctx->raster.viewports[v];
    inputs.rects[v] = ViewportRect{viewport.clampedX, viewport.clampedY, viewport.width, viewport.height};
    const int32_t* box = ctx->hints.scissor[v];
    inputs.boxes[v] = ScissorBox{box[0], box[1], box[2], box[3]};
  }
  ViewportGlState gl{inputs.rects, inputs.boxes, ctx->hints.scissorEnableMask, true, false, 0, 0};
  gl.upperLeftOrigin = ctx->matrixStacks.clipOrigin == GL_UPPER_LEFT;
  if (const Framebuffer* framebuffer = ctx->drawFramebuffer) {
    gl.windowSystemFramebuffer = framebuffer->name == 0;
    gl.framebufferWidth = framebuffer->state.width;
    gl.framebufferHeight = framebuffer->state.height;
  }
  return gl;
}

/// Points, lines, polygons and multisampling in the hooks' terms; the
/// point sizes are the derived ones, rounded for each rasteriser.
RasterGlState rasterState(GpuContextState& gpu, const GlContext* ctx) {
  const RasterState& r = ctx->raster;
  const HintScissorState& h = ctx->hints;
  RasterGlState gl{};
  // The last stage before rasterisation as the stage binds left it.
  const StageBindState& binds = gpu.hardware.stageBinds;
  gl.lastStageBound = binds.lastOutputStage >= 0;
  gl.lastStageWritesPointSize = gl.lastStageBound && binds.outputs[binds.lastOutputStage].writesPointSize;
  const uint32_t programs = draw::derivedState(const_cast<GlContext*>(ctx)).programEnableWord;
  gl.glslProgram = (programs & draw::kGlslProgramCurrent) != 0;
  gl.programPointSize = (programs & draw::kProgramPointSizeEnabled) != 0;
  gl.pointRasterMode = r.pointRasterMode;
  gl.pointSize = r.smoothPointSize;
  gl.integerPointSize = float(r.aliasedPointSize);
  gl.pointSizeMin = r.pointSizeMin;
  gl.pointSizeMax = r.pointSizeMax;
  gl.gles = ctx->version.gles;
  gl.lineRasterMode = r.lineRasterMode;
  gl.lineAntialiasingOff = r.lineAntialiasingOff != 0;
  gl.lineWidth = r.lineWidth;
  gl.integerLineWidth = r.hwLineWidth;
  gl.maxSmoothLineWidth = gpu.limits.smoothLineWidthRange[1];
  gl.lineStipplePattern = r.lineStipplePattern;
  gl.lineStippleFactor = uint32_t(r.lineStippleRepeat);
  gl.polygonStipple = reinterpret_cast<const uint8_t*>(r.polygonStipple);
  gl.offsetFactor = r.polygonOffsetFactor;
  gl.offsetUnits = r.polygonOffsetUnits;
  gl.offsetClamp = r.polygonOffsetClamp;
  gl.polygonOffsetFill = (r.enables & CapPolygonOffsetFill) != 0;
  gl.frontPolygonMode = uint8_t(r.polygonModeFront - GL_POINT);
  gl.backPolygonMode = uint8_t(r.polygonModeBack - GL_POINT);
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  gl.windowSystemFramebuffer = framebuffer && framebuffer->name == 0;
  gl.framebufferHeight = framebuffer ? framebuffer->state.height : 0;
  gl.multisample = (r.multisampleEnables & kMultisampleEnableBit) != 0;
  gl.multisampledFramebuffer = framebuffer && framebuffer->state.samples > 1;
  gl.sampleCoverageValue = h.sampleCoverageValue;
  gl.sampleCoverageInvert = h.sampleCoverageInvert != 0;
  gl.sampleCoverage = (r.multisampleEnables & kSampleCoverageEnableBit) != 0;
  gl.sampleMask = (r.multisampleEnables & kSampleMaskEnableBit) != 0;
  gl.sampleMaskValue = h.sampleMask;
  return gl;
}

// A framebuffer without a visual takes the viewport and scissor of its own
// size, as glViewport and glScissor store and program them; the hook
// recomputes the viewports of the others.
void updateForDrawFramebuffer(GlContext* ctx, GpuContextState& gpu, const DrawFramebufferFacts& fb,
                              double (&ranges)[kViewportCount][2]) {
  ViewportInputs inputs;
  const ViewportFollowUp next = updateHwForDrawFramebuffer(gpu, depthStencilState(ctx, fb, ranges),
                                                           blendRasterState(ctx, fb), fb, viewportState(ctx, inputs));
  if (next != ViewportFollowUp::ResetToFramebufferSize || !ctx->drawFramebuffer)
    return;
  const FramebufferState& state = ctx->drawFramebuffer->state;
  storeViewport(ctx, 0, 0, state.width, state.height);
  storeScissor(ctx, 0, 0, state.width, state.height);
  const ViewportGlState viewports = viewportState(ctx, inputs);
  updateHwViewport(gpu, viewports);
  updateHwScissor(gpu, viewports);
}

// Rewrites the images of one piece of GL state from the context's values.
void updateHwState(GlContext* ctx, HwStateUpdate image, uint32_t argument) {
  GpuContextState& gpu = gpuState(ctx);
  if (!gpu.hardware.shadow)
    return;
  const DrawFramebufferFacts fb = drawFramebufferFacts(ctx);
  double ranges[kViewportCount][2];
  switch (image) {
  case HwStateUpdate::DepthWriteEnable:
    updateHwDepthWriteEnable(gpu, depthStencilState(ctx, fb, ranges));
    break;
  case HwStateUpdate::DepthFunc:
    updateHwDepthFunc(gpu, depthStencilState(ctx, fb, ranges));
    break;
  case HwStateUpdate::AlphaToCoverage:
    updateHwAlphaToCoverage(gpu, argument != 0);
    break;
  case HwStateUpdate::AlphaToOne:
    updateHwAlphaToOne(gpu, blendRasterState(ctx, fb), fb, argument != 0);
    break;
  case HwStateUpdate::DrawFramebuffer: {
    updateForDrawFramebuffer(ctx, gpu, fb, ranges);
    // The window system's buffers are stored flipped, so the winding that
    // faces front differs between them and a framebuffer object.
    updateHwFrontWinding(gpu, fb);
    // The raster state that follows the framebuffer's samples and
    // orientation. The point and line modes it reads follow the
    // framebuffer too: the draw-time framebuffer validation derives them
    // before each draw that uses a changed framebuffer.
    const RasterGlState raster = rasterState(gpu, ctx);
    updateHwMultisampleRaster(gpu, raster);
    ctx->hints.coverageMaskWord = updateHwSampleCoverage(gpu, raster);
    updateHwPointSize(gpu, raster);
    updateHwLineWidth(gpu, raster);
    updateHwPolygonStipple(gpu, raster);
    // The sprite origin follows the framebuffer's orientation.
    updatePointSpriteState(gpu, ctx, fb);
    // A fragment's y counts from the bottom: on a flipped framebuffer the
    // kernels invert the row they are given.
    gpu.hardware.fragmentBit5Flag = fb.yFlipped ? 1 : 0;
    refreshFragmentKeyBit5(gpu);
    break;
  }
  case HwStateUpdate::Viewport: {
    ViewportInputs inputs;
    updateHwViewport(gpu, viewportState(ctx, inputs));
    break;
  }
  case HwStateUpdate::Stencil:
    updateHwStencilState(gpu, depthStencilState(ctx, fb, ranges));
    break;
  case HwStateUpdate::CullMode:
    updateHwCullMode(gpu, blendRasterState(ctx, fb), fb, rasterState(gpu, ctx));
    break;
  case HwStateUpdate::FrontFace:
    updateHwFrontFace(gpu, blendRasterState(ctx, fb), fb);
    break;
  case HwStateUpdate::PolygonMode: {
    const RasterGlState gl = rasterState(gpu, ctx);
    if (argument != 0 && hasWorkaround(gpu.indirectState.waTable, Workaround::DepthOffsetClampZeroAsMax))
      updateHwPolygonOffsetClampForMode(gpu, gl);
    updateHwPolygonFillModes(gpu, gl);
    break;
  }
  case HwStateUpdate::Scissor: {
    ViewportInputs inputs;
    updateHwScissor(gpu, viewportState(ctx, inputs));
    break;
  }
  case HwStateUpdate::PointSprite:
    updatePointSpriteState(gpu, ctx, fb);
    break;
  case HwStateUpdate::PointSize: {
    const RasterGlState raster = rasterState(gpu, ctx);
    // The next stage bind takes its point-width source from the same rule.
    gpu.hardware.stageBinds.programPointSize = !ctx->version.gles && raster.programPointSize;
    updateHwPointSize(gpu, raster);
    break;
  }
  case HwStateUpdate::LineWidth:
    updateHwLineWidth(gpu, rasterState(gpu, ctx));
    break;
  case HwStateUpdate::MultisampleRaster:
    updateHwMultisampleRaster(gpu, rasterState(gpu, ctx));
    break;
  case HwStateUpdate::SampleCoverage:
    ctx->hints.coverageMaskWord = updateHwSampleCoverage(gpu, rasterState(gpu, ctx));
    break;
  case HwStateUpdate::DepthRange: {
    ViewportInputs inputs;
    const DepthRangeChangeMarks marks{&ctx->flags, &ctx->raster.fragmentProgramStateChanges};
    applyDepthRangeChange(gpu, depthStencilState(ctx, fb, ranges), viewportState(ctx, inputs), marks);
    break;
  }
  case HwStateUpdate::AlphaTest:
    updateHwAlphaTest(gpu, depthStencilState(ctx, fb, ranges));
    break;
  case HwStateUpdate::PolygonOffset:
    updateHwPolygonOffset(gpu, rasterState(gpu, ctx));
    break;
  case HwStateUpdate::LineStipple:
    updateHwLineStipple(gpu, rasterState(gpu, ctx));
    break;
  case HwStateUpdate::PolygonStipple:
    updateHwPolygonStipple(gpu, rasterState(gpu, ctx));
    break;
  case HwStateUpdate::ShadeModel:
    updateHwShadeModel(gpu, ctx->lighting.shadeModel == kGlSmooth);
    break;
  case HwStateUpdate::FogColor:
    updateFogColorConstants(gpu, blendRasterState(ctx, fb));
    break;
  case HwStateUpdate::Fog: {
    const BlendRasterGlState gl = blendRasterState(ctx, fb);
    updateFogState(gpu, gl);
    updateFogColorConstants(gpu, gl);
    break;
  }
  case HwStateUpdate::AlphaTestEnable:
    updateHwAlphaTestEnable(gpu, depthStencilState(ctx, fb, ranges), argument != 0);
    break;
  case HwStateUpdate::Dither:
    updateHwDither(gpu, argument != 0);
    break;
  case HwStateUpdate::StencilEnables: {
    const DepthStencilGlState gl = depthStencilState(ctx, fb, ranges);
    updateHwStencilEnables(gpu, gl);
    updateHwStencilState(gpu, gl);
    break;
  }
  case HwStateUpdate::LineStippleEnable:
    updateHwLineStippleEnable(gpu, argument != 0);
    break;
  case HwStateUpdate::PolygonStippleEnable:
    updateHwPolygonStippleEnable(gpu, argument != 0);
    break;
  case HwStateUpdate::PolygonOffsetEnables: {
    const RasterGlState gl = rasterState(gpu, ctx);
    updateHwPolygonOffsetEnables(gpu, gl);
    if (hasWorkaround(gpu.indirectState.waTable, Workaround::DepthOffsetClampZeroAsMax))
      updateHwPolygonOffsetClampForMode(gpu, gl);
    break;
  }
  case HwStateUpdate::LogicOpEnable:
    updateHwLogicOpEnable(gpu, argument != 0);
    updateHwBlendState(gpu, blendRasterState(ctx, fb), fb);
    break;
  case HwStateUpdate::RasterizerDiscard:
    updateHwRasterizerDiscard(gpu, blendRasterState(ctx, fb), argument != 0);
    break;
  case HwStateUpdate::Blend:
    updateHwBlendState(gpu, blendRasterState(ctx, fb), fb);
    break;
  case HwStateUpdate::BlendColor:
    updateHwBlendColor(gpu, blendRasterState(ctx, fb));
    break;
  case HwStateUpdate::ColorMask:
    updateHwColorMask(gpu, blendRasterState(ctx, fb));
    break;
  case HwStateUpdate::SampleShading:
    updateHwSampleShading(gpu, blendRasterState(ctx, fb));
    break;
  case HwStateUpdate::DepthClamp:
    updateHwDepthClamp(gpu, depthStencilState(ctx, fb, ranges));
    break;
  case HwStateUpdate::ConservativeRaster:
    updateHwConservativeRaster(gpu, argument != 0);
    break;
  case HwStateUpdate::LogicOp:
    updateHwLogicOp(gpu, blendRasterState(ctx, fb));
    break;
  case HwStateUpdate::ClipDepthMode: {
    const DepthStencilGlState gl = depthStencilState(ctx, fb, ranges);
    updateHwClipDepthMode(gpu, gl);
    updateHwDepthRange(gpu, gl);
    break;
  }
  case HwStateUpdate::ClipOrigin:
    updateHwFrontWinding(gpu, fb);
    break;
  case HwStateUpdate::ColorClamp:
    updateHwColorClamp(gpu, blendRasterState(ctx, fb), fb);
    break;
  case HwStateUpdate::VertexColorClamp:
    setLastGeometryStageFlag(gpu, argument != 0);
    break;
  case HwStateUpdate::CoarseFragment:
    updateHwCoarseFragment(gpu);
    break;
  case HwStateUpdate::ProvokingVertex:
    updateHwProvokingVertex(gpu, ctx->raster.provokingVertex == GL_LAST_VERTEX_CONVENTION ? LastVertexConvention
                                                                                         : FirstVertexConvention);
    break;
  }
}

void release(GlContext* ctx) {
  releaseImmediateStreamStores(ctx);
  destroyHardwareContext(gpuState(ctx), ctx);
  ctx->commandBuffer = nullptr;
}

void computeSizes() { computeCommandBufferSizes(); }

// The context frees its storage without running destructors of its
// regions, so the hardware half's own destructor runs here, on every path
// that ends a context (a creation that gives up early included).
void destroy(GlContext* ctx) {
  GpuContextState& gpu = gpuState(ctx);
  releaseImmediateStreamStores(ctx);
  destroyHardwareContext(gpu, ctx);
  gpu.~GpuContextState();
  ctx->commandBuffer = nullptr;
}

const void* drawBufferRecord(GlContext* ctx) {
  const DrawableFlushHooks& hooks = drawableFlushHooks();
  if (!ctx->drawDrawable || !hooks.drawBufferRecord)
    return nullptr;
  return hooks.drawBufferRecord(ctx->drawDrawable);
}

void bind(GlContext* ctx) { bindHardwareContext(gpuState(ctx), drawBufferRecord(ctx)); }

void unbind(GlContext* ctx) { unbindHardwareContext(gpuState(ctx)); }

// What the flush needs of the context's window-system binding. Framebuffers
// keep no drawable-buffer record yet, so a bound window-system framebuffer
// always asks for revalidation; no client-visible vertex buffer is mapped
// yet, so there is nothing to unmap.
FlushBindings flushBindings(GlContext* ctx) {
  const DrawableFlushHooks& hooks = drawableFlushHooks();
  FlushBindings bindings{};
  bindings.context = ctx;
  bindings.drawDrawableBound = ctx->drawDrawable != nullptr;
  bindings.drawFramebufferBound = ctx->drawFramebuffer != nullptr;
  bindings.drawFramebufferName = ctx->drawFramebuffer ? ctx->drawFramebuffer->name : 0;
  // Its renderable byte: a framebuffer that cannot be drawn to asks for no
  // revalidation of the window after the flush.
  bindings.drawableBufferRecord =
      ctx->drawFramebuffer && ctx->drawFramebuffer->state.status
          ? &ctx->drawFramebuffer->state.status->renderable
          : nullptr;
  bindings.frontBufferDrawn = (ctx->colorBuffer.writtenBufferMask & 1) != 0;
  bindings.drawable = ctx->drawDrawable;
  if (ctx->drawDrawable && hooks.frontBufferPending)
    bindings.frontBufferPending = hooks.frontBufferPending(ctx->drawDrawable);
  bindings.needsResolveOnFlush = hooks.needsResolveOnFlush;
  bindings.resolveFramebufferForRead = hooks.resolveFramebufferForRead;
  bindings.unmapVertexBuffersForSubmit = nullptr;
  return bindings;
}

void submitBatch(GlContext* ctx, uint32_t reason) {
  GpuContextState& gpu = gpuState(ctx);
  if (!gpu.commandBuffer)
    return;
  submitContextBatch(gpu, flushBindings(ctx), reason);
}

int32_t waitForIdle(GlContext* ctx) { return waitForGpuIdle(gpuState(ctx)); }

// The batch keeps headroom past its room for commands, so one dword needs
// no room check.
void appendFenceNoop(GlContext* ctx) {
  GpuContextState& gpu = gpuState(ctx);
  IndirectStateManager& ism = gpu.indirectState;
  if (ism.batchOpen() && ism.currentSegment) {
    BatchSegment& segment = *ism.currentSegment;
    std::memset(segment.buf + segment.len, 0, sizeof(uint32_t));
    segment.len += sizeof(uint32_t);
  }
  noteGpuWork(gpu);
}

constexpr HardwareContextOps kHardwareOps = {
    construct,   createCommandBuffer, initContextHardwareState, hardwareLimits,
    initHardwareStateDefaults, updateHwState, release, computeSizes,
    destroy,     bind,                unbind,                   submitBatch,
    waitForIdle, appendFenceNoop,
};

} // namespace

void installHardwareContextOps() { setHardwareContextOps(kHardwareOps); }

ContextReportSink contextReportSink() { return {recordHardwareError, requestDrawableRevalidation}; }

} // namespace qa
