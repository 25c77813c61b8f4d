// The context's program manager: the program or pipeline the context uses
// with the stage programs bound to the hardware context, the programs whose
// current link it has registered (the seen set), the program-binary formats
// it accepts, the per-draw refresh of the bound stages, and the workers of
// glLinkProgram, glProgramBinary and glCreateShaderProgramv, which relink or
// reload a program and re-apply it when it is in use.
#pragma once

#include "core/context/ContextFlagWord.h"
#include "core/glsl/HardwareProgram.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace qa {

struct GlContext;
class HardwareProgram;
struct ProgramObject;
struct ProgramPipelineObject;

/// Flag-word bits program use raises from the current program's metadata:
/// for uniform blocks, storage blocks, atomic counters and image uniforms,
/// each for the graphics and the compute stages.
constexpr uint64_t kUniformBlockUseFlags = kFlagWordSamplerTextureBinding | kFlagWordComputeSamplerTextureBinding;
constexpr uint64_t kStorageBlockUseFlags = kFlagWordBlockBindings | kFlagWordComputeBlockBindings;
constexpr uint64_t kAtomicCounterUseFlags = kFlagWordImageBindings | kFlagWordComputeImageBindings;
constexpr uint64_t kImageUniformUseFlags = kFlagWordStageBindings | kFlagWordComputeStageBindings;
/// Raised when the binding changes from or to nothing: the fixed-function
/// vertex inputs and fog no longer (or again) come from the state.
constexpr uint64_t kProgramPresenceFlags = kFlagWordVertexInputs | kFlagWordFog;

/// The flag-word bits the use of \p program raises for what its metadata
/// holds: uniform blocks, storage blocks (its usesUniformBlocks and
/// usesStorageBlocks), atomic counters, image uniforms. 0 without metadata.
uint64_t programUseFlags(const ProgramObject& program);
/// The same bits for a pipeline: the block bits from the pipeline's own
/// metadata flags (the OR its stage programs gave it), the atomic-counter
/// and image bits from its stage programs.
uint64_t pipelineUseFlags(const ProgramPipelineObject& pipeline);

/// The bound stage programs, one per stage (VS, TCS, TES, GS, FS, CS).
constexpr uint32_t kBoundStageCount = 6;

struct ProgramManager {
  /// The current program, or null; holds one reference of it.
  ProgramObject* currentProgram = nullptr;
  /// The linkSerial of the current program when it was applied.
  uint32_t currentSerial = 0;
  /// The stage programs bound for the current object; each holds one
  /// reference.
  HardwareProgram* boundStages[kBoundStageCount] = {};
  /// Per stage, the answer of the last per-draw resource refresh: 1 when
  /// the stage is bound and its resources are in place (the compute byte
  /// is kept by updateComputeReady).
  uint8_t stageReady[kBoundStageCount] = {};
  /// Per stage, what this context's draws keep of the bound stage program
  /// (its own upload place, pending bindings and counts); started afresh
  /// whenever the stage is bound.
  StageDrawState stageDrawState[kBoundStageCount];
  /// Whether the current object has a tessellation stage (read by the
  /// draw path).
  uint8_t tessellationBound = 0;
  /// The bound pipeline; used when no program is current.
  ProgramPipelineObject* currentPipeline = nullptr;
  /// The binary formats glProgramBinary accepts: the first
  /// acceptedBinaryFormatCount entries. A fixed array, so that making the
  /// manager is its one allocation.
  static constexpr uint32_t kMaxBinaryFormats = 4;
  uint32_t acceptedBinaryFormats[kMaxBinaryFormats] = {};
  uint32_t acceptedBinaryFormatCount = 0;

  //===-- The seen set ------------------------------------------------===//
  //
  // The programs whose current link this context has registered (linked,
  // loaded or used here): their stage caches hold an entry of this context
  // and their built-in uniforms are in its hardware state. A name counts as
  // seen only with the linkSerial it was registered with, so a program
  // relinked or reloaded in another context of the share group, or a new
  // program under a deleted program's name, is registered again. Program
  // destruction in other contexts edits the set: a lock guards it.

