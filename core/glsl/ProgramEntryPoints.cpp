// The GL entry points of program objects: creation, attachment, link, use,
// validation, the program parameters, the fragment-data bindings and
// queries, the transform-feedback request and its linked captures, the
// status and log queries and deletion. The entry points of program objects
// begin with the checks of their row in ProgramEntryChecks.def.
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/TransformFeedbackProgram.h"

namespace qa {
namespace {

bool hasGlslTable(const GlContext* ctx) { return ctx->glslTableCell && ctx->glslTableCell->table; }

bool isProgramName(GlContext* ctx, uint32_t name) {
  GlslObject* object = findGlslObject(ctx, name);
  return object && object->kind == kGlProgramObjectArb;
}

GLuint createProgram(ProgramEntry entry) {
  ProgramCall call(entry, 0);
  if (!call.passed() || !hasGlslTable(call.context()))
    return call.failure<GLuint>();
  return createShaderProgramObject(call.context()->glslTableCell, call.context(), kGlProgramObjectArb);
}

// The shader type of a name for attach and detach, read under the table's
// lock: GL_INVALID_VALUE for a name without object, GL_INVALID_OPERATION
// for an object that is no shader (both recorded, false answered).
bool findAttachableShader(GlContext* ctx, uint32_t name, GLenum& shaderType) {
  ObjectNameTable* table = ctx->glslTableCell ? ctx->glslTableCell->table : nullptr;
  GLenum error = 0;
  {
    NameTableLock lock(table);
    auto* object = table && name != 0 ? static_cast<GlslObject*>(findObject(table, name)) : nullptr;
    if (!object)
      error = GL_INVALID_VALUE;
    else if (object->kind != kGlShaderObjectArb)
      error = GL_INVALID_OPERATION;
    else
      shaderType = static_cast<ShaderObject*>(object)->shaderType;
  }
  if (error)
    recordGlError(ctx, error);
  return error == 0;
}

// glBindFragDataLocation(Indexed): the binding is the program object's, for
// its next link. A colour or index out of range (code 5) is
// GL_INVALID_VALUE; any other refusal, a "gl_" name among them, is
// GL_INVALID_OPERATION.
void bindFragDataLocation(ProgramEntry entry, GLuint program, GLuint colour, GLuint index, const GLchar* name) {
  ProgramCall call(entry, program);
  if (!call.passed())
    return;
  int32_t result = 0;
  {
    NameTableLock lock(call.program()->ownerTable);
    result = call.program()->fragDataBindings.bindFragDataLocation(colour, index, name);
  }
  if (result == FragOutputResult::NoRoom)
    recordGlError(call.context(), GL_INVALID_VALUE);
  else if (result != FragOutputResult::Ok)
    recordGlError(call.context(), GL_INVALID_OPERATION);
}

void recordQueryResult(GlContext* ctx, uint32_t code) {
  if (const uint32_t error = glErrorForQueryResult(code))
    recordGlError(ctx, error);
}

} // namespace

GLuint APIENTRY glCreateProgram() { return createProgram(ProgramEntry::CreateProgram); }

GLhandleARB APIENTRY glCreateProgramObjectARB() { return createProgram(ProgramEntry::CreateProgramObjectARB); }

// Any pname but GL_PROGRAM_OBJECT_ARB answers 0 and records nothing.
GLhandleARB APIENTRY glGetHandleARB(GLenum pname) {
  ProgramCall call(ProgramEntry::GetHandleARB, 0);
  if (!call.passed() || pname != kGlProgramObjectArb)
    return call.failure<GLhandleARB>();
  return objectInUseName(call.context());
}

void APIENTRY glAttachShader(GLuint program, GLuint shader) {
  ProgramCall call(ProgramEntry::AttachShader, program);
  GLenum shaderType = 0;
  if (!call.passed() || !findAttachableShader(call.context(), shader, shaderType))
    return;
  GlContext* ctx = call.context();
  // An ES program takes one shader of each type.
  if (ctx->version.gles && call.program()->hasAttachedShaderOfType(shaderType)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  attachShaderToProgram(ctx->glslTableCell, ctx, program, shader);
}

void APIENTRY glDetachShader(GLuint program, GLuint shader) {
  ProgramCall call(ProgramEntry::DetachShader, program);
  GLenum shaderType = 0;
  if (!call.passed() || !findAttachableShader(call.context(), shader, shaderType))
    return;
  detachShaderFromProgram(call.context()->glslTableCell, call.context(), program, shader);
}

void APIENTRY glValidateProgram(GLuint program) {
  ProgramCall call(ProgramEntry::ValidateProgram, program);
  if (!call.passed())
    return;
  // The validation's own result (validateRequested) is what
  // GL_VALIDATE_STATUS reports from now on.
  ProgramObject& object = *call.program();
  validateProgram(object, call.context());
  object.validateStatus = object.validateRequested;
}

GLboolean APIENTRY glIsProgram(GLuint program) {
  ProgramCall call(ProgramEntry::IsProgram, program);
  return call.program() ? GL_TRUE : GL_FALSE;
}

void APIENTRY glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
  ProgramCall call(ProgramEntry::GetProgramiv, program);
  if (!call.passed())
    return;
  // Some answers (the binary length) make the uniform storage ready, which
  // takes the shader mutex before the table's: the same order here.
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(call.program()->ownerTable);
  call.program()->getParameteriv(call.context(), pname, params);
}

void APIENTRY glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  ProgramCall call(ProgramEntry::GetProgramInfoLog, program);
  if (call.passed())
    getObjectInfoLog(call.context()->glslTableCell, call.context(), program, bufSize, length, infoLog);
}

