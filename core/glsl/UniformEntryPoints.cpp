// The GL entry points that read the subroutines of each stage of a
// program's uniform store. Each finds the program, asks the store and turns
// the store's result code into a GL error (1 GL_INVALID_ENUM, 2
// GL_INVALID_VALUE).
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

namespace qa {
namespace {

constexpr GLuint kInvalidIndex = 0xFFFFFFFFu;

// The store of a program name on the current context; null (with the
// lookup's error recorded) when there is none.
const ProgramUniformsImpl* findQueriedStore(GlContext*& ctx, GLuint name) {
  ctx = getLiveCurrentContext();
  if (!ctx)
    return nullptr;
  ProgramObject* program = findProgramForCall(ctx, name);
  if (!program)
    return nullptr;
  if (!program->metadata) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  return &program->metadata->uniformStore;
}

void recordStoreResult(GlContext* ctx, int32_t result) {
  if (result == UniformStoreResult::PnameNotHandled)
    recordGlError(ctx, GL_INVALID_ENUM);
  else if (result != UniformStoreResult::Ok)
    recordGlError(ctx, GL_INVALID_VALUE);
}

} // namespace

// The store of a linked program; null with GL_INVALID_OPERATION for one
// that is not linked (the name lookup's errors as above).
static ProgramUniformsImpl* findLinkedStore(GlContext*& ctx, GLuint name) {
  ctx = getLiveCurrentContext();
  if (!ctx)
    return nullptr;
  ProgramObject* program = findProgramForCall(ctx, name);
  if (!program)
    return nullptr;
  if (!program->linked || !program->metadata) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return &program->metadata->uniformStore;
}

GLint APIENTRY glGetSubroutineUniformLocation(GLuint program, GLenum shadertype, const GLchar* name) {
  GlContext* ctx = nullptr;
  const ProgramUniformsImpl* store = findLinkedStore(ctx, program);
  if (!store || !name)
    return -1;
  return store->getSubroutineUniformLocation(uniformStageOfShaderType(shadertype), name);
}

GLuint APIENTRY glGetSubroutineIndex(GLuint program, GLenum shadertype, const GLchar* name) {
  GlContext* ctx = nullptr;
  ProgramUniformsImpl* store = findLinkedStore(ctx, program);
  if (!store || !name)
    return kInvalidIndex;
  int32_t index = getSubroutineIndex(store, uniformStageOfShaderType(shadertype), name);
  return index < 0 ? kInvalidIndex : GLuint(index);
}

void APIENTRY glGetProgramStageiv(GLuint program, GLenum shadertype, GLenum pname, GLint* values) {
  GlContext* ctx = nullptr;
  const ProgramUniformsImpl* store = findQueriedStore(ctx, program);
  if (store && store->getStageSubroutineCount(uniformStageOfShaderType(shadertype), pname, values) != 0)
    recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glGetActiveSubroutineUniformiv(GLuint program, GLenum shadertype, GLuint index, GLenum pname,
                                             GLint* values) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getActiveSubroutineUniformParam(uniformStageOfShaderType(shadertype), index, pname,
                                                                  values, nullptr));
}

void APIENTRY glGetActiveSubroutineUniformName(GLuint program, GLenum shadertype, GLuint index, GLsizei bufSize,
                                               GLsizei* length, GLchar* name) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getActiveSubroutineUniformName(uniformStageOfShaderType(shadertype), index, bufSize,
                                                                 length, name));
}

void APIENTRY glGetActiveSubroutineName(GLuint program, GLenum shadertype, GLuint index, GLsizei bufSize,
                                        GLsizei* length, GLchar* name) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getActiveSubroutineName(uniformStageOfShaderType(shadertype), index, bufSize,
                                                          length, name));
}

} // namespace qa