  /// Whether \p name was registered here with link \p linkSerial.
  bool isSeen(uint32_t name, uint32_t linkSerial) const;
  /// Records that \p name's link \p linkSerial is registered here.
  void markSeen(uint32_t name, uint32_t linkSerial);
  /// Drops \p name from the set (its program is going away).
  void forgetSeen(uint32_t name);
  /// The number of names in the set.
  size_t seenCount() const;
  /// The names in the set.
  std::vector<uint32_t> seenNames() const;

  /// Whether \p program is the current program or sits in a stage of the
  /// current pipeline.
  bool isInUse(const ProgramObject& program) const;

  //===-- Binary formats -----------------------------------------------===//

  /// The number of binary formats glProgramBinary accepts.
  uint32_t binaryFormatCount() const { return acceptedBinaryFormatCount; }
  /// The accepted format at \p index; 0xFFFFFFFF past the end.
  uint32_t binaryFormat(uint32_t index) const;
  /// Whether glProgramBinary accepts \p format.
  bool acceptsBinaryFormat(uint32_t format) const;

  /// glLinkProgram's worker: GL_INVALID_VALUE for an unknown name,
  /// GL_INVALID_OPERATION for a name that is not a program or a program
  /// whose linked transform-feedback varyings are in active use. A program
  /// in use has pending primitives flushed first and is re-applied after a
  /// successful link.
  static void linkProgram(GlContext* ctx, uint32_t name);
  /// glProgramBinary's worker after the entry point's checks.
  static void programBinary(GlContext* ctx, uint32_t name, uint32_t format, const void* data, int32_t length);
  /// glCreateShaderProgramv's worker: a program linked from one shader of
  /// \p type made from \p strings; the name, 0 when nothing was made.
  static uint32_t createShaderProgram(GlContext* ctx, uint32_t type, int32_t count, const char* const* strings);

  /// glUseProgram's worker. GL_INVALID_OPERATION while transform
  /// feedback is active and not paused; then GL_INVALID_VALUE for an
  /// unknown name and GL_INVALID_OPERATION for a name that is not a linked
  /// program, each leaving the binding as it was. A program becomes
  /// current (again, when relinked or reloaded since it was applied) with
  /// its stages bound and the uniform calls aimed at it; a current program
  /// used unchanged is left alone. Name 0 clears the current program and
  /// applies the bound pipeline.
  static void useProgram(GlContext* ctx, uint32_t name);
  /// Applies the bound pipeline (\p enable true; again when its linkSerial
  /// changed since) or lets go of a current pipeline (the stages unbound,
  /// nothing current). GL_INVALID_OPERATION while transform feedback is
  /// active and not paused, and when \p enable asks for a pipeline that
  /// holds no program. With a glUseProgram program current, disabling
  /// does nothing.
  static void bindPipeline(GlContext* ctx, bool enable);
  /// The current program's name; for a current pipeline the name of the
  /// program of its last stage before rasterisation; 0 when nothing is
  /// current.
  static uint32_t currentProgramName(const GlContext* ctx);

  /// After a new object became current: a program not seen with its
  /// current link gets this context's stage-cache entries and its built-in
  /// uniforms registered in the hardware context's built-in storage; its
  /// uniform storage is made ready when it is not, and the built-in
  /// uniforms it reads are bound to its stages.
  static void prepareCurrentProgram(GlContext* ctx, uint32_t name);
  /// Gives \p ctx its entry in \p program's stage cache of \p stage, as a
  /// context new to the program starts (the cache's default variant,
  /// nothing used yet); an entry the context has stays as it is.
  static void addContextVariantMap(GlContext* ctx, HardwareProgram* program, uint32_t stage);
  /// Binds the current program's stage programs in place of the bound
  /// ones and unbinds the stages it lacks.
  static void syncBoundStages(GlContext* ctx);
  /// Unbinds every stage and lets go of its program.
  static void unbindAllStages(GlContext* ctx);
  /// Switches the hardware context to pipeline shape \p shape; nothing
  /// when it has that shape (or no hardware context).
  static void setPipelineShape(GlContext* ctx, int32_t shape);
  /// Hands the stage cache of \p program to the hardware context for stage
  /// \p stage: the context's entry of the cache (made as
  /// addContextVariantMap makes it when the context has none) becomes the
  /// stage's remembered view, and the cache is bound to the stage.
  static void bindStageCache(GlContext* ctx, HardwareProgram* program, uint32_t stage);
  /// A bound fragment stage that shades per sample (or stops doing so)
  /// changes the fragment key: the hardware context's flag follows the
  /// stage cache's, and the key is marked dirty when it changed.
  static void syncSampleRateShading(GlContext* ctx);
  /// The state that follows the bound program: the polygon-offset enables,
  /// the point size, the primitive-dependent state, the point-sprite state
  /// (the inputs a sprite replaces are the fragment program's) and each
  /// bound stage's uniform values in this context (both slot lists);
  /// clears the flag-word bits this settles.
  static void refreshProgramDependentState(GlContext* ctx);

