// The GL entry points of program objects: creation, attachment, link, the
// status and log queries and deletion.
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramLink.h"
#include "core/glsl/ShaderLookup.h"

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

// The program of a name, hidden or not; null with GL_INVALID_VALUE for a
// name without object and GL_INVALID_OPERATION for an object that is no
// program.
ProgramObject* findProgramForCall(GlContext* ctx, uint32_t name) {
  GlslObject* object = findGlslObject(ctx, name);
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  if (object->kind != kGlProgramObjectArb) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return static_cast<ProgramObject*>(object);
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
  if (ProgramObject* object = findProgramForCall(ctx, program))
    linkProgramWithCache(ctx, *object);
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
