//===- hw/BlendRasterHooks.h - Blend, colour, raster and fog hooks --------===//
//
// The second half of the GL-state hooks: blending, colour masks and clamps,
// logic ops, alpha-to-coverage and alpha-to-one, culling and winding,
// conservative rasterisation, rasteriser discard, sample shading, fog, and
// what follows a change of the draw framebuffer. Like the depth and
// stencil hooks they rewrite bit-fields of the shadow block's images, raise
// a dirty bit only when a field changes (except where a hook says
// otherwise) and keep a few bytes of the fragment program's variant key.
//
// The context layer fills BlendRasterGlState from its GL state (factors,
// equations and logic ops as the indices below) and DrawFramebufferFacts
// from its draw framebuffer, and calls the hook of the setter that ran.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/DepthStencilHooks.h"
#include "hw/RasterizationHooks.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct HardwareContext;

constexpr uint32_t kBlendTargetCount = 8;

/// Blend-factor indices, in the order of the GL factor enums.
enum GlBlendFactorIndex : uint8_t {
  FactorZero, FactorOne, FactorSrcColor, FactorOneMinusSrcColor, FactorSrcAlpha, FactorOneMinusSrcAlpha,
  FactorDstAlpha, FactorOneMinusDstAlpha, FactorDstColor, FactorOneMinusDstColor, FactorSrcAlphaSaturate,
  FactorConstantColor, FactorOneMinusConstantColor, FactorConstantAlpha, FactorOneMinusConstantAlpha,
  FactorSrc1Color, FactorOneMinusSrc1Color, FactorSrc1Alpha, FactorOneMinusSrc1Alpha,
};

/// Blend-equation indices; an advanced equation is kept as its single bit
/// (GL_MULTIPLY_KHR 0x1 … GL_HSL_LUMINOSITY_KHR 0x4000) instead.
enum GlBlendEquationIndex : uint32_t { EquationAdd, EquationSubtract, EquationReverseSubtract, EquationMin,
                                       EquationMax };

/// Fog modes: GL_LINEAR 0, GL_EXP 1, GL_EXP2 2.
enum GlFogModeIndex : uint8_t { FogLinear, FogExp, FogExp2 };

/// Cull faces (GL_FRONT 0, GL_BACK 1, GL_FRONT_AND_BACK 2) and front faces
/// (GL_CW 0, GL_CCW 1).
enum GlCullFaceIndex : uint8_t { CullFront, CullBack, CullFrontAndBack };
enum GlFrontFaceIndex : uint8_t { FrontFaceCw, FrontFaceCcw };

struct BlendTargetState {
  uint8_t srcRgb, dstRgb, srcAlpha, dstAlpha;
  uint32_t equationRgb, equationAlpha;
  /// Red, green, blue, alpha; non-zero = writable.
  uint8_t colorMask[4];
};

struct BlendRasterGlState {
  /// Active colour draw buffers, 0 to 8.
  uint32_t drawBufferCount;
  /// Bit i: blending enabled for target i.
  uint8_t blendEnableMask;
  BlendTargetState targets[kBlendTargetCount];
  /// An advanced equation is selected.
  bool advancedBlend;
  /// A blend factor reads the second source colour.
  bool dualSource;
  float blendColor[4];
  /// 0-15, the API value minus GL_CLEAR.
  uint8_t logicOp;
  bool colorLogicOp;
  /// glClampColor(GL_CLAMP_FRAGMENT_COLOR) clamps.
  bool clampFragmentColor;
  bool cullFaceEnabled;
  uint8_t cullFace;
  uint8_t frontFace;
  bool conservativeRaster;
  bool sampleShading;
  float minSampleShading;
  bool rasterizerDiscard;
  bool fogEnabled;
  uint8_t fogMode;
  float fogDensity;
  float fogEnd;
  /// 1 / (end - start), 0 when they are equal.
  float fogScale;
  float fogColor[4];
  /// A GLSL program with a fragment stage is current.
  bool glslFragmentProgram;
  /// An ARB fragment program is enabled; its fog option and mode.
  bool arbFragmentProgram;
  bool arbFogOption;
  uint8_t arbFogMode;
};

/// What the hooks need of the draw framebuffer, per draw buffer i (bit i of
/// each mask) after the draw-buffer map is applied.
struct DrawFramebufferFacts {
  bool exists;
  /// The attachment index each draw buffer writes; -1 none.
  int32_t drawBufferAttachment[kBlendTargetCount];
  uint8_t noAlphaMask;
  uint8_t integerMask;
  uint8_t floatMask;
  uint32_t colorSamples[kBlendTargetCount];
  bool hasDepth;
  bool hasStencil;
  uint32_t depthSamples;
  uint32_t stencilSamples;
  /// The framebuffer's own sample count, for one without attachments.
  uint32_t framebufferSamples;
  /// Rendering is flipped vertically (a window-system framebuffer).
  bool yFlipped;
  /// The window-system drawable asks for the viewport and scissor to follow
  /// the framebuffer's size.
  bool drawableResetsViewport;
};

/// Bit counts of a render target's format.
struct PixelFormatBits {
  uint8_t red, green, blue, alpha;
};

