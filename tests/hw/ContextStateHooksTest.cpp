// GL contexts created on the simulated device with the driver's own
// hardware operations: creation runs the state hooks on the context's GL
// defaults, so the shadow block holds what the hooks give for them, and the
// context layer's state update turns later GL values into the hooks' terms.
#include "tests/core/context/ContextOnKernelFixture.h"

#include "core/arb/FixedFunctionDerivedState.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectKinds.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "hw/GpuContextState.h"
#include "tests/support/ShadowStateView.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

namespace qa {
namespace {

class ContextStateHooks : public test::ContextOnKernelFixture {
protected:
  GlContext* create(int32_t major, int32_t minor, ContextProfile profile) {
    ContextVersion version{};
    if (resolveContextVersion(version, major, minor, profile, false, false) != 0)
      return nullptr;
    const GlContextOwner owner{nullptr, nullptr, Device, {}};
    return createGlContext(owner, &version);
  }

  static GpuContextState& hardwareHalf(GlContext* ctx) {
    return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  }
};

TEST_F(ContextStateHooks, ANewContextHoldsTheHooksImagesOfTheGlDefaults) {
  struct Case {
    int32_t major, minor;
    ContextProfile profile;
  } cases[] = {{4, 4, ProfileCore}, {3, 0, ProfileCompatibility}};
  for (const Case& c : cases) {
    GlContext* ctx = create(c.major, c.minor, c.profile);
    ASSERT_NE(ctx, nullptr) << c.major << "." << c.minor;
    const test::ShadowStateView view(hardwareHalf(ctx));
    EXPECT_EQ(view.depthFunction(), 2u) << "GL_LESS";
    EXPECT_EQ(view.depthTest(), 0u) << "GL_DEPTH_TEST starts off";
    EXPECT_EQ(view.depthWrite(), 0u) << "no depth writes without a depth test";
    EXPECT_EQ(view.stencilTest(), 0u);
    EXPECT_EQ(view.stencilWrite(), 0u);
    EXPECT_EQ(view.alphaToCoverage(), 0u);
    EXPECT_EQ(view.nearClipTest(), 1u) << "no depth clamping";
    EXPECT_EQ(view.farClipTest(), 1u);
    EXPECT_EQ(view.logicOpFunction(0), 12u) << "GL_COPY, index 3 with its bits reversed";
    EXPECT_EQ(view.logicOpFunction(7), 12u);
    EXPECT_EQ(view.alphaToOne(), 0u);
    EXPECT_EQ(view.dither(), Device->wa.has(WaBit165_7) ? 0u : 1u) << "GL_DITHER starts on where allowed";
    EXPECT_EQ(view.sampleMask(), 0xFFFFu) << "coverage 1.0 without a multisampled framebuffer: every sample";
    EXPECT_EQ(ctx->hints.coverageMaskWord, 0xFFFFu);
    destroyGlContext(ctx);
  }
}

TEST_F(ContextStateHooks, TheStateUpdateTranslatesTheContextsGlValues) {
  GlContext* ctx = create(4, 4, ProfileCore);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const HardwareContextOps& ops = hardwareContextOps();
  struct DepthCase {
    GLenum function;
    uint32_t code;
  } depthCases[] = {{GL_NEVER, 1}, {GL_EQUAL, 3}, {GL_GEQUAL, 7}, {GL_ALWAYS, 0}};
  for (const DepthCase& c : depthCases) {
    ctx->raster.depthFunc = c.function;
    ops.updateHwState(ctx, HwStateUpdate::DepthFunc, 0);
    EXPECT_EQ(test::ShadowStateView(gpu).depthFunction(), c.code) << std::hex << c.function;
  }

  // Alpha-to-one with the second source's alpha: the entry reads one and
  // zero, which needs the factors and the dual-source use taken from the
  // context's enums.
  ColorBufferState& color = ctx->colorBuffer;
  color.blendEnableMask = 1;
  color.blendSrcRgb[0] = color.blendSrcAlpha[0] = GL_SRC1_ALPHA;
  color.blendDstRgb[0] = color.blendDstAlpha[0] = GL_ONE_MINUS_SRC1_ALPHA;
  gpu.hardware.dirty = HardwareDirtyBits{};
  ops.updateHwState(ctx, HwStateUpdate::AlphaToOne, 1);
  const test::ShadowStateView view(gpu);
  EXPECT_EQ(view.alphaToOne(), 1u);
  EXPECT_EQ(view.blendEnable(0), 1u);
  EXPECT_EQ(view.srcColorFactor(0), 0x01u);
  EXPECT_EQ(view.dstColorFactor(0), 0x11u);
  EXPECT_TRUE(view.dirtyA(58));

  // An advanced equation, which glBlendEquation stores with the context's
  // advanced flag, blends in the fragment program instead.
  color.blendEquationRgb[0] = color.blendEquationAlpha[0] = GL_MULTIPLY_KHR;
  color.advancedBlendActive = 1;
  ops.updateHwState(ctx, HwStateUpdate::AlphaToOne, 0);
  EXPECT_EQ(test::ShadowStateView(gpu).blendEnable(0), 0u);
  destroyGlContext(ctx);
}

// A framebuffer object with a depth buffer, drawn four-sampled: the depth
// test the context enabled now holds, and the sample count follows.
TEST_F(ContextStateHooks, TheDrawFramebuffersAttachmentsReachTheHooks) {
  GlContext* ctx = create(4, 4, ProfileCore);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  Framebuffer framebuffer{};
  framebuffer.name = 3;
  framebuffer.state.attachmentMask = 1u << kDepthSlot | 1u;
  framebuffer.state.samples = 4;
  framebuffer.state.width = 640;
  framebuffer.state.height = 480;
  framebuffer.state.visualKind = kVisualKindNone;
  ctx->colorBuffer.drawBufferAttachment[0] = 0;
  ctx->drawFramebuffer = &framebuffer;
  ctx->raster.enables |= CapDepthTest;
  gpu.hardware.dirty = HardwareDirtyBits{};
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);
  const test::ShadowStateView view(gpu);
  EXPECT_EQ(view.depthTest(), 1u);
  EXPECT_EQ(view.depthWrite(), 1u);
  EXPECT_TRUE(view.dirtyA(57) && view.dirtyA(59));
  EXPECT_EQ(view.drawSampleCount(), 4u);
  EXPECT_EQ(view.sampleCountCode(), 2u);
  EXPECT_EQ(ctx->raster.viewports[0].width, 640.0f) << "a framebuffer without a visual sets the viewport";
  EXPECT_EQ(ctx->raster.viewports[0].height, 480.0f);
  EXPECT_EQ(ctx->hints.scissor[0][2], 640);
  // The viewport and scissor it was given reach their images: a user
  // framebuffer is not flipped, and without a scissor test the rectangle
  // covers it.
  EXPECT_EQ(view.clipViewport(0, 0), 320.0f);
  EXPECT_EQ(view.clipViewport(0, 1), 240.0f);
  EXPECT_EQ(view.clipViewport(0, 4), 240.0f);
  EXPECT_EQ(view.scissorXMax(0), 639u);
  EXPECT_EQ(view.scissorYMax(0), 479u);
  EXPECT_TRUE(view.dirtyA(53) && view.dirtyA(55));

