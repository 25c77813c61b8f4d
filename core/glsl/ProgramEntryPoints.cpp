// The GL entry points of program objects: creation, attachment, link, use,
// the fragment-data bindings, the transform-feedback request and its linked
// captures, the status and log queries and deletion.
#include "core/context/CurrentContext.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/context/Extensions.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/TransformFeedbackProgram.h"

namespace qa {
namespace {

// The two tests every program entry point makes first: a lost context
// (GL_CONTEXT_LOST) and a call inside glBegin/glEnd (GL_INVALID_OPERATION).
// Null when either fails.
GlContext* programCallContext() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

bool hasGlslTable(const GlContext* ctx) { return ctx->glslTableCell && ctx->glslTableCell->table; }

// glBindFragDataLocation(Indexed): the binding is the program object's, for
// its next link. A colour or index out of range is GL_INVALID_VALUE, a
// missing or reserved name GL_INVALID_OPERATION.
void bindFragDataLocation(GLuint program, GLuint colour, GLuint index, const GLchar* name) {
  GlContext* ctx = programCallContext();
  if (!ctx || !findProgramForCall(ctx, program))
    return;
  NameTableLock lock(ctx->glslTableCell->table);
  auto* object = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, program));
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const int32_t result = object->fragDataBindings.bindFragDataLocation(colour, index, name);
  if (result == FragOutputResult::NoRoom)
    recordGlError(ctx, GL_INVALID_VALUE);
  else if (result != FragOutputResult::Ok)
    recordGlError(ctx, GL_INVALID_OPERATION);
}

bool isProgramName(GlContext* ctx, uint32_t name) {
  GlslObject* object = findGlslObject(ctx, name);
  return object && object->kind == kGlProgramObjectArb;
}

// The shader of a name for attach and detach: GL_INVALID_VALUE for a name
// without object, GL_INVALID_OPERATION for an object that is no shader.
ShaderObject* findAttachableShader(GlContext* ctx, uint32_t name) {
  GlslObject* object = findGlslObject(ctx, name);
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  if (object->kind != kGlShaderObjectArb) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return static_cast<ShaderObject*>(object);
}

} // namespace

GLuint APIENTRY glCreateProgram() {
  GlContext* ctx = programCallContext();
  if (!ctx || !hasGlslTable(ctx))
    return 0;
  return createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb);
}

void APIENTRY glAttachShader(GLuint program, GLuint shader) {
  GlContext* ctx = programCallContext();
  if (!ctx)
    return;
  ProgramObject* object = findProgramForCall(ctx, program);
  ShaderObject* attached = object ? findAttachableShader(ctx, shader) : nullptr;
  if (!attached)
    return;
  if (ctx->version.gles && object->hasAttachedShaderOfType(attached->shaderType)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  attachShaderToProgram(ctx->glslTableCell, ctx, program, shader);
}

void APIENTRY glDetachShader(GLuint program, GLuint shader) {
  GlContext* ctx = programCallContext();
  if (!ctx || !findProgramForCall(ctx, program) || !findAttachableShader(ctx, shader))
    return;
  detachShaderFromProgram(ctx->glslTableCell, ctx, program, shader);
}

void APIENTRY glLinkProgram(GLuint program) {
  GlContext* ctx = programCallContext();
  if (!ctx)
    return;
  ensureExtensionList(ctx->info.extensions);
  ProgramManager::linkProgram(ctx, program);
}

void APIENTRY glUseProgram(GLuint program) {
  GlContext* ctx = programCallContext();
  if (ctx && ctx->programManager)
    ProgramManager::useProgram(ctx, program);
}

// The object form answers even on a lost context.
void APIENTRY glUseProgramObjectARB(GLhandleARB programObj) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !ctx->programManager)
    return;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ProgramManager::useProgram(ctx, programObj);
}

GLuint APIENTRY glCreateShaderProgramv(GLenum type, GLsizei count, const GLchar* const* strings) {
  GlContext* ctx = programCallContext();
  if (!ctx || !hasGlslTable(ctx))
    return 0;
  return ProgramManager::createShaderProgram(ctx, type, count, strings);
}

void APIENTRY glTransformFeedbackVaryings(GLuint program, GLsizei count, const GLchar* const* varyings,
                                          GLenum bufferMode) {
  GlContext* ctx = programCallContext();
  if (!ctx)
    return;
  ProgramObject* object = findProgramForCall(ctx, program);
  if (!object)
    return;
  if (ctx->currentTransformFeedback && ctx->currentTransformFeedback->capturing()) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const bool streams = supportsXfbStreams(ctx->shaderCompilerContext);
  if (const uint32_t error = object->xfbVaryings.set(streams, count, varyings, bufferMode))
    recordGlError(ctx, error);
}

// Without a linked list of captures the program has nothing to describe.
void APIENTRY glGetTransformFeedbackVarying(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                            GLsizei* size, GLenum* type, GLchar* name) {
  GlContext* ctx = programCallContext();
  if (!ctx)
    return;
  GlslObject* found = findGlslObject(ctx, program);
  auto* object = found && found->kind == kGlProgramObjectArb ? static_cast<ProgramObject*>(found) : nullptr;
  const XfbVaryingList* list = object && object->metadata ? object->metadata->xfbVaryings : nullptr;
  if (!list) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (const uint32_t error = transformFeedbackVaryingError(list->getVarying(index, bufSize, length, size, type, name)))
    recordGlError(ctx, error);
}

void APIENTRY glBindFragDataLocation(GLuint program, GLuint color, const GLchar* name) {
  bindFragDataLocation(program, color, 0, name);
}

void APIENTRY glBindFragDataLocationIndexed(GLuint program, GLuint colorNumber, GLuint index, const GLchar* name) {
  bindFragDataLocation(program, colorNumber, index, name);
}

void APIENTRY glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
  GlContext* ctx = programCallContext();
  if (!ctx || !findProgramForCall(ctx, program))
    return;
  ObjectNameTable* table = ctx->glslTableCell->table;
  NameTableLock lock(table);
  auto* object = static_cast<GlslObject*>(findObject(table, program));
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  object->getParameteriv(ctx, pname, params);
}

void APIENTRY glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  GlContext* ctx = programCallContext();
  if (!ctx || !findProgramForCall(ctx, program))
    return;
  getObjectInfoLog(ctx->glslTableCell, ctx, program, bufSize, length, infoLog);
}

void APIENTRY glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders) {
  GlContext* ctx = programCallContext();
  if (!ctx || !findProgramForCall(ctx, program))
    return;
  getAttachedShaderNames(ctx->glslTableCell, ctx, program, maxCount, count, shaders);
}

void APIENTRY glDeleteProgram(GLuint program) {
  GlContext* ctx = programCallContext();
  if (!ctx || program == 0)
    return;
  if (isProgramName(ctx, program)) {
    deleteShaderProgramObjectInCell(ctx->glslTableCell, ctx, program);
    return;
  }
  recordGlError(ctx, findUsableShader(ctx, program) ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
}

GLboolean APIENTRY glIsProgram(GLuint program) {
  GlContext* ctx = programCallContext();
  return ctx && isProgramName(ctx, program) ? GL_TRUE : GL_FALSE;
}

} // namespace qa
