// The GL entry points that read a program's uniforms and blocks by name or
// index, and the two that rebind its uniform and storage blocks. Each
// begins with the checks of its row in ProgramEntryChecks.def, then asks
// the program's metadata (the store of the last link) or, for the block
// bindings, the program's own binding tables.
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <vector>

namespace qa {
namespace {

/// Storage blocks a program may have, and the binding points they take.
constexpr GLuint kMaxStorageBlockIndex = 79;
constexpr GLuint kMaxStorageBlockBinding = 15;

/// Flag-word bits of changed uniform-block and storage-block bindings, for
/// the draw and the dispatch validation.
constexpr uint64_t kUniformBlockBindingFlags = kFlagWordSamplerTextureBinding | kFlagWordComputeSamplerTextureBinding;
constexpr uint64_t kBufferBackedBlockFlags = kFlagWordBlockBindings | kFlagWordComputeBlockBindings;

/// The link-time store of the program's metadata; null with
/// GL_INVALID_VALUE recorded when the program has not been linked.
const ProgramUniformsImpl* storeOf(const ProgramCall& call) {
  if (ProgramMetadataImpl* metadata = call.program()->metadata)
    return &uniformStoreOf(*metadata);
  recordGlError(call.context(), GL_INVALID_VALUE);
  return nullptr;
}

// The queries whose every refusal is GL_INVALID_VALUE.
void recordAnyAsInvalidValue(GlContext* ctx, int32_t result) {
  if (result != UniformStoreResult::Ok)
    recordGlError(ctx, GL_INVALID_VALUE);
}

// The queries that tell an unknown pname (GL_INVALID_ENUM) from the rest.
void recordEnumOrValue(GlContext* ctx, int32_t result) {
  if (result == UniformStoreResult::PnameNotHandled)
    recordGlError(ctx, GL_INVALID_ENUM);
  else
    recordAnyAsInvalidValue(ctx, result);
}

/// The program's uniform block \p index with its binding, or null.
RuntimeUniformBlock* uniformBlockOf(ProgramObject& program, GLuint index) {
  if (index >= kMaxUniformBlocks || !program.uniformStorage)
    return nullptr;
  return program.uniformStorage->uniformBlocks[index].get();
}

bool isObjectInUse(const GlContext* ctx, const ProgramObject& program) { return objectInUseName(ctx) == program.name; }

} // namespace

GLint APIENTRY glGetUniformLocation(GLuint program, const GLchar* name) {
  ProgramCall call(ProgramEntry::GetUniformLocation, program);
  if (!call.passed())
    return call.failure<GLint>();
  GlContext* ctx = call.context();
  const ProgramObject& object = *call.program();
  if (!object.linked) {
    const char* label = getObjectLabel(ctx->glslTableCell, program);
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, "glGetUniformLocation- program %d, \"%s\" is not linked",
                             int(program), label ? label : "");
    return call.failure<GLint>();
  }
  if (!passesNameSyntax(ctx, name) || !object.metadata)
    return call.failure<GLint>();
  return uniformStoreOf(*object.metadata).getUniformLocation(name);
}

void APIENTRY glGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                                 GLenum* type, GLchar* name) {
  ProgramCall call(ProgramEntry::GetActiveUniform, program);
  if (!call.passed())
    return;
  if (bufSize < 0) {
    recordGlError(call.context(), GL_INVALID_VALUE);
    return;
  }
  if (const ProgramUniformsImpl* store = storeOf(call))
    recordAnyAsInvalidValue(call.context(), store->getActiveUniform(index, bufSize, length, size, type, name));
}

void APIENTRY glGetActiveAtomicCounterBufferiv(GLuint program, GLuint bufferIndex, GLenum pname, GLint* params) {
  ProgramCall call(ProgramEntry::GetActiveAtomicCounterBufferiv, program);
  if (!call.passed())
    return;
  const ProgramUniformsImpl* store = storeOf(call);
  if (!store)
    return;
  const int32_t code = store->getAtomicCounterBufferParam(bufferIndex, pname, params, nullptr);
  if (const uint32_t error = glErrorForQueryResult(uint32_t(code)))
    recordGlError(call.context(), error);
}

void APIENTRY glGetUniformIndices(GLuint program, GLsizei uniformCount, const GLchar* const* uniformNames,
                                  GLuint* uniformIndices) {
  ProgramCall call(ProgramEntry::GetUniformIndices, program);
  if (!call.passed())
    return;
  if (const ProgramUniformsImpl* store = storeOf(call))
    recordAnyAsInvalidValue(call.context(), store->getUniformIndices(uniformCount, uniformNames, uniformIndices));
}

