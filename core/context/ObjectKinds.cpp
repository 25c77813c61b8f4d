// The least form of each object kind's creation and destruction.
#include "core/context/ObjectKinds.h"

#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace qa {

namespace {

/// A zero-filled object of kind T with its header filled.
template <typename T>
T* newObject(uint32_t name, ObjectFactoryOps* factory) {
  void* memory = std::calloc(1, sizeof(T));
  if (!memory)
    return nullptr;
  T* object = new (memory) T();
  object->name = name;
  object->factory = factory;
  object->refCount.store(1, std::memory_order_relaxed);
  return object;
}

template <typename T>
void freeObject(T* object) {
  std::free(object->label);
  std::free(object);
}

} // namespace

// The label is not handled here; ShaderKindFactory::destroy frees it before the delete. Both
// release calls also work when the texts are already gone.
ShaderObject::~ShaderObject() {
  destroyCompileResult(compileResult);
  releaseSources();
  releaseKeptCompileText();
}

void ShaderObject::releaseKeptCompileText() {
  for (uint32_t i = 0; i < keptCompile.sourceCount; ++i)
    std::free(keptCompile.sources[i]);
  std::free(keptCompile.sources);
  std::free(keptCompile.sourceLengths);
  // Resetting the whole struct nulls the pointers, zeroes the count and clears held, so a second
  // call frees nothing.
  keptCompile = KeptCompileText{};
}

void ShaderObject::releaseSources() {
  // The strings go before the array that points to them. Compile status, compile result and hash
  // are left as they are.
  for (uint32_t i = 0; i < sourceCount; ++i)
    std::free(sources[i]);
  std::free(sources);
  std::free(sourceLengths);
  sources = nullptr;
  sourceLengths = nullptr;
  sourceCount = 0;
}

namespace {

// The answer of a shader parameter; false for a name shaders do not have.
bool shaderParameter(const ShaderObject& shader, GLenum parameter, GLint& value) {
  // Both getters share this switch. Unknown names leave value untouched and record nothing; the
  // caller raises the error.
  switch (parameter) {
  case kGlObjectTypeArb:
    value = GLint(shader.kind);
    return true;
  case GL_SHADER_TYPE:
    value = GLint(shader.shaderType);
    return true;
  case GL_DELETE_STATUS:
    value = shader.deleteStatus;
    return true;
  case GL_COMPILE_STATUS:
    value = shader.compiledReleased ? 1 : shader.compileStatus;
    return true;
  case GL_INFO_LOG_LENGTH: {
    size_t length = shader.infoLog.length();
    // Counts the terminating NUL, but only for a log with text: 10 characters give 11, an empty
    // log gives 0.
    value = length ? GLint(length + 1) : 0;
    return true;
  }
  case GL_ATTACHED_SHADERS:
    // A shader has nothing attached to it, so the query is accepted and answers 0 instead of
    // failing.
    value = 0;
    return true;
  case GL_SHADER_SOURCE_LENGTH: {
    uint64_t total = 0;
    for (uint32_t i = 0; i < shader.sourceCount; ++i)
      total += shader.sourceLengths[i];
    // One NUL is counted for the joined source, not one per string: lengths 5 and 7 give 13. No
    // source, or only empty strings, gives 0.
    value = total ? GLint(total + 1) : 0;
    return true;
  }
  default:
    return false;
  }
}

} // namespace

void ShaderObject::getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) {
  GLint value = 0;
  // On an unknown name the caller's out is left unwritten.
  if (!shaderParameter(*this, parameter, value)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  *out = value;
}

void ShaderObject::getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) {
  GLint value = 0;
  if (!shaderParameter(*this, parameter, value)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  *out = GLfloat(value);
}

uint8_t shaderStageCode(GLenum shaderType) {
  // The codes follow the slot order of ProgramObject::stages, so they can serve as indices into
  // it.
  switch (shaderType) {
  case GL_TESS_CONTROL_SHADER: return 1;
  case GL_TESS_EVALUATION_SHADER: return 2;
  case GL_GEOMETRY_SHADER: return 3;
  case GL_FRAGMENT_SHADER: return 4;
  case GL_COMPUTE_SHADER: return 5;
  default: return 0;
  }
}

void detachAllShaders(ProgramObject* program, GlContext* ctx) {
  // The members move out of the program whole, so the set is empty before
  // any release runs and no copy has to be allocated.
  AttachedShaderSet former = program->attachedShaders;
  // From here former alone owns the array and the references, so the array is freed once, after
  // the last release.
  program->attachedShaders = AttachedShaderSet{};
  for (uint32_t i = 0; i < former.count; ++i)
    releaseShaderProgramObject(former.members[i], ctx);
  std::free(former.members);
}

bool detachShaderByName(ProgramObject* program, GlContext* ctx, uint32_t shaderName) {
  AttachedShaderSet& set = program->attachedShaders;
  for (uint32_t i = 0; i < set.count; ++i) {
    ShaderObject* shader = set.members[i];
    if (shader->name != shaderName)
      continue;
    // Closes the gap and keeps the name order: with 4 members and a match at index 1, two pointers
    // move down. For the last member zero bytes move.
    std::memmove(set.members + i, set.members + i + 1, (set.count - i - 1) * sizeof(ShaderObject*));
    --set.count;
    // Released only after leaving the set, since this may end the shader. Names are unique in the
    // set, so the search stops here.
    releaseShaderProgramObject(shader, ctx);
    return true;
  }
  return false;
}

} // namespace qa