  // The window system's framebuffer keeps the viewport the context holds,
  // which the hook flips to the GPU's rows.
  Framebuffer window{};
  window.state.width = 800;
  window.state.height = 600;
  window.state.visualKind = kVisualKindDefault;
  ctx->drawFramebuffer = &window;
  ctx->raster.viewports[0].width = 800.0f;
  ctx->raster.viewports[0].height = 600.0f;
  ctx->raster.viewports[0].clampedY = 100.0f;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);
  EXPECT_EQ(test::ShadowStateView(gpu).clipViewport(0, 1), -300.0f);
  EXPECT_EQ(test::ShadowStateView(gpu).clipViewport(0, 4), 600.0f - (100.0f + 300.0f));
  ctx->drawFramebuffer = nullptr;
  destroyGlContext(ctx);
}

// The stored formats of the attachments reach the blend hooks: a
// destination-alpha factor reads one on a surface without alpha, and an
// integer surface never blends.
TEST_F(ContextStateHooks, TheAttachmentsFormatsReachTheBlendHooks) {
  GlContext* ctx = create(4, 4, ProfileCore);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  RenderSurface withAlpha{};
  RenderSurface withoutAlpha{};
  RenderSurface integer{};
  withAlpha.format = pixelFormat(PixelFormatRow::Rgba8);
  withoutAlpha.format = pixelFormat(PixelFormatRow::Rgb8Rgbx);
  integer.format = pixelFormat(PixelFormatRow::Rgba8ui);
  RenderSurface* surfaces[] = {&withAlpha, &withoutAlpha, &integer};
  Framebuffer framebuffer{};
  framebuffer.name = 3;
  framebuffer.state.samples = 1;
  framebuffer.state.width = 64;
  framebuffer.state.height = 64;
  framebuffer.state.visualKind = kVisualKindNone;
  ColorBufferState& color = ctx->colorBuffer;
  for (uint32_t i = 0; i < 3; ++i) {
    framebuffer.state.slots[i] = surfaces[i];
    framebuffer.state.attachmentMask |= 1u << i;
    color.drawBufferAttachment[i] = int32_t(i);
    color.blendSrcRgb[i] = color.blendSrcAlpha[i] = GL_DST_ALPHA;
    color.blendDstRgb[i] = color.blendDstAlpha[i] = GL_ZERO;
  }
  color.blendEnableMask = 0b111;
  color.drawBufferCount = 3;
  ctx->drawFramebuffer = &framebuffer;
  // The render targets as the draw-time update maps them.
  for (uint32_t i = 0; i < 3; ++i)
    gpu.hardware.renderTargetMap[i] = int32_t(i);
  gpu.hardware.renderTargetCount = 3;
  // The blend entries as a blend change writes them with this framebuffer
  // bound, then the framebuffer change that follows its attachments.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::AlphaToOne, 1);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);
  const test::ShadowStateView view(gpu);
  EXPECT_NE(view.srcColorFactor(0), 0x01u) << "a surface with alpha keeps the destination's alpha";
  EXPECT_EQ(view.srcColorFactor(1), 0x01u) << "without alpha the destination's alpha is one";
  EXPECT_EQ(view.srcAlphaFactor(1), 0x01u);
  EXPECT_EQ(view.blendEnable(0), 1u);
  EXPECT_EQ(view.blendEnable(1), 1u);
  EXPECT_EQ(view.blendEnable(2), 0u) << "an integer surface never blends";
  ctx->drawFramebuffer = nullptr;
  destroyGlContext(ctx);
}