  /// The per-draw refresh of the bound stages' resources (the draw-time
  /// validation calls it): the fog state when the flag word asks for it,
  /// the current object's sampler binding when a texture, sampler or
  /// program change set bit 40, and for each graphics stage with a
  /// program, each under its flag bits and in this order, its texture
  /// driver uniforms, its default uniform block's upload, its uniform
  /// blocks, its subroutine table, its storage blocks and its
  /// atomic-counter buffers, with the stage's own
  /// stageDrawState; the stage's stageReady byte says whether they are in
  /// place (0 for a stage without a program; the subroutine table does not
  /// decide it). Last, under imageUnitBindFlags, the image units of the
  /// current object's image uniforms (core/glsl/ImageBinding.h).
  static void updateStageResources(GlContext* ctx);
  /// The dispatch's refresh of the compute stage's resources (the
  /// dispatch validation calls it while a compute bit of the flag word is
  /// set), each step under its compute bits and in this order: the
  /// current object's sampler binding (bit 49, 50 or 52), then the compute
  /// stage's texture driver uniforms (50), default uniform block (52
  /// or 53), uniform blocks (52 or 54), subroutine table (52 or 55),
  /// storage blocks (52 or 58) and atomic-counter buffers (52 or 57), then
  /// the image units (52 or 56, and 50 while an image unit holds a
  /// texture). The compute stage's entries land in the compute tables of
  /// the hardware context.
  static void computeDispatchBinding(GlContext* ctx);
  /// The compute stageReady byte: the compute stage's auxiliary buffer
  /// refreshed (HardwareProgram::refreshComputeAuxiliaryBuffer), 0 without
  /// a compute stage.
  static void updateComputeReady(GlContext* ctx);

private:
  /// Name to the linkSerial registered with it.
  std::map<uint32_t, uint32_t> seenPrograms;
  mutable std::mutex seenLock;
};

/// The flag-word bits refreshProgramDependentState settles.
constexpr uint64_t kProgramDependentStateFlags =
    kFlagWordPolygonOffsetEnables | kFlagWordPrimitiveDependent | kFlagWordPointSize;
/// The flag-word bits that send updateStageResources to the fog state.
constexpr uint64_t kStageResourceFogFlags = kFlagWordFog;
/// The flag-word bits any step of updateStageResources looks at: the
/// draw-time validation calls it when one of them is set. The compute
/// twins are not among them: they wait for a dispatch.
constexpr uint64_t kStageResourceDirtyFlags =
    kStageResourceFogFlags | kFlagWordTextureState | kFlagWordStageResources | kFlagWordStageConstants |
    kFlagWordSamplerTextureBinding | kFlagWordHandleTables | kFlagWordStageBindings | kFlagWordImageBindings |
    kFlagWordBlockBindings;

/// A new manager accepting the binary format 1; null when out of memory.
ProgramManager* createProgramManager(GlContext* ctx);
/// Lets go of the current program and the bound stage programs (for
/// \p ctx, null when there is none) and deletes the manager.
void destroyProgramManager(GlContext* ctx, ProgramManager* manager);

} // namespace qa
