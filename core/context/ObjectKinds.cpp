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

ShaderObject::~ShaderObject() {
  destroyCompileResult(compileResult);
  releaseSources();
}

void ShaderObject::releaseSources() {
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
    value = length ? GLint(length + 1) : 0;
    return true;
  }
  case GL_ATTACHED_SHADERS:
    value = 0;
    return true;
  case GL_SHADER_SOURCE_LENGTH: {
    uint64_t total = 0;
    for (uint32_t i = 0; i < shader.sourceCount; ++i)
      total += shader.sourceLengths[i];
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
  switch (shaderType) {
  case GL_TESS_CONTROL_SHADER: return 1;
  case GL_TESS_EVALUATION_SHADER: return 2;
  case GL_GEOMETRY_SHADER: return 3;
  case GL_FRAGMENT_SHADER: return 4;
  case GL_COMPUTE_SHADER: return 5;
  default: return 0;
  }
}

ProgramObject::~ProgramObject() {
  std::free(attachedShaders.members);
  ProgramMetadata::release(metadata);
}

namespace {

// Grows the set to hold one more member; false when out of memory (the set
// is unchanged then).
bool reserveMember(AttachedShaderSet& set) {
  if (set.count < set.capacity)
    return true;
  uint32_t capacity = set.capacity ? set.capacity * 2 : 4;
  auto* grown = static_cast<ShaderObject**>(std::malloc(capacity * sizeof(ShaderObject*)));
  if (!grown)
    return false;
  if (set.count)
    std::memcpy(grown, set.members, set.count * sizeof(ShaderObject*));
  std::free(set.members);
  set.members = grown;
  set.capacity = capacity;
  return true;
}

} // namespace

AttachResult ProgramObject::attachShader(GlContext* ctx, ShaderObject* shader) {
  if (shader->kind != kGlShaderObjectArb)
    return AttachResult::Refused;
  AttachedShaderSet& set = attachedShaders;
  ShaderObject** end = set.members + set.count;
  ShaderObject** at = std::lower_bound(set.members, end, shader, std::less<ShaderObject*>());
  if (at != end && *at == shader)
    return AttachResult::Refused;
  size_t position = size_t(at - set.members);
  if (!reserveMember(set)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return AttachResult::OutOfMemory;
  }
  std::memmove(set.members + position + 1, set.members + position,
               (set.count - position) * sizeof(ShaderObject*));
  set.members[position] = shader;
  ++set.count;
  retainObject(shader);
  return AttachResult::Attached;
}

bool ProgramObject::detachShader(GlContext* ctx, uint32_t shaderName) {
  return detachShaderByName(this, ctx, shaderName);
}

namespace {

// The counts the program's uniform store answers; 0 without metadata.
// False for a name that is not one of them.
bool programUniformCount(const ProgramObject& program, GLenum parameter, GLint& value) {
  const ProgramUniformsImpl* store = program.metadata ? &program.metadata->uniformStore : nullptr;
  switch (parameter) {
  case GL_ACTIVE_UNIFORMS:
    value = store ? GLint(store->mActiveUniformCount) : 0;
    return true;
  case GL_ACTIVE_UNIFORM_MAX_LENGTH:
    value = store ? GLint(store->getActiveUniformMaxLength()) : 0;
    return true;
  case GL_ACTIVE_UNIFORM_BLOCKS:
    value = store ? GLint(store->mUniformBlockCount) : 0;
    return true;
  case GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH:
    value = store ? GLint(store->getUniformBlockMaxNameLength()) : 0;
    return true;
  case GL_ACTIVE_ATOMIC_COUNTER_BUFFERS:
    value = store ? GLint(store->getActiveAtomicCounterBufferCount()) : 0;
    return true;
  default:
    return false;
  }
}

// The answers a program gives beyond those of every GLSL object; false for
// a name the program leaves to the common rows.
bool programParameter(const ProgramObject& program, GLenum parameter, GLint& value) {
  switch (parameter) {
  case GL_ATTACHED_SHADERS:
    // Hidden shaders are the driver's own: they are not counted.
    value = 0;
    for (uint32_t i = 0; i < program.attachedShaders.count; ++i)
      value += program.attachedShaders.members[i]->hidden ? 0 : 1;
    return true;
  case GL_LINK_STATUS:
    value = program.linked;
    return true;
  default:
    return programUniformCount(program, parameter, value);
  }
}

} // namespace

void ProgramObject::getParameteriv(GlContext* ctx, GLenum parameter, GLint* out) {
  GLint value = 0;
  if (!programParameter(*this, parameter, value)) {
    getGlslObjectParameteriv(this, ctx, parameter, out);
    return;
  }
  *out = value;
}

void ProgramObject::getParameterfv(GlContext* ctx, GLenum parameter, GLfloat* out) {
  GLint value = 0;
  if (!programParameter(*this, parameter, value)) {
    getGlslObjectParameterfv(this, ctx, parameter, out);
    return;
  }
  *out = GLfloat(value);
}

bool ProgramObject::hasAttachedShaderOfType(GLenum type) const {
  for (uint32_t i = 0; i < attachedShaders.count; ++i)
    if (attachedShaders.members[i]->shaderType == type)
      return true;
  return false;
}

void detachAllShaders(ProgramObject* program, GlContext* ctx) {
  // The members move out of the program whole, so the set is empty before
  // any release runs and no copy has to be allocated.
  AttachedShaderSet former = program->attachedShaders;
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
    std::memmove(set.members + i, set.members + i + 1, (set.count - i - 1) * sizeof(ShaderObject*));
    --set.count;
    releaseShaderProgramObject(shader, ctx);
    return true;
  }
  return false;
}

// Without assembly-program bind state every new program is a vertex program.
uint32_t currentArbProgramKind(GlContext* ctx) { return 0; }

ArbProgram* createArbProgram(GlContext* ctx, uint32_t programKind, uint32_t name,
                             ObjectFactoryOps* factory) {
  if (programKind > 1)
    return nullptr;
  ArbProgram* program = newObject<ArbProgram>(name, factory);
  if (program)
    program->programKind = programKind;
  return program;
}

void destroyArbProgram(GlContext* ctx, ArbProgram* program) { freeObject(program); }

} // namespace qa
