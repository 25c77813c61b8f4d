//===- core/glsl_fe/link/p_glsl_shader_set_object.cpp - Shader sets ------===//
//
// The register-manager factory of a stage's shader set, its lifetime and
// the back-end generation of its stage.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_glsl_shader_set_object.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/shader_ir/ShaderPlatformBlock.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/link/inc/LinkPasses.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/link/inc/StageCodeGenerator.h"
#include "core/glsl_fe/link/inc/VaryingPacker.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <new>

namespace qa {

namespace {

constexpr uint32_t kVertexBit = 1u << 0;
constexpr uint32_t kTessEvalBit = 1u << 2;
constexpr uint32_t kGeometryBit = 1u << 3;
/// The tessellation and geometry stages, which follow the vertex stage.
constexpr uint32_t kLaterVertexProcessingBits = 0xEu;

constexpr const char kSourceFile[] = "core/glsl_fe/link/p_glsl_shader_set_object";
constexpr const char kOutOfResource[] = "Out of resource error.";
constexpr const char kOutOfMemory[] = "Out of memory.";

/// One failure with result \p result: its own line in the internal log,
/// then the common line in the info log, both under \p category. A lack
/// of memory is told apart from every other failure.
void reportFailure(ObjectInfoLog *internalLog, ObjectInfoLog *infoLog, const char *category, int32_t line,
                   const char *message, int32_t result) {
  if (internalLog)
    internalLog->appendLine(category, kSourceFile, line, message);
  if (infoLog)
    infoLog->appendLine(category, kSourceFile, line, result == kLinkOutOfMemory ? kOutOfMemory : kOutOfResource);
}

template <typename Manager> GlslRegManager *makeManager(const RegManagerSetup &setup) {
  return new (std::nothrow) Manager(setup);
}

} // namespace

bool isTransformFeedbackStage(uint32_t stage, uint32_t stageMask, const XfbVaryingList *varyings) {
  if (!varyings || varyings->varyingCount == 0)
    return false;
  switch (stage) {
  case 0:
    return (stageMask & kVertexBit) && !(stageMask & kLaterVertexProcessingBits);
  case 2:
    return (stageMask & kTessEvalBit) && !(stageMask & kGeometryBit);
  case 3:
    return (stageMask & kGeometryBit) != 0;
  default:
    return false;
  }
}

GlslRegManager *ShaderSetObject::createRegManager(VaryingPacker *packer) const {
  if (stage > 5)
    return nullptr;
  RegManagerSetup setup;
  setup.versionCode = metadata->versionCode;
  setup.stageMask = stageMask;
  setup.attributeBindings = attributeBindings;
  setup.attributeLocations = &metadata->attributeLocations;
  setup.inputList = metadata->inputVaryingList;
  setup.outputList = metadata->varyingList;
  if (stage == 2)
    setup.patchInputList = metadata->patchInputList;
  if (stage == 1)
    setup.patchOutputList = metadata->patchOutputList;
  setup.firstSeparableStage = firstStage;
  setup.lastSeparableStage = lastStage;
  setup.previousStageSymbols = previousStageOutputs;
  setup.stageSymbols = ownInputs;
  setup.separable = separable;
  setup.uniformStore = uniformStore;
  setup.storageBlockSet = storageBlockManager;
  setup.transformFeedbackOnThisStage = isTransformFeedbackStage(stage, stageMask, xfbVaryings);
  setup.requestedFragmentOutputs = fragDataBindings;
  setup.fragmentOutputMap = actualFragDataOutputs;
  setup.packer = packer;
  setup.infoLog = infoLog;
  setup.internalLog = internalLog;
  switch (stage) {
  case 0:
    return makeManager<VertexRegManager>(setup);
  case 1:
    return makeManager<TessControlRegManager>(setup);
  case 2:
    return makeManager<TessEvalRegManager>(setup);
  case 3:
    return makeManager<GeometryRegManager>(setup);
  case 4:
    return makeManager<FragmentRegManager>(setup);
  default:
    return makeManager<ComputeRegManager>(setup);
  }
}

ShaderSetObject::~ShaderSetObject() { destroyCompileResult(compileResult); }

void ShaderSetObject::release() {
  if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

int32_t ShaderSetObject::generateBackEndShader(const DefaultStateRecord *defaults,
                                               const ShaderCompilerContext *compiler,
                                               ShaderMetadataImpl *stageMetadata, GenerationSlot &slot,
                                               StageCodeGenerator *(*makeGenerator)(const CodeGeneratorSetup &)) {
  VaryingPacker packer;
  GlslRegManager *manager = createRegManager(&packer);
  if (!manager) {
    reportFailure(internalLog, infoLog, "VRM", __LINE__, "Unable to create vrm in BE compile.", kLinkOutOfResources);
    return kLinkOutOfResources;
  }
  CodeGeneratorSetup setup;
  const OwnedShaderCompilerContext *owned = compiler ? ownedCompilerContext(compiler) : nullptr;
  setup.contextWord = owned && owned->platform ? owned->platform->interface : nullptr;
  setup.disableLowPrecision = owned && owned->lowPrecisionDecision ? *owned->lowPrecisionDecision : 1;
  setup.regManager = manager;
  setup.metadata = stageMetadata;
  setup.frontEndFlags = &compileResult->derivativeOrInvariantSeen;
  setup.infoLog = infoLog;
  setup.internalLog = internalLog;
  setup.stage = stage;
  StageCodeGenerator *generator = makeGenerator(setup);
  if (!generator) {
    reportFailure(internalLog, infoLog, "SSO", __LINE__, "Unable to create code generator in BE compile.",
                  kLinkOutOfResources);
    delete manager;
    return kLinkOutOfResources;
  }
  applyStageLayout(defaults, *generator);

  // Everything the passes allocate in the caller's pool goes with this
  // position; the merged tree lives in the stage's own pool.
  PoolAllocator *pool = getCurrentPoolAllocator();
  bool pushed = pool && pool->push();
  int32_t result = runLinkPasses(defaults, compiler, *compileResult, stageMetadata, *manager, *generator, infoLog,
                                 internalLog);
  if (pushed)
    pool->pop();
  if (result != kLinkOk) {
    reportFailure(internalLog, infoLog, "SSO", __LINE__, "Error during BE shader generation", result);
    delete manager;
    generator->release();
    return result;
  }

  // The uniform store is filled by the register managers during allocation;
  // the stage's own uniform records stand for the entries it added.
  usesUniforms = manager->uniforms.empty() ? 0 : 1;
  usesDriverUniforms = manager->driverUniformsAdded;
  if (generator->finishModule()) {
    result = int32_t(generator->finishStage(slot, *stageMetadata, defaults, separable, stageMetadata->tessControlPair));
    if (result != kLinkOk) {
      reportFailure(internalLog, infoLog, "SSO", __LINE__, "Error during BE shader generation", result);
      delete manager;
      generator->release();
      return result;
    }
    // The module lives in the generator's LLVM context: it becomes bytes
    // before the generator goes.
    if (slot.irHandle && slot.irHandle->module)
      slot.irHandle->module->flattenToBitcode();
  }
  generator->release();
  // The packer served this step only.
  manager->varyingPacker = nullptr;
  slot.regManager = manager;
  return kLinkOk;
}

} // namespace qa
