// The GL entry points of shader objects and the ARB object calls that
// reach shaders and programs alike.
#include "core/context/ContextSubObjects.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/ShaderObjects.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl_fe/llvm_codegen/PrecisionFormatTable.h"
#include "hw/ShaderPlatformHolder.h"

#include <cstring>

namespace qa {
namespace {

// The context of the ARB object calls, which make no lost-context test:
// null on a thread whose context (the dummy context) has no GLSL table.
GlContext* objectCallContext() {
  GlContext* ctx = getCurrentContextOrDummy();
  return ctx && ctx->glslTableCell && ctx->glslTableCell->table ? ctx : nullptr;
}

void askParameter(GlslObject* object, GlContext* ctx, GLenum pname, GLfloat* params) {
  object->getParameterfv(ctx, pname, params);
}

void askParameter(GlslObject* object, GlContext* ctx, GLenum pname, GLint* params) {
  object->getParameteriv(ctx, pname, params);
}

// The ARB parameter queries: any object of the name, under the table's
// lock while the object answers.
template <typename T>
void getObjectParameter(GlContext* ctx, GLhandleARB name, GLenum pname, T* params) {
  ObjectNameTable* table = ctx->glslTableCell->table;
  NameTableLock lock(table);
  auto* object = static_cast<GlslObject*>(findObject(table, name));
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  askParameter(object, ctx, pname, params);
}

// glGetShaderPrecisionFormat's answer from the precision-format table. ES
// contexts carry the precision flag: they answer the vertex and fragment
// rows and refuse other stages; desktop contexts answer high precision for
// every stage. The table follows the context's low-precision decision, as
// the code generated for its stages does, so that an ES context reports
// the reduced precision its mediump and lowp values really have.
bool getShaderPrecisionFormat(const GlContext* ctx, GLenum shaderType, GLenum precisionType,
                              GLint* range, GLint* precision) {
  const PrecisionFormatTable& table =
      getPrecisionFormatTable(ctx->resolvedSettings.disableLowPrecisionVxc != 0 ? 1 : 0);
  return answerShaderPrecisionFormat(table, ctx->version.gles != 0, shaderType, precisionType, range,
                                     precision);
}

} // namespace

GLuint APIENTRY glCreateShader(GLenum type) {
  GlContext* ctx = getLiveCurrentContext();
  return ctx ? ShaderManager::createShader(ctx, type) : 0;
}

GLhandleARB APIENTRY glCreateShaderObjectARB(GLenum shaderType) {
  GlContext* ctx = objectCallContext();
  return ctx ? ShaderManager::createShader(ctx, shaderType) : 0;
}

void APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                             const GLint* length) {
  if (GlContext* ctx = getLiveCurrentContext())
    ShaderManager::shaderSource(ctx, shader, count, string, length);
}

void APIENTRY glCompileShader(GLuint shader) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  compileShaderObject(ctx, shader);
}

void APIENTRY glDeleteShader(GLuint shader) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || shader == 0)
    return;
  if (!findUsableShader(ctx, shader)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  deleteShaderProgramObjectInCell(ctx->glslTableCell, ctx, shader);
}

GLboolean APIENTRY glIsShader(GLuint shader) {
  GlContext* ctx = getLiveCurrentContext();
  return ctx && findUsableShader(ctx, shader) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !findShaderForCall(ctx, shader, ShaderLookup::UsableOnly))
    return;
  ObjectNameTable* table = ctx->glslTableCell->table;
  NameTableLock lock(table);
  auto* object = static_cast<GlslObject*>(findObject(table, shader));
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  object->getParameteriv(ctx, pname, params);
}

void APIENTRY glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !findShaderForCall(ctx, shader, ShaderLookup::UsableOnly))
    return;
  getObjectInfoLog(ctx->glslTableCell, ctx, shader, bufSize, length, infoLog);
}

void APIENTRY glGetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !findShaderForCall(ctx, shader, ShaderLookup::UsableOnly))
    return;
  ShaderManager::getShaderSource(ctx, shader, bufSize, length, source);
}

void APIENTRY glReleaseShaderCompiler() { getLiveCurrentContext(); }

void APIENTRY glShaderBinary(GLsizei, const GLuint*, GLenum, const void*, GLsizei) {
  // No shader binary format is offered.
  if (GlContext* ctx = getLiveCurrentContext())
    recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glGetShaderPrecisionFormat(GLenum shadertype, GLenum precisiontype, GLint* range,
                                         GLint* precision) {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx && !getShaderPrecisionFormat(ctx, shadertype, precisiontype, range, precision))
    recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glAttachObjectARB(GLhandleARB containerObj, GLhandleARB obj) {
  if (GlContext* ctx = objectCallContext())
    attachShaderToProgram(ctx->glslTableCell, ctx, containerObj, obj);
}

void APIENTRY glDeleteObjectARB(GLhandleARB obj) {
  if (GlContext* ctx = objectCallContext())
    deleteShaderProgramObjectInCell(ctx->glslTableCell, ctx, obj);
}

void APIENTRY glDetachObjectARB(GLhandleARB containerObj, GLhandleARB attachedObj) {
  if (GlContext* ctx = objectCallContext())
    detachShaderFromProgram(ctx->glslTableCell, ctx, containerObj, attachedObj);
}

void APIENTRY glGetObjectParameterfvARB(GLhandleARB obj, GLenum pname, GLfloat* params) {
  if (GlContext* ctx = objectCallContext())
    getObjectParameter(ctx, obj, pname, params);
}

void APIENTRY glGetObjectParameterivARB(GLhandleARB obj, GLenum pname, GLint* params) {
  if (GlContext* ctx = objectCallContext())
    getObjectParameter(ctx, obj, pname, params);
}

void APIENTRY glGetAttachedObjectsARB(GLhandleARB containerObj, GLsizei maxCount, GLsizei* count,
                                      GLhandleARB* obj) {
  if (GlContext* ctx = objectCallContext())
    getAttachedShaderNames(ctx->glslTableCell, ctx, containerObj, maxCount, count, obj);
}

void APIENTRY glGetInfoLogARB(GLhandleARB obj, GLsizei maxLength, GLsizei* length,
                              GLcharARB* infoLog) {
  if (GlContext* ctx = objectCallContext())
    getObjectInfoLog(ctx->glslTableCell, ctx, obj, maxLength, length, infoLog);
}

const GLchar* APIENTRY glGetPlatformInfoZAREL(GLsizei* length) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return nullptr;
  if (!length || (ctx->flags & kContextFlagInsideBeginEnd)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  DriverMutexLock lock(globalShaderMutex);
  const char* text = getPlatformInfoText(currentShaderPlatform());
  *length = text ? GLsizei(std::strlen(text)) : 0;
  return text;
}

} // namespace qa
