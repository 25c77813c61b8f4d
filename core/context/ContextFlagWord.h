// The context flag word: what each bit of GlContext::flags records, and the
// gate masks that select the bits that matter in the current vertex
// processing mode. GL state setters set bits here instead of recomputing
// what depends on the value they store; the draw-time derived-state update
// (core/draw/DerivedState.h) consumes them once, at the next draw. The bit
// table is the contract between those setters and that update.
#pragma once

#include <cstdint>

namespace qa {

/// (bit, name, what sets it): one row per named bit of the flag word. Bits
/// 0 to 7 hold the primitive mode of the previous draw (0xFF for none).
#define QA_CONTEXT_FLAG_BITS(X)                                                                                      \
  X(13, InsideBeginEnd, "glBegin")                                                                                   \
  X(14, VerticesPending, "immediate-mode vertices")                                                                  \
  X(15, ImmediateModeUsed, "glBegin")                                                                                \
  X(16, ArrayModeUsed, "array draws")                                                                                \
  X(18, TransformState, "enables of matrix-related caps, program binding, draw-texture")                             \
  X(19, LightsOrModelview, "lights, modelview change")                                                               \
  X(20, VertexInputs, "light model, texgen, fixed-function setters, point/non-point switch")                         \
  X(21, Fog, "fog setters, program binding")                                                                         \
  X(22, ModelviewOrProjection, "modelview or projection change")                                                     \
  X(23, VertexProgram, "enables, fixed-function vertex program change")                                              \
  X(24, TextureEnvironment, "the validation itself")                                                                 \
  X(25, LightingAndTransform, "texgen, point size and parameters, fixed-function vertex program change")             \
  X(26, PolygonOffsetEnables, "enables, attribute restore")                                                          \
  X(27, FragmentParameters, "depth range, assembly program parameters")                                              \
  X(28, PrimitiveDependent, "point size, polygon mode, point/non-point switch, texture units")                       \
  X(29, Drawable, "framebuffer binding, batch submission, drawable change")                                          \
  X(30, TexgenState, "texgen, texture matrices, point/non-point switch")                                             \
  X(31, FramebufferCheck, "framebuffer attachments and binding, program binding, enables")                           \
  X(32, FramebufferState, "framebuffer attachment changes")                                                          \
  X(33, VertexBufferBindings, "vertex array and pointer setters, draws")                                             \
  X(34, IndexState, "index type or index store change")                                                              \
  X(35, PointSize, "fragment program rebuild taken, point size")                                                     \
  X(36, FramebufferCheckEnables, "framebuffer attachments and binding, program binding, enables")                    \
  X(38, VertexFormats, "vertex array pointer setters")                                                               \
  X(39, SamplerUniforms, "sampler-unit uniform values")                                                              \
  X(40, TextureState, "texture and sampler parameters, texture and buffer changes")                                  \
  X(41, ProgramMetadata, "program metadata updates")                                                                 \
  X(42, StageResources, "program binding")                                                                           \
  X(43, StageConstants, "uniform values, handle uniforms kept in uniform buffers")                                   \
  X(44, SamplerTextureBinding, "program binding, buffer bindings")                                                   \
  X(45, HandleTables, "program resource updates")                                                                    \
  X(46, StageBindings, "texture parameters, image handles, image-unit binding, framebuffer texture changes")         \
  X(47, ImageBindings, "buffer bindings, image-unit binding")                                                        \
  X(48, BlockBindings, "buffer-backed uniform and storage blocks")                                                   \
  X(49, ComputeSamplerUniforms, "sampler-unit uniform values")                                                       \
  X(50, ComputeTextureState, "texture and sampler parameters, texture and buffer changes")                           \
  X(51, ComputeProgramMetadata, "program metadata updates")                                                          \
  X(52, ComputeStageResources, "program binding")                                                                    \
  X(53, ComputeStageConstants, "uniform values, handle uniforms kept in uniform buffers")                            \
  X(54, ComputeSamplerTextureBinding, "program binding, buffer bindings")                                            \
  X(55, ComputeHandleTables, "program resource updates")                                                             \
  X(56, ComputeStageBindings, "texture parameters, image handles, image-unit binding, framebuffer texture changes")  \
  X(57, ComputeImageBindings, "buffer bindings, image-unit binding")                                                 \
  X(58, ComputeBlockBindings, "buffer-backed uniform and storage blocks")                                            \
  X(60, LineWidth, "glLineWidth")                                                                                    \
  X(61, FramebufferRecheck, "framebuffer attachments and binding, program binding, enables")

/// One mask per row: kFlagWordTransformState, kFlagWordVertexInputs and so on.
#define QA_FLAG_WORD_MASK(Bit, Name, SetBy) constexpr uint64_t kFlagWord##Name = uint64_t(1) << Bit;
QA_CONTEXT_FLAG_BITS(QA_FLAG_WORD_MASK)
#undef QA_FLAG_WORD_MASK

/// The flag word of a new context: every derived-state group pending, no
/// primitive mode.
constexpr uint64_t kInitialFlagWord = 0x30040108FFFC80FFull;

/// The gate masks of a new context (fixed-function processing): the bits
/// the derived-state update looks at, and those with which draws, glBegin
/// and dispatches enter it.
constexpr uint64_t kInitialDerivedStateMask = 0x40108747C0000ull;
constexpr uint64_t kInitialBeginGateMask = 0x40108747D2000ull;
constexpr uint64_t kInitialDrawGateMask = 0x40108747CA000ull;
constexpr uint64_t kInitialComputeGateMask = 0x0FFE000000000000ull;

/// What the draw and glBegin gates add to the derived-state mask.
constexpr uint64_t kDrawGateExtraBits = kFlagWordInsideBeginEnd | kFlagWordImmediateModeUsed;
constexpr uint64_t kBeginGateExtraBits = kFlagWordInsideBeginEnd | kFlagWordArrayModeUsed;
static_assert((kInitialDerivedStateMask | kDrawGateExtraBits) == kInitialDrawGateMask &&
                  (kInitialDerivedStateMask | kBeginGateExtraBits) == kInitialBeginGateMask,
              "the gates are the derived-state mask with their extra bits");

} // namespace qa
