// glEnable and glDisable for the capabilities whose state the context
// keeps: per-fragment tests, blending and logic op, culling, stipples,
// point and line smoothing and point sprites (the point and line
// rasterisation modes), the depth offset, the scissor test, depth clamping,
// conservative rasterisation, fog, rasteriser discard, multisampling,
// sample shading, primitive restart, fixed-function lighting, colour
// material, the user clip planes, whose mask the draw validation hands the
// hardware half, texture-coordinate generation and the fixed-function
// texture targets of the active unit, each with its hooks and flag-word
// bits. The settings and the context's extensions may veto a change
// silently; a capability that needs an extension the context lacks, or no
// capability at all, is GL_INVALID_ENUM. The other capabilities of GL are
// accepted and change nothing until their state exists. The indexed forms
// switch one draw buffer's blending or one viewport's scissor test.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/DebugOutput.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureRecords.h"
#include "hw/GpuContextState.h"

#include <GL/glext.h>

namespace qa {
namespace {

// Capabilities of the compatibility profile and of extensions the core
// header lacks.
enum : GLenum {
  kCapAlphaTest = 0x0BC0,
  kCapPointSprite = 0x8861,
  kCapIndexLogicOp = 0x0BF1,
  kCapFog = 0x0B60,
  kCapLighting = 0x0B50,
  kCapColorMaterial = 0x0B57,
  kCapLineStipple = 0x0B24,
  kCapPointSmooth = 0x0B10,
  kCapPolygonStipple = 0x0B42,
  kCapNormalize = 0x0BA1,
  kCapAutoNormal = 0x0D80,
  kCapColorSum = 0x8458,
  kCapRescaleNormal = 0x803A,
  kCapStencilTestTwoSide = 0x8910,
  kCapDepthClampNear = 0x901E,
  kCapDepthClampFar = 0x901F,
  kCapVertexProgram = 0x8620,
  kCapVertexProgramTwoSide = 0x8643,
  kCapFragmentProgram = 0x8804,
  kCapPrimitiveRestart = 0x8F9D,
  kCapConservativeRaster = 0x83FE,
  kCapCoarseFragment = 0x9503,
  kCapTextureGenStr = 0x8D60,
  kCapTextureExternal = 0x8D65,
  kCapLight0 = 0x4000,
  kCapMap1First = 0x0D90,
  kCapMap1Last = 0x0D98,
  kCapMap2First = 0x0DB0,
  kCapMap2Last = 0x0DB8,
  kCapTextureGenS = 0x0C60,
  kCapTextureGenQ = 0x0C63,
};

/// Where a capability's state lives.
enum class CapabilityState : uint8_t { EnableWord, MultisampleWord, ScissorMask, BlendMask };

/// The hook a change runs; passState hands it the new state as argument.
/// A change also raises the flag-word bits of its direction.
struct CapabilityRow {
  GLenum cap;
  CapabilityState state;
  uint64_t bit;
  HwStateUpdate update;
  bool passState;
  uint64_t enableFlags;
  uint64_t disableFlags;
};

constexpr uint64_t kVertexInputs = kFlagWordVertexInputs;
constexpr uint64_t kMultisampleFlags =
    kFlagWordVertexInputs | kFlagWordPrimitiveDependent | kFlagWordTextureState | kFlagWordComputeTextureState;

constexpr CapabilityRow kCapabilityRows[] = {
    {kCapAlphaTest, CapabilityState::EnableWord, CapAlphaTest, HwStateUpdate::AlphaTestEnable, true, 0, 0},
    {GL_DITHER, CapabilityState::EnableWord, CapDither, HwStateUpdate::Dither, true, 0, 0},
    {GL_DEPTH_TEST, CapabilityState::EnableWord, CapDepthTest, HwStateUpdate::DepthWriteEnable, false, kVertexInputs,
     kVertexInputs},
    {GL_DEPTH_CLAMP, CapabilityState::EnableWord, CapDepthClamp, HwStateUpdate::DepthClamp, false, kVertexInputs,
     kVertexInputs},
    {kCapDepthClampNear, CapabilityState::EnableWord, CapDepthClampNear, HwStateUpdate::DepthClamp, false,
     kVertexInputs, 0},
    {kCapDepthClampFar, CapabilityState::EnableWord, CapDepthClampFar, HwStateUpdate::DepthClamp, false,
     kVertexInputs, 0},
    {kCapConservativeRaster, CapabilityState::EnableWord, CapConservativeRaster, HwStateUpdate::ConservativeRaster,
     true, 0, 0},
    {kCapLineStipple, CapabilityState::EnableWord, CapLineStipple, HwStateUpdate::LineStippleEnable, true, 0, 0},
    {GL_CULL_FACE, CapabilityState::EnableWord, CapCullFace, HwStateUpdate::CullMode, false, kVertexInputs,
     kVertexInputs},
    {kCapPolygonStipple, CapabilityState::EnableWord, CapPolygonStipple, HwStateUpdate::PolygonStippleEnable, true, 0,
     0},
    {GL_SCISSOR_TEST, CapabilityState::ScissorMask, 0, HwStateUpdate::Scissor, false, 0, 0},
    {GL_STENCIL_TEST, CapabilityState::EnableWord, CapStencilTest, HwStateUpdate::StencilEnables, false, 0, 0},
    {GL_POLYGON_OFFSET_FILL, CapabilityState::EnableWord, CapPolygonOffsetFill, HwStateUpdate::PolygonOffsetEnables,
     false, kFlagWordPolygonOffsetEnables, kFlagWordPolygonOffsetEnables},
    {GL_COLOR_LOGIC_OP, CapabilityState::EnableWord, CapColorLogicOp, HwStateUpdate::LogicOpEnable, true, 0, 0},
    {kCapStencilTestTwoSide, CapabilityState::EnableWord, CapStencilTestTwoSide, HwStateUpdate::Stencil, false,
     kVertexInputs, kVertexInputs},
    {GL_RASTERIZER_DISCARD, CapabilityState::EnableWord, CapRasterizerDiscard, HwStateUpdate::RasterizerDiscard,
     true, 0, 0},
    {GL_BLEND, CapabilityState::BlendMask, 0xFF, HwStateUpdate::Blend, false, 0, 0},
    {GL_MULTISAMPLE, CapabilityState::MultisampleWord, kMultisampleEnableBit, HwStateUpdate::MultisampleRaster, false,
     kMultisampleFlags, kMultisampleFlags},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, CapabilityState::EnableWord, CapSampleAlphaToCoverage,
     HwStateUpdate::AlphaToCoverage, true, 0, 0},
    {GL_SAMPLE_ALPHA_TO_ONE, CapabilityState::EnableWord, CapSampleAlphaToOne, HwStateUpdate::AlphaToOne, true, 0,
     0},
    {GL_SAMPLE_COVERAGE, CapabilityState::MultisampleWord, kSampleCoverageEnableBit, HwStateUpdate::SampleCoverage,
     false, 0, 0},
    {GL_SAMPLE_MASK, CapabilityState::MultisampleWord, kSampleMaskEnableBit, HwStateUpdate::SampleCoverage, false, 0,
     0},
    {GL_SAMPLE_SHADING, CapabilityState::EnableWord, CapSampleShading, HwStateUpdate::SampleShading, false, 0, 0},
};

/// Capabilities a context has only with an extension (either of two).
struct CapabilityRequirement {
  GLenum cap;
  uint32_t extension;
  uint32_t alternative;
};

constexpr CapabilityRequirement kCapabilityRequirements[] = {
    {GL_DEPTH_CLAMP, Ext_GL_ARB_depth_clamp, Ext_GL_ARB_depth_clamp},
    {kCapDepthClampNear, Ext_GL_AMD_depth_clamp_separate, Ext_GL_AMD_depth_clamp_separate},
    {kCapDepthClampFar, Ext_GL_AMD_depth_clamp_separate, Ext_GL_AMD_depth_clamp_separate},
    {kCapVertexProgram, Ext_GL_ARB_vertex_program, Ext_GL_ARB_vertex_program},
    {GL_VERTEX_PROGRAM_POINT_SIZE, Ext_GL_ARB_vertex_program, Ext_GL_ARB_vertex_program},
    {kCapVertexProgramTwoSide, Ext_GL_ARB_vertex_program, Ext_GL_ARB_vertex_program},
    {kCapFragmentProgram, Ext_GL_ARB_fragment_program, Ext_GL_ARB_fragment_program},
    {GL_TEXTURE_CUBE_MAP_SEAMLESS, Ext_GL_ARB_seamless_cube_map, Ext_GL_ARB_seamless_cube_map},
    {kCapPrimitiveRestart, Ext_GL_NV_primitive_restart, Ext_GL_NV_primitive_restart},
    {GL_TEXTURE_RECTANGLE, Ext_GL_ARB_texture_rectangle, Ext_GL_EXT_texture_rectangle},
    {kCapTextureExternal, Ext_GL_OES_EGL_image_external, Ext_GL_OES_EGL_image_external},
    {kCapTextureGenStr, Ext_GL_OES_texture_cube_map, Ext_GL_OES_texture_cube_map},
};

/// False when \p cap needs an extension the context does not offer.
bool requirementHolds(const GlContext* ctx, GLenum cap) {
  const uint8_t* extensions = ctx->info.extensions.enabled;
  for (const CapabilityRequirement& r : kCapabilityRequirements)
    if (r.cap == cap)
      return extensions[r.extension] != 0 || extensions[r.alternative] != 0;
  return true;
}

/// The other capabilities: single values and ranges [first, last].
constexpr GLenum kOtherCapabilities[] = {
    kCapIndexLogicOp,
    GL_POLYGON_SMOOTH,
    kCapAutoNormal,    GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE,
    kCapRescaleNormal,
    kCapVertexProgram, kCapFragmentProgram,
    kCapCoarseFragment,
};
struct CapabilityRange {
  GLenum first, last;
};
constexpr CapabilityRange kOtherCapabilityRanges[] = {
    {kCapMap1First, kCapMap1Last},
    {kCapMap2First, kCapMap2Last},
};

/// Capabilities a context without the deprecated features refuses.
constexpr GLenum kDeprecatedCapabilities[] = {
    kCapPointSmooth, kCapLineStipple,  kCapPolygonStipple,       kCapLighting,      kCapColorMaterial,
    kCapFog,          kCapNormalize,     kCapAlphaTest,            kCapTextureGenS, GLenum(kCapTextureGenS + 1),
    GLenum(kCapTextureGenS + 2), kCapTextureGenQ, GL_TEXTURE_1D,           GL_TEXTURE_2D,    kCapRescaleNormal,
    GL_TEXTURE_3D,   kCapColorSum,     GL_TEXTURE_CUBE_MAP,      kCapVertexProgramTwoSide,
    kCapPointSprite, GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY, kCapTextureExternal,
};

template <size_t N> bool listed(const GLenum (&list)[N], GLenum cap) {
  for (GLenum entry : list)
    if (entry == cap)
      return true;
  return false;
}

bool deprecated(GLenum cap) {
  return listed(kDeprecatedCapabilities, cap) || (cap >= kCapLight0 && cap <= kCapLight0 + 15);
}

bool otherCapability(GLenum cap) {
  if (listed(kOtherCapabilities, cap))
    return true;
  for (const CapabilityRange& range : kOtherCapabilityRanges)
    if (cap >= range.first && cap <= range.last)
      return true;
  return false;
}

bool offered(const GlContext* ctx, uint32_t extension) { return ctx->info.extensions.enabled[extension] != 0; }

/// Whether the settings and the context's extensions let an application
/// switch \p cap; true for the capabilities without such a condition. A
/// refusal is silent.
bool allowedBySetting(const GlContext* ctx, GLenum cap) {
  const SettingsValues& s = settings();
  const bool cubeMapTexGen = offered(ctx, Ext_GL_OES_texture_cube_map);
  switch (cap) {
  case GL_CULL_FACE:
    return s.OGL_allowCullFace != 0;
  case kCapLighting:
    return s.OGL_allowLighting != 0;
  case GL_DEPTH_TEST:
    return s.OGL_allowDepthTest != 0;
  case GL_STENCIL_TEST:
    return s.OGL_allowStencilTest != 0;
  case kCapAlphaTest:
    return s.OGL_allowAlphaTest != 0;
  case GL_BLEND:
    return s.OGL_allowBlend != 0;
  case GL_SCISSOR_TEST:
    return s.OGL_allowScissorTest != 0;
  case kCapTextureGenS:
    return !cubeMapTexGen && s.OGL_allowTextureGenS != 0;
  case kCapTextureGenS + 1:
    return !cubeMapTexGen && s.OGL_allowTextureGenT != 0;
  case kCapTextureGenS + 2:
    return !cubeMapTexGen && s.OGL_allowTextureGenR != 0;
  case kCapTextureGenQ:
    return !cubeMapTexGen && s.OGL_allowTextureGenQ != 0;
  case kCapTextureGenStr:
    return cubeMapTexGen && s.OGL_allowTextureGenS != 0 && s.OGL_allowTextureGenT != 0 &&
           s.OGL_allowTextureGenR != 0;
  case GL_TEXTURE_1D:
    return s.OGL_allowTexture1D != 0;
  case GL_TEXTURE_2D:
    return s.OGL_allowTexture2D != 0;
  case GL_TEXTURE_3D:
    return s.OGL_allowTexture3D != 0;
  case GL_TEXTURE_RECTANGLE:
    return s.OGL_allowTextureRectangle != 0;
  case GL_TEXTURE_CUBE_MAP:
    return s.OGL_allowTextureCubeMap != 0;
  case kCapTextureExternal:
    return s.OGL_allowExternalImage != 0;
  case GL_DEBUG_OUTPUT_SYNCHRONOUS:
    return offered(ctx, Ext_GL_ARB_debug_output) || offered(ctx, Ext_GL_KHR_debug);
  case GL_DEBUG_OUTPUT:
    return offered(ctx, Ext_GL_KHR_debug);
  case kCapConservativeRaster:
    return offered(ctx, Ext_GL_ZAREL_conservative_rasterization);
  case GL_BLEND_ADVANCED_COHERENT_KHR:
    return offered(ctx, Ext_GL_KHR_blend_equation_advanced_coherent);
  case kCapCoarseFragment:
    return offered(ctx, Ext_GL_ZAREL_coarse_fragment_shader);
  default:
    return true;
  }
}

/// Whether the change may go ahead; records GL_INVALID_ENUM for a
/// deprecated capability in a context without them.
bool capabilityChangeAllowed(GlContext* ctx, GLenum cap) {
  if (!ctx->version.gles && ctx->version.deprecatedRemoved && deprecated(cap)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  return allowedBySetting(ctx, cap);
}

const CapabilityRow* findRow(GLenum cap) {
  for (const CapabilityRow& row : kCapabilityRows)
    if (row.cap == cap)
      return &row;
  return nullptr;
}

/// The state word of \p row and the bits it owns.
uint32_t* smallStateWord(GlContext* ctx, const CapabilityRow& row) {
  switch (row.state) {
  case CapabilityState::MultisampleWord:
    return &ctx->raster.multisampleEnables;
  default:
    return nullptr;
  }
}

/// The scissor tests of the viewports in use (sixteen while a stage writes
/// the viewport index, else one). Enabling stops only when all of them are
/// on; disabling runs while any viewport's test is on, and leaves those of
/// the viewports past the ones in use alone.
bool storeScissorTests(GlContext* ctx, bool on) {
  const GpuContextState* gpu = draw::gpuState(ctx);
  const uint32_t inUse = gpu && gpu->hardware.shadow ? gpu->hardware.shadow->viewportCount : 1;
  const uint32_t bits = inUse >= kViewportCount ? (1u << kViewportCount) - 1 : (1u << inUse) - 1;
  uint32_t& mask = ctx->hints.scissorEnableMask;
  if (on ? (mask & bits) == bits : mask == 0)
    return false;
  mask = on ? mask | bits : mask & ~bits;
  return true;
}

/// Stores the new state; false when it already held it.
bool storeCapability(GlContext* ctx, const CapabilityRow& row, bool on) {
  if (row.state == CapabilityState::EnableWord) {
    uint64_t& word = ctx->raster.enables;
    const uint64_t next = on ? word | row.bit : word & ~row.bit;
    if (next == word)
      return false;
    word = next;
    return true;
  }
  if (row.state == CapabilityState::ScissorMask)
    return storeScissorTests(ctx, on);
  if (row.state == CapabilityState::BlendMask) {
    uint8_t& mask = ctx->colorBuffer.blendEnableMask;
    const uint8_t next = on ? uint8_t(row.bit) : 0;
    if (next == mask)
      return false;
    mask = next;
    return true;
  }
  uint32_t& word = *smallStateWord(ctx, row);
  const uint32_t next = on ? word | uint32_t(row.bit) : word & ~uint32_t(row.bit);
  if (next == word)
    return false;
  word = next;
  return true;
}

bool multisampleOn(const GlContext* ctx) { return (ctx->raster.multisampleEnables & kMultisampleEnableBit) != 0; }

bool multisampledFramebuffer(const GlContext* ctx) {
  return ctx->drawFramebuffer && ctx->drawFramebuffer->state.samples > 1;
}

/// Point smoothing, point sprites and line smoothing decide the point and
/// line rasterisation modes, with multisampling on a multisampled draw
/// framebuffer.
void refreshPointAndLineModes(GlContext* ctx) {
  updatePointAndLineRasterModes(ctx, multisampleOn(ctx) && multisampledFramebuffer(ctx));
}

/// The hooks of a changed capability.
void runHooks(GlContext* ctx, const CapabilityRow& row, bool on) {
  const HardwareContextOps& ops = hardwareContextOps();
  uint32_t argument = on ? 1 : 0;
  // Alpha to coverage needs multisampled rendering, alpha to one
  // multisampling; without them enabling programs them off.
  if (row.cap == GL_SAMPLE_ALPHA_TO_COVERAGE)
    argument = on && multisampleOn(ctx) && multisampledFramebuffer(ctx);
  if (row.cap == GL_SAMPLE_ALPHA_TO_ONE)
    argument = on && multisampleOn(ctx);
  ops.updateHwState(ctx, row.update, row.passState ? argument : 0);
  if (row.cap == GL_MULTISAMPLE) {
    // Alpha to coverage and alpha to one take effect only with
    // multisampling on a multisampled framebuffer.
    const bool multisampled = on && multisampledFramebuffer(ctx);
    ops.updateHwState(ctx, HwStateUpdate::AlphaToCoverage,
                      multisampled && (ctx->raster.enables & CapSampleAlphaToCoverage) ? 1 : 0);
    ops.updateHwState(ctx, HwStateUpdate::AlphaToOne,
                      multisampled && (ctx->raster.enables & CapSampleAlphaToOne) ? 1 : 0);
    ops.updateHwState(ctx, HwStateUpdate::SampleCoverage, 0);
    refreshPointAndLineModes(ctx);
  }
}

/// The bit of the draw state's restart mode that \p cap switches; 0 for
/// the other capabilities.
uint32_t restartModeBit(GLenum cap) {
  if (cap == kCapPrimitiveRestart)
    return draw::kRestartEnabled;
  if (cap == GL_PRIMITIVE_RESTART_FIXED_INDEX)
    return draw::kRestartFixedIndex;
  return 0;
}

/// A fixed-function texture target a unit enables, with the target class
/// it samples; earlier rows take precedence when a unit enables several.
struct TextureTargetRow {
  GLenum cap;
  int8_t targetClass;
};

constexpr TextureTargetRow kTextureTargetRows[] = {
    {kCapTextureExternal, TextureTargetExternal}, {GL_TEXTURE_CUBE_MAP, TextureTargetCubeMap},
    {GL_TEXTURE_3D, TextureTarget3D},             {GL_TEXTURE_RECTANGLE, TextureTargetRectangle},
    {GL_TEXTURE_2D, TextureTarget2D},             {GL_TEXTURE_1D, TextureTarget1D},
};

/// The row index of \p cap among the texture targets; -1 for the other
/// capabilities.
int32_t textureTargetRow(GLenum cap) {
  for (uint32_t i = 0; i < sizeof kTextureTargetRows / sizeof kTextureTargetRows[0]; ++i)
    if (kTextureTargetRows[i].cap == cap)
      return int32_t(i);
  return -1;
}

/// The active unit enables or disables the target of row \p row; the unit
/// samples the enabled target of highest precedence.
void setTextureTargetEnable(GlContext* ctx, uint32_t row, bool on) {
  RasterState& raster = ctx->raster;
  const uint32_t unit = ctx->texture.activeTextureUnit;
  if (unit >= kTextureUnitCount)
    return;
  uint8_t& enables = raster.unitTargetEnables[unit];
  const uint8_t next = on ? uint8_t(enables | (1u << row)) : uint8_t(enables & ~(1u << row));
  if (next == enables)
    return;
  enables = next;
  int8_t effective = -1;
  for (uint32_t i = 0; i < sizeof kTextureTargetRows / sizeof kTextureTargetRows[0] && effective < 0; ++i)
    if (next & (1u << i))
      effective = kTextureTargetRows[i].targetClass;
  raster.unitEffectiveTarget[unit] = effective;
  uint8_t any = 0;
  for (uint8_t unitEnables : raster.unitTargetEnables)
    any |= unitEnables;
  raster.anyUnitEnabled = any != 0;
  ctx->flags |= kFlagWordTextureState;
}

/// The flag-word bits a change of a point-mode capability marks.
uint64_t pointCapabilityFlags(GLenum cap) {
  if (cap == kCapPointSmooth)
    return kFlagWordVertexInputs | kFlagWordPrimitiveDependent | kFlagWordTextureState | kFlagWordComputeTextureState;
  if (cap == kCapPointSprite)
    return kFlagWordVertexInputs | kFlagWordPrimitiveDependent | kFlagWordTexgenState;
  return 0;
}

/// GL_POINT_SMOOTH, GL_POINT_SPRITE and GL_LINE_SMOOTH; false for the
/// other capabilities.
bool setRasterModeCapability(GlContext* ctx, GLenum cap, bool on) {
  uint64_t bit = 0;
  switch (cap) {
  case kCapPointSmooth:
    bit = CapPointSmooth;
    break;
  case kCapPointSprite:
    bit = CapPointSprite;
    break;
  case GL_LINE_SMOOTH:
    bit = CapLineSmooth;
    break;
  default:
    return false;
  }
  uint64_t& word = ctx->raster.enables;
  const uint64_t next = on ? word | bit : word & ~bit;
  if (next == word)
    return true;
  word = next;
  ctx->flags |= pointCapabilityFlags(cap);
  refreshPointAndLineModes(ctx);
  if (cap != GL_LINE_SMOOTH)
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSprite, 0);
  return true;
}

/// Texture-coordinate generation of the active unit (0-7, else
/// GL_INVALID_OPERATION): one coordinate, or S, T and R at once for
/// GL_TEXTURE_GEN_STR_OES; false for the other capabilities.
bool setTexGenCapability(GlContext* ctx, GLenum cap, bool on) {
  uint32_t coords = 0;
  if (cap >= kCapTextureGenS && cap <= kCapTextureGenQ)
    coords = 1u << (cap - kCapTextureGenS);
  else if (cap == kCapTextureGenStr)
    coords = 0x7;
  else
    return false;
  const uint32_t unit = ctx->texture.activeTextureUnit;
  if (unit >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return true;
  }
  uint32_t& mask = ctx->textureEnvironment.texGenEnableMask;
  const uint32_t bits = coords << (kTexGenCoordCount * unit);
  // GL_TEXTURE_GEN_STR_OES stops only when all three hold the value.
  if (on ? (mask & bits) == bits : (mask & bits) == 0)
    return true;
  mask = on ? mask | bits : mask & ~bits;
  constexpr uint32_t kUnitStateDirtyShift = 21;
  draw::derivedState(ctx).attribDirtyMask |= 1u << (kUnitStateDirtyShift + unit);
  ctx->flags |= kFlagWordVertexInputs | kFlagWordTexgenState;
  draw::updateProgramRelevanceMask(ctx);
  return true;
}

/// GL_PROGRAM_POINT_SIZE, which lets a program's own point size through,
/// and GL_VERTEX_PROGRAM_TWO_SIDE, which lets a program select back colours;
/// false for the other capabilities.
bool setProgramCapability(GlContext* ctx, GLenum cap, bool on) {
  uint32_t bit = 0;
  if (cap == GL_VERTEX_PROGRAM_POINT_SIZE)
    bit = draw::kProgramPointSizeEnabled;
  else if (cap == kCapVertexProgramTwoSide)
    bit = draw::kVertexProgramTwoSideEnabled;
  else
    return false;
  uint32_t& word = draw::derivedState(ctx).programEnableWord;
  const uint32_t next = on ? word | bit : word & ~bit;
  if (next == word)
    return true;
  word = next;
  if (cap == kCapVertexProgramTwoSide) {
    draw::updateTwoSidedColorSelect(ctx);
    return true;
  }
  ctx->flags |= kFlagWordPrimitiveDependent;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSize, 0);
  return true;
}

