// glUniformHandleui64ARB, glProgramUniformHandleui64ARB and their vector
// forms: 64-bit bindless texture and image handles loaded into the sampler
// and image uniforms declared with a handle. A handle takes components 0 (low word)
// and 1 (high word) of its element's value slot, and the first value slot
// of the location's entry is marked as set by a handle setter. Image
// handles are compared with what the elements hold first: setting the
// handles an image array already has stores nothing and raises no image
// flag.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformHandleSetters.h"
#include "core/glsl/UniformSetterPath.h"

#include <GL/glext.h>

#include <algorithm>

namespace qa {
namespace {

constexpr uint32_t kHandleComponents = 2;

bool isHandleUniform(const UniformValueSlot& slot) {
  return (slot.kind == UniformValueKind::Sampler || slot.kind == UniformValueKind::Image) && slot.isHandle;
}

// Shape, then type: a handle sampler or image of at least two rows takes a
// handle; any other uniform records GL_INVALID_OPERATION, with the mismatch
// report for the types a handle could be confused with.
bool handleSetterAccepts(ProgramObject& program, GlContext* ctx, const UniformLocationEntry& entry) {
  if (!entry.valueSlots) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  const UniformValueSlot& slot = entry.valueSlots[0];
  const bool unitKind = slot.kind == UniformValueKind::Sampler || slot.kind == UniformValueKind::Image;
  const bool shapeOk = unitKind ? slot.isHandle && entry.rows >= kHandleComponents
                                : entry.rows == kHandleComponents && entry.columns <= 1;
  if (!shapeOk) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (isHandleUniform(slot))
    return true;
  if (entry.baseType == GL_BOOL || entry.baseType == GL_UNSIGNED_INT64_ARB)
    recordGlError(ctx, GL_INVALID_OPERATION);
  else
    reportUniformTypeMismatch(program, ctx, entry);
  return false;
}

void storeHandle(UniformValueSlot& slot, GLuint64 handle) {
  slot.value[0] = uint32_t(handle);
  slot.value[1] = uint32_t(handle >> 32);
}

// The handles of \p count elements from \p location, the entry at
// \p location already checked: stored, marked and, when live, uploaded.
void setHandles(ProgramObject& program, GlContext* ctx, GLint location, UniformLocationEntry& entry, uint32_t count,
                const GLuint64* handles, const UniformWriteTarget& target) {
  ProgramUniformStorage& store = *program.uniformStorage;
  UniformValueSlot& first = entry.valueSlots[0];
  first.handleState[0] = 1;
  entry.setState = UniformSetState::SetByApplication;
  const bool image = first.kind == UniformValueKind::Image;
  if (image && uniformHandlesUnchanged(store, uint32_t(location), handles, count))
    return;
  for (uint32_t i = 0; i < count; ++i) {
    UniformLocationEntry* element = store.entryAt(uint32_t(location) + i);
    if (!element || !element->valueSlots)
      break;
    storeHandle(element->valueSlots[0], handles[i]);
    if (target.live)
      uploadUniformElement(store, ctx, entry, i, kHandleComponents, *target.dirtyWord, &target.stages);
  }
  if (image)
    ctx->flags |= kImageUnitsChangedFlags;
}

// The vector form's checks, then the handles of the elements from
// \p location to at most the array's end.
void setHandleArray(ProgramObject& program, GlContext* ctx, GLint location, GLsizei count, const GLuint64* values,
                    bool ensureStorage, const UniformWriteTarget& target) {
  UniformLocationEntry* entry = findUniformSetterEntry(ctx, program, location, ensureStorage);
  if (!entry)
    return;
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (count == 0)
    return;
  if (count > 1 && entry->arraySize == 1) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!handleSetterAccepts(program, ctx, *entry))
    return;
  const uint32_t elementsLeft = entry->arraySize > entry->arrayElement ? entry->arraySize - entry->arrayElement : 0;
  setHandles(program, ctx, location, *entry, std::min<uint32_t>(uint32_t(count), elementsLeft), values, target);
}

// The program glUniform* addresses; null, with GL_INVALID_OPERATION
// recorded, when there is none. No lost-context test: the handle setters
// run on a lost context as on a live one.
ProgramObject* currentUniformTarget(GlContext* ctx) {
  if (!ctx)
    return nullptr;
  if (!ctx->uniformProgram)
    recordGlError(ctx, GL_INVALID_OPERATION);
  return ctx->uniformProgram;
}

} // namespace

bool uniformHandlesUnchanged(const ProgramUniformStorage& store, uint32_t location, const GLuint64* handles,
                             uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const UniformLocationEntry* element = store.entryAt(location + i);
    if (!element || !element->valueSlots)
      return false;
    const uint32_t* words = element->valueSlots[0].value;
    if ((uint64_t(words[1]) << 32 | words[0]) != handles[i])
      return false;
  }
  return true;
}

void storeUnitBoundHandle(ProgramObject& program, GlContext* ctx, uint32_t location, GLuint64 handle) {
  ProgramUniformStorage& store = *program.uniformStorage;
  UniformLocationEntry* element = store.entryAt(location);
  if (!element || !element->valueSlots || uniformHandlesUnchanged(store, location, &handle, 1))
    return;
  storeHandle(element->valueSlots[0], handle);
  const UniformWriteTarget target = currentProgramWriteTarget(ctx, program);
  uploadUniformElement(store, ctx, *element, 0, kHandleComponents, *target.dirtyWord, &target.stages);
  if (element->valueSlots[0].kind == UniformValueKind::Image)
    ctx->flags |= kImageUnitsChangedFlags;
}

void APIENTRY glProgramUniformHandleui64ARB(GLuint program, GLint location, GLuint64 value) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  HeldProgram target = findProgramUniformTarget(ctx, program, true);
  if (!target)
    return;
  UniformLocationEntry* entry = findUniformSetterEntry(ctx, *target, location, true);
  if (entry && handleSetterAccepts(*target, ctx, *entry))
    setHandles(*target, ctx, location, *entry, 1, &value, namedProgramWriteTarget(ctx, *target));
}

void APIENTRY glProgramUniformHandleui64vARB(GLuint program, GLint location, GLsizei count, const GLuint64* values) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  HeldProgram target = findProgramUniformTarget(ctx, program, false);
  if (!target)
    return;
  setHandleArray(*target, ctx, location, count, values, true, namedProgramWriteTarget(ctx, *target));
}

void APIENTRY glUniformHandleui64ARB(GLint location, GLuint64 value) {
  GlContext* ctx = getCurrentContextOrDummy();
  ProgramObject* program = currentUniformTarget(ctx);
  if (!program)
    return;
  UniformLocationEntry* entry = findUniformSetterEntry(ctx, *program, location, false);
  if (entry && handleSetterAccepts(*program, ctx, *entry))
    setHandles(*program, ctx, location, *entry, 1, &value, currentProgramWriteTarget(ctx, *program));
}

void APIENTRY glUniformHandleui64vARB(GLint location, GLsizei count, const GLuint64* value) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (ProgramObject* program = currentUniformTarget(ctx))
    setHandleArray(*program, ctx, location, count, value, false, currentProgramWriteTarget(ctx, *program));
}

} // namespace qa
