// The program, vertex-array, query and render-mode facts transform feedback
// reads.
#include "core/resources/TransformFeedbackProgram.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DrawState.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/queries/QueryManager.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"


namespace qa {
namespace {

/// GL_FEEDBACK and GL_SELECT (compatibility-profile enums).
constexpr uint32_t kRenderModeFeedback = 0x1C01;
constexpr uint32_t kRenderModeSelect = 0x1C02;

ObjectNameTable* glslTable(const GlContext* ctx) {
  return ctx->glslTableCell ? ctx->glslTableCell->table : nullptr;
}

// Null both without a program manager and when no program is in use. A bound pipeline is not
// consulted here; currentProgramName falls back to it itself.
const ProgramObject* currentProgram(const GlContext* ctx) {
  return ctx->programManager ? ctx->programManager->currentProgram : nullptr;
}

} // namespace

// A program in use directly wins over a bound pipeline, which is asked only when there is none.
uint32_t currentProgramName(const GlContext* ctx) {
  if (const ProgramObject* program = currentProgram(ctx))
    return program->name;
  const ProgramPipelineObject* pipeline = boundPipeline(ctx);
  return pipeline ? pipeline->transformFeedbackProgramName(ctx) : 0;
}

const ProgramPipelineObject* boundPipeline(const GlContext* ctx) {
  return ctx->programManager ? ctx->programManager->currentPipeline : nullptr;
}

uint32_t boundPipelineName(const GlContext* ctx) {
  const ProgramPipelineObject* pipeline = boundPipeline(ctx);
  return pipeline ? pipeline->name : 0;
}

// The array reference fixes the length at compile time; stageProgramsDiffer takes a bare pointer,
// so its caller must supply all six names.
void getStageProgramNames(const ProgramPipelineObject& pipeline, uint32_t (&names)[kPipelineStageCount]) {
  pipeline.snapshotStageNames(names);
}

bool stageProgramsDiffer(const ProgramPipelineObject& pipeline, const uint32_t* names) {
  return pipeline.stageNamesDiffer(names);
}

ProgramObject* retainProgramObject(GlContext* ctx, uint32_t name) {
  ObjectNameTable* table = glslTable(ctx);
  if (!table || name == 0)
    return nullptr;
  // Held from the lookup until the reference is taken, so that no other holder of this lock can
  // drop the last reference in between.
  NameTableLock lock(table);
  auto* object = static_cast<GlslObject*>(findObject(table, name));
  // The table's entries are not all programs, so the kind must be checked before the downcast
  // below.
  if (!object || object->kind != kGlProgramObjectArb)
    return nullptr;
  retainObject(object);
  return static_cast<ProgramObject*>(object);
}

void releaseProgramReference(GlContext* ctx, ProgramObject* program) {
  if (!program)
    return;
  // The lock is that of the program's own table rather than one looked up through ctx, so the
  // release is guarded by the namespace the program belongs to.
  NameTableLock lock(program->ownerTable);
  releaseShaderProgramObject(program, ctx);
}

const char* programLabel(GlContext* ctx, uint32_t name) {
  const char* label = ctx->glslTableCell ? getObjectLabel(ctx->glslTableCell, name) : nullptr;
  return label ? label : "";
}

const XfbVaryingList* getXfbVaryings(const ProgramMetadataImpl* metadata) {
  return metadata ? metadata->xfbVaryings : nullptr;
}

const ShaderMetadataImpl* getShaderMetadata(const ProgramMetadataImpl* metadata, uint32_t stage) {
  return metadata && stage < ProgramMetadataImpl::kStageCount ? metadata->mShadersMetadata[stage] : nullptr;
}

ProgramStageFacts programStageFacts(const ProgramMetadataImpl* metadata) {
  // Zeroed facts are the answer for null metadata. A zero tessEvalDomain also means triangles and
  // a zero geometryOutput is GL_POINTS, so read them only when tessEval or geometry is true.
  ProgramStageFacts facts{};
  if (!metadata)
    return facts;
  facts.separable = metadata->separable != 0;
  if (const ShaderMetadataImpl* tessEval = getShaderMetadata(metadata, kStageTessEval)) {
    facts.tessEval = true;
    facts.tessEvalPointMode = tessEval->getPointMode() != 0;
    // Narrowing to a signed byte first keeps an undeclared mode negative: 0xFF becomes -1, not
    // 255.
    facts.tessEvalDomain = int8_t(tessEval->getPrimitiveMode());
  }
  if (const ShaderMetadataImpl* geometry = getShaderMetadata(metadata, kStageGeometry)) {
    facts.geometry = true;
    facts.geometryOutput = geometry->geometryLayout.outputPrimitive;
  }
  return facts;
}

bool renderModeCaptureActive(const GlContext* ctx) {
  return ctx->renderMode == kRenderModeSelect || ctx->renderMode == kRenderModeFeedback;
}

bool streamOutputQueryActive(const GlContext* ctx) {
  const QueryManager* queries = ctx->queryManager;
  if (!queries)
    return false;
  return queries->countingQueryActive();
}

// The result is stored, not computed per draw, so this must run again after the bound object, the
// current program or either one's allowed modes change.
void refreshLegalDrawModes(GlContext* ctx) {
  const TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  const ProgramObject* current = currentProgram(ctx);
  const uint32_t capture = bound ? bound->allowedDrawModes : kEveryDrawMode;
  const uint32_t program = current ? current->allowedDrawModes : draw::kModesWithoutProgram;
  draw::drawState(ctx).allowedPrimitiveModes = capture & program;
}

uint32_t vertexArrayReadMask(GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (!vao)
    return 0;
  const ProgramObject* program = currentProgram(ctx);
  // Fixed-function vertex processing reads every enabled array.
  const uint32_t reads = program && program->metadata ? program->metadata->getVertexInputMask() : ~0u;
  // With reads 0b0101 and enabled arrays 0b0110 the result is 0b0100: an input without an enabled
  // array drops out, as does an array nothing reads.
  return reads & vao->enabledMask;
}

FirstVertexInput getFirstVertexInputBinding(GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  const ProgramObject* program = currentProgram(ctx);
  if (!vao || !program || !program->metadata)
    return {};
  const uint32_t inputs = program->metadata->getVertexInputMask();
  // __builtin_ctz is undefined for zero, so a program without inputs has to leave here.
  if (!inputs)
    return {};
  // The lowest set bit is the first input: 0b1100 gives attribute 2.
  const uint32_t attribute = uint32_t(__builtin_ctz(inputs));
  if (attribute >= kVertexArraySlotCount)
    return {};
  // Stride and divisor belong to the binding, which several attributes may share, so the
  // attribute's bindingIndex is followed instead of indexing bindings by attribute.
  const VertexBufferBinding& binding = vao->bindings[vao->attribs[attribute].bindingIndex];
  return {true, binding.divisor != 0, binding.stride};
}

} // namespace qa
