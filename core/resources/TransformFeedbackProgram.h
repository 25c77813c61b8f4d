// What transform feedback reads of the current program, the vertex arrays,
// the active queries and the render mode, gathered behind the names their
// owning subsystems give them.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;
struct ProgramPipelineObject;
class ProgramMetadataImpl;
class ShaderMetadataImpl;
class XfbVaryingList;

/// Stage numbers of ProgramMetadata::getShaderMetadata.
enum ProgramStage : uint32_t {
  kStageVertex = 0,
  kStageTessControl = 1,
  kStageTessEval = 2,
  kStageGeometry = 3,
};

/// The name of the current program object (for a bound pipeline, the
/// program on its last vertex-processing stage); 0 when none.
uint32_t currentProgramName(const GlContext* ctx);

/// The bound program pipeline's name; 0 when none.
uint32_t boundPipelineName(const GlContext* ctx);

/// The bound program pipeline, or null.
const ProgramPipelineObject* boundPipeline(const GlContext* ctx);

/// A pipeline's stages: vertex, tessellation control, tessellation
/// evaluation, geometry, fragment, compute.
constexpr uint32_t kPipelineStageCount = 6;

/// ProgramPipelineObject::getStageProgramNames: the names of the six stage
/// programs, 0 for an empty stage.
void getStageProgramNames(const ProgramPipelineObject& pipeline, uint32_t (&names)[kPipelineStageCount]);

/// ProgramPipelineObject::stageProgramsDiffer: some stage holds a program
/// on one side only, or another program, than \p names (six names).
bool stageProgramsDiffer(const ProgramPipelineObject& pipeline, const uint32_t* names);

/// The program object of \p name in the GLSL table with one more reference
/// (released with releaseProgramReference); null for a name without
/// object or an object that is no program.
ProgramObject* retainProgramObject(GlContext* ctx, uint32_t name);
void releaseProgramReference(GlContext* ctx, ProgramObject* program);

/// The program's label ("" when none).
const char* programLabel(GlContext* ctx, uint32_t name);

/// ProgramMetadata::getXfbVaryings: the transform-feedback layout or null.
const XfbVaryingList* getXfbVaryings(const ProgramMetadataImpl* metadata);
/// ProgramMetadata::getShaderMetadata: stage 0 to 5, or null.
const ShaderMetadataImpl* getShaderMetadata(const ProgramMetadataImpl* metadata, uint32_t stage);

/// What Begin reads of a program's stages (ProgramMetadata and the stages'
/// ShaderMetadata), without the metadata headers.
struct ProgramStageFacts {
  bool separable;
  bool tessEval;
  bool geometry;
  /// The geometry stage's output primitive (a GL primitive mode).
  uint32_t geometryOutput;
  /// The tessellation-evaluation stage's point mode and primitive domain
  /// (0 triangles, 1 quads, 2 isolines; negative when not declared).
  bool tessEvalPointMode;
  int32_t tessEvalDomain;
};
ProgramStageFacts programStageFacts(const ProgramMetadataImpl* metadata);

/// The GL error glGetTransformFeedbackVarying records for a status of
/// TransformFeedbackLayout::getVarying; 0 for success (also for statuses
/// past the table).
inline uint32_t transformFeedbackVaryingError(uint32_t status) {
  constexpr uint32_t kErrors[] = {
      0,      GL_INVALID_ENUM,   GL_INVALID_VALUE,   GL_INVALID_OPERATION, GL_INVALID_FRAMEBUFFER_OPERATION,
      0,      GL_STACK_OVERFLOW, GL_STACK_UNDERFLOW, GL_OUT_OF_MEMORY,     GL_OUT_OF_MEMORY,
      GL_OUT_OF_MEMORY, GL_OUT_OF_MEMORY, GL_OUT_OF_MEMORY,
  };
  return status < sizeof kErrors / sizeof kErrors[0] ? kErrors[status] : 0;
}

/// The render mode is GL_SELECT or GL_FEEDBACK.
bool renderModeCaptureActive(const GlContext* ctx);

/// A samples-passed query, or a primitives-generated or
/// primitives-written query of any stream, is active.
bool streamOutputQueryActive(const GlContext* ctx);

/// The draw-mode record the draw checks read: the bound object's allowed
/// modes ANDed with the current program's (every mode but GL_PATCHES
/// without a program).
void refreshLegalDrawModes(GlContext* ctx);

/// The mask of enabled vertex arrays the current vertex stage reads.
uint32_t vertexArrayReadMask(GlContext* ctx);

/// The first vertex input of the bound vertex stage and its array binding.
struct FirstVertexInput {
  bool found;
  bool perInstance;
  int32_t stride;
};
FirstVertexInput getFirstVertexInputBinding(GlContext* ctx);

} // namespace qa
