// The matrix uniform setters: glUniformMatrix{2,3,4,2x3,3x2,2x4,4x2,3x4,4x3}
// {f,d}v on the context's uniform program and glProgramUniformMatrix* on a
// named one. One setUniformMatrix per row count and component type does
// the work; the column count comes from the entry point, so every shape and
// type is an instance of the same code.
//
// A matrix of C columns and R rows takes C value slots an element (2 C for
// doubles: rows 0 and 1 in the first slot of a column, rows 2 and 3 in the
// second). Each column is stored and, when the program's values are live,
// written through to the stages before the next one is read; every device
// write compares first, so setting a matrix to what it holds raises no
// dirty bit.
#include "core/context/CurrentContext.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/UniformSetterPath.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qa {
namespace {

// Whether the first value slot of \p entry can take a matrix of R rows and
// \p columns columns of the instance's component type. No message: the
// entry's base type is not consulted.
template <uint32_t R, bool IsDouble>
bool matrixShapeAccepts(const UniformLocationEntry& entry, uint32_t columns) {
  const UniformValueSlot& slot = entry.valueSlots[0];
  const bool unitKind = slot.kind == UniformValueKind::Sampler || slot.kind == UniformValueKind::Image;
  const bool rowsMatch = unitKind ? slot.isHandle && entry.rows >= R : entry.rows == R;
  if (!rowsMatch || entry.columns != columns)
    return false;
  return IsDouble == (slot.kind == UniformValueKind::Double);
}

// The value slots one element of the entry's matrix takes.
template <bool IsDouble>
uint32_t matrixSlotsPerElement(uint32_t columns) {
  return IsDouble ? 2 * columns : columns;
}

// Column \p c of a float element: component r of its slot is M[c][r].
template <uint32_t R>
void storeFloatColumn(UniformValueSlot& slot, const GLfloat* element, uint32_t columns, uint32_t c, bool transpose) {
  for (uint32_t r = 0; r < R; ++r) {
    const GLfloat* source = transpose ? &element[r * columns + c] : &element[c * R + r];
    std::memcpy(&slot.value[r], source, sizeof(uint32_t));
  }
}

void storeDouble(UniformValueSlot& slot, uint32_t half, double value) {
  std::memcpy(&slot.value[2 * half], &value, sizeof value);
}

// Column \p c of a double element, untransposed: the rows the matrix has,
// the doubles below them kept.
template <uint32_t R>
void storeDoubleColumn(UniformValueSlot* pair, const GLdouble* element, uint32_t c) {
  for (uint32_t r = 0; r < R; ++r)
    storeDouble(pair[r / 2], r % 2, element[c * R + r]);
}

// Transposed double input goes through a zeroed 4 x 4 block first, so the
// rows from R upward of each written column become 0.0.
template <uint32_t R>
void storeTransposedDoubleColumn(UniformValueSlot* pair, const GLdouble* element, uint32_t columns, uint32_t c) {
  double column[4] = {0.0, 0.0, 0.0, 0.0};
  for (uint32_t r = 0; r < R; ++r)
    column[r] = element[r * columns + c];
  for (uint32_t r = 0; r < 4; ++r)
    storeDouble(pair[r / 2], r % 2, column[r]);
}

// A written column reaching the stages through the element's single slot.
template <uint32_t R, bool IsDouble>
void writeColumnDirect(GlContext* ctx, const UniformLocationEntry& element, UniformValueSlot* columnSlots,
                       uint32_t& dirtyWord) {
  if (!IsDouble) {
    writeUniformSlotDirect(ctx, element, columnSlots[0], R, dirtyWord);
    return;
  }
  writeDoubleUniformSlotDirect(ctx, element, columnSlots[0], std::min<uint32_t>(R, 2), dirtyWord);
  if (R > 2)
    writeDoubleUniformSlotDirect(ctx, element, columnSlots[1], R - 2, dirtyWord);
}

template <bool IsDouble>
void uploadElement(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& element,
                   uint32_t& dirtyWord, const UniformStageFilter* stages) {
  if (IsDouble)
    uploadDoubleUniformToBoundStages(store, ctx, element, dirtyWord, stages);
  else
    uploadUniformToBoundStages(store, ctx, element, dirtyWord, false, stages);
}

// One element: every column stored, each written through its single slot
// before the next is read; an element without a single slot is uploaded
// once its columns are in place, which leaves what an upload after each
// column would.
template <uint32_t R, typename T>
void setMatrixElement(ProgramUniformStorage& store, GlContext* ctx, UniformLocationEntry& element, uint32_t columns,
                      bool transpose, const T* values, const UniformWriteTarget& target) {
  constexpr bool IsDouble = std::is_same<T, GLdouble>::value;
  UniformValueSlot* slots = element.valueSlots;
  const bool direct =
      target.live && element.singleSlot && writeReachesStage(element.stageEntries[0], &target.stages);
  for (uint32_t c = 0; c < columns; ++c) {
    UniformValueSlot* columnSlots = &slots[IsDouble ? 2 * c : c];
    if constexpr (IsDouble) {
      if (transpose)
        storeTransposedDoubleColumn<R>(columnSlots, values, columns, c);
      else
        storeDoubleColumn<R>(columnSlots, values, c);
    } else {
      storeFloatColumn<R>(*columnSlots, values, columns, c, transpose);
    }
    if (direct)
      writeColumnDirect<R, IsDouble>(ctx, element, columnSlots, *target.dirtyWord);
  }
  if (target.live && !element.singleSlot)
    uploadElement<IsDouble>(store, ctx, element, *target.dirtyWord, &target.stages);
}

enum class MatrixTarget : uint8_t { Named, Active };

/// The shared operation of every matrix setter, for R rows and component
/// type T: everything from the location test on, the program resolved.
template <uint32_t R, typename T>
void setUniformMatrix(ProgramObject& program, GlContext* ctx, GLint location, uint32_t columns, GLsizei count,
                      GLboolean transpose, const T* value, MatrixTarget targetKind) {
  constexpr bool IsDouble = std::is_same<T, GLdouble>::value;
  UniformLocationEntry* entry = findUniformSetterEntry(ctx, program, location, true);
  if (!entry)
    return;
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if ((count > 1 && entry->arraySize == 1) || !entry->valueSlots ||
      !matrixShapeAccepts<R, IsDouble>(*entry, columns)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const UniformWriteTarget target = targetKind == MatrixTarget::Named ? namedProgramWriteTarget(ctx, program)
                                                                      : currentProgramWriteTarget(ctx, program);
  entry->setState = UniformSetState::SetByApplication;

  ProgramUniformStorage& store = *program.uniformStorage;
  const uint32_t elementsLeft = entry->arraySize > entry->arrayElement ? entry->arraySize - entry->arrayElement : 0;
  const uint32_t elements = std::min<uint32_t>(uint32_t(count), elementsLeft);
  const uint32_t componentsPerElement = columns * R;
  for (uint32_t e = 0; e < elements; ++e) {
    UniformLocationEntry* element = store.entryAt(uint32_t(location) + e);
    // An element whose slots cannot hold the matrix ends the run rather
    // than writing into a neighbour's slots.
    if (!element || !element->valueSlots || element->valueSlotCount < matrixSlotsPerElement<IsDouble>(columns))
      return;
    setMatrixElement<R>(store, ctx, *element, columns, transpose != 0, value + uint64_t(e) * componentsPerElement,
                        target);
  }
}

// The named forms' program: one that is linked, or null with
// GL_INVALID_OPERATION and the "is not linked" message, for a name without
// object too.
HeldProgram findMatrixTarget(GlContext* ctx, GLuint name) {
  HeldProgram program = findProgramSilently(ctx, name);
  if (program && program->linked)
    return program;
  const char* label = getObjectLabel(ctx->glslTableCell, name);
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, "glProgramUniformMatrix - program %d, \"%s\" is not linked",
                           int(name), label ? label : "");
  return HeldProgram();
}

template <uint32_t R, typename T>
void setNamedProgramMatrix(GLuint program, GLint location, uint32_t columns, GLsizei count, GLboolean transpose,
                           const T* value) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (HeldProgram target = findMatrixTarget(ctx, program))
    setUniformMatrix<R>(*target, ctx, location, columns, count, transpose, value, MatrixTarget::Named);
}