// Point and line widths, multisample rasterisation and sample coverage are
// rewritten from the context's values, the way context creation and the
// framebuffer changes ask for them.
TEST_F(ContextStateHooks, TheStateUpdateReachesThePointLineAndSampleHooks) {
  GlContext* ctx = create(3, 0, ProfileCompatibility);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const HardwareContextOps& ops = hardwareContextOps();
  RasterState& raster = ctx->raster;
  raster.lineRasterMode = 2;
  raster.lineWidth = 2.0f;
  ops.updateHwState(ctx, HwStateUpdate::LineWidth, 0);
  raster.pointRasterMode = 2;
  raster.pointSize = 4.3f;
  updateDerivedPointSize(ctx);
  ops.updateHwState(ctx, HwStateUpdate::PointSize, 0);
  test::ShadowStateView view(gpu);
  EXPECT_EQ(view.lineWidth(), 384u) << "smooth 2.0: (2 + 1) x 128";
  EXPECT_EQ(view.lineAntialias(), 1u);
  EXPECT_EQ(view.pointWidth(), 40u) << "smooth 4.3: (4.25 on the 1/8 grid + 0.75) x 8";
  EXPECT_EQ(view.rasterSmoothPoint(), 1u);

  Framebuffer framebuffer{};
  framebuffer.name = 2;
  framebuffer.state.samples = 4;
  framebuffer.state.visualKind = kVisualKindNone;
  ctx->drawFramebuffer = &framebuffer;
  raster.multisampleEnables |= kSampleCoverageEnableBit;
  ctx->hints.sampleCoverageValue = 0.5f;
  ops.updateHwState(ctx, HwStateUpdate::MultisampleRaster, 0);
  ops.updateHwState(ctx, HwStateUpdate::SampleCoverage, 0);
  EXPECT_EQ(view.multisampleRaster(), 1u);
  EXPECT_EQ(view.sampleMask(), 3893u) << "coverage 0.5: index 10";
  EXPECT_EQ(ctx->hints.coverageMaskWord, 3893u);
  ctx->drawFramebuffer = nullptr;
  destroyGlContext(ctx);
}

/// Makes a context current on the thread for the setters, as binding it
/// would, and puts the previous one back.
class CurrentForSetters {
public:
  explicit CurrentForSetters(GlContext* ctx) : previous_(currentContextTls().currentContext) {
    currentContextTls().currentContext = ctx;
  }
  ~CurrentForSetters() { currentContextTls().currentContext = previous_; }
  CurrentForSetters(const CurrentForSetters&) = delete;
  CurrentForSetters& operator=(const CurrentForSetters&) = delete;

private:
  GlContext* previous_;
};

