// glUniform{1,2,3,4}d and their vector forms on the context's uniform
// program. They run the setter sequence with double values, and unlike the
// 32-bit setters they do not test whether the context was lost. An element
// takes two value slots: components 0 and 1 in the first, 2 and 3 in the
// second; components past the setter's count keep what they held.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// The count checks of the vector forms: GL_INVALID_VALUE below 0, nothing
/// for 0, GL_INVALID_OPERATION for more than one element of a uniform that
/// is not an array.
bool doubleCountAccepted(GlContext* ctx, const UniformLocationEntry& entry, GLsizei count) {
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (count == 0)
    return false;
  if (count > 1 && entry.arraySize == 1) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

bool isHandleUnit(const UniformValueSlot& slot) {
  return (slot.kind == UniformValueKind::Sampler || slot.kind == UniformValueKind::Image) && slot.isHandle;
}

/// Element \p element of \p values (\p components doubles each) into its
/// two value slots.
void storeDoubleElement(UniformValueSlot* slots, const GLdouble* values, uint32_t components, uint32_t element) {
  const GLdouble* doubles = values + uint64_t(element) * components;
  for (uint32_t c = 0; c < components; ++c)
    std::memcpy(&slots[2 * element + c / 2].value[2 * (c % 2)], &doubles[c], sizeof(double));
}

void setCurrentDoubles(GLint location, GLsizei count, uint32_t components, const GLdouble* values, bool vector) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ProgramObject* program = ctx->uniformProgram;
  if (!program) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  UniformLocationEntry* entry = findUniformSetterEntry(ctx, *program, location, false);
  if (!entry || (vector && !doubleCountAccepted(ctx, *entry, count)))
    return;
  if (!uniformShapeAccepts(*entry, components)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!uniformTypeAccepts(*entry, UniformComponentType::Double)) {
    reportUniformTypeMismatch(*program, ctx, *entry);
    return;
  }
  UniformValueSlot* slots = entry->valueSlots;
  entry->setState = UniformSetState::SetByApplication;
  // A handle sampler or image takes the call and stores nothing: it no
  // longer holds the handle.
  if (isHandleUnit(slots[0])) {
    clearUniformHandleState(slots[0]);
    return;
  }
  const uint32_t remaining = entry->arraySize > entry->arrayElement ? entry->arraySize - entry->arrayElement : 0;
  const uint32_t elements = vector ? std::min(uint32_t(count), remaining) : std::min(remaining, 1u);
  ProgramUniformStorage& store = *program->uniformStorage;
  const UniformWriteTarget target = currentProgramWriteTarget(ctx, *program);
  for (uint32_t i = 0; i < elements; ++i) {
    storeDoubleElement(slots, values, components, i);
    if (target.live)
      uploadUniformElement(store, ctx, *entry, i, components, *target.dirtyWord, &target.stages);
  }
}

} // namespace

void APIENTRY glUniform1d(GLint location, GLdouble x) {
  const GLdouble values[1] = {x};
  setCurrentDoubles(location, 1, 1, values, false);
}
void APIENTRY glUniform2d(GLint location, GLdouble x, GLdouble y) {
  const GLdouble values[2] = {x, y};
  setCurrentDoubles(location, 1, 2, values, false);
}
void APIENTRY glUniform3d(GLint location, GLdouble x, GLdouble y, GLdouble z) {
  const GLdouble values[3] = {x, y, z};
  setCurrentDoubles(location, 1, 3, values, false);
}
void APIENTRY glUniform4d(GLint location, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  const GLdouble values[4] = {x, y, z, w};
  setCurrentDoubles(location, 1, 4, values, false);
}
void APIENTRY glUniform1dv(GLint location, GLsizei count, const GLdouble* value) {
  setCurrentDoubles(location, count, 1, value, true);
}
void APIENTRY glUniform2dv(GLint location, GLsizei count, const GLdouble* value) {
  setCurrentDoubles(location, count, 2, value, true);
}
void APIENTRY glUniform3dv(GLint location, GLsizei count, const GLdouble* value) {
  setCurrentDoubles(location, count, 3, value, true);
}
void APIENTRY glUniform4dv(GLint location, GLsizei count, const GLdouble* value) {
  setCurrentDoubles(location, count, 4, value, true);
}

} // namespace qa
