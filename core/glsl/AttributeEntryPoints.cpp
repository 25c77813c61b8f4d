// The GL entry points of vertex attributes on program objects: the
// glBindAttribLocation bindings the next link places by, and the location
// and active-attribute queries of the last link.
#include "core/context/ContextVersion.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <cstring>

namespace qa {
namespace {

/// Generic attribute locations 0 to 15.
constexpr GLuint kMaxBoundLocation = 15;

void recordQueryResult(GlContext* ctx, uint32_t result) {
  if (uint32_t error = programQueryError(result))
    recordGlError(ctx, error);
}

// A lost context (GL_CONTEXT_LOST) or a call inside glBegin/glEnd
// (GL_INVALID_OPERATION) gives null.
GlContext* attributeCallContext() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

ObjectNameTable* glslTableOf(const GlContext* ctx) {
  return ctx->glslTableCell ? ctx->glslTableCell->table : nullptr;
}

// The program of a name; null with GL_INVALID_OPERATION for a shader and
// GL_INVALID_VALUE for any other name. The caller holds the table's lock.
ProgramObject* findAttributeProgram(GlContext* ctx, uint32_t name) {
  ObjectNameTable* table = glslTableOf(ctx);
  auto* object = table && name != 0 ? static_cast<GlslObject*>(findObject(table, name)) : nullptr;
  if (object && object->kind == kGlProgramObjectArb)
    return static_cast<ProgramObject*>(object);
  recordGlError(ctx, object && object->kind == kGlShaderObjectArb ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
  return nullptr;
}

// A location query's name must be one the program could list: no blank,
// tab or newline, and a first subscript without a leading zero. The
// compatibility profile takes any name.
bool hasCanonicalArrayIndex(const char* name) {
  const char* bracket = std::strchr(name, '[');
  if (!bracket)
    return true;
  const char first = bracket[1];
  return (first >= '1' && first <= '9') || (first == '0' && bracket[2] == ']');
}

bool isQueryableName(const GlContext* ctx, const char* name) {
  if (ctx->version.profile == ProfileCompatibility)
    return true;
  return std::strpbrk(name, " \t\n") == nullptr && hasCanonicalArrayIndex(name);
}

} // namespace

void APIENTRY glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
  GlContext* ctx = attributeCallContext();
  if (!ctx)
    return;
  NameTableLock lock(glslTableOf(ctx));
  ProgramObject* object = findAttributeProgram(ctx, program);
  if (!object)
    return;
  if (!name || std::strncmp(name, "gl_", 3) == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (index > kMaxBoundLocation) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  object->attribBindings.bindLocation(int32_t(index), name);
}

GLint APIENTRY glGetAttribLocation(GLuint program, const GLchar* name) {
  GlContext* ctx = attributeCallContext();
  if (!ctx)
    return -1;
  NameTableLock lock(glslTableOf(ctx));
  ProgramObject* object = findAttributeProgram(ctx, program);
  if (!object || !name || !isQueryableName(ctx, name) || !object->metadata)
    return -1;
  int32_t location = -1;
  recordQueryResult(ctx, object->metadata->getAttribLocation(name, location));
  return location;
}

void APIENTRY glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                                GLenum* type, GLchar* name) {
  GlContext* ctx = attributeCallContext();
  if (!ctx)
    return;
  NameTableLock lock(glslTableOf(ctx));
  ProgramObject* object = findAttributeProgram(ctx, program);
  if (!object || !object->metadata)
    return;
  recordQueryResult(ctx, object->metadata->getActiveAttrib(index, bufSize, length, size, type, name));
}

} // namespace qa