/// GL_LIGHT0 + i is a capability for i below 16, more than the lights the
/// context keeps.
constexpr uint32_t kLightEnableCount = 16;

/// The fixed-function lighting switches: lighting itself, the lights,
/// normalisation and the colour sum; false for the other capabilities. Lighting and the colour sum decide whether the specular
/// colour is added separately.
bool setLightingCapability(GlContext* ctx, GLenum cap, bool on) {
  uint64_t bit = 0;
  uint64_t flags = kFlagWordVertexInputs;
  switch (cap) {
  case kCapLighting:
    // Said on every call, the unchanged ones too.
    if (ctx->debugOutput.debugOutputEnabled)
      postDriverMessage(ctx, DriverMessage::LightingDeprecated);
    bit = CapLighting;
    flags |= kFlagWordLightsOrModelview;
    break;
  case kCapNormalize:
    bit = CapNormalize;
    flags = kFlagWordLightsOrModelview;
    break;
  case kCapColorSum:
    bit = CapColorSum;
    break;
  default:
    if (cap < kCapLight0 || cap >= kCapLight0 + kLightEnableCount)
      return false;
    {
      uint32_t& lights = ctx->lighting.lightEnableMask;
      const uint32_t light = 1u << (cap - kCapLight0);
      const uint32_t next = on ? lights | light : lights & ~light;
      if (next != lights) {
        lights = next;
        ctx->flags |= kFlagWordLightsOrModelview;
      }
    }
    return true;
  }
  uint64_t& word = ctx->raster.enables;
  const uint64_t next = on ? word | bit : word & ~bit;
  if (next == word)
    return true;
  word = next;
  if (cap == kCapLighting || cap == kCapColorSum)
    draw::updateSeparateSpecularFlag(ctx);
  ctx->flags |= flags;
  if (cap == kCapLighting)
    draw::updateProgramRelevanceMask(ctx);
  return true;
}

