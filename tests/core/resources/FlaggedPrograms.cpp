/*
 * Builds a program object directly, without compiling or linking any shader: metadata first, then
 * on request a fragment stage carrying the caller's flag word. If an allocation fails, the partly
 * built program is deleted and null is returned.
 */
#include "FlaggedPrograms.h"

#include "core/context/ObjectKinds.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <new>

namespace qa::test {

ProgramObject* createFlaggedProgram(bool fragmentStage, uint16_t flags) {
  auto* program = new (std::nothrow) ProgramObject;
  if (!program) return nullptr;
  program->metadata = ProgramMetadata::create();
  if (!program->metadata) {
    delete program;
    return nullptr;
  }
  // Without a fragment stage the flags are ignored.
  if (!fragmentStage) return program;
  ShaderMetadata* stage = createShaderMetadata(uint8_t(kFragmentStage));
  if (!stage) {
    delete program;
    return nullptr;
  }
  stage->mPackedFlags = flags;
  program->metadata->setShaderMetadata(kFragmentStage, &stage->impl());
  return program;
}

void destroyFlaggedProgram(ProgramObject* program) { delete program; }

} // namespace qa::test
