// The GL entry points of the program-interface queries: each finds the
// program, asks its link metadata and records the GL error of the query's
// result. A program without link metadata answers as an unlinked one;
// resource properties go through the program object, which knows the
// current block bindings.
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramInterface.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

namespace qa {
namespace {

constexpr GLuint kInvalidIndex = 0xFFFFFFFFu;

/// The program of a name on the current context; null (with the lookup's
/// error recorded) without one. A vertex stage that still defers its
/// variants compiles them first: the inputs the queries report are those
/// the compile lays out.
HeldProgram findQueriedProgram(GlContext*& ctx, GLuint name) {
  ctx = getLiveCurrentContext();
  HeldProgram program = ctx ? findProgramForCall(ctx, name) : HeldProgram();
  if (program)
    refreshDeferredVertexStage(*program, ctx, false);
  return program;
}

void recordResult(GlContext* ctx, uint32_t result) {
  if (uint32_t error = programQueryError(result))
    recordGlError(ctx, error);
}

} // namespace

void APIENTRY glGetProgramInterfaceiv(GLuint program, GLenum programInterface, GLenum pname, GLint* params) {
  GlContext* ctx = nullptr;
  const HeldProgram object = findQueriedProgram(ctx, program);
  if (!object)
    return;
  int32_t value = 0;
  const uint32_t result =
      object->metadata ? getProgramInterfaceiv(*object->metadata, programInterface, pname, value) : 0;
  if (result == ProgramQueryResult::Ok && params)
    *params = value;
  recordResult(ctx, result);
}

GLuint APIENTRY glGetProgramResourceIndex(GLuint program, GLenum programInterface, const GLchar* name) {
  GlContext* ctx = nullptr;
  const HeldProgram object = findQueriedProgram(ctx, program);
  if (!object || !object->metadata)
    return kInvalidIndex;
  if (!name) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return kInvalidIndex;
  }
  int32_t index = -1;
  recordResult(ctx, getProgramResourceIndex(*object->metadata, programInterface, name, index));
  return index < 0 ? kInvalidIndex : GLuint(index);
}

GLint APIENTRY glGetProgramResourceLocation(GLuint program, GLenum programInterface, const GLchar* name) {
  GlContext* ctx = nullptr;
  const HeldProgram object = findQueriedProgram(ctx, program);
  if (!object)
    return -1;
  // Locations are those of a link; a program without one has none.
  if (!object->linked || !object->metadata) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return -1;
  }
  if (!name) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return -1;
  }
  int32_t location = -1;
  recordResult(ctx, getProgramResourceLocation(*object->metadata, programInterface, name, location));
  return location;
}

GLint APIENTRY glGetProgramResourceLocationIndex(GLuint program, GLenum programInterface, const GLchar* name) {
  GlContext* ctx = nullptr;
  const HeldProgram object = findQueriedProgram(ctx, program);
  if (!object)
    return -1;
  // No link-status check: a program never linked still has the empty
  // metadata it was made with, and that answers.
  const ProgramMetadataImpl* metadata = object->metadata ? object->metadata : object->binaryMetadata;
  if (!metadata) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return -1;
  }
  if (!name) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return -1;
  }
  int32_t index = -1;
  recordResult(ctx, getProgramResourceLocationIndex(*metadata, programInterface, name, index));
  return index;
}

void APIENTRY glGetProgramResourceiv(GLuint program, GLenum programInterface, GLuint index, GLsizei propCount,
                                     const GLenum* props, GLsizei count, GLsizei* length, GLint* params) {
  GlContext* ctx = nullptr;
  const HeldProgram object = findQueriedProgram(ctx, program);
  if (!object)
    return;
  if (!object->metadata || (!props && propCount > 0)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  object->getProgramResourceiv(ctx, programInterface, index, propCount, props, count, length, params);
}

void APIENTRY glGetProgramResourceName(GLuint program, GLenum programInterface, GLuint index, GLsizei bufSize,
                                       GLsizei* length, GLchar* name) {
  GlContext* ctx = nullptr;
  const HeldProgram object = findQueriedProgram(ctx, program);
  if (!object)
    return;
  recordResult(ctx, object->metadata
                        ? getProgramResourceName(*object->metadata, programInterface, index, bufSize, length, name)
                        : ProgramQueryResult::InvalidValue);
}

} // namespace qa