// The setters store their value and reach their hook: the images change
// with the GL calls alone.
TEST_F(ContextStateHooks, TheSettersRewriteTheirImages) {
  GlContext* ctx = create(4, 4, ProfileCore);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const CurrentForSetters current(ctx);
  const auto view = [&gpu] { return test::ShadowStateView(gpu); };
  Framebuffer window{};
  window.state.attachmentMask = 1u << kDepthSlot | 1u << kStencilSlot | 1u;
  window.state.width = 800;
  window.state.height = 600;
  window.state.visualKind = kVisualKindDefault;
  ctx->drawFramebuffer = &window;
  ctx->raster.enables |= CapDepthTest | CapStencilTest;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);

  // GL_EQUAL can only pass where the buffer already holds the value, so
  // it writes nothing; GL_LESS writes again.
  glDepthFunc(GL_EQUAL);
  EXPECT_EQ(view().depthFunction(), 3u);
  EXPECT_EQ(view().depthWrite(), 0u);
  glDepthFunc(GL_LESS);
  EXPECT_EQ(view().depthFunction(), 2u);
  EXPECT_EQ(view().depthWrite(), 1u);
  glDepthFunc(GL_ALWAYS + 1);
  EXPECT_EQ(ctx->raster.depthFunc, GLenum(GL_LESS)) << "a refused function stores nothing";
  glDepthMask(GL_FALSE);
  EXPECT_EQ(view().depthWrite(), 0u);
  glDepthMask(GL_TRUE);
  EXPECT_EQ(view().depthWrite(), 1u);

  // The plain stencil setters write both faces; a separate one makes them
  // differ, which needs double-sided stenciling until they agree again.
  glStencilFunc(GL_ALWAYS, 300, 0xFF);
  EXPECT_EQ(view().stencilReference(0), 255u) << "300 clamped to 8 stencil bits";
  EXPECT_EQ(view().stencilReference(1), 255u);
  EXPECT_EQ(view().doubleSidedStencil(), 0u);
  glStencilMask(0x0F);
  EXPECT_EQ(view().stencilWriteMask(0), 0x0Fu);
  EXPECT_EQ(view().stencilWriteMask(1), 0x0Fu);
  glStencilFuncSeparate(GL_BACK, GL_GREATER, 3, 0xFF);
  EXPECT_EQ(view().stencilReference(1), 3u);
  EXPECT_EQ(view().stencilReference(0), 255u);
  EXPECT_EQ(view().doubleSidedStencil(), 1u);
  glStencilFuncSeparate(GL_FRONT, GL_GREATER, 3, 0xFF);
  EXPECT_EQ(view().doubleSidedStencil(), 0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_NEVER);
  EXPECT_EQ(ctx->raster.stencil[2].depthPass, GLenum(GL_KEEP)) << "a refused operation stores nothing";

  // The window system's rows run downwards: half the size, the y scale
  // negated, the centre at (400, 300).
  glViewport(0, 0, 800, 600);
  EXPECT_EQ(view().clipViewport(0, 0), 400.0f);
  EXPECT_EQ(view().clipViewport(0, 1), -300.0f);
  EXPECT_EQ(view().clipViewport(0, 3), 400.0f);
  EXPECT_EQ(view().clipViewport(0, 4), 300.0f);
  // Out of the hardware's range: the origin is clamped to 32768 and the
  // size to 16384 before the transform, the given origin is kept.
  glViewport(40000, 0, 20000, 600);
  EXPECT_EQ(ctx->raster.viewports[0].x, 40000.0f);
  EXPECT_EQ(ctx->raster.viewports[0].clampedX, 32768.0f);
  EXPECT_EQ(ctx->raster.viewports[0].width, 16384.0f);
  EXPECT_EQ(view().clipViewport(0, 0), 8192.0f);
  EXPECT_EQ(view().clipViewport(0, 3), 32768.0f + 8192.0f);
  glViewport(0, 0, -1, 600);
  EXPECT_EQ(ctx->raster.viewports[0].width, 16384.0f) << "a refused viewport stores nothing";

  glPointSize(3.0f);
  EXPECT_EQ(ctx->raster.pointSize, 3.0f);
  EXPECT_EQ(view().pointWidth(), 24u) << "3.0 in eighths";
  glPointSize(0.0f);
  EXPECT_EQ(ctx->raster.pointSize, 3.0f);

  // Culling is on for its image to show the mode.
  ctx->raster.enables |= CapCullFace;
  glCullFace(GL_FRONT_AND_BACK);
  EXPECT_EQ(view().cullMode(), 0u) << "both faces culled";
  glCullFace(GL_CW);
  EXPECT_EQ(ctx->raster.cullFace, GLenum(GL_FRONT_AND_BACK));
  // The default counter-clockwise front faces reach the image at creation,
  // though glFrontFace skips the value the context already holds.
  EXPECT_EQ(view().frontWinding(), 1u) << "GL_CCW, the default";
  glFrontFace(GL_CW);
  EXPECT_EQ(ctx->raster.frontFace, GLenum(GL_CW));
  EXPECT_EQ(view().frontWinding(), 0u);

  // Scissor boxes are stored with the test off and programmed once it is
  // on, {10, 20, 30, 40} on a 600-row window giving rows 540 to 579.
  glScissor(10, 20, 30, 40);
  EXPECT_EQ(ctx->hints.scissor[0][2], 30);
  EXPECT_EQ(view().scissorXMax(0), 799u) << "no scissor test: the whole window";
  ctx->hints.scissorEnableMask = 1;
  glScissor(10, 20, 30, 40);
  EXPECT_EQ(view().scissorXMin(0), 10u);
  EXPECT_EQ(view().scissorXMax(0), 39u);
  EXPECT_EQ(view().scissorYMin(0), 540u);
  EXPECT_EQ(view().scissorYMax(0), 579u);
  ctx->drawFramebuffer = nullptr;
  destroyGlContext(ctx);
}

