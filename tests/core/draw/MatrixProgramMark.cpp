// Marks the current program as one whose vertex stage transforms one
// attribute by one matrix uniform, as the compiler's analysis would; kept
// apart from the hardware-half headers of the tests that use it.
#include "tests/core/draw/MatrixProgramMark.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

namespace qa::test {

bool markMatrixProgram(GlContext* ctx, int32_t positionAttribute, int32_t matrixLocation) {
  ProgramObject* program = ctx->programManager ? ctx->programManager->currentProgram : nullptr;
  ShaderMetadataImpl* vertex =
      program && program->metadata ? program->metadata->mShadersMetadata[kVertexStage] : nullptr;
  if (!vertex || positionAttribute < 0 || matrixLocation < 0)
    return false;
  vertex->mBboxEligible = 1;
  vertex->mPositionAttribIndex = positionAttribute;
  program->drawParametersLocation = matrixLocation;
  return true;
}

} // namespace qa::test
