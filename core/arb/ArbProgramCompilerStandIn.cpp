// The compile behind the assembly program interface until the first-variant
// compile is built: the translation exists, but nothing hands its module to
// the back end yet, so no stage program is made and every compile reports
// that nothing was made.
#include "core/arb/ArbProgramCompiler.h"

namespace qa {

uint32_t ArbProgramCompiler::translateAndCompile(GlContext*, ArbProgram*) { return kArbCompileNotMade; }

ShaderVariantCache* ArbProgramCompiler::compiledStageProgram() const { return nullptr; }

ArbProgramCompiler* createArbProgramCompiler(uint32_t kind, VxcInterface* platform) {
  return ArbProgramCompiler::create(kind == 1 ? ArbProgramKind::Fragment : ArbProgramKind::Vertex, platform)
      .release();
}

} // namespace qa