// The line, stipple, offset, shading, provoking-vertex, depth-range and
// alpha setters reach their hooks. Expected fields follow the fixed-point
// forms: line widths in 1/128, the stipple's inverse repeat in 1/65536.
TEST_F(ContextStateHooks, TheRasterisationAndDepthRangeSettersRewriteTheirImages) {
  GlContext* ctx = create(4, 4, ProfileCompatibility);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const CurrentForSetters current(ctx);
  const auto view = [&gpu] { return test::ShadowStateView(gpu); };
  Framebuffer window{};
  window.state.attachmentMask = 1u;
  window.state.width = 800;
  window.state.height = 600;
  window.state.visualKind = kVisualKindDefault;
  ctx->drawFramebuffer = &window;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);

  // Aliased lines: whole pixels, and one pixel is the hardware's thinnest.
  glLineWidth(2.0f);
  EXPECT_EQ(ctx->raster.lineWidth, 2.0f);
  EXPECT_EQ(view().lineWidth(), 256u);
  glLineWidth(2.6f);
  EXPECT_EQ(ctx->raster.hwLineWidth, 3.0f);
  EXPECT_EQ(view().lineWidth(), 3u * 128u);
  glLineWidth(1.0f);
  EXPECT_EQ(view().lineWidth(), 0u);
  glLineWidth(0.0f);
  EXPECT_EQ(ctx->raster.lineWidth, 1.0f) << "a refused width stores nothing";

  glLineStipple(3, 0xAAAA);
  EXPECT_EQ(view().lineStipplePattern(), 0xAAAAu);
  EXPECT_EQ(view().lineStippleRepeat(), 3u);
  EXPECT_EQ(view().lineStippleInverseRepeat(), 65536u / 3u);
  glLineStipple(300, 0x00FF);
  EXPECT_EQ(view().lineStippleRepeat(), 256u) << "the factor is clamped to 256";
  EXPECT_EQ(view().lineStippleInverseRepeat(), 256u);

  glPolygonOffset(1.0f, 2.0f);
  EXPECT_EQ(view().depthOffsetScale(), 1.0f);
  EXPECT_EQ(view().depthOffsetConstant(), 2.0f);
  EXPECT_EQ(view().depthOffsetClamp(), 0.0f);
  glPolygonOffsetClampEXT(1.0f, 2.0f, 0.5f);
  EXPECT_EQ(view().depthOffsetClamp(), 0.5f);
  glPolygonOffset(1.0f, 2.0f);
  EXPECT_EQ(view().depthOffsetClamp(), 0.0f) << "glPolygonOffset drops the clamp";

  glShadeModel(0x1D00);
  EXPECT_EQ(gpu.hardware.fragmentShadeModel, 2u) << "GL_FLAT";
  glShadeModel(0x1D01);
  EXPECT_EQ(gpu.hardware.fragmentShadeModel, 3u) << "GL_SMOOTH";
  glShadeModel(GL_LINE);
  EXPECT_EQ(ctx->lighting.shadeModel, 0x1D01u);

  enum { Triangle, Line, Fan };
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  EXPECT_EQ(view().clipProvoking(Triangle), 0u);
  EXPECT_EQ(view().clipProvoking(Line), 0u);
  EXPECT_EQ(view().clipProvoking(Fan), 1u);
  EXPECT_EQ(view().setupProvoking(Fan), 1u);
  glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
  for (auto which : {Triangle, Line, Fan}) {
    const uint32_t expected = which == Line ? 1u : 2u;
    EXPECT_EQ(view().clipProvoking(which), expected) << which;
    EXPECT_EQ(view().setupProvoking(which), expected) << which;
  }
  glProvokingVertex(GL_FRONT);
  EXPECT_EQ(ctx->raster.provokingVertex, GLenum(GL_LAST_VERTEX_CONVENTION));

  // A reversed range: the clamp takes the ordered pair, the transform
  // keeps the direction (scale (0 - 1) / 2).
  ctx->flags &= ~(uint64_t(1) << 27);
  glDepthRange(1.0, 0.0);
  EXPECT_EQ(ctx->raster.viewports[0].nearZ, 1.0);
  EXPECT_EQ(view().minimumDepth(0), 0.0f);
  EXPECT_EQ(view().maximumDepth(0), 1.0f);
  EXPECT_EQ(view().zScale(0), -0.5f);
  EXPECT_NE(ctx->flags & (uint64_t(1) << 27), 0u) << "the depth range changed";
  EXPECT_NE(ctx->raster.fragmentProgramStateChanges & 0x200u, 0u);
  glDepthRangef(-1.0f, 2.0f);
  EXPECT_EQ(ctx->raster.viewports[0].nearZ, 0.0);
  EXPECT_EQ(ctx->raster.viewports[0].farZ, 1.0);
  EXPECT_EQ(view().zScale(0), 0.5f);
  gpu.hardware.dirty = HardwareDirtyBits{};
  glDepthRangef(0.0f, 1.0f);
  EXPECT_EQ(gpu.hardware.dirty.pipelineDirty, 0u) << "the stored range again changes nothing";

  glAlphaFunc(GL_GREATER, 0.25f);
  EXPECT_EQ(view().alphaTestFunction(), 5u);
  EXPECT_EQ(view().alphaReference(), 0.25f);
  glAlphaFunc(0x1234, 0.5f);
  EXPECT_EQ(ctx->colorBuffer.alphaFunc, GLenum(GL_GREATER)) << "a refused function stores nothing";
  ctx->drawFramebuffer = nullptr;
  destroyGlContext(ctx);
}

