// The checks of a program pipeline's stage programs: the consistency check
// each stage assignment runs (every program separable and present in all
// the stages it has code for, an acceptable stage combination), and the
// validation glValidateProgramPipeline runs (separability, each program's
// sampler validation, and in an ES 3.1 or later context the interface of
// the first pair of stages). Findings are lines of the pipeline's info log
// (a program's sampler findings go to that program's); no GL error.
#pragma once

namespace qa {

struct GlContext;
struct ProgramPipelineObject;

/// The stage-consistency check of \p pipeline: false, with its line in
/// the pipeline's log, at the first program that is not separable or that
/// has code for a stage the pipeline holds another program in; otherwise
/// the stage-combination check of the pipeline's present stages.
bool checkPipelineStages(ProgramPipelineObject& pipeline, GlContext* ctx);

/// The body of glValidateProgramPipeline: sets stagesConsistent, clears it
/// for a program that is not separable and, in an ES 3.1 or later context,
/// for a first stage pair whose interface does not match; each distinct
/// program's samplers are validated.
void validateProgramPipeline(ProgramPipelineObject& pipeline, GlContext* ctx);

} // namespace qa