/// Fog is derived with the fixed-function state at the next draw, as the
/// fog parameters are.
void setFogEnable(GlContext* ctx, bool on) {
  uint64_t& word = ctx->raster.enables;
  const uint64_t next = on ? word | CapFog : word & ~uint64_t(CapFog);
  if (next == word)
    return;
  word = next;
  ctx->flags |= kFlagWordVertexInputs | kFlagWordFog;
}

/// Every sampler state takes the cube edge mode of the switch: the next
/// draw and dispatch bind their samplers again.
void setCubeMapSeamlessEnable(GlContext* ctx, bool on) {
  uint64_t& word = ctx->raster.enables;
  const uint64_t next = on ? word | CapCubeMapSeamless : word & ~uint64_t(CapCubeMapSeamless);
  if (next == word)
    return;
  word = next;
  ctx->flags |= kFlagWordTextureState | kFlagWordComputeTextureState;
}

/// The draw framebuffer's sRGB-capable storages change their encoding when
/// it is validated, so the switch has it checked again at the next draw.
void setFramebufferSrgbEnable(GlContext* ctx, bool on) {
  uint64_t& word = ctx->raster.enables;
  const uint64_t next = on ? word | CapFramebufferSrgb : word & ~uint64_t(CapFramebufferSrgb);
  if (next == word)
    return;
  word = next;
  markDrawFramebufferChanged(ctx);
}

