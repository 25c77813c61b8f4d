// glEnable, glDisable, glEnablei and glDisablei over the capability table
// (Capabilities.def): each capability's state, the extension it needs, the
// early return of an unchanged value, its flag-word bits and the step that
// follows a change — a hardware hook, the point and line rasterisation
// modes, the separate specular colour, the effective texture target of a
// unit, the packed clip planes and so on. The context's veto
// (GlContext::isCapabilityChangeAllowed) runs first. The indexed forms
// switch one draw buffer's blending, one viewport's scissor test, or, with
// direct state access, one unit's coordinate generation or texture target.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/DebugOutput.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "hw/GpuContextState.h"

#include <GL/glext.h>

namespace qa {
namespace {

/// The extension a capability needs.
enum class CapabilityRequirement : uint8_t {
  None,
  DepthClamp,
  DepthClampSeparate,
  VertexProgram,
  FragmentProgram,
  SeamlessCubeMap,
  NvPrimitiveRestart,
  TextureRectangle,
  ExternalImage,
  CubeMapTexGen,
};

/// The extensions of each requirement (either one), by CapabilityRequirement.
struct RequiredExtensions {
  uint32_t extension, alternative;
};
constexpr RequiredExtensions kRequiredExtensions[] = {
    {0, 0},
    {Ext_GL_ARB_depth_clamp, Ext_GL_ARB_depth_clamp},
    {Ext_GL_AMD_depth_clamp_separate, Ext_GL_AMD_depth_clamp_separate},
    {Ext_GL_ARB_vertex_program, Ext_GL_ARB_vertex_program},
    {Ext_GL_ARB_fragment_program, Ext_GL_ARB_fragment_program},
    {Ext_GL_ARB_seamless_cube_map, Ext_GL_ARB_seamless_cube_map},
    {Ext_GL_NV_primitive_restart, Ext_GL_NV_primitive_restart},
    {Ext_GL_ARB_texture_rectangle, Ext_GL_EXT_texture_rectangle},
    {Ext_GL_OES_EGL_image_external, Ext_GL_OES_EGL_image_external},
    {Ext_GL_OES_texture_cube_map, Ext_GL_OES_texture_cube_map},
};

/// Where a capability's bits live.
enum class CapabilityState : uint8_t {
  Enables,
  /// The enable word's depth-clamp bit, with the near and far bits while
  /// the context offers the separate clamps.
  DepthClamp,
  Multisample,
  ProgramEnables,
  Blend,
  /// The scissor tests of the viewports in use, with the enable word's
  /// summary bit.
  Scissor,
  Lights,
  ClipPlanes,
  Map1,
  Map2,
  /// The active unit's four coordinate bits.
  TexGen,
  /// The active unit's target enables.
  TextureTarget,
  PrimitiveRestart,
  DebugOutput,
  DebugSynchronous,
  NoState,
};

enum class CapabilityReturn : uint8_t { Unchanged, Never };

/// What a change does after its state and flag-word bits.
enum class CapabilityStep : uint8_t {
  Nothing,
  Hook,
  PointMode,
  LineMode,
  Multisample,
  AlphaToCoverage,
  AlphaToOne,
  DepthOffset,
  ProgramRelevance,
  Lighting,
  ColorMaterial,
  SeparateSpecular,
  RescaleNormal,
  ClipPlanes,
  TexGen,
  TextureTarget,
  VertexProgram,
  FragmentProgram,
  TwoSidedColor,
  SeamlessCubeMap,
};

/// The argument a hook step hands its update.
constexpr bool kPassState = true;
constexpr bool kNoArgument = false;

struct CapabilityAction {
  CapabilityStep step;
  HwStateUpdate update;
  bool passState;
};
constexpr CapabilityAction hook(HwStateUpdate update, bool passState) {
  return {CapabilityStep::Hook, update, passState};
}
constexpr CapabilityAction step(CapabilityStep s) { return {s, HwStateUpdate::PointSize, false}; }

struct CapabilityRow {
  GLenum cap;
  CapabilityRequirement requirement;
  CapabilityState state;
  uint64_t bits;
  CapabilityReturn early;
  uint64_t enableFlags, disableFlags;
  CapabilityAction action;
};

constexpr CapabilityRow kCapabilities[] = {
#define CAPABILITY(Cap, Requirement, State, Bits, Return, EnableFlags, DisableFlags, Step)                           \
  {Cap,                                                                                                                \
   CapabilityRequirement::Requirement,                                                                                 \
   CapabilityState::State,                                                                                             \
   uint64_t(Bits),                                                                                                     \
   CapabilityReturn::Return,                                                                                           \
   EnableFlags,                                                                                                        \
   DisableFlags,                                                                                                       \
   Step},
#include "core/draw/Capabilities.def"
};

const CapabilityRow* findCapability(GLenum cap) {
  for (const CapabilityRow& row : kCapabilities)
    if (row.cap == cap)
      return &row;
  return nullptr;
}

bool offered(const GlContext* ctx, uint32_t extension) { return ctx->info.extensions.enabled[extension] != 0; }

bool requirementHolds(const GlContext* ctx, CapabilityRequirement requirement) {
  if (requirement == CapabilityRequirement::None)
    return true;
  const RequiredExtensions& r = kRequiredExtensions[uint32_t(requirement)];
  return offered(ctx, r.extension) || offered(ctx, r.alternative);
}

/// The bits a change switches, in a word of one of three widths.
struct StateBits {
  uint64_t* wide = nullptr;
  uint32_t* word = nullptr;
  uint8_t* byte = nullptr;
  uint64_t bits = 0;

