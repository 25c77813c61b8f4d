// The context's program manager: the program or pipeline the context uses,
// the programs it has linked or loaded, the program-binary formats it
// accepts, and the workers of glLinkProgram, glProgramBinary and
// glCreateShaderProgramv, which relink or reload a program and re-apply it
// when it is in use.
#pragma once

#include "core/context/ContextFlagWord.h"

#include <cstdint>
#include <set>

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
/// holds: uniform blocks, storage blocks, atomic counters, image uniforms.
/// 0 without metadata.
uint64_t programUseFlags(const ProgramObject& program);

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
  /// The programs this context has linked or loaded.
  std::set<uint32_t> seenPrograms;

  /// Whether \p program is the current program or sits in a stage of the
  /// current pipeline.
  bool isInUse(const ProgramObject& program) const;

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
  /// Re-applies the bound pipeline (or the default state). Least form:
  /// nothing (pipelines hold no programs yet).
  static void bindPipeline(GlContext* ctx, bool pipelineCurrent);

  /// Makes the current program's uniforms ready for this context. Least
  /// form: the program's uniform-storage readiness step.
  static void prepareCurrentProgram(GlContext* ctx, uint32_t name);
  /// Binds the current program's stage programs in place of the bound
  /// ones and unbinds the stages it lacks.
  static void syncBoundStages(GlContext* ctx);
  /// Unbinds every stage and lets go of its program.
  static void unbindAllStages(GlContext* ctx);
  /// Switches the hardware context to pipeline shape \p shape; nothing
  /// when it has that shape (or no hardware context).
  static void setPipelineShape(GlContext* ctx, int32_t shape);
  /// Hands the stage cache of \p program to the hardware context for stage
  /// \p stage. Least form: nothing (the per-context stage maps come with
  /// the uniform-storage readiness piece).
  static void bindStageCache(GlContext* ctx, HardwareProgram* program, uint32_t stage);
};

/// A new manager accepting the binary format 1; null when out of memory.
ProgramManager* createProgramManager(GlContext* ctx);
/// Lets go of the current program and the bound stage programs (for
/// \p ctx, null when there is none) and deletes the manager.
void destroyProgramManager(GlContext* ctx, ProgramManager* manager);

} // namespace qa