void APIENTRY glGetActiveUniformsiv(GLuint program, GLsizei uniformCount, const GLuint* uniformIndices, GLenum pname,
                                    GLint* params) {
  ProgramCall call(ProgramEntry::GetActiveUniformsiv, program);
  if (!call.passed())
    return;
  if (const ProgramUniformsImpl* store = storeOf(call))
    recordEnumOrValue(call.context(), store->getActiveUniformsParam(uniformCount, uniformIndices, pname, params));
}

void APIENTRY glGetActiveUniformName(GLuint program, GLuint uniformIndex, GLsizei bufSize, GLsizei* length,
                                     GLchar* uniformName) {
  ProgramCall call(ProgramEntry::GetActiveUniformName, program);
  if (!call.passed())
    return;
  if (const ProgramUniformsImpl* store = storeOf(call))
    recordAnyAsInvalidValue(call.context(), store->getActiveUniformName(uniformIndex, bufSize, length, uniformName));
}

GLuint APIENTRY glGetUniformBlockIndex(GLuint program, const GLchar* uniformBlockName) {
  ProgramCall call(ProgramEntry::GetUniformBlockIndex, program);
  if (!call.passed() || !passesNameSyntax(call.context(), uniformBlockName) || !call.program()->metadata)
    return call.failure<GLuint>();
  const int32_t index = uniformStoreOf(*call.program()->metadata).getUniformBlockIndex(uniformBlockName);
  return index < 0 ? call.failure<GLuint>() : GLuint(index);
}

// GL_UNIFORM_BLOCK_BINDING is the program's current binding, which
// glUniformBlockBinding may have changed since the link.
void APIENTRY glGetActiveUniformBlockiv(GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint* params) {
  ProgramCall call(ProgramEntry::GetActiveUniformBlockiv, program);
  if (!call.passed())
    return;
  if (pname == GL_UNIFORM_BLOCK_BINDING) {
    const RuntimeUniformBlock* block = uniformBlockOf(*call.program(), uniformBlockIndex);
    if (!params || !block || block->binding > kMaxUniformBlockBinding) {
      recordGlError(call.context(), GL_INVALID_VALUE);
      return;
    }
    params[0] = GLint(block->binding);
    return;
  }
  if (const ProgramUniformsImpl* store = storeOf(call))
    recordEnumOrValue(call.context(), store->getUniformBlockParam(uniformBlockIndex, pname, params, nullptr));
}

void APIENTRY glGetActiveUniformBlockName(GLuint program, GLuint uniformBlockIndex, GLsizei bufSize, GLsizei* length,
                                          GLchar* uniformBlockName) {
  ProgramCall call(ProgramEntry::GetActiveUniformBlockName, program);
  if (!call.passed())
    return;
  if (const ProgramUniformsImpl* store = storeOf(call))
    recordAnyAsInvalidValue(call.context(),
                            store->getUniformBlockName(uniformBlockIndex, bufSize, length, uniformBlockName));
}

// The bindings of the program in use are marked changed even when the
// value stays, as the block bindings are then re-sent.
void APIENTRY glUniformBlockBinding(GLuint program, GLuint uniformBlockIndex, GLuint uniformBlockBinding) {
  ProgramCall call(ProgramEntry::UniformBlockBinding, program);
  if (!call.passed())
    return;
  RuntimeUniformBlock* block = uniformBlockOf(*call.program(), uniformBlockIndex);
  if (!block || uniformBlockBinding > kMaxUniformBlockBinding) {
    recordGlError(call.context(), GL_INVALID_VALUE);
    return;
  }
  block->binding = uniformBlockBinding;
  if (isObjectInUse(call.context(), *call.program()))
    call.context()->flags |= kUniformBlockBindingFlags;
}

void APIENTRY glShaderStorageBlockBinding(GLuint program, GLuint storageBlockIndex, GLuint storageBlockBinding) {
  ProgramCall call(ProgramEntry::ShaderStorageBlockBinding, program);
  if (!call.passed())
    return;
  std::vector<uint32_t>& bindings = call.program()->storageBlockBindings;
  if (storageBlockIndex > kMaxStorageBlockIndex || storageBlockIndex >= bindings.size() ||
      storageBlockBinding > kMaxStorageBlockBinding) {
    recordGlError(call.context(), GL_INVALID_VALUE);
    return;
  }
  const bool changed = bindings[storageBlockIndex] != storageBlockBinding;
  bindings[storageBlockIndex] = storageBlockBinding;
  if (changed && isObjectInUse(call.context(), *call.program()))
    call.context()->flags |= kBufferBackedBlockFlags;
}

} // namespace qa