// The context's fog mode, colour, density and range reach the fog
// constants and the fog fields of the fragment state: linear fog keeps
// end / (end - start) and 1 / (end - start), the exponential modes the
// density over ln 2 and over its square root.
TEST_F(ContextStateHooks, TheFogStateReachesTheFogConstants) {
  GlContext* ctx = create(3, 0, ProfileCompatibility);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const float* constants = gpu.hardware.fixedFunctionConstants;
  ASSERT_NE(constants, nullptr);
  const auto fogEnabled = [&gpu] { return (gpu.hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte] >> 6) & 1u; };
  const auto fogModeCode = [&gpu] { return (gpu.hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte] >> 3) & 3u; };
  RasterState& r = ctx->raster;
  EXPECT_EQ(r.fogMode, 0x0800u) << "GL_EXP is the default";
  r.enables |= CapFog;
  r.fogMode = GL_LINEAR;
  r.fogStart = 1.0f;
  r.fogEnd = 3.0f;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::copy(colour, colour + 4, r.fogColor);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0);
  EXPECT_EQ(fogEnabled(), 1u);
  EXPECT_EQ(fogModeCode(), 3u) << "linear";
  EXPECT_FLOAT_EQ(constants[4], 1.5f);
  EXPECT_FLOAT_EQ(constants[5], 0.5f);
  for (unsigned c = 0; c < 4; ++c)
    EXPECT_EQ(constants[c], colour[c]) << c;

  r.fogMode = 0x0801;
  r.fogDensity = 2.0f;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0);
  EXPECT_EQ(fogModeCode(), 2u) << "GL_EXP2";
  EXPECT_FLOAT_EQ(constants[6], float(2.0 / std::log(2.0)));
  EXPECT_FLOAT_EQ(constants[7], float(2.0 / std::sqrt(std::log(2.0))));

  r.fogMode = 0x0800;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0);
  EXPECT_EQ(fogModeCode(), 1u) << "GL_EXP";

  // A current GLSL program with a fragment stage computes its own fog, and
  // so does an enabled assembly fragment program without a fog option.
  draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  program.hasProgram = 1;
  program.stageMask = 0x11;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0);
  EXPECT_EQ(fogEnabled(), 0u) << "a GLSL fragment stage";
  program.stageMask = 0x01;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0);
  EXPECT_EQ(fogEnabled(), 1u) << "a GLSL program without a fragment stage";
  program.hasProgram = 0;
  program.fragmentProgramEnabled = 1;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0);
  EXPECT_EQ(fogEnabled(), 0u) << "an assembly fragment program";
  program.fragmentProgramEnabled = 0;

  r.enables &= ~uint64_t(CapFog);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0);
  EXPECT_EQ(fogEnabled(), 0u);

  // glEnable(GL_FOG) stores the enable and leaves the fog for the draw's
  // fixed-function update.
  const CurrentForSetters current(ctx);
  ctx->flags &= ~kFlagWordFog;
  glEnable(0x0B60);
  EXPECT_NE(r.enables & CapFog, 0u);
  EXPECT_NE(ctx->flags & kFlagWordFog, 0u);
  ctx->flags &= ~kFlagWordFog;
  glEnable(0x0B60);
  EXPECT_EQ(ctx->flags & kFlagWordFog, 0u) << "enabling again marks nothing";
  glDisable(0x0B60);
  EXPECT_EQ(r.enables & CapFog, 0u);
  EXPECT_NE(ctx->flags & kFlagWordFog, 0u);
  destroyGlContext(ctx);
}

// The window system's buffers are stored flipped: the same front face
// takes the other hardware winding on a framebuffer object, so a bind
// between them rewrites the winding.
TEST_F(ContextStateHooks, AFramebufferChangeRewritesTheWinding) {
  GlContext* ctx = create(3, 0, ProfileCompatibility);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const CurrentForSetters current(ctx);
  Framebuffer window{}, object{};
  object.name = 5;
  for (Framebuffer* f : {&window, &object}) {
    f->state.attachmentMask = 1u;
    f->state.width = 64;
    f->state.height = 32;
    f->state.visualKind = kVisualKindDefault;
  }
  ctx->colorBuffer.drawBufferAttachment[0] = 0;
  struct Step {
    const char* what;
    Framebuffer* bound;
    GLenum frontFace;
    uint32_t winding;
  } const steps[] = {
      {"GL_CCW on the window", &window, GL_CCW, 1},
      {"GL_CCW on a framebuffer object", &object, GL_CCW, 0},
      {"GL_CW on the framebuffer object", &object, GL_CW, 1},
      {"GL_CW back on the window", &window, GL_CW, 0},
  };
  for (const Step& step : steps) {
    if (ctx->drawFramebuffer != step.bound) {
      ctx->drawFramebuffer = step.bound;
      hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);
    }
    glFrontFace(step.frontFace);
    EXPECT_EQ(test::ShadowStateView(gpu).frontWinding(), step.winding) << step.what;
  }
  ctx->drawFramebuffer = nullptr;
  destroyGlContext(ctx);
}

