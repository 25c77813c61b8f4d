// The GL entry points that read a program's uniform store: uniform
// locations and indices, active uniforms, uniform blocks, atomic-counter
// buffers and the subroutines of each stage. Each finds the program, asks the store and turns the store's
// result code into a GL error (1 GL_INVALID_ENUM, 2 GL_INVALID_VALUE).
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

GLint APIENTRY glGetUniformLocation(GLuint program, const GLchar* name) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return -1;
  ProgramObject* object = findProgramForCall(ctx, program);
  if (!object)
    return -1;
  if (!object->linked || !object->metadata) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return -1;
  }
  return name ? object->metadata->uniformStore.getUniformLocation(name) : -1;
}

void APIENTRY glGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                                 GLenum* type, GLchar* name) {
  GlContext* ctx = nullptr;
  const ProgramUniformsImpl* store = findQueriedStore(ctx, program);
  if (!store)
    return;
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  recordStoreResult(ctx, store->getActiveUniform(index, bufSize, length, size, type, name));
}

void APIENTRY glGetActiveUniformName(GLuint program, GLuint uniformIndex, GLsizei bufSize, GLsizei* length,
                                     GLchar* uniformName) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getActiveUniformName(uniformIndex, bufSize, length, uniformName));
}

void APIENTRY glGetUniformIndices(GLuint program, GLsizei uniformCount, const GLchar* const* uniformNames,
                                  GLuint* uniformIndices) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getUniformIndices(uniformCount, uniformNames, uniformIndices));
}

void APIENTRY glGetActiveUniformsiv(GLuint program, GLsizei uniformCount, const GLuint* uniformIndices, GLenum pname,
                                    GLint* params) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getActiveUniformsParam(uniformCount, uniformIndices, pname, params));
}

GLuint APIENTRY glGetUniformBlockIndex(GLuint program, const GLchar* uniformBlockName) {
  GlContext* ctx = nullptr;
  const ProgramUniformsImpl* store = findQueriedStore(ctx, program);
  if (!store || !uniformBlockName)
    return kInvalidIndex;
  int32_t index = store->getUniformBlockIndex(uniformBlockName);
  return index < 0 ? kInvalidIndex : GLuint(index);
}

void APIENTRY glGetActiveUniformBlockiv(GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint* params) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getUniformBlockParam(uniformBlockIndex, pname, params, nullptr));
}

void APIENTRY glGetActiveUniformBlockName(GLuint program, GLuint uniformBlockIndex, GLsizei bufSize,
                                          GLsizei* length, GLchar* uniformBlockName) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getUniformBlockName(uniformBlockIndex, bufSize, length, uniformBlockName));
}

void APIENTRY glGetActiveAtomicCounterBufferiv(GLuint program, GLuint bufferIndex, GLenum pname, GLint* params) {
  GlContext* ctx = nullptr;
  if (const ProgramUniformsImpl* store = findQueriedStore(ctx, program))
    recordStoreResult(ctx, store->getAtomicCounterBufferParam(bufferIndex, pname, params, nullptr));
}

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
