//===- core/glsl_fe/link/p_glsl_shader_set_object.cpp - Shader sets ------===//
//
// The register-manager factory of a stage's shader set.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/p_glsl_shader_set_object.h"

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <new>

namespace qa {

namespace {

constexpr uint32_t kVertexBit = 1u << 0;
constexpr uint32_t kTessEvalBit = 1u << 2;
constexpr uint32_t kGeometryBit = 1u << 3;
/// The tessellation and geometry stages, which follow the vertex stage.
constexpr uint32_t kLaterVertexProcessingBits = 0xEu;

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

} // namespace qa