// glEnable and glDisable store the capability and run its hook once; the
// same call again changes nothing.
TEST_F(ContextStateHooks, TheEnablesReachTheirHooks) {
  GlContext* ctx = create(3, 0, ProfileCompatibility);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const CurrentForSetters current(ctx);
  const auto view = [&gpu] { return test::ShadowStateView(gpu); };
  Framebuffer window{};
  window.state.attachmentMask = 1u << kDepthSlot | 1u << kStencilSlot | 1u;
  window.state.width = 800;
  window.state.height = 600;
  window.state.samples = 4;
  window.state.visualKind = kVisualKindDefault;
  ctx->colorBuffer.drawBufferAttachment[0] = 0;
  ctx->drawFramebuffer = &window;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);

  // Conservative rasterisation is switched only where the context offers
  // its extension, which no platform's set does by itself: without it the
  // switch is silently refused.
  uint8_t& conservative = ctx->info.extensions.enabled[Ext_GL_ZAREL_conservative_rasterization];
  conservative = 0;
  glEnable(0x83FE);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(view().conservativeRaster(), 0u) << "refused without the extension";
  conservative = 1;

  struct Case {
    const char* what;
    GLenum cap;
    std::function<uint32_t()> field;
    uint32_t on, off;
  } cases[] = {
      {"depth test", GL_DEPTH_TEST, [&] { return view().depthTest(); }, 1, 0},
      {"stencil test", GL_STENCIL_TEST, [&] { return view().stencilTest(); }, 1, 0},
      {"culling of GL_BACK", GL_CULL_FACE, [&] { return view().cullMode(); }, 3, 1},
      {"depth offset of filled polygons", GL_POLYGON_OFFSET_FILL, [&] { return view().depthOffsetEnables(); }, 7, 0},
      {"line stipple", 0x0B24, [&] { return view().lineStippleEnable(); }, 1, 0},
      {"polygon stipple", 0x0B42, [&] { return view().polygonStippleEnable(); }, 1, 0},
      {"rasteriser discard", GL_RASTERIZER_DISCARD, [&] { return view().renderingDisable(); }, 1, 0},
      {"alpha test", 0x0BC0, [&] { return view().alphaTest(); }, 1, 0},
      {"logic op", GL_COLOR_LOGIC_OP, [&] { return view().logicOpEnable(0); }, 1, 0},
      {"alpha to coverage on a multisampled window", GL_SAMPLE_ALPHA_TO_COVERAGE,
       [&] { return view().alphaToCoverage(); }, 1, 0},
      // The near and far clip tests as bits 0 and 1: a clamp turns its
      // test off.
      {"depth clamp", GL_DEPTH_CLAMP, [&] { return view().nearClipTest() | view().farClipTest() << 1; }, 0, 3},
      {"the near clamp alone", 0x901E, [&] { return view().nearClipTest() | view().farClipTest() << 1; }, 2, 3},
      {"the far clamp alone", 0x901F, [&] { return view().nearClipTest() | view().farClipTest() << 1; }, 1, 3},
      {"conservative rasterisation", 0x83FE, [&] { return view().conservativeRaster(); }, 1, 0},
  };
  for (const Case& c : cases) {
    glEnable(c.cap);
    EXPECT_EQ(c.field(), c.on) << c.what;
    gpu.hardware.dirty = HardwareDirtyBits{};
    glEnable(c.cap);
    EXPECT_EQ(gpu.hardware.dirty.pipelineDirty | gpu.hardware.dirty.fixedFunctionDirty, 0u)
        << c.what << ": enabling again changes nothing";
    glDisable(c.cap);
    EXPECT_EQ(c.field(), c.off) << c.what;
  }

  // Multisampling is on by default on the four-sample window.
  EXPECT_EQ(view().multisampleRaster(), 1u);
  glDisable(GL_MULTISAMPLE);
  EXPECT_EQ(view().multisampleRaster(), 0u);
  glEnable(GL_MULTISAMPLE);
  ctx->hints.sampleCoverageValue = 0.5f;
  glEnable(GL_SAMPLE_COVERAGE);
  EXPECT_EQ(view().sampleMask(), 3893u) << "coverage 0.5: entry 10 of the coverage masks";
  glDisable(GL_SAMPLE_COVERAGE);
  EXPECT_EQ(view().sampleMask(), 0xFFFFu);

  glScissor(10, 20, 30, 40);
  EXPECT_EQ(view().scissorXMax(0), 799u);
  glEnable(GL_SCISSOR_TEST);
  EXPECT_EQ(view().scissorXMin(0), 10u);
  EXPECT_EQ(view().scissorXMax(0), 39u);
  glDisable(GL_SCISSOR_TEST);
  EXPECT_EQ(view().scissorXMax(0), 799u);

  // Blending with a factor that reads the source blends; the whole mask
  // follows glEnable.
  ctx->colorBuffer.blendSrcRgb[0] = ctx->colorBuffer.blendSrcAlpha[0] = GL_SRC_ALPHA;
  glEnable(GL_BLEND);
  EXPECT_EQ(ctx->colorBuffer.blendEnableMask, 0xFFu);
  EXPECT_EQ(view().blendEnable(0), 1u);
  glDisable(GL_BLEND);
  EXPECT_EQ(view().blendEnable(0), 0u);

  // GL_MIN and GL_MAX ignore the factors: both read one.
  ctx->colorBuffer.blendDstRgb[0] = ctx->colorBuffer.blendDstAlpha[0] = GL_ONE_MINUS_SRC_ALPHA;
  glEnable(GL_BLEND);
  EXPECT_NE(view().srcColorFactor(0), view().dstColorFactor(0));
  glBlendEquation(GL_MIN);
  EXPECT_EQ(ctx->colorBuffer.blendEquationAlpha[7], GLenum(GL_MIN));
  EXPECT_EQ(view().srcColorFactor(0), 0x01u);
  EXPECT_EQ(view().dstColorFactor(0), 0x01u);
  glBlendEquation(GL_ZERO);
  EXPECT_EQ(ctx->colorBuffer.blendEquationRgb[0], GLenum(GL_MIN)) << "a refused equation stores nothing";
  if (ctx->info.extensions.enabled[Ext_GL_KHR_blend_equation_advanced]) {
    glBlendEquation(GL_MULTIPLY_KHR);
    EXPECT_EQ(view().blendEnable(0), 0u) << "advanced equations blend in the fragment program";
  }
  glBlendColor(2.0f, -1.0f, 0.5f, 0.25f);
  EXPECT_EQ(ctx->colorBuffer.blendColor[0], 2.0f) << "stored unclamped";
  EXPECT_EQ(ctx->colorBuffer.blendColor[1], -1.0f);
  EXPECT_EQ(view().blendColor(2), 0.5f);
  EXPECT_EQ(view().blendColor(3), 0.25f);

  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  EXPECT_EQ(ctx->colorBuffer.blendDstAlpha[7], GLenum(GL_ZERO)) << "every draw buffer";
  EXPECT_EQ(view().srcColorFactor(0), 0x01u);
  EXPECT_EQ(view().dstColorFactor(0), 0x11u);
  glBlendFunc(GL_ONE, 0x1234);
  EXPECT_EQ(ctx->colorBuffer.blendDstRgb[0], GLenum(GL_ZERO)) << "a refused factor stores nothing";
  if (ctx->info.extensions.enabled[Ext_GL_ARB_blend_func_extended]) {
    glBlendFunc(GL_SRC1_ALPHA, GL_ONE);
    EXPECT_EQ(ctx->colorBuffer.dualSourceBlendUsed, 1u);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ZERO);
    EXPECT_EQ(ctx->colorBuffer.dualSourceBlendUsed, 0u) << "the last call's factors only";
  }
  ctx->drawFramebuffer = nullptr;
  destroyGlContext(ctx);
}