/// Debug output switches the context's message state, which every later
/// message posted on the context follows; \p cap is GL_DEBUG_OUTPUT or
/// GL_DEBUG_OUTPUT_SYNCHRONOUS, false for the other capabilities.
bool setDebugOutputEnable(GlContext* ctx, GLenum cap, bool on) {
  DebugOutputState& debug = ctx->debugOutput;
  if (cap == GL_DEBUG_OUTPUT)
    debug.debugOutputEnabled = on;
  else if (cap == GL_DEBUG_OUTPUT_SYNCHRONOUS)
    debug.debugOutputSynchronous = on;
  else
    return false;
  return true;
}

/// The bit of the clip-plane enable mask that \p cap switches
/// (GL_CLIP_DISTANCEi, the same value as GL_CLIP_PLANEi); 0 for the other
/// capabilities.
uint32_t clipPlaneBit(GLenum cap) {
  constexpr uint32_t kClipPlaneCount = 8;
  return cap >= GL_CLIP_DISTANCE0 && cap < GL_CLIP_DISTANCE0 + kClipPlaneCount ? 1u << (cap - GL_CLIP_DISTANCE0) : 0;
}

void setCapability(GLenum cap, bool on) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !capabilityChangeAllowed(ctx, cap))
    return;
  if (!requirementHolds(ctx, cap)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (const uint32_t bit = restartModeBit(cap)) {
    uint32_t& mode = draw::drawState(ctx).primitiveRestartMode;
    mode = on ? mode | bit : mode & ~bit;
    return;
  }
  if (const uint32_t bit = clipPlaneBit(cap)) {
    uint32_t& mask = ctx->raster.clipPlaneEnableMask;
    const uint32_t next = on ? mask | bit : mask & ~bit;
    if (next == mask)
      return;
    mask = next;
    draw::syncClipPlaneEnables(ctx);
    // The next draw derives the eye-space planes again and refreshes the
    // gl_ClipPlane values of the planes now enabled.
    ctx->flags |= kFlagWordTransformState | kFlagWordVertexInputs | kFlagWordVertexProgram | kFlagWordTextureState |
                  kFlagWordComputeTextureState;
    return;
  }
  if (const int32_t target = textureTargetRow(cap); target >= 0) {
    setTextureTargetEnable(ctx, uint32_t(target), on);
    return;
  }
  if (cap == kCapFog) {
    setFogEnable(ctx, on);
    return;
  }
  if (cap == GL_FRAMEBUFFER_SRGB) {
    setFramebufferSrgbEnable(ctx, on);
    return;
  }
  if (cap == GL_TEXTURE_CUBE_MAP_SEAMLESS) {
    setCubeMapSeamlessEnable(ctx, on);
    return;
  }
  if (setDebugOutputEnable(ctx, cap, on))
    return;
  if (cap == GL_BLEND_ADVANCED_COHERENT_KHR) {
    uint64_t& word = ctx->raster.enables;
    word = on ? word | CapBlendAdvancedCoherent : word & ~uint64_t(CapBlendAdvancedCoherent);
    return;
  }
  if (setRasterModeCapability(ctx, cap, on) || setLightingCapability(ctx, cap, on) ||
      setProgramCapability(ctx, cap, on) || setTexGenCapability(ctx, cap, on))
    return;
  if (cap == kCapRescaleNormal) {
    draw::setRescaleNormalEnable(ctx, on);
    return;
  }
  if (cap == kCapColorMaterial) {
    draw::setColorMaterialEnable(ctx, on);
    return;
  }
  const CapabilityRow* row = findRow(cap);
  if (!row) {
    if (!otherCapability(cap))
      recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!storeCapability(ctx, *row, on))
    return;
  ctx->flags |= on ? row->enableFlags : row->disableFlags;
  runHooks(ctx, *row, on);
}

