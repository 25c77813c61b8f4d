// The context's pipeline manager: the name table of this context's program
// pipelines (never shared) and the name of the bound one, with the workers
// of the pipeline entry points. Only the context's own thread touches its
// pipelines; the label operations take the table's lock when it has one.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
class ObjectNameTable;
struct ProgramObject;
struct ProgramPipelineObject;

struct PipelineManager {
  /// The name given to the last glBindProgramPipeline; 0 none.
  uint32_t boundPipeline = 0;
  /// The names and objects of this context's pipelines.
  ObjectNameTable* pipelineNames = nullptr;

  /// The object of \p name, or null.
  ProgramPipelineObject* find(uint32_t name) const;
  /// The object of a generated name, made now when it has none;
  /// GL_INVALID_OPERATION for a name never generated (0 included) and
  /// GL_OUT_OF_MEMORY when the object cannot be made, both with null.
  ProgramPipelineObject* lookupOrCreate(GlContext* ctx, uint32_t name);

  /// glGenProgramPipelines after the count check: the lowest run of \p n
  /// free names, or GL_OUT_OF_MEMORY and no names.
  static void generate(GlContext* ctx, int32_t n, uint32_t* names);
  /// glBindProgramPipeline's worker.
  static void bindFromCall(GlContext* ctx, uint32_t name);
  /// The bind without the test on a glUseProgram program (the program
  /// manager's way back to the bound pipeline).
  static void bind(GlContext* ctx, uint32_t name);
  /// glDeleteProgramPipelines after the count check. A name whose release
  /// fails (GL_OUT_OF_MEMORY) keeps its object whole.
  static void deletePipelines(GlContext* ctx, int32_t n, const uint32_t* names);
  /// glUseProgramStages after the stage-bit check.
  static void useProgramStages(GlContext* ctx, uint32_t pipeline, uint32_t stages, uint32_t program);
  /// glActiveShaderProgram's worker.
  static void activeShaderProgram(GlContext* ctx, uint32_t pipeline, uint32_t program);
};

/// A manager with an empty table of the hinted bucket count; null when the
/// manager cannot be allocated. A table that cannot be made records
/// GL_OUT_OF_MEMORY and leaves the manager without one.
PipelineManager* createPipelineManager(int32_t bucketHint, GlContext* ctx);
/// Every pipeline still held is ended as glDeleteProgramPipelines ends it,
/// then the table and the manager go.
void destroyPipelineManager(GlContext* ctx, PipelineManager* manager);

/// The label of a pipeline name, under the table's lock: the object's or
/// the pending label ("" when none), or null for a name not generated.
/// Read the text while holding the table's lock.
const char* getPipelineLabel(PipelineManager* manager, uint32_t name);
/// Replaces a pipeline name's label with a malloc text (null removes it),
/// under the table's lock; false, with the text left to the caller, for a
/// name not generated.
bool setPipelineLabel(PipelineManager* manager, uint32_t name, char* text);

/// The stage bits glUseProgramStages accepts in \p ctx: every bit of the
/// six stages with ES 3.1 or later or the ARB extension, only the vertex
/// and fragment bits with the EXT extension alone, and always
/// GL_ALL_SHADER_BITS.
bool acceptsStageBits(const GlContext* ctx, uint32_t stages);

/// Re-applies a pipeline holding \p program in its stages after the
/// program was relinked or reloaded: its stages are emptied of the program
/// and given it again.
void reapplyProgramToPipeline(ProgramPipelineObject& pipeline, GlContext* ctx, ProgramObject& program,
                              uint32_t programName);

/// Rebuilds the pipeline's merged sampler, image and per-stage records from
/// its stage programs.
void rebuildDerivedState(ProgramPipelineObject& pipeline, GlContext* ctx);

/// Puts \p program (null empties) into the stages of \p bits. With
/// \p keepLinks false the programs' pipeline sets follow; with it true the
/// pipeline's linkSerial grows by one at the end. False after an
/// allocation failure (GL_OUT_OF_MEMORY recorded).
bool assignStages(ProgramPipelineObject& pipeline, GlContext* ctx, uint32_t bits, bool keepLinks, uint32_t programName,
                  ProgramObject* program);

} // namespace qa
