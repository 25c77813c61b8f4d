// The pipeline object itself: its creation and end through the pipeline
// factory, its parameter queries and the stage facts transform feedback and
// the program manager ask of it.
#include "core/glsl/ProgramPipeline.h"

#include "core/context/ContextVersion.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <cstdlib>
#include <new>

namespace qa {
namespace {

/// The stage order of each hardware stage (0 vertex, 1 geometry,
/// 2 fragment, 3 tessellation control, 4 tessellation evaluation,
/// 5 compute).
constexpr uint32_t kStageOfHardwareStage[kProgramStages] = {
    kVertexStage, kGeometryStage, kFragmentStage, kTessControlStage, kTessEvaluationStage, kComputeStage,
};

uint32_t programName(const ProgramObject* program) { return program ? program->name : 0; }

/// The stage a stage-program query names; kProgramStages for none.
uint32_t stageOfQuery(GLenum parameter) {
  switch (parameter) {
  case GL_VERTEX_SHADER:
    return kVertexStage;
  case GL_TESS_CONTROL_SHADER:
    return kTessControlStage;
  case GL_TESS_EVALUATION_SHADER:
    return kTessEvaluationStage;
  case GL_GEOMETRY_SHADER:
    return kGeometryStage;
  case GL_FRAGMENT_SHADER:
    return kFragmentStage;
  case GL_COMPUTE_SHADER:
    return kComputeStage;
  default:
    return kProgramStages;
  }
}

// False also for an empty stage and for a program without metadata, so callers can pass a stage
// slot as it is.
bool isDriverTessControl(const ProgramObject* program) {
  return program && program->metadata && program->metadata->hasDefaultTessControl;
}

} // namespace

ProgramPipelineObject::~ProgramPipelineObject() {
  // The base destructor runs after this body and so finds `stages` already null. A reference still
  // held at this point is not returned, which is why the stages must be detached first.
  for (uint32_t s = 0; s < kProgramStages; ++s) {
    stagePrograms[s] = nullptr;
    stages[s] = nullptr;
  }
  activeProgram = nullptr;
}

// Stage names are tried first; kProgramStages from stageOfQuery means the name belongs to the
// second switch. On false, `out` is left unwritten, and both callers rely on that to keep the
// application's value on an error.
bool ProgramPipelineObject::answerParameter(GLenum parameter, GLint& out) const {
  const uint32_t stage = stageOfQuery(parameter);
  if (stage < kProgramStages) {
    const ProgramObject* program = stagePrograms[stage];
    // A tessellation-control stage the driver made for a lone evaluation
    // stage is not the application's.
    const bool hidden = stage == kTessControlStage && isDriverTessControl(program);
    out = hidden ? 0 : GLint(programName(program));
    return true;
  }
  switch (parameter) {
  case GL_ACTIVE_PROGRAM:
    out = GLint(programName(activeProgram));
    return true;
  case kGlObjectTypeArb:
    out = GLint(kind);
    return true;
  case GL_DELETE_STATUS:
    out = deleteStatus;
    return true;
  case GL_VALIDATE_STATUS:
    out = validateStatus;
    return true;
  case GL_INFO_LOG_LENGTH: {
    const size_t length = infoLog.length();
    // The length counts the terminating null: a log of 20 characters answers 21, while an empty
    // log answers 0 and not 1.
    out = length ? GLint(length + 1) : 0;
    return true;
  }
  case GL_ATTACHED_SHADERS:
    out = 0;
    return true;
  default:
    return false;
  }
}

void ProgramPipelineObject::getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) {
  if (!answerParameter(parameter, *out))
    recordGlError(ctx, GL_INVALID_ENUM);
}

void ProgramPipelineObject::getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) {
  // The answer goes through a local integer, so `*out` changes only when the name is known.
  GLint value = 0;
  if (answerParameter(parameter, value))
    *out = GLfloat(value);
  else
    recordGlError(ctx, GL_INVALID_ENUM);
}

ProgramMetadataImpl* ProgramPipelineObject::metadataBlock(uint32_t hardwareStage) const {
  if (hardwareStage >= kProgramStages)
    return nullptr;
  // The two orders differ, so the index must be translated: hardware stage 1 is geometry, which
  // sits in slot 3 of stagePrograms, while slot 1 holds tessellation control.
  const ProgramObject* program = stagePrograms[kStageOfHardwareStage[hardwareStage]];
  return program ? program->metadata : nullptr;
}

bool ProgramPipelineObject::isUsingProgram(const ProgramObject* program) const {
  // Compares pointers, not names. The null test on the slot keeps a null `program` from matching
  // an empty stage.
  for (const ProgramObject* staged : stagePrograms)
    if (staged && staged == program)
      return true;
  return false;
}

uint32_t ProgramPipelineObject::transformFeedbackProgramName(const GlContext* ctx) const {
  const bool es = ctx && ctx->version.gles;
  // Searched from the last stage before rasterization backwards: with vertex and
  // tessellation-evaluation programs the latter's name is answered. A null `ctx` counts as not ES,
  // so tessellation control is considered.
  const uint32_t order[] = {kGeometryStage, kTessEvaluationStage, kTessControlStage, kVertexStage};
  for (uint32_t stage : order) {
    if (stage == kTessControlStage && es)
      continue;
    if (stagePrograms[stage])
      return stagePrograms[stage]->name;
  }
  return 0;
}

// `names` must have room for kProgramStages entries. The snapshot holds names and no references,
// so a program relinked under its old name does not show as a difference in stageNamesDiffer.
uint32_t ProgramPipelineObject::snapshotStageNames(uint32_t* names) const {
  for (uint32_t s = 0; s < kProgramStages; ++s)
    names[s] = programName(stagePrograms[s]);
  return kProgramStages * sizeof(uint32_t);
}

bool ProgramPipelineObject::stageNamesDiffer(const uint32_t* names) const {
  for (uint32_t s = 0; s < kProgramStages; ++s)
    if (programName(stagePrograms[s]) != names[s])
      return true;
  return false;
}

bool isProgramPipelineObject(const GlslObject* object) { return object && object->kind == GL_PROGRAM_PIPELINE; }

// Null is the only sign of failure; no GL error is recorded here.
NamedObjectHeader* createProgramPipelineObject(GlContext* ctx, uint32_t name) {
  ProgramPipelineObject* pipeline = new (std::nothrow) ProgramPipelineObject();
  if (!pipeline)
    return nullptr;
  // The kind tells a pipeline from a plain program, whose record it shares;
  // isProgramPipelineObject tests nothing else.
  pipeline->constructWithKind(name, GL_PROGRAM_PIPELINE);
  pipeline->uniformStorage = createProgramUniformStorage(ctx);
  pipeline->metadata = ProgramMetadata::create();
  // Either creation may have failed, and one exit covers both.
  if (!pipeline->uniformStorage || !pipeline->metadata) {
    delete pipeline;
    return nullptr;
  }
  return pipeline;
}

void destroyProgramPipelineObject(GlContext*, NamedObjectHeader* object) {
  if (!object)
    return;
  // The casts are unchecked, so `object` must come from createProgramPipelineObject.
  auto* pipeline = static_cast<ProgramPipelineObject*>(static_cast<GlslObject*>(object));
  std::free(pipeline->label);
  // Cleared before the delete so that no destructor sees the freed pointer.
  pipeline->label = nullptr;
  delete pipeline;
}

} // namespace qa