// The float forms refuse a lost context; the double forms go on with it.
template <uint32_t R, typename T>
void setActiveProgramMatrix(GLint location, uint32_t columns, GLsizei count, GLboolean transpose, const T* value) {
  constexpr bool IsDouble = std::is_same<T, GLdouble>::value;
  GlContext* ctx = IsDouble ? getCurrentContextOrDummy() : getLiveCurrentContext();
  if (!ctx)
    return;
  if (!ctx->uniformProgram) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  setUniformMatrix<R>(*ctx->uniformProgram, ctx, location, columns, count, transpose, value, MatrixTarget::Active);
}

} // namespace

// Shape name, columns, rows.
#define QA_MATRIX_SHAPES(X)                                                                                            \
  X(2, 2, 2)                                                                                                           \
  X(3, 3, 3)                                                                                                           \
  X(4, 4, 4)                                                                                                           \
  X(2x3, 2, 3)                                                                                                         \
  X(3x2, 3, 2)                                                                                                         \
  X(2x4, 2, 4)                                                                                                         \
  X(4x2, 4, 2)                                                                                                         \
  X(3x4, 3, 4)                                                                                                         \
  X(4x3, 4, 3)

#define QA_MATRIX_ENTRY_POINTS(Shape, Columns, Rows)                                                                   \
  void APIENTRY glUniformMatrix##Shape##fv(GLint location, GLsizei count, GLboolean transpose,                         \
                                           const GLfloat* value) {                                                     \
    setActiveProgramMatrix<Rows>(location, Columns, count, transpose, value);                                          \
  }                                                                                                                    \
  void APIENTRY glUniformMatrix##Shape##dv(GLint location, GLsizei count, GLboolean transpose,                         \
                                           const GLdouble* value) {                                                    \
    setActiveProgramMatrix<Rows>(location, Columns, count, transpose, value);                                          \
  }                                                                                                                    \
  void APIENTRY glProgramUniformMatrix##Shape##fv(GLuint program, GLint location, GLsizei count,                       \
                                                  GLboolean transpose, const GLfloat* value) {                         \
    setNamedProgramMatrix<Rows>(program, location, Columns, count, transpose, value);                                  \
  }                                                                                                                    \
  void APIENTRY glProgramUniformMatrix##Shape##dv(GLuint program, GLint location, GLsizei count,                       \
                                                  GLboolean transpose, const GLdouble* value) {                        \
    setNamedProgramMatrix<Rows>(program, location, Columns, count, transpose, value);                                  \
  }

QA_MATRIX_SHAPES(QA_MATRIX_ENTRY_POINTS)

#undef QA_MATRIX_ENTRY_POINTS
#undef QA_MATRIX_SHAPES

} // namespace qa
