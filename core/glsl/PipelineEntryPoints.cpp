// The GL entry points of program pipeline objects. Each takes the current
// context, records GL_CONTEXT_LOST and returns on a lost one, makes its own
// checks and hands the call to the context's pipeline manager.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/ProgramPipeline.h"

namespace qa {
namespace {

/// The live current context with a pipeline table, or null.
GlContext* pipelineContext() {
  GlContext* ctx = getLiveCurrentContext();
  return ctx && ctx->pipelineManager && ctx->pipelineManager->pipelineNames ? ctx : nullptr;
}

bool isGenerated(const GlContext* ctx, uint32_t name) {
  return name != 0 && isNameGenerated(ctx->pipelineManager->pipelineNames, name);
}

/// Records error and answers true when the call must stop: failed holds.
bool refuses(GlContext* ctx, bool failed, GLenum error) {
  if (failed)
    recordGlError(ctx, error);
  return failed;
}

/// The first checks of the calls that name a pipeline: the context and a
/// generated name (error otherwise). Null when the call must stop.
GlContext* contextForPipeline(uint32_t pipeline, GLenum error) {
  GlContext* ctx = pipelineContext();
  return ctx && !refuses(ctx, !isGenerated(ctx, pipeline), error) ? ctx : nullptr;
}

/// The first checks of the calls that take a count of names: the context
/// and a count that is not negative. Null when the call must stop.
GlContext* contextForCount(GLsizei n) {
  GlContext* ctx = pipelineContext();
  return ctx && !refuses(ctx, n < 0, GL_INVALID_VALUE) ? ctx : nullptr;
}

} // namespace

void APIENTRY glGenProgramPipelines(GLsizei n, GLuint* pipelines) {
  GlContext* ctx = contextForCount(n);
  if (ctx && n > 0)
    PipelineManager::generate(ctx, n, pipelines);
}

GLboolean APIENTRY glIsProgramPipeline(GLuint pipeline) {
  GlContext* ctx = pipelineContext();
  if (!ctx || pipeline == 0)
    return GL_FALSE;
  return ctx->pipelineManager->find(pipeline) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glBindProgramPipeline(GLuint pipeline) {
  GlContext* ctx = pipelineContext();
  if (!ctx || refuses(ctx, pipeline != 0 && !isGenerated(ctx, pipeline), GL_INVALID_OPERATION))
    return;
  PipelineManager::bindFromCall(ctx, pipeline);
}

void APIENTRY glDeleteProgramPipelines(GLsizei n, const GLuint* pipelines) {
  GlContext* ctx = contextForCount(n);
  if (ctx && n > 0)
    PipelineManager::deletePipelines(ctx, n, pipelines);
}

void APIENTRY glUseProgramStages(GLuint pipeline, GLbitfield stages, GLuint program) {
  GlContext* ctx = pipelineContext();
  if (!ctx || refuses(ctx, !acceptsStageBits(ctx, stages), GL_INVALID_VALUE) ||
      refuses(ctx, !isGenerated(ctx, pipeline), GL_INVALID_OPERATION))
    return;
  PipelineManager::useProgramStages(ctx, pipeline, stages, program);
}

void APIENTRY glActiveShaderProgram(GLuint pipeline, GLuint program) {
  GlContext* ctx = contextForPipeline(pipeline, GL_INVALID_OPERATION);
  if (!ctx)
    return;
  PipelineManager::activeShaderProgram(ctx, pipeline, program);
}

void APIENTRY glGetProgramPipelineiv(GLuint pipeline, GLenum pname, GLint* params) {
  GlContext* ctx = contextForPipeline(pipeline, GL_INVALID_OPERATION);
  if (!ctx)
    return;
  if (ProgramPipelineObject* object = ctx->pipelineManager->lookupOrCreate(ctx, pipeline))
    object->getParameteriv(ctx, pname, params);
}

void APIENTRY glGetProgramPipelineInfoLog(GLuint pipeline, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  GlContext* ctx = contextForPipeline(pipeline, GL_INVALID_VALUE);
  if (!ctx)
    return;
  const ProgramPipelineObject* object = ctx->pipelineManager->find(pipeline);
  if (refuses(ctx, !object, GL_INVALID_OPERATION))
    return;
  copyInfoLogText(getInfoLogText(object), ctx, bufSize, length, infoLog);
}

} // namespace qa
