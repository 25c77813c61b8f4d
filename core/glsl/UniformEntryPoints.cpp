// The GL entry points of shader subroutines: the queries of each stage's
// subroutines and subroutine uniforms in a program's uniform store, and
// the selections glUniformSubroutinesuiv makes in the run-time storage of
// the active uniform program. Each makes its own checks first (the lost
// context, glBegin/glEnd, the program lookup and, for names, the name
// rule), then asks the store and turns its result into a GL error.
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextFlush.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/SubroutineSelections.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

namespace qa {
namespace {

constexpr GLuint kInvalidIndex = 0xFFFFFFFFu;

/// What a selection change asks the next draw to refresh.
constexpr uint64_t kSubroutineSelectionFlags = kFlagWordHandleTables | kFlagWordComputeHandleTables;

/// The live current context outside glBegin/glEnd; null otherwise (the
/// lost context or GL_INVALID_OPERATION recorded).
GlContext* subroutineCallContext() {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx && (ctx->flags & kContextFlagInsideBeginEnd)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

/// The program object of a name, hidden or not; null for a name without
/// object and for another kind. Records nothing.
HeldProgram programOfName(GlContext* ctx, GLuint name) { return findProgramSilently(ctx, name); }

/// The same, with GL_INVALID_VALUE for a name that is not a program.
HeldProgram programOrInvalidValue(GlContext* ctx, GLuint name) {
  HeldProgram program = programOfName(ctx, name);
  if (!program)
    recordGlError(ctx, GL_INVALID_VALUE);
  return program;
}

/// The link metadata the queries read: the last link's, else the one the
/// program was made with.
const ProgramMetadataImpl* queriedMetadata(const ProgramObject& program) {
  return program.metadata ? program.metadata : program.binaryMetadata;
}

/// The store of a program for the active-subroutine queries; null with
/// GL_OUT_OF_MEMORY for a program without metadata.
const ProgramUniformsImpl* storeOrOutOfMemory(GlContext* ctx, const ProgramObject& program) {
  const ProgramMetadataImpl* metadata = queriedMetadata(program);
  if (!metadata) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return &uniformStoreOf(*metadata);
}

void recordStoreResult(GlContext* ctx, int32_t result) {
  if (result == UniformStoreResult::PnameNotHandled)
    recordGlError(ctx, GL_INVALID_ENUM);
  else if (result != UniformStoreResult::Ok)
    recordGlError(ctx, GL_INVALID_VALUE);
}

/// The run-time storage glUniformSubroutinesuiv and glGetUniformSubroutineuiv
/// address, after their flush; null with GL_INVALID_OPERATION when no
/// program takes uniform calls.
ProgramUniformStorage* activeUniformStorage(GlContext* ctx) {
  ProgramObject* program = ctx->uniformProgram;
  if (!program || !program->uniformStorage) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return program->uniformStorage;
}

/// Whether the subroutine of \p index may be selected for \p slot: one of
/// the subroutines of the uniform's type (any subroutine when no call uses
/// the uniform and it has no type).
bool compatible(const __GLSubroutineUniform& slot, int32_t index) {
  if (!slot.type)
    return true;
  for (int32_t listed : slot.type->compatibleIndexes)
    if (listed == index)
      return true;
  return false;
}

} // namespace

GLenum setSubroutineSelections(ProgramUniformStorage& storage, GlContext* ctx, uint32_t stage, GLsizei count,
                               const GLuint* indices) {
  StageSubroutineTable& table = storage.stageSubroutines[stage < kUniformStageCount ? stage : 0];
  if (!indices || count < 0 || size_t(count) != table.uniformSlots.size())
    return GL_INVALID_VALUE;
  for (size_t location = 0; location < table.uniformSlots.size(); ++location) {
    const __GLSubroutineUniform* slot = table.uniformSlots[location];
    if (!slot)
      continue;
    const GLuint index = indices[location];
    // An index without a subroutine record is as far out of range as one
    // past the list.
    if (index >= table.functions.size() || !table.functions[index])
      return GL_INVALID_VALUE;
    if (!compatible(*slot, int32_t(index)))
      return GL_INVALID_OPERATION;
  }
  for (size_t location = 0; location < table.uniformSlots.size(); ++location) {
    __GLSubroutineUniform* slot = table.uniformSlots[location];
    if (!slot)
      continue;
    const int32_t index = int32_t(indices[location]);
    slot->currentSubroutine = index;
    slot->compatibleIndexes.emplace(index, 0);
  }
  ctx->flags |= kSubroutineSelectionFlags;
  return GL_NO_ERROR;
}

GLenum getSubroutineSelection(const ProgramUniformStorage& storage, uint32_t stage, GLint location, GLuint* value) {
  const StageSubroutineTable& table = storage.stageSubroutines[stage < kUniformStageCount ? stage : 0];
  if (location < 0 || size_t(location) >= table.uniformSlots.size())
    return GL_INVALID_VALUE;
  const __GLSubroutineUniform* slot = table.uniformSlots[size_t(location)];
  // A location without a subroutine uniform has no selection to report.
  if (!slot)
    return GL_INVALID_VALUE;
  *value = GLuint(slot->currentSubroutine);
  return GL_NO_ERROR;
}

GLint APIENTRY glGetSubroutineUniformLocation(GLuint program, GLenum shadertype, const GLchar* name) {
  GlContext* ctx = subroutineCallContext();
  HeldProgram object = ctx ? programOrInvalidValue(ctx, program) : HeldProgram();
  if (!object || !passesNameSyntax(ctx, name))
    return -1;
  const ProgramMetadataImpl* metadata = queriedMetadata(*object);
  if (!object->linked || !metadata) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return -1;
  }
  return uniformStoreOf(*metadata).getSubroutineUniformLocation(uniformStageOfShaderType(shadertype), name);
}

GLuint APIENTRY glGetSubroutineIndex(GLuint program, GLenum shadertype, const GLchar* name) {
  GlContext* ctx = subroutineCallContext();
  HeldProgram object = ctx ? programOfName(ctx, program) : HeldProgram();
  if (!object || !passesNameSyntax(ctx, name))
    return kInvalidIndex;
  ProgramMetadataImpl* metadata = object->metadata;
  if (!object->linked || !metadata)
    return kInvalidIndex;
  const int32_t index = getSubroutineIndex(&uniformStoreOf(*metadata), uniformStageOfShaderType(shadertype), name);
  return index < 0 ? kInvalidIndex : GLuint(index);
}

void APIENTRY glGetProgramStageiv(GLuint program, GLenum shadertype, GLenum pname, GLint* values) {
  GlContext* ctx = subroutineCallContext();
  HeldProgram object = ctx ? programOfName(ctx, program) : HeldProgram();
  if (!object || !object->linked)
    return;
  const ProgramMetadataImpl* metadata = queriedMetadata(*object);
  if (!metadata) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  if (uniformStoreOf(*metadata).getStageSubroutineCount(uniformStageOfShaderType(shadertype), pname, values) != 0)
    recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glGetActiveSubroutineUniformiv(GLuint program, GLenum shadertype, GLuint index, GLenum pname,
                                             GLint* values) {
  GlContext* ctx = subroutineCallContext();
  HeldProgram object = ctx ? programOrInvalidValue(ctx, program) : HeldProgram();
  if (const ProgramUniformsImpl* store = object ? storeOrOutOfMemory(ctx, *object) : nullptr)
    recordStoreResult(ctx, store->getActiveSubroutineUniformParam(uniformStageOfShaderType(shadertype), index, pname,
                                                                  values, nullptr));
}

void APIENTRY glGetActiveSubroutineUniformName(GLuint program, GLenum shadertype, GLuint index, GLsizei bufSize,
                                               GLsizei* length, GLchar* name) {
  GlContext* ctx = subroutineCallContext();
  HeldProgram object = ctx ? programOrInvalidValue(ctx, program) : HeldProgram();
  if (const ProgramUniformsImpl* store = object ? storeOrOutOfMemory(ctx, *object) : nullptr)
    recordStoreResult(
        ctx, store->getActiveSubroutineUniformName(uniformStageOfShaderType(shadertype), index, bufSize, length, name));
}

void APIENTRY glGetActiveSubroutineName(GLuint program, GLenum shadertype, GLuint index, GLsizei bufSize,
                                        GLsizei* length, GLchar* name) {
  GlContext* ctx = subroutineCallContext();
  HeldProgram object = ctx ? programOrInvalidValue(ctx, program) : HeldProgram();
  if (const ProgramUniformsImpl* store = object ? storeOrOutOfMemory(ctx, *object) : nullptr)
    recordStoreResult(
        ctx, store->getActiveSubroutineName(uniformStageOfShaderType(shadertype), index, bufSize, length, name));
}

void APIENTRY glUniformSubroutinesuiv(GLenum shadertype, GLsizei count, const GLuint* indices) {
  GlContext* ctx = subroutineCallContext();
  ProgramUniformStorage* storage = ctx ? activeUniformStorage(ctx) : nullptr;
  if (!storage)
    return;
  if (GLenum error = setSubroutineSelections(*storage, ctx, uniformStageOfShaderType(shadertype), count, indices))
    recordGlError(ctx, error);
}

void APIENTRY glGetUniformSubroutineuiv(GLenum shadertype, GLint location, GLuint* params) {
  GlContext* ctx = subroutineCallContext();
  const ProgramUniformStorage* storage = ctx ? activeUniformStorage(ctx) : nullptr;
  if (!storage)
    return;
  if (GLenum error = getSubroutineSelection(*storage, uniformStageOfShaderType(shadertype), location, params))
    recordGlError(ctx, error);
}

} // namespace qa