/// What the caller owes the viewport after updateHwForDrawFramebuffer.
enum class ViewportFollowUp : uint8_t {
  /// glViewport and glScissor with (0, 0, framebuffer width, height).
  ResetToFramebufferSize,
  /// Nothing: the hook recomputed the viewports for the new framebuffer.
  ViewportsRecomputed,
};

void updateHwBlendState(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb);
void updateHwBlendColor(GpuContextState& gpu, const BlendRasterGlState& gl);
void updateHwColorMask(GpuContextState& gpu, const BlendRasterGlState& gl);
void updateHwColorClamp(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb);
void updateHwAlphaToCoverage(GpuContextState& gpu, bool enable);
void updateHwAlphaToOne(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb,
                        bool enable);
void updateHwLogicOp(GpuContextState& gpu, const BlendRasterGlState& gl);
void updateHwLogicOpEnable(GpuContextState& gpu, bool enable);
/// True when render target \p index reads its destination: it blends or
/// applies a logic op, masks a colour channel, or masks alpha in a format
/// whose channels are not whole bytes.
bool renderTargetNeedsDestination(const GpuContextState& gpu, const PixelFormatBits& format, uint32_t index);
/// Where a zero depth-offset clamp reads as none, the clamp follows the
/// new cull mode (\p raster gives its other inputs).
void updateHwCullMode(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb,
                      const RasterGlState& raster);
void updateHwFrontFace(GpuContextState& gpu, const BlendRasterGlState& gl, const DrawFramebufferFacts& fb);
void updateHwFrontWinding(GpuContextState& gpu, const DrawFramebufferFacts& fb);
void updateHwConservativeRaster(GpuContextState& gpu, bool enable);
/// The coarse-fragment parameters have no hardware state here.
void updateHwCoarseFragment(GpuContextState& gpu);
void updateHwSampleShading(GpuContextState& gpu, const BlendRasterGlState& gl);
void updateHwRasterizerDiscard(GpuContextState& gpu, const BlendRasterGlState& gl, bool enable);
void updateFogColorConstants(GpuContextState& gpu, const BlendRasterGlState& gl);
void updateFogState(GpuContextState& gpu, const BlendRasterGlState& gl);

/// The GL fog settings a pixel draw's fog reads: the fog mode index
/// (GlFogModeIndex), the density, the end, scale = 1 / (end - start) (0
/// when end equals start) and the fog colour.
struct PixelDrawFogSettings {
  uint32_t mode;
  float density;
  float end;
  float scale;
  float colour[4];
};

/// The fog state of a pixel draw (glBitmap, glDrawPixels, glCopyPixels) for
/// the GL fog mode index \p mode. GL_LINEAR sets the fog-mode field to 3
/// and constants 4 and 5 to end x scale and scale; GL_EXP and GL_EXP2 set
/// it to 1 and 2 and constants 6 and 7 to density / ln 2 and density /
/// sqrt(ln 2). A changed mode field raises the fragment constants' and the
/// fragment key's dirty bits; with fog already on the constants' bit is
/// raised again, so that the new constants are uploaded. For every \p mode,
/// other values included (which write nothing else), the coordinate-source
/// field becomes 2, raising both bits when it changes.
void updatePixelDrawFogState(GpuContextState& gpu, uint32_t mode, float density, float end, float scale);

/// The pixel draw's fog step: with \p fog, updatePixelDrawFogState for its
/// mode, the fog colour into constants 0-3 and fog on; null, fog off. The
/// fog-enabled flag raises both bits when it changes.
void setPixelDrawFog(GpuContextState& gpu, const PixelDrawFogSettings* fog);

/// The input entry the fragment variant fogs by while the key's fog is on
/// (the key's fog-input field, which choosing the variant fills from the
/// stages' declarations); -1 while it is off.
int32_t fragmentFogInputEntry(const GpuContextState& gpu);
/// Re-derives what follows the draw framebuffer; unless the drawable asks
/// for its own viewport, the viewports follow through updateHwViewport.
ViewportFollowUp updateHwForDrawFramebuffer(GpuContextState& gpu, const DepthStencilGlState& depth,
                                            const BlendRasterGlState& gl, const DrawFramebufferFacts& fb,
                                            const ViewportGlState& viewports);

/// Fragment-key upkeep shared by the hooks; each raises the fragment key's
/// dirty bit when its flag changes.
/// With a fragment program bound: no alpha kill when alpha-to-coverage and
/// the alpha test are both off.
void updateAlphaKillFlag(GpuContextState& gpu);
/// What updateAlphaKillFlag derives, read from the blend-state image
/// whether or not a fragment program is bound.
bool blendStateKillsNoPixels(const HardwareContext& hw);
/// Compares the blend entries of the targets in \p targetMask (all when
/// target 0 is among them) below \p drawBufferCount with entry 0: bit for
/// bit when either blends, else only their write disables, clamps and
/// logic op. A target that acts as the first has its bit set in the
/// same-as-first mask; the bits of targets past the count stay.
void updateBlendTargetsSameAsFirst(GpuContextState& gpu, uint32_t targetMask, uint32_t drawBufferCount);
void updateSampleShadingBits(GpuContextState& gpu, bool enable);
/// The fragment key's per-sample shading: GL asks for it and the bound
/// fragment program's flags say it can; a change marks the key changed.
void writeFragmentKeySampleShading(GpuContextState& gpu);

} // namespace qa
