//===- hw/aux/AuxActions.h - The work a path handler asks for -------------===//
//
// Path handlers never write GPU commands. When a transition needs work on
// the surface, the handler calls one of the actions of its machine
// (SurfResStateMachine::clearColor ... copyStencilToTexture): the action
// describes the machine's subresource to the GPU, with or without its aux
// surface or through the copy surface, and asks a rectangle operation or an
// internal blit to do the work. Actions run under SurfResMutex, inside an
// event delivery, and change no state of their own.
//
// The operations are reached through an AuxActionServices table, so that
// the actions can be followed without a device. The copies are internal
// blits, which need the GL context: by default they go to the engine the
// context layer installs (setAuxBlitEngine), and are skipped without one.
//
// "OGL_disableResolveMask" turns the resolves and copies off: bit 0 the
// stencil copies, bit 1 the depth resolves and copies, bit 2 the colour
// copies. Clears always run.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfRes.h"
#include "hw/rectops/AuxOperations.h"
#include "hw/rectops/ReplicatedClear.h"

#include <cstddef>
#include <cstdint>

namespace qa {

/// The override an action hands the encoder over a description.
struct ActionOverride {
  uint16_t format = 511;
  /// The state's aux mode is cleared.
  uint8_t auxOff = 0;
  /// A view of the copy surface (set with auxOff).
  uint8_t copySurface = 0;
  /// Encoded for sRGB access; else an sRGB surface takes its linear format.
  uint8_t srgb = 0;
  /// A view of a stencil texture.
  uint8_t stencilTexture = 0;
  /// A stencil surface the platform cannot sample directly.
  uint8_t stencilNotNative = 0;
  /// The surface type is taken from the description.
  uint8_t retype = 0;
};

/// The overrides every surface-state builder may start from, one change
/// each from the default: sRGB access, aux off, a stencil-texture view, a
/// retyped surface, and sRGB access of a stencil-texture view.
enum class PresetOverride : uint32_t { Default, Srgb, AuxOff, StencilTexture, Retype, SrgbStencilTexture, Count };

constexpr ActionOverride presetOverrideRecord(PresetOverride which) {
  ActionOverride o{};
  o.srgb = which == PresetOverride::Srgb || which == PresetOverride::SrgbStencilTexture;
  o.auxOff = which == PresetOverride::AuxOff;
  o.stencilTexture = which == PresetOverride::StencilTexture || which == PresetOverride::SrgbStencilTexture;
  o.retype = which == PresetOverride::Retype;
  return o;
}

/// The presets, built once before any context exists.
inline constexpr ActionOverride kPresetOverrides[size_t(PresetOverride::Count)] = {
    presetOverrideRecord(PresetOverride::Default),        presetOverrideRecord(PresetOverride::Srgb),
    presetOverrideRecord(PresetOverride::AuxOff),         presetOverrideRecord(PresetOverride::StencilTexture),
    presetOverrideRecord(PresetOverride::Retype),         presetOverrideRecord(PresetOverride::SrgbStencilTexture),
};

inline const ActionOverride& presetOverride(PresetOverride which) { return kPresetOverrides[size_t(which)]; }

/// The standard override of the copies: aux off.
inline const ActionOverride& standardActionOverride() { return presetOverride(PresetOverride::AuxOff); }

/// The views an action builds: 0-2 and 7 the main surface with its aux
/// state, 3 and 4 the copy surface, 5 and 6 the binding's texture
/// allocation; 1, 4 and 6 describe a source, the others a target (7 in the
/// second render mode).
enum ActionView : uint32_t {
  kActionViewMain = 0,
  kActionViewMainTarget = 1,
  kActionViewMainSource = 2,
  kActionViewCopyTarget = 3,
  kActionViewCopySource = 4,
  kActionViewTextureTarget = 5,
  kActionViewTextureSource = 6,
  kActionViewClear = 7,
};

/// The copies an action asks of the internal blits.
enum class AuxBlit : uint32_t {
  ResolveByDraw,
  ResolveIntoCopy,
  LevelShader5,
  Shader55,
  LevelShader8,
  StencilToCopy,
  StencilFromCopy,
  StencilFromTexture,
  StencilToTexture,
};

/// What a copy reads and writes: source first, target second, over the
/// level of \p level.
struct AuxBlitOperands {
  GpuResource* source = nullptr;
  GpuResource* sourceAux = nullptr;
  const SurfaceState* sourceState = nullptr;
  GpuResource* target = nullptr;
  GpuResource* targetAux = nullptr;
  const SurfaceState* targetState = nullptr;
  const DepthBufferCommand* depthImage = nullptr;
  uint32_t level = 0;
  uint32_t glInternalFormat = 0;
  /// The tracking is a window buffer (resource kind below 2).
  uint8_t windowBuffer = 0;
  /// The pending clear colour a resolve into the copy surface fills with.
  const ClearValue* clearColor = nullptr;
};

/// The parts of a split colour clear.
struct ActionSplitClear {
  ClearSplitCode code;
  ClearSplitRect left, middle, right;
  uint32_t replicated[4];
};

/// The operations the actions ask for; a null entry skips its operation
/// (the action then returns 0).
struct AuxActionServices {
  int32_t (*colorAuxOp)(const SurfaceAccessContext& ctx, uint32_t level, int32_t op, const ClearValue* value,
                        uint32_t channelMask, const SurfaceState& state, GpuResource* main, GpuResource* aux);
  /// One rectangle (null: a degenerate one) drawn with \p value through
  /// \p state.
  int32_t (*fillAuxRect)(const SurfaceAccessContext& ctx, const SurfResRect* rect, const ClearValue& value,
                         uint32_t channelMask, bool flushAfter, const SurfaceState& state, GpuResource* main,
                         GpuResource* aux);
  int32_t (*fillSplitClearRects)(const SurfaceAccessContext& ctx, const ActionSplitClear& split,
                                 const ClearValue& value, const SurfaceState& state, GpuResource* main);
  int32_t (*depthAuxOp)(const SurfaceAccessContext& ctx, GpuResource* depth, GpuResource* hiz,
                        const DepthBufferCommand* depthImage, const ClearParamsCommand* clearParams, bool hizResolve);
  int32_t (*depthStencilAuxOp)(const SurfaceAccessContext& ctx, int32_t mode, const SurfResRect& rect,
                               const ClearValue& value, const DepthAuxOperands& operands,
                               const SurfaceState* state);
  int32_t (*stencilAuxOpRect)(const SurfaceAccessContext& ctx, const SurfResRect& rect,
                              const StencilAuxOperands& operands, double value);
  int32_t (*blit)(const SurfaceAccessContext& ctx, AuxBlit kind, const AuxBlitOperands& operands);
};

/// The copies as the context layer draws them; the result is the action's.
using AuxBlitEngine = int32_t (*)(const SurfaceAccessContext& ctx, AuxBlit kind, const AuxBlitOperands& operands);
/// Installs the engine of the default services' copies (null: none).
void setAuxBlitEngine(AuxBlitEngine engine);

/// The rectangle operations and fills on the context's hardware half and
/// the copies through the installed engine.
const AuxActionServices* defaultAuxActionServices();

/// View \p view of \p surfRes's subresource \p id into \p out (usage by
/// the view), under \p override (null: none). View 0 comes from the
/// tracking's cache while bit 0 of "OGL_surfResHwStateCacheEnableMask" is
/// set: encoded once per generation, only its format again when the sRGB
/// byte changes.
void buildActionSurfaceState(AuxActionStateCache& cache, const SurfaceAccessContext& ctx, uint32_t view,
                             SurfRes& surfRes, uint32_t id, const ActionOverride* override, SurfaceState& out);

/// The depth-buffer and clear-parameters commands of view 0 (cached per
/// generation) or of views 1-4 (main surface for usages 4, 1 and 1, the
/// copy surface for usage 2), set to subresource \p id.
void buildActionDepthBufferCommands(AuxActionStateCache& cache, uint32_t view, SurfRes& surfRes, uint32_t id,
                                    DepthBufferCommand& depth, ClearParamsCommand& clear);

/// The depth-buffer and stencil-buffer commands of a stencil surface: view
/// 0 cached per generation, view 1 the main surface, view 2 the copy
/// surface.
void buildActionStencilBufferCommands(AuxActionStateCache& cache, uint32_t view, SurfRes& surfRes, uint32_t id,
                                      DepthBufferCommand& depth, StencilBufferCommand& stencil);

/// The subresource a packed id names.
SurfaceSubresource subresourceOfPackedId(uint32_t id);

} // namespace qa
