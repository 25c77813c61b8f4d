//===- core/glsl/StageInterfaces.cpp - The program-level stage interface pass ===//

#include "core/glsl/StageInterfaces.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <new>

namespace qa {
namespace {

// A fragment input of this usage never lines up with an output.
constexpr uint8_t kUnmatchedInputUsage = 9;
// ShaderDeclInfo::flags0 bit 3: clip or cull distances are written.
constexpr uint8_t kClipCullDistances = 1u << 3;
// The output slots the clip and cull distances take ahead of the captures.
constexpr uint32_t kClipCullSlots = 2;

// The stages' modules by stage code, null where a stage is absent.
void collectModules(uint32_t count, IntermediateShader *const *shaders,
                    ShaderIrModule *(&modules)[kVxcStageCount]) {
  for (uint32_t i = 0; i < count; ++i) {
    const ShaderIrHandle *handle = shaders[i] ? shaders[i]->getHandle() : nullptr;
    if (handle && handle->module && handle->stage < kVxcStageCount)
      modules[handle->stage] = handle->module;
  }
}

// The module of the highest pre-fragment stage present, or null.
ShaderIrModule *lastPreFragmentModule(ShaderIrModule *const (&modules)[kVxcStageCount]) {
  for (uint32_t stage : {kGeometryStage, kTessEvaluationStage, kTessControlStage, kVertexStage})
    if (modules[stage])
      return modules[stage];
  return nullptr;
}

bool outputUsed(const ShaderIrModule &module, uint8_t usage) {
  for (const LocationEntry &entry : module.mOutReg)
    if (entry.inUse() && entry.usage == usage)
      return true;
  return false;
}

// Slot by slot: every fragment input in use takes the location of the
// output in the same slot, and none has the usage that never matches.
bool slotsLineUp(const ShaderIrModule &last, const ShaderIrModule &fragment) {
  for (uint32_t slot = 0; slot < kShaderIrLocationCount; ++slot) {
    const LocationEntry &input = fragment.mInReg[slot];
    if (!input.inUse())
      continue;
    if (input.usage == kUnmatchedInputUsage || input.location != last.mOutReg[slot].location)
      return false;
  }
  return true;
}

void recordInterfaceMatch(ProgramMetadataImpl &metadata, bool match) {
  ShaderMetadataImpl *fragment = metadata.mShadersMetadata[kFragmentStage];
  if (!fragment)
    return;
  fragment->mInterfaceFlags = uint8_t((fragment->mInterfaceFlags & ~1u) | (match ? 1u : 0u));
}

// The program's transform-feedback varyings, null when it captures none.
XfbVaryingList *xfbVaryingsOf(const ProgramMetadataImpl &metadata) {
  XfbVaryingList *varyings = metadata.xfbVaryings;
  return varyings && varyings->getCount() != 0 ? varyings : nullptr;
}

// The stages' comparison; true when the back end's link slot may run.
bool mayLinkAcrossStages(const ShaderIrModule *last, const ShaderIrModule *fragment,
                         ProgramMetadataImpl &metadata) {
  if (!last)
    return true;
  if (hasOutputUsagePair(*last)) {
    if (fragment)
      recordInterfaceMatch(metadata, false);
    return false;
  }
  if (!fragment)
    return true;
  const bool match = slotsLineUp(*last, *fragment);
  recordInterfaceMatch(metadata, match);
  return match;
}

// The shader with the highest stage up to geometry, or null.
IntermediateShader *lastPreFragmentShader(uint32_t count, IntermediateShader *const *shaders) {
  IntermediateShader *last = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    IntermediateShader *shader = shaders[i];
    if (shader && shader->getStage() <= kGeometryStage && (!last || shader->getStage() > last->getStage()))
      last = shader;
  }
  return last;
}

} // namespace

bool hasOutputUsagePair(const ShaderIrModule &module) {
  return (outputUsed(module, 13) && outputUsed(module, 18)) || (outputUsed(module, 19) && outputUsed(module, 14));
}

int32_t linkStageInterfaces(const ShaderCompilerContext *compiler, uint32_t shaderCount,
                            IntermediateShader *const *shaders, ProgramMetadataImpl &metadata,
                            const SettingsValues &values) {
  XfbVaryingList *varyings = xfbVaryingsOf(metadata);
  if (!metadata.separable) {
    ShaderIrModule *modules[kVxcStageCount] = {};
    collectModules(shaderCount, shaders, modules);
    const bool linkable = mayLinkAcrossStages(lastPreFragmentModule(modules), modules[kFragmentStage], metadata);
    if (linkable && values.OGL_enableLinkTimeOpts && vxcLinkStageInterfaces(modules, varyings) != 1)
      return 0;
  }
  return varyings ? resolveTransformFeedback(shaderCount, shaders, metadata, varyings) : 1;
}

int32_t resolveTransformFeedback(uint32_t shaderCount, IntermediateShader *const *shaders,
                                 const ProgramMetadataImpl &metadata, XfbVaryingList *varyings) {
  if (!varyings || shaderCount == 0)
    return 1;
  IntermediateShader *last = lastPreFragmentShader(shaderCount, shaders);
  if (!last)
    return 1;
  const ShaderMetadataImpl *stageMetadata = metadata.mShadersMetadata[last->getStage()];
  if (stageMetadata && stageMetadata->declInfoReady())
    return packXfbVaryings(*varyings, stageMetadata->mOutputDeclInfo.slotToPosition,
                           captureRegisterBase(stageMetadata->mOutputDeclInfo));
  ShaderDeclInfo inputs, outputs;
  inputs.reset();
  outputs.reset();
  const ShaderIrHandle *handle = last->getHandle();
  if (handle && handle->module)
    buildShaderDeclInfo(*handle->module, last->getStage(), inputs, outputs);
  return packXfbVaryings(*varyings, outputs.slotToPosition, captureRegisterBase(outputs));
}

bool createProgramMetadata(ProgramMetadataImpl **out) {
  *out = ProgramMetadata::create();
  return *out != nullptr;
}

uint32_t captureRegisterBase(const ShaderDeclInfo &outputs) {
  return outputs.flags0 & kClipCullDistances ? kClipCullSlots : 0;
}

int32_t packXfbVaryings(XfbVaryingList &varyings, const uint8_t *slotToPosition, uint32_t clipCullFlag) {
  return varyings.buildStreamOutDecls(slotToPosition, kDeclSlotCount, clipCullFlag) ? 1 : 0;
}

} // namespace qa
