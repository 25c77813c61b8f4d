// The program facts of the bounding-box optimisation.
#include "core/draw/detail/BboxProgram.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DrawProgramBinding.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/VertexArrayObject.h"

#include <cstring>

namespace qa {
namespace draw {

// Tells whether the current program suits the optimisation; positionAttribute is written only when
// the result is true.
bool bboxMatrixProgram(GlContext* ctx, uint32_t& positionAttribute) {
  const ProgramObject* program = currentProgramObject(ctx);
  if (!program || !program->linked || program->pipelineShape != 0 || !program->metadata ||
      !program->metadata->vsHasDriverUniform() || program->drawParametersLocation < 0 || !program->uniformStorage)
    return false;
  const int32_t attribute = program->metadata->getPositionAttribIndex();
  // Rejects a missing position attribute (negative) and any index beyond the vertex array's slots.
  if (attribute < 0 || attribute >= int32_t(kVertexArraySlotCount))
    return false;
  positionAttribute = uint32_t(attribute);
  return true;
}

// Call only after bboxMatrixProgram has accepted the same current program: uniformStorage and the
// location's sign are not checked again here. Without a usable uniform the matrix stays all zero.
void bboxProgramMatrix(GlContext* ctx, float matrix[16]) {
  std::memset(matrix, 0, sizeof(float) * 16);
  const ProgramObject* program = currentProgramObject(ctx);
  const UniformLocationEntry* uniform =
      program ? program->uniformStorage->entryAt(uint32_t(program->drawParametersLocation)) : nullptr;
  if (!uniform || !uniform->valueSlots)
    return;
  // At most four columns fit in the 16 floats. With two value slots, matrix[0] to matrix[7] are
  // filled and the rest keep their zeros.
  const uint32_t columns = uniform->valueSlotCount < 4 ? uniform->valueSlotCount : 4;
  for (uint32_t column = 0; column < columns; ++column)
    std::memcpy(&matrix[column * 4], uniform->valueSlots[column].value, sizeof(float) * 4);
}

} // namespace draw
} // namespace qa