  uint64_t value() const { return wide ? *wide : word ? *word : byte ? *byte : 0; }
  void store(uint64_t next) const {
    if (wide)
      *wide = next;
    else if (word)
      *word = uint32_t(next);
    else if (byte)
      *byte = uint8_t(next);
  }
};

/// The scissor tests of the viewports in use: sixteen while a stage writes
/// the viewport index, else one.
uint64_t scissorTestsInUse(GlContext* ctx) {
  const GpuContextState* gpu = draw::gpuState(ctx);
  const uint32_t inUse = gpu && gpu->hardware.shadow ? gpu->hardware.shadow->viewportCount : 1;
  return inUse >= kViewportCount ? (1u << kViewportCount) - 1 : (1u << inUse) - 1;
}

/// The state of \p row for the unit \p unit (the coordinate-generation and
/// texture-target rows).
StateBits locateState(GlContext* ctx, const CapabilityRow& row, uint32_t unit) {
  StateBits s;
  s.bits = row.bits;
  switch (row.state) {
  case CapabilityState::Enables:
    s.wide = &ctx->raster.enables;
    break;
  case CapabilityState::DepthClamp:
    s.wide = &ctx->raster.enables;
    if (offered(ctx, Ext_GL_AMD_depth_clamp_separate))
      s.bits |= CapDepthClampNear | CapDepthClampFar;
    break;
  case CapabilityState::Multisample:
    s.word = &ctx->raster.multisampleEnables;
    break;
  case CapabilityState::ProgramEnables:
    s.word = &draw::derivedState(ctx).programEnableWord;
    break;
  case CapabilityState::Blend:
    s.byte = &ctx->colorBuffer.blendEnableMask;
    break;
  case CapabilityState::Scissor:
    s.word = &ctx->hints.scissorEnableMask;
    s.bits = scissorTestsInUse(ctx);
    break;
  case CapabilityState::Lights:
    s.word = &ctx->lighting.lightEnableMask;
    break;
  case CapabilityState::ClipPlanes:
    s.word = &ctx->raster.clipPlaneEnableMask;
    break;
  case CapabilityState::Map1:
    s.word = &ctx->raster.map1EnableMask;
    break;
  case CapabilityState::Map2:
    s.word = &ctx->raster.map2EnableMask;
    break;
  case CapabilityState::TexGen:
    s.word = &ctx->textureEnvironment.texGenEnableMask;
    s.bits = row.bits << (kTexGenCoordCount * unit);
    break;
  case CapabilityState::TextureTarget:
    s.byte = &ctx->raster.unitTargetEnables[unit];
    break;
  case CapabilityState::PrimitiveRestart:
    s.word = &draw::drawState(ctx).primitiveRestartMode;
    break;
  case CapabilityState::DebugOutput:
    s.byte = &ctx->debugOutput.debugOutputEnabled;
    break;
  case CapabilityState::DebugSynchronous:
    s.byte = &ctx->debugOutput.debugOutputSynchronous;
    break;
  case CapabilityState::NoState:
    break;
  }
  return s;
}

/// Whether the change runs: an enable of a capability all of whose bits
/// are set, or a disable of one with none set, returns at once unless the
/// row says it never does. The scissor test's disable looks at its summary
/// bit alone.
bool changeRuns(const GlContext* ctx, const CapabilityRow& row, const StateBits& s, bool on) {
  if (row.early == CapabilityReturn::Never)
    return true;
  const bool summary = (ctx->raster.enables & CapScissorTest) != 0;
  if (row.state == CapabilityState::Scissor)
    return on ? !(summary && (s.value() & s.bits) == s.bits) : summary;
  return on ? (s.value() & s.bits) != s.bits : (s.value() & s.bits) != 0;
}

void storeState(GlContext* ctx, const CapabilityRow& row, const StateBits& s, bool on) {
  s.store(on ? s.value() | s.bits : s.value() & ~s.bits);
  if (row.state == CapabilityState::Scissor) {
    uint64_t& enables = ctx->raster.enables;
    enables = on ? enables | CapScissorTest : enables & ~uint64_t(CapScissorTest);
  }
}

bool multisampleOn(const GlContext* ctx) { return (ctx->raster.multisampleEnables & kMultisampleEnableBit) != 0; }

bool multisampledFramebuffer(const GlContext* ctx) {
  return ctx->drawFramebuffer && ctx->drawFramebuffer->state.samples > 1;
}

/// The point and line rasterisation modes follow point smoothing, point
/// sprites, line smoothing and multisampling on a multisampled draw
/// framebuffer; each mode that changes programs its width.
void refreshPointAndLineModes(GlContext* ctx) {
  updatePointAndLineRasterModes(ctx, multisampleOn(ctx) && multisampledFramebuffer(ctx));
}

/// The texture-unit bits of the fixed-function program's change mask: one
/// per unit for units 0 to 7; higher units have none.
constexpr uint32_t kUnitChangeShift = 21;
void markTextureUnitChanged(GlContext* ctx, uint32_t unit) {
  if (unit < kTexGenUnitCount)
    draw::derivedState(ctx).textureUnitChangeMask |= 1u << (kUnitChangeShift + unit);
}

/// The program-state groups an assembly program's switch sets, and those
/// its disable keeps.
constexpr uint32_t kProgramStateGroups = 0x1FFFBFF;
constexpr uint32_t kProgramStateGroupsKept = 0xFE000400;

/// The unit the texture-target steps work on: the last change's, so that
/// the indexed forms name theirs.
void finishTextureTarget(GlContext* ctx, uint32_t unit) {
  updateTextureEnableSummary(ctx, unit);
  markTextureUnitChanged(ctx, unit);
  draw::updateProgramRelevanceMask(ctx);
}

/// Seamless filtering is part of a cube map's sampler state: the one bound
/// on the active unit is checked again at the next draw, and so are the
/// image units that hold it.
void markActiveCubeMapSamplerStale(GlContext* ctx) {
  const TextureState& state = ctx->texture;
  TextureObject* texture = state.textureUnits[state.activeTextureUnit].boundTexture[TextureTargetCubeMap];
  if (!texture)
    return;
  texture->samplerCheckStamp = kNoGenerationStamp;
  texture->samplerCheckVerdict = 0;
  ctx->flags |= kTextureStateDirtyBits;
  if (texture->imageUnitBindCount > 0)
    ctx->flags |= kImageUnitStateDirtyBits;
}

void runHook(GlContext* ctx, HwStateUpdate update, uint32_t argument) {
  hardwareContextOps().updateHwState(ctx, update, argument);
}

/// The hooks of GL_MULTISAMPLE: the point and line modes first, then the
/// multisample rasterisation, alpha to coverage and alpha to one (each on
/// only while enabled on a multisampled framebuffer) and the coverage.
void switchMultisample(GlContext* ctx, bool on) {
  refreshPointAndLineModes(ctx);
  runHook(ctx, HwStateUpdate::MultisampleRaster, 0);
  const bool multisampled = on && multisampledFramebuffer(ctx);
  const uint64_t enables = ctx->raster.enables;
  runHook(ctx, HwStateUpdate::AlphaToCoverage, multisampled && (enables & CapSampleAlphaToCoverage) ? 1 : 0);
  runHook(ctx, HwStateUpdate::AlphaToOne, multisampled && (enables & CapSampleAlphaToOne) ? 1 : 0);
  runHook(ctx, HwStateUpdate::SampleCoverage, 0);
}

/// The assembly program switches: the enable's marks and the processing
/// mode. Enabling either kind makes its bound program the effective one,
/// disabling it the default program, so that a generated fixed-function
/// program never stays effective under the application's.
void switchVertexProgram(GlContext* ctx, bool on) {
  ArbContextState& programs = ctx->arbPrograms;
  programs.effectivePrograms[kArbVertexKind] =
      on ? programs.boundPrograms[kArbVertexKind] : programs.defaultPrograms[kArbVertexKind];
  // The fixed-function program state is built again whole, every unit's
  // part included, whichever program takes over.
  draw::derivedState(ctx).textureUnitChangeMask = draw::kEveryStateChange;
  uint32_t& groups = ctx->raster.vertexProgramStateChanges;
  groups = on ? groups | kProgramStateGroups : groups & kProgramStateGroupsKept;
  if (!on)
    ctx->flags &= ~kFlagWordLightingAndTransform;
  draw::updateVertexProcessingMode(ctx);
  draw::updateTwoSidedColorSelect(ctx);
}

void switchFragmentProgram(GlContext* ctx, bool on) {
  ArbContextState& programs = ctx->arbPrograms;
  programs.effectivePrograms[kArbFragmentKind] =
      on ? programs.boundPrograms[kArbFragmentKind] : programs.defaultPrograms[kArbFragmentKind];
  uint32_t& groups = ctx->raster.fragmentProgramStateChanges;
  groups = on ? groups | kProgramStateGroups : groups & kProgramStateGroupsKept;
  if (!on)
    ctx->flags &= ~kFlagWordFragmentParameters;
  draw::drawState(ctx).program.fragmentProgramEnabled = on ? 1 : 0;
  for (uint32_t unit = 0; unit < kTexGenUnitCount; ++unit)
    markTextureUnitChanged(ctx, unit);
  draw::updateSeparateSpecularFlag(ctx);
  draw::updateVertexProcessingMode(ctx);
}

void runStep(GlContext* ctx, const CapabilityRow& row, bool on, uint32_t unit) {
  const CapabilityAction& action = row.action;
  switch (action.step) {
  case CapabilityStep::Nothing:
  case CapabilityStep::ColorMaterial:
    break;
  case CapabilityStep::Hook:
    runHook(ctx, action.update, action.passState && on ? 1 : 0);
    break;
  case CapabilityStep::PointMode:
    refreshPointAndLineModes(ctx);
    runHook(ctx, HwStateUpdate::PointSprite, 0);
    break;
  case CapabilityStep::LineMode:
    refreshPointAndLineModes(ctx);
    break;
  case CapabilityStep::Multisample:
    switchMultisample(ctx, on);
    break;
  case CapabilityStep::AlphaToCoverage:
    // Alpha to coverage needs multisampled rendering.
    runHook(ctx, HwStateUpdate::AlphaToCoverage, on && multisampleOn(ctx) && multisampledFramebuffer(ctx) ? 1 : 0);
    break;
  case CapabilityStep::AlphaToOne:
    runHook(ctx, HwStateUpdate::AlphaToOne, on && multisampleOn(ctx) ? 1 : 0);
    break;
  case CapabilityStep::DepthOffset:
    ctx->raster.depthOffsetEnabled = on ? 1 : 0;
    runHook(ctx, HwStateUpdate::PolygonOffsetEnables, 0);
    break;
  case CapabilityStep::ProgramRelevance:
    draw::updateProgramRelevanceMask(ctx);
    break;
  case CapabilityStep::Lighting:
    draw::updateSeparateSpecularFlag(ctx);
    draw::updateProgramRelevanceMask(ctx);
    break;
  case CapabilityStep::SeparateSpecular:
    draw::updateSeparateSpecularFlag(ctx);
    break;
  case CapabilityStep::RescaleNormal:
    draw::setRescaleNormalEnable(ctx, on);
    break;
  case CapabilityStep::ClipPlanes:
    draw::syncClipPlaneEnables(ctx);
    break;
  case CapabilityStep::TexGen:
    markTextureUnitChanged(ctx, unit);
    draw::updateProgramRelevanceMask(ctx);
    break;
  case CapabilityStep::TextureTarget:
    finishTextureTarget(ctx, unit);
    break;
  case CapabilityStep::VertexProgram:
    switchVertexProgram(ctx, on);
    break;
  case CapabilityStep::FragmentProgram:
    switchFragmentProgram(ctx, on);
    break;
  case CapabilityStep::TwoSidedColor:
    draw::updateTwoSidedColorSelect(ctx);
    break;
  case CapabilityStep::SeamlessCubeMap:
    markActiveCubeMapSamplerStale(ctx);
    break;
  }
}

/// The change of \p row on unit \p unit, once the capability is known and
/// allowed: the early return, the state, the flags, the step.
void changeCapability(GlContext* ctx, const CapabilityRow& row, bool on, uint32_t unit) {
  const StateBits state = locateState(ctx, row, unit);
  if (!changeRuns(ctx, row, state, on))
    return;
  // Turning tracking off leaves the tracked material holding the colour.
  if (row.action.step == CapabilityStep::ColorMaterial && !on)
    draw::applyColorMaterial(ctx);
  storeState(ctx, row, state, on);
  ctx->flags |= on ? row.enableFlags : row.disableFlags;
  runStep(ctx, row, on, unit);
}

bool perUnit(const CapabilityRow& row) {
  return row.state == CapabilityState::TexGen || row.state == CapabilityState::TextureTarget;
}

void setCapability(GLenum cap, bool on) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !ctx->isCapabilityChangeAllowed(cap))
    return;
  const CapabilityRow* row = findCapability(cap);
  if (!row || !requirementHolds(ctx, row->requirement)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const uint32_t unit = ctx->texture.activeTextureUnit;
  if (row->state == CapabilityState::TexGen && unit >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Said on every call, the unchanged ones too.
  if (row->action.step == CapabilityStep::Lighting && ctx->debugOutput.debugOutputEnabled)
    postDriverMessage(ctx, DriverMessage::LightingDeprecated);
  changeCapability(ctx, *row, on, perUnit(*row) && unit < kTextureUnitCount ? unit : 0);
}

/// The indexed forms: a draw buffer's blending, a viewport's scissor test,
/// and with direct state access a unit's coordinate generation or texture
/// target (the rectangle target without its extension test).
void setIndexedCapability(GLenum target, GLuint index, bool on) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !ctx->isCapabilityChangeAllowed(target))
    return;
  const CapabilityRow* row = findCapability(target);
  const bool unitForm = row && target != 0x8D60 && target != 0x8D65 && perUnit(*row);
  if (target == GL_BLEND || target == GL_SCISSOR_TEST) {
    const uint32_t limit = target == GL_BLEND ? kDrawBufferCount : kViewportCount;
    if (index >= limit) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    const uint32_t bit = 1u << index;
    uint32_t mask = target == GL_BLEND ? ctx->colorBuffer.blendEnableMask : ctx->hints.scissorEnableMask;
    const uint32_t next = on ? mask | bit : mask & ~bit;
    if (next == mask)
      return;
    if (target == GL_BLEND) {
      ctx->colorBuffer.blendEnableMask = uint8_t(next);
      runHook(ctx, HwStateUpdate::Blend, 0);
      return;
    }
    ctx->hints.scissorEnableMask = next;
    uint64_t& enables = ctx->raster.enables;
    enables = next != 0 ? enables | CapScissorTest : enables & ~uint64_t(CapScissorTest);
    runHook(ctx, HwStateUpdate::Scissor, 0);
    return;
  }
  if (!unitForm || !offered(ctx, Ext_GL_EXT_direct_state_access) || index >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  changeCapability(ctx, *row, on, index);
}

} // namespace

void updateTextureEnableSummary(GlContext* ctx, uint32_t unit) {
  RasterState& raster = ctx->raster;
  uint8_t any = 0;
  for (uint32_t u = 0; u < kTextureUnitCount && !any; ++u)
    any = raster.unitTargetEnables[u] != 0;
  raster.anyUnitEnabled = any;
  if (unit < kTextureUnitCount) {
    // The highest enabled target wins: external over cube map over 3D over
    // rectangle over 2D over 1D.
    const uint32_t enables = raster.unitTargetEnables[unit];
    int8_t effective = -1;
    for (int8_t bit = 0; bit < 8; ++bit)
      if (enables & (1u << bit))
        effective = bit;
    raster.unitEffectiveTarget[unit] = effective;
  }
  ctx->flags |= kFlagWordTextureState | kFlagWordComputeTextureState;
}

void APIENTRY glEnable(GLenum cap) { setCapability(cap, true); }

void APIENTRY glDisable(GLenum cap) { setCapability(cap, false); }

void APIENTRY glEnablei(GLenum target, GLuint index) { setIndexedCapability(target, index, true); }

void APIENTRY glDisablei(GLenum target, GLuint index) { setIndexedCapability(target, index, false); }

} // namespace qa