/// One draw buffer's blending or one viewport's scissor test. The texture
/// targets and coordinate generation of a unit named by index need the
/// direct-state-access calls, which no context offers.
void setIndexedCapability(GLenum target, GLuint index, bool on) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !capabilityChangeAllowed(ctx, target))
    return;
  uint32_t limit = 0;
  HwStateUpdate update = HwStateUpdate::Blend;
  if (target == GL_BLEND) {
    limit = kDrawBufferCount;
  } else if (target == GL_SCISSOR_TEST) {
    limit = kViewportCount;
    update = HwStateUpdate::Scissor;
  } else {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (index >= limit) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const uint32_t bit = 1u << index;
  uint32_t mask = target == GL_BLEND ? ctx->colorBuffer.blendEnableMask : ctx->hints.scissorEnableMask;
  const uint32_t next = on ? mask | bit : mask & ~bit;
  if (next == mask)
    return;
  if (target == GL_BLEND)
    ctx->colorBuffer.blendEnableMask = uint8_t(next);
  else
    ctx->hints.scissorEnableMask = next;
  hardwareContextOps().updateHwState(ctx, update, 0);
}

} // namespace

void APIENTRY glEnable(GLenum cap) { setCapability(cap, true); }

void APIENTRY glDisable(GLenum cap) { setCapability(cap, false); }

void APIENTRY glEnablei(GLenum target, GLuint index) { setIndexedCapability(target, index, true); }

void APIENTRY glDisablei(GLenum target, GLuint index) { setIndexedCapability(target, index, false); }

} // namespace qa
