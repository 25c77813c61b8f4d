// Program pipeline objects: a GLSL object built on the program record that
// combines separable programs stage by stage. The pipeline keeps one
// reference of each stage's program and copies that program's stage
// executable without a reference of its own; the state a draw needs (the
// shape, the allowed draw modes, the vertex inputs, the geometry layout,
// the merged sampler and image records) is derived from the stage programs
// whenever they change.
//
// Of the program record's members a pipeline uses: infoLog/taggedLog (its
// validation lines), stages, linkSerial, pipelineShape, allowedDrawModes,
// the geometry layout, samplerElementCount/samplerElements, uniformStorage
// (the merged image list and the per-stage vectors), metadata (its own, one
// ShaderMetadata reference per occupied stage), validateStatus; `linked`
// holds hasPrograms and `validateRequested` holds stagesConsistent (use the
// accessors below).
#pragma once

#include "core/context/ObjectKinds.h"

#include <cstdint>

namespace qa {

struct GlContext;

struct ProgramPipelineObject : ProgramObject {
  /// Clears the stage programs, the stage pointers and the active program
  /// without releasing them (glDeleteProgramPipelines and the context's
  /// teardown detach every stage before), then the program record goes.
  ~ProgramPipelineObject() override;

  /// GL_ACTIVE_PROGRAM, the stage program names, GL_OBJECT_TYPE_ARB,
  /// GL_DELETE_STATUS, GL_VALIDATE_STATUS, GL_INFO_LOG_LENGTH and
  /// GL_ATTACHED_SHADERS; GL_INVALID_ENUM for any other name.
  void getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) override;
  void getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) override;
  /// The answer of one parameter; false for a name it does not answer.
  bool answerParameter(GLenum parameter, GLint& out) const;

  /// A program sits in some stage.
  bool hasPrograms() const { return linked != 0; }
  void setHasPrograms(bool value) { linked = value ? 1 : 0; }
  /// The answer of the stage-consistency check of the last stage change
  /// (cleared by a failing validation).
  bool stagesConsistent() const { return validateRequested != 0; }
  void setStagesConsistent(bool value) { validateRequested = value ? 1 : 0; }

  /// The metadata block of the program at a stage given in the hardware
  /// order (0 vertex, 1 geometry, 2 fragment, 3 tessellation control,
  /// 4 tessellation evaluation, 5 compute); null for an empty stage, a
  /// program without metadata or an index above 5.
  ProgramMetadataImpl* metadataBlock(uint32_t hardwareStage) const;
  /// Whether \p program sits in one of the six stages.
  bool isUsingProgram(const ProgramObject* program) const;
  /// The name of the program that feeds transform feedback: the first of
  /// the geometry, tessellation-evaluation, tessellation-control (not in
  /// an ES context) and vertex stage programs; 0 when none.
  uint32_t transformFeedbackProgramName(const GlContext* ctx) const;
  /// Writes the six stage program names (0 for an empty stage) and
  /// answers 24, the bytes written.
  uint32_t snapshotStageNames(uint32_t* names) const;
  /// Whether some stage's program name differs from a snapshot.
  bool stageNamesDiffer(const uint32_t* names) const;

  /// One reference per occupied stage (VS, TCS, TES, GS, FS, CS); the same
  /// program may sit in several stages, each holding its own reference.
  ProgramObject* stagePrograms[kProgramStages] = {};
  /// The target of glUniform* while the pipeline is in use; one reference.
  ProgramObject* activeProgram = nullptr;
  /// The merged tables below are current.
  uint8_t derivedStateValid = 0;
  /// getVertexInputMask of the vertex program; 0 with an empty vertex
  /// stage.
  uint32_t vertexInputMask = 0;
};

/// The GL stage bits in stage order (VS, TCS, TES, GS, FS, CS).
constexpr uint32_t kPipelineStageBits[kProgramStages] = {
    GL_VERTEX_SHADER_BIT,   GL_TESS_CONTROL_SHADER_BIT, GL_TESS_EVALUATION_SHADER_BIT,
    GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT,     GL_COMPUTE_SHADER_BIT,
};

/// Whether \p object is a pipeline (kind GL_PROGRAM_PIPELINE).
bool isProgramPipelineObject(const GlslObject* object);

} // namespace qa
