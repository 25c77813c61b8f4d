// Draw-time derived state. GL state setters record what they changed as
// bits of the context flag word (ContextFlagWord.h); the work that depends
// on those values is done once, at the next draw, by validateDerivedState.
// This file holds that update, the masks that select the bits relevant in
// the current vertex-processing mode, the bookkeeping of program binding
// changes, the transform-state recomputation, the choice of the generated
// fixed-function programs, the draw-buffer mapping and the compute
// counterpart.
#pragma once

#include "core/context/ContextDefaults.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct ArbProgram;
struct GlContext;

namespace draw {

/// Vertex-processing modes.
enum VertexProcessingMode : uint32_t {
  kModeGlslVertexAndFragment = 0,
  kModeFixedFunction = 1,
  kModeMixed = 2,
};

/// Bits of DerivedState::programEnableWord.
constexpr uint32_t kVertexProgramArbEnabled = 1u << 0;
constexpr uint32_t kVertexProgramTwoSideEnabled = 1u << 1;
/// GL_PROGRAM_POINT_SIZE: a desktop program's own point size is used.
constexpr uint32_t kProgramPointSizeEnabled = 1u << 2;
constexpr uint32_t kFragmentProgramArbEnabled = 1u << 3;
constexpr uint32_t kGlslProgramCurrent = 1u << 4;

/// Bits of the matrix dirty word (MatrixStackState::dirtyBits).
constexpr uint32_t kMatrixModelview = 1u << 0;
constexpr uint32_t kMatrixProjection = 1u << 1;
constexpr uint32_t kMatrixProductStale = 1u << 2;
constexpr uint32_t kMatrixClipPlanes = 1u << 3;
/// Bits 4-11: program matrices 0-7.
constexpr uint32_t kMatrixProgramShift = 4;
constexpr uint32_t kMatrixTextureShift = 16;
/// What survives the end of a validation: the four transform bits and the
/// inverse of texture matrix 6 (bit 18).
constexpr uint32_t kMatrixDirtyKept = 0x4000F;

/// Every parameter group of an assembly program.
constexpr uint32_t kAllParameterGroups = 0x1FFFBFF;

/// Bits of DerivedState::vertexAttributeNeeds: bit 16 is passed into the
/// vertex input masks; bit 29 asks for the edge flag, which only a polygon
/// mode other than GL_FILL reads.
constexpr uint32_t kVertexNeedPassThrough = 1u << 16;
constexpr uint32_t kVertexNeedEdgeFlag = 1u << 29;
/// Every bit of DerivedState::textureUnitChangeMask.
constexpr uint32_t kEveryStateChange = 0x7FFFFFFF;

/// The per-context record of the derived-state update.
struct DerivedState {
  uint32_t programEnableWord;
  /// Change mask of the fixed-function program state: bit 21 + u marks
  /// texture unit u (0-7) changed; the other bits follow the vertex-array
  /// slots whose fetch set-up is stale.
  uint32_t textureUnitChangeMask;
  /// What the vertex inputs must supply besides a program's own inputs
  /// (kVertexNeed* bits; bits 21-28 a unit's texture coordinates) and the
  /// coordinate components the fragment side reads (4 bits per unit 0-7).
  /// The vertex input masks themselves are the vertex fetch's
  /// (VertexFetchState).
  uint32_t vertexAttributeNeeds;
  uint32_t texCoordComponentsNeeded;
  /// Parameter dirty words of the active vertex and fragment assembly
  /// programs, the two matrix-parameter words and the four per-stage
  /// constant words.
  uint32_t vertexParameterDirty;
  uint32_t fragmentParameterDirty;
  uint32_t matrixParameterDirty[2];
  uint32_t stageConstantDirty[4];
  uint8_t rasterisesAsPoints;
  /// The primitive rasterises as points whose size attenuates with
  /// distance or which are sprites, within a usable size range: the
  /// generated vertex program computes their size.
  uint8_t pointSizeAttenuationActive;
  uint8_t twoSidedColor;
  /// The secondary colour is added after texturing (fixed-function
  /// lighting with GL_SEPARATE_SPECULAR_COLOR).
  uint8_t separateSpecular;
  uint32_t pendingFragmentProgramRebuild;
  /// A cache flush of the hardware half is owed after framebuffer work.
  uint8_t pendingCacheFlush;
  /// Compute bits of the flag word (the compute gate mask) a draw's
  /// validation took out; the next dispatch's validation puts them back.
  uint64_t computeFlagsOwed;
  /// Texture-state bits (40 and 50) a sampling refresh set while a
  /// validation ran: its end clears those bits, then puts these back, so
  /// that the next draw or dispatch rebuilds the texture it marked.
  uint64_t samplingRefreshFlags;
  /// 1 / length of the third row of the modelview inverse's upper 3x3.
  float normalRescale;
  /// Projection x modelview with its inverse and their transposes, in the
  /// layout of a matrix-stack entry.
  MatrixStackEntry modelviewProjection;
  /// The fragment stage's dirty word (bit 24 cleared by every validation).
  uint32_t fragmentStageDirty;
  /// The pixel-rectangle mode of a glDrawPixels, glCopyPixels or glBitmap
  /// drawn through the 3D pipeline (1 or 2 image rectangles, 3 glBitmap),
  /// 0 otherwise: while set, the draw's fragment program is generated
  /// whatever program is in use.
  uint32_t fragmentOverride;
  /// What the last fixed-function selection chose, for the draw-time
  /// binder: the generated vertex program, and the enabled assembly or
  /// generated fragment program (null with a GLSL fragment stage or when
  /// none could be made).
  ArbProgram* fixedFunctionVertexProgram;
  ArbProgram* fixedFunctionFragmentProgram;
};

/// The context's record.
DerivedState& derivedState(GlContext* ctx);
/// At context teardown: forgets the selected programs (their caches
/// destroy them).
void releaseDerivedState(GlContext* ctx);
/// The cache flush owed after framebuffer work or after a pixel transfer
/// that ran on the GPU, when one is owed.
void flushOwedCaches(GlContext* ctx, DerivedState& derived);

/// The flag-word bits every validation keeps whatever the mode.
constexpr uint64_t kAlwaysRelevantFlags = 0x200000478E03FFFFull;
/// What the end of a mode-0 validation keeps.
constexpr uint64_t kGlslValidationKeeps = 0x200000478001FFFFull;
/// What the end of a mode-1 or mode-2 validation keeps.
constexpr uint64_t kFixedValidationKeeps = 0xFC4F13FFFFFFFFFFull;
/// What updateProgramRelevanceMask drops and adds first, adds for a
/// program with graphics stages, and adds for a fragment stage or an
/// enabled GL_FRAGMENT_PROGRAM_ARB.
constexpr uint64_t kRelevanceCleared = (1ull << 17) | (1ull << 24) | (1ull << 27) | (1ull << 39) | (1ull << 41) |
                                       (1ull << 49) | (1ull << 51);
constexpr uint64_t kRelevanceBase = 0x4010002E80000ull;
constexpr uint64_t kRelevanceGraphicsProgram = 0x7FFFF8002E80000ull;
constexpr uint64_t kRelevanceFragment = 0x9080000ull;
/// What a program binding change marks.
constexpr uint64_t kProgramBindingFlags = 0x1605805BF80000ull;

/// Recomputes vertexProcessingMode and the masks (glEnable, glDisable,
/// glRenderMode).
void updateVertexProcessingMode(GlContext* ctx);
/// Recomputes the masks only.
void updateProgramRelevanceMask(GlContext* ctx);
/// After the current program changed; \p programBound is 1 when a program
/// was made current, 0 when it was cleared. The draw's view of the program
/// (DrawProgramBinding.h) is refreshed first.
void onProgramBindingChanged(GlContext* ctx, bool programBound);
/// The primitive-dependent state of a draw of \p mode.
void notePrimitiveMode(GlContext* ctx, uint32_t mode);
/// The draw-time update; see the file comment. It begins with the program
/// manager's refresh of the bound stages' resources when one of its flag
/// bits is set.
void validateDerivedState(GlContext* ctx);
/// The transform state the matrix dirty word asks for.
void validateTransformState(GlContext* ctx);
/// Entries 1-3 of \p entry from its matrix: the inverse, the transpose and
/// the inverse's transpose (invertMatrix: a singular matrix keeps the
/// inverse it had).
void deriveMatrixForms(MatrixStackEntry& entry);
/// \p out = \p a x \p b, column-major 4x4.
void multiplyMatrices(const float* a, const float* b, float* out);
/// Two-sided colour selection from the program enables or the light model.
void updateTwoSidedColorSelect(GlContext* ctx);
/// The edge-flag need (kVertexNeedEdgeFlag) set while the front or the
/// back polygon mode is not GL_FILL, cleared otherwise.
void updateEdgeFlagNeed(GlContext* ctx);
/// Separate specular colour under fixed-function vertex processing: with
/// GL_LIGHTING the light model's colour control, without it GL_COLOR_SUM;
/// a change sets flag bits 40 and 50 (the texture and colour-sum set-up
/// depends on it).
void updateSeparateSpecularFlag(GlContext* ctx);
/// Whether the point-size array gives each point its own size: the bit
/// its client-state enable keeps (the array's slot is generic attribute
/// 1 where generic attributes exist, so the slot's enable alone does not
/// tell).
bool pointSizeArrayEnabled(GlContext* ctx);
/// The hardware render-target table from the draw buffers.
void updateDrawBufferState(GlContext* ctx);
/// Before a dispatch: while a compute bit of the flag word (the compute
/// gate mask) is set, the compute stage's resources are refreshed
/// (ProgramManager::computeDispatchBinding) and the bits cleared; the
/// compute stage's auxiliary buffer follows every dispatch. False when no
/// compute bit was set and there was no resource work to do.
bool validateComputeState(GlContext* ctx);

} // namespace draw
} // namespace qa
