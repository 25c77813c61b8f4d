//===- core/glsl_fe/llvm_codegen/LinkedStageGenerator.cpp - Linker's generator ===//
#include "core/glsl_fe/llvm_codegen/LinkedStageGenerator.h"

#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <new>

namespace qa {

namespace {

/// The first GLSL ES version code of the stage metadata (11 to 14 are
/// GLSL ES).
constexpr int32_t kFirstEsVersionCode = 11;

/// A tessellation layout byte the shaders left undeclared.
constexpr uint8_t kUnsetLayoutByte = 255;

int32_t layoutWord(uint8_t byte) { return byte == kUnsetLayoutByte ? -1 : int32_t(byte); }

/// The link's layout record of a tessellation stage: its two tessellation
/// words are the program's merged primitive mode and spacing (the control
/// stage holds a copy of the evaluation stage's layout), which the control
/// stage's tessellation mode and the default control stage are built from.
/// No program-level layout sets a patch size, so that word stays unset and
/// the control stage's own input patch size decides.
LinkLayoutRecord tessellationLayoutRecord(const TessEvalLayoutValues &layout) {
  LinkLayoutRecord record;
  record.tessWords[0] = layoutWord(layout.primitiveMode);
  record.tessWords[1] = layoutWord(layout.spacing);
  return record;
}

class LinkedStageGenerator final : public StageCodeGenerator {
public:
  LinkedStageGenerator(uint8_t stage, CodeGenerator *owned) : StageCodeGenerator(stage), generator(owned) {}
  ~LinkedStageGenerator() override { generator->release(); }

  void setGeometryLayout(const GeometryLayoutValues &layout) override { generator->setGeometryLayout(layout); }
  void setFragmentLayout(uint8_t second, uint8_t first) override { generator->setFragmentLayout(second, first); }
  void setTessControlLayout(const DefaultStateRecord *, const TessControlPair &pair,
                            const ShaderMetadataImpl &metadata) override {
    layoutRecord = tessellationLayoutRecord(metadata.tessEvalLayout);
    generator->setTessControlLayout(layoutRecord, pair);
  }
  void setTessLayout(const DefaultStateRecord *, const TessControlPair &pair,
                     const TessEvalLayoutValues &layout) override {
    layoutRecord = tessellationLayoutRecord(layout);
    generator->setTessPatchLayout(layoutRecord, pair, layout);
  }
  void setComputeLayout(int32_t x, int32_t y, int32_t z, bool declaresNumWorkGroups) override {
    generator->setComputeLayout(x, y, z, declaresNumWorkGroups);
  }

  uint32_t setUpStage(const PreliminaryTraverser &preliminary, AllocationTraverser *allocation,
                      const DefaultStateRecord *, uint8_t compilerFlag) override {
    PreliminaryPassResults results;
    results.phaseMask = preliminary.phaseMask;
    results.highestPhase = preliminary.lastPhase;
    results.lowestPhase = preliminary.firstPhase;
    generator->mUsesPrecise = preliminary.preciseUsed;
    return generator->beginStage(results, allocation, layoutRecord, compilerFlag);
  }

  uint32_t generateStage(CompileResult &stage) override { return generator->generate(stage.root); }

  ShaderIrModule *getIrContainer() override { return generator->stageModule(); }

  ShaderIrHandle *finishModule() override { return generator->finishModule(); }

  uint32_t finishStage(GenerationSlot &slot, ShaderMetadataImpl &metadata, const DefaultStateRecord *,
                       uint8_t separable, const TessControlPair &pair) override {
    return generator->finishStage(slot.irHandle, metadata, layoutRecord, separable, pair);
  }

private:
  CodeGenerator *generator;
  /// Unset words until a tessellation layout setter fills it; the other
  /// stages read none of its words.
  LinkLayoutRecord layoutRecord;
};

} // namespace

StageCodeGenerator *createLinkedStageGenerator(const CodeGeneratorSetup &setup) {
  auto *generator = new (std::nothrow) CodeGenerator(setup.contextWord, setup.regManager, setup.metadata, setup.frontEndFlags,
                                                     setup.infoLog, setup.internalLog, setup.stage);
  if (!generator)
    return nullptr;
  // Reduced precision is a choice of OpenGL ES shaders only: desktop GLSL
  // gives precision qualifiers no meaning, so a desktop stage (version codes
  // below the first GLSL ES code) is generated at full precision even where
  // a built-in declaration carries a qualifier.
  const bool desktop = !setup.metadata || setup.metadata->versionCode < kFirstEsVersionCode;
  generator->setLowPrecisionDecision(desktop ? 1 : setup.disableLowPrecision);
  auto *linked = new (std::nothrow) LinkedStageGenerator(setup.stage, generator);
  if (!linked)
    generator->release();
  return linked;
}

} // namespace qa
