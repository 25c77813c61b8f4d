//===- core/glsl_fe/llvm_codegen/LinkedStageGenerator.cpp - Linker's generator ===//
#include "core/glsl_fe/llvm_codegen/LinkedStageGenerator.h"

#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <new>

namespace qa {

namespace {

class LinkedStageGenerator final : public StageCodeGenerator {
public:
  LinkedStageGenerator(uint8_t stage, CodeGenerator *owned) : StageCodeGenerator(stage), generator(owned) {}
  ~LinkedStageGenerator() override { generator->release(); }

  void setGeometryLayout(const GeometryLayoutValues &layout) override { generator->setGeometryLayout(layout); }
  void setFragmentLayout(uint8_t second, uint8_t first) override { generator->setFragmentLayout(second, first); }
  void setTessControlLayout(const DefaultStateRecord *, const TessControlPair &pair,
                            const ShaderMetadataImpl &) override {
    generator->setTessControlLayout(LinkLayoutRecord(), pair);
  }
  void setTessLayout(const DefaultStateRecord *, const TessControlPair &pair,
                     const TessEvalLayoutValues &layout) override {
    generator->setTessPatchLayout(LinkLayoutRecord(), pair, layout);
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
    return generator->beginStage(results, allocation, LinkLayoutRecord(), compilerFlag);
  }

  uint32_t generateStage(CompileResult &stage) override { return generator->generate(stage.root); }

  ShaderIrModule *getIrContainer() override { return generator->stageModule(); }

  ShaderIrHandle *finishModule() override { return generator->finishModule(); }

  uint32_t finishStage(GenerationSlot &slot, ShaderMetadataImpl &metadata, const DefaultStateRecord *,
                       uint8_t separable, const TessControlPair &pair) override {
    return generator->finishStage(slot.irHandle, metadata, LinkLayoutRecord(), separable, pair);
  }

private:
  CodeGenerator *generator;
};

} // namespace

StageCodeGenerator *createLinkedStageGenerator(const CodeGeneratorSetup &setup) {
  auto *generator = new (std::nothrow) CodeGenerator(setup.contextWord, setup.regManager, setup.metadata, setup.frontEndFlags,
                                                     setup.infoLog, setup.internalLog, setup.stage);
  if (!generator)
    return nullptr;
  generator->setLowPrecisionDecision(setup.disableLowPrecision);
  auto *linked = new (std::nothrow) LinkedStageGenerator(setup.stage, generator);
  if (!linked)
    generator->release();
  return linked;
}

} // namespace qa
