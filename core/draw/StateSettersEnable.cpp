// glEnable and glDisable for the capabilities whose state the context
// keeps and whose hardware hooks exist: per-fragment tests, blending and
// logic op, culling, stipples, the depth offset, the scissor test, depth
// clamping, conservative rasterisation, fog, rasteriser discard,
// multisampling, sample shading, primitive restart, colour material, the
// user clip planes, whose mask the draw validation hands the hardware
// half, and the fixed-function texture targets of the active unit. The other
// capabilities of GL are accepted and change nothing until their state
// exists; a value that is no capability at all is GL_INVALID_ENUM.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureRecords.h"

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

/// The hook a change runs; PassState hands it the new state as argument.
struct CapabilityRow {
  GLenum cap;
  CapabilityState state;
  uint64_t bit;
  HwStateUpdate update;
  bool passState;
};

constexpr CapabilityRow kCapabilityRows[] = {
    {kCapAlphaTest, CapabilityState::EnableWord, CapAlphaTest, HwStateUpdate::AlphaTestEnable, true},
    {GL_DITHER, CapabilityState::EnableWord, CapDither, HwStateUpdate::Dither, true},
    {GL_DEPTH_TEST, CapabilityState::EnableWord, CapDepthTest, HwStateUpdate::DepthWriteEnable, false},
    {GL_DEPTH_CLAMP, CapabilityState::EnableWord, CapDepthClamp, HwStateUpdate::DepthClamp, false},
    {kCapDepthClampNear, CapabilityState::EnableWord, CapDepthClampNear, HwStateUpdate::DepthClamp, false},
    {kCapDepthClampFar, CapabilityState::EnableWord, CapDepthClampFar, HwStateUpdate::DepthClamp, false},
    {kCapConservativeRaster, CapabilityState::EnableWord, CapConservativeRaster, HwStateUpdate::ConservativeRaster,
     true},
    {kCapLineStipple, CapabilityState::EnableWord, CapLineStipple, HwStateUpdate::LineStippleEnable, true},
    {GL_CULL_FACE, CapabilityState::EnableWord, CapCullFace, HwStateUpdate::CullMode, false},
    {kCapPolygonStipple, CapabilityState::EnableWord, CapPolygonStipple, HwStateUpdate::PolygonStippleEnable, true},
    {GL_SCISSOR_TEST, CapabilityState::ScissorMask, 1, HwStateUpdate::Scissor, false},
    {GL_STENCIL_TEST, CapabilityState::EnableWord, CapStencilTest, HwStateUpdate::StencilEnables, false},
    {GL_POLYGON_OFFSET_FILL, CapabilityState::EnableWord, CapPolygonOffsetFill, HwStateUpdate::PolygonOffsetEnables,
     false},
    {GL_COLOR_LOGIC_OP, CapabilityState::EnableWord, CapColorLogicOp, HwStateUpdate::LogicOpEnable, true},
    {kCapStencilTestTwoSide, CapabilityState::EnableWord, CapStencilTestTwoSide, HwStateUpdate::Stencil, false},
    {GL_RASTERIZER_DISCARD, CapabilityState::EnableWord, CapRasterizerDiscard, HwStateUpdate::RasterizerDiscard,
     true},
    {GL_BLEND, CapabilityState::BlendMask, 0xFF, HwStateUpdate::Blend, false},
    {GL_MULTISAMPLE, CapabilityState::MultisampleWord, kMultisampleEnableBit, HwStateUpdate::MultisampleRaster, false},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, CapabilityState::EnableWord, CapSampleAlphaToCoverage,
     HwStateUpdate::AlphaToCoverage, true},
    {GL_SAMPLE_ALPHA_TO_ONE, CapabilityState::EnableWord, CapSampleAlphaToOne, HwStateUpdate::AlphaToOne, true},
    {GL_SAMPLE_COVERAGE, CapabilityState::MultisampleWord, kSampleCoverageEnableBit, HwStateUpdate::SampleCoverage,
     false},
    {GL_SAMPLE_MASK, CapabilityState::MultisampleWord, kSampleMaskEnableBit, HwStateUpdate::SampleCoverage, false},
    {GL_SAMPLE_SHADING, CapabilityState::EnableWord, CapSampleShading, HwStateUpdate::SampleShading, false},
};

/// The other capabilities: single values and ranges [first, last].
constexpr GLenum kOtherCapabilities[] = {
    kCapPointSprite,   kCapIndexLogicOp,
    kCapLighting,       GL_LINE_SMOOTH,
    kCapPointSmooth,   GL_POLYGON_SMOOTH,      kCapNormalize,
    kCapAutoNormal,    GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE,
    kCapColorSum,      kCapRescaleNormal,
    GL_BLEND_ADVANCED_COHERENT_KHR,
    kCapVertexProgram,  GL_VERTEX_PROGRAM_POINT_SIZE,
    kCapVertexProgramTwoSide, kCapFragmentProgram, GL_TEXTURE_CUBE_MAP_SEAMLESS,
    kCapCoarseFragment,            kCapTextureGenStr,
};
struct CapabilityRange {
  GLenum first, last;
};
constexpr CapabilityRange kOtherCapabilityRanges[] = {
    {kCapLight0, kCapLight0 + 15}, {kCapMap1First, kCapMap1Last},
    {kCapMap2First, kCapMap2Last}, {kCapTextureGenS, kCapTextureGenQ},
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

/// The setting that lets an application switch \p cap; true for the
/// capabilities without one.
bool allowedBySetting(GLenum cap) {
  const SettingsValues& s = settings();
  switch (cap) {
  case GL_CULL_FACE:
    return s.OGL_allowCullFace != 0;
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
  return allowedBySetting(cap);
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
  case CapabilityState::ScissorMask:
    return &ctx->hints.scissorEnableMask;
  default:
    return nullptr;
  }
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
  if (row.cap == GL_MULTISAMPLE)
    ops.updateHwState(ctx, HwStateUpdate::SampleCoverage, 0);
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

/// Fog is derived with the fixed-function fragment state at the next draw,
/// as the fog parameters are.
void setFogEnable(GlContext* ctx, bool on) {
  uint64_t& word = ctx->raster.enables;
  const uint64_t next = on ? word | CapFog : word & ~uint64_t(CapFog);
  if (next == word)
    return;
  word = next;
  ctx->flags |= kFlagWordFog;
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
  if (setDebugOutputEnable(ctx, cap, on))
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
  if (storeCapability(ctx, *row, on))
    runHooks(ctx, *row, on);
}

} // namespace

void APIENTRY glEnable(GLenum cap) { setCapability(cap, true); }

void APIENTRY glDisable(GLenum cap) { setCapability(cap, false); }

} // namespace qa