// Fragment-key bit 5 follows the draw framebuffer's orientation (rows
// stored top first: the window system's, or an object under an upper-left
// clip origin) and the flags the bound fragment program's binding kept,
// each time the draw framebuffer changes.
TEST_F(ContextStateHooks, AFramebufferChangeRefreshesFragmentKeyBit5) {
  GlContext* ctx = create(4, 4, ProfileCore);
  ASSERT_NE(ctx, nullptr);
  HardwareContext& hw = hardwareHalf(ctx).hardware;
  const int program = 0;
  Framebuffer window{};
  Framebuffer object{};
  object.name = 3;
  struct Case {
    const char* what;
    Framebuffer* framebuffer;
    GLenum origin;
    bool firstFlag;
    uint8_t flagByte;
    bool flipped;
    bool bit;
  } cases[] = {{"the window and the first flag", &window, GL_LOWER_LEFT, true, 0, true, true},
               {"the window and bit 4 of the flag byte", &window, GL_LOWER_LEFT, false, 0x10, true, true},
               {"the window alone", &window, GL_LOWER_LEFT, false, 0xEF, true, false},
               {"an object with the program's flags", &object, GL_LOWER_LEFT, true, 0x10, false, false},
               {"an object under an upper-left origin", &object, GL_UPPER_LEFT, true, 0, true, true},
               {"the window under an upper-left origin", &window, GL_UPPER_LEFT, true, 0x10, false, false}};
  for (const Case& c : cases) {
    ctx->drawFramebuffer = c.framebuffer;
    ctx->matrixStacks.clipOrigin = c.origin;
    hw.fragmentProgram = &program;
    hw.fragmentProgramFirstFlag = c.firstFlag;
    hw.fragmentProgramKeyFlags = c.flagByte;
    hw.stageKeys.fragment[0] = uint8_t(c.bit ? 0 : 0x20);
    hw.fragmentKeyBit5 = !c.bit;
    hw.dirty.pipelineDirty = 0;
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);
    EXPECT_EQ(hw.fragmentBit5Flag != 0, c.flipped) << c.what;
    EXPECT_EQ(hw.stageKeys.fragment[0] & 0x20, c.bit ? 0x20 : 0) << c.what;
    EXPECT_NE(hw.dirty.pipelineDirty & kPipelineDirtyFragmentProgramKey, 0u) << c.what;
  }
  ctx->matrixStacks.clipOrigin = GL_LOWER_LEFT;
  ctx->drawFramebuffer = nullptr;
  hw.fragmentProgram = nullptr;
  destroyGlContext(ctx);
}

} // namespace
} // namespace qa