void APIENTRY glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders) {
  ProgramCall call(ProgramEntry::GetAttachedShaders, program);
  if (call.passed())
    getAttachedShaderNames(call.context()->glslTableCell, call.context(), program, maxCount, count, shaders);
}

void APIENTRY glBindFragDataLocation(GLuint program, GLuint color, const GLchar* name) {
  bindFragDataLocation(ProgramEntry::BindFragDataLocation, program, color, 0, name);
}

void APIENTRY glBindFragDataLocationIndexed(GLuint program, GLuint colorNumber, GLuint index, const GLchar* name) {
  bindFragDataLocation(ProgramEntry::BindFragDataLocationIndexed, program, colorNumber, index, name);
}

GLint APIENTRY glGetFragDataLocation(GLuint program, const GLchar* name) {
  ProgramCall call(ProgramEntry::GetFragDataLocation, program);
  if (!call.passed())
    return call.failure<GLint>();
  GlContext* ctx = call.context();
  const ProgramObject& object = *call.program();
  if (!object.linked) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return call.failure<GLint>();
  }
  if (!passesNameSyntax(ctx, name) || !object.metadata)
    return call.failure<GLint>();
  int32_t location = -1;
  recordQueryResult(ctx, object.metadata->getFragDataLocation(name, location));
  return location;
}

GLint APIENTRY glGetFragDataIndex(GLuint program, const GLchar* name) {
  ProgramCall call(ProgramEntry::GetFragDataIndex, program);
  if (!call.passed() || !passesNameSyntax(call.context(), name) || !call.program()->metadata)
    return call.failure<GLint>();
  int32_t index = -1;
  recordQueryResult(call.context(), call.program()->metadata->getFragDataIndex(name, index));
  return index;
}

void APIENTRY glProgramParameteri(GLuint program, GLenum pname, GLint value) {
  ProgramCall call(ProgramEntry::ProgramParameteri, program);
  if (!call.passed())
    return;
  NameTableLock lock(call.program()->ownerTable);
  call.program()->setParameter(call.context(), pname, value);
}

void APIENTRY glLinkProgram(GLuint program) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return;
  ensureExtensionList(ctx->info.extensions);
  ProgramManager::linkProgram(ctx, program);
}

void APIENTRY glUseProgram(GLuint program) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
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
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx || !hasGlslTable(ctx))
    return 0;
  return ProgramManager::createShaderProgram(ctx, type, count, strings);
}

void APIENTRY glTransformFeedbackVaryings(GLuint program, GLsizei count, const GLchar* const* varyings,
                                          GLenum bufferMode) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return;
  HeldProgram object = findProgramForCall(ctx, program);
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
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return;
  HeldProgram object = findProgramSilently(ctx, program);
  const XfbVaryingList* list = object && object->metadata ? object->metadata->xfbVaryings : nullptr;
  if (!list) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (const uint32_t error = transformFeedbackVaryingError(list->getVarying(index, bufSize, length, size, type, name)))
    recordGlError(ctx, error);
}

void APIENTRY glDeleteProgram(GLuint program) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx || program == 0)
    return;
  if (isProgramName(ctx, program)) {
    // Destroying the program takes its stage caches' lock, the shader
    // mutex, under the table's: the shader mutex comes first, as on every
    // path that takes both.
    DriverMutexLock shaderLock(globalShaderMutex);
    deleteShaderProgramObjectInCell(ctx->glslTableCell, ctx, program);
    return;
  }
  recordGlError(ctx, findUsableShader(ctx, program) ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
}

} // namespace qa
