// The GL entry points of vertex attributes on program objects: the
// glBindAttribLocation bindings the next link places by, and the location
// and active-attribute queries of the last link. A shader name records
// GL_INVALID_OPERATION, any other name that is not a program
// GL_INVALID_VALUE.
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <cstring>

namespace qa {
namespace {

/// Generic attribute locations 0 to 15.
constexpr GLuint kMaxBoundLocation = 15;

void recordQueryResult(GlContext* ctx, uint32_t code) {
  if (uint32_t error = glErrorForQueryResult(code))
    recordGlError(ctx, error);
}

} // namespace

void APIENTRY glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
  ProgramCall call(ProgramEntry::BindAttribLocation, program);
  if (!call.passed())
    return;
  if (!name || std::strncmp(name, "gl_", 3) == 0) {
    recordGlError(call.context(), GL_INVALID_OPERATION);
    return;
  }
  if (index > kMaxBoundLocation) {
    recordGlError(call.context(), GL_INVALID_VALUE);
    return;
  }
  // Contexts of a share group may bind on one program at once.
  NameTableLock lock(call.program()->ownerTable);
  call.program()->attribBindings.bindLocation(int32_t(index), name);
}

GLint APIENTRY glGetAttribLocation(GLuint program, const GLchar* name) {
  ProgramCall call(ProgramEntry::GetAttribLocation, program);
  if (!call.passed() || !passesNameSyntax(call.context(), name) || !call.program()->metadata)
    return call.failure<GLint>();
  ProgramObject& object = *call.program();
  refreshDeferredVertexStage(object, call.context(), true);
  int32_t location = -1;
  recordQueryResult(call.context(), object.metadata->getAttribLocation(name, location));
  return location;
}

void APIENTRY glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                                GLenum* type, GLchar* name) {
  ProgramCall call(ProgramEntry::GetActiveAttrib, program);
  if (!call.passed() || !call.program()->metadata)
    return;
  ProgramObject& object = *call.program();
  refreshDeferredVertexStage(object, call.context(), true);
  recordQueryResult(call.context(), object.metadata->getActiveAttrib(index, bufSize, length, size, type, name));
}

} // namespace qa
