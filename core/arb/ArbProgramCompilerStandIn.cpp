// The compiler behind the assembly program interface until the translation
// to IR is built: it makes no stage program and every compile reports that
// nothing was made.
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"

#include <new>

namespace qa {

namespace {

class UntranslatedArbProgramCompiler final : public ArbProgramCompiler {
public:
  const ConstantTableEntry* constantTable() const override { return nullptr; }
  uint32_t translateAndCompile(GlContext*, ArbProgram*) override { return kArbCompileNotMade; }
  ShaderVariantCache* compiledStageProgram() const override { return nullptr; }
};

} // namespace

ArbProgramCompiler* createArbProgramCompiler(uint32_t, VxcInterface*) {
  return new (std::nothrow) UntranslatedArbProgramCompiler();
}

} // namespace qa
