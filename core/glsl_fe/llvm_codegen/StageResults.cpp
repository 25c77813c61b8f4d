//===- core/glsl_fe/llvm_codegen/StageResults.cpp - Results for the linker ===//
//
// finishStage: what generation learnt about the stage goes into the stage's
// metadata (the code-generation result bytes, the helper-kernel flag, the
// uniform list and sampler map, the typed-image mappings), and the IR handle moves to the linker, which
// writes the module to bitcode before it releases the generator.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"

#include <algorithm>
#include <new>

namespace qa {

namespace {


/// The output usage codes after which the pipeline writes no vertex
/// position of its own: a clip-distance output, or no clip output at all.
constexpr uint8_t kClipDistanceOutputCode = 31;
constexpr uint8_t kNoClipOutputCode = 91;

/// The larger of two patch-size words, -1 meaning not set; 32 when neither
/// is set.
uint32_t effectivePatchSize(int32_t a, int32_t b) {
  int32_t larger = std::max(a, b);
  return uint32_t(larger == -1 ? 32 : larger);
}

uint8_t vertexPositionByte(const GlslRegManager *manager) {
  uint8_t code = manager ? manager->fixedFunctionVertexCode : kNoClipOutputCode;
  return code == kClipDistanceOutputCode || code == kNoClipOutputCode ? 0 : 1;
}

} // namespace

uint32_t CodeGenerator::finishStage(ShaderIrHandle *&handleSlot, ShaderMetadataImpl &metadata,
                                    const LinkLayoutRecord &layout, uint8_t /*setByte*/,
                                    const TessControlPair &pair) {
  BackEndCodeGenOutput &out = metadata.codeGenOutput;
  switch (mStage) {
  case kVertexStage:
    if (mRegisterAllocator)
      out.byte17 = mRegisterAllocator->vertexIdDeclared;
    out.byte16 = vertexPositionByte(mRegManager);
    break;
  case kGeometryStage:
    out.byte16 = vertexPositionByte(mRegManager);
    break;
  case kTessControlStage:
    out.bytes[5] = uint8_t(layout.tessWords[0]);
    out.bytes[7] = layout.tessWords[0] == 1 && layout.tessWords[1] == 0 ? 1 : 0;
    out.word8 = uint32_t(pair.outputVertexCount);
    out.word12 = effectivePatchSize(pair.inputPatchSize, layout.patchSize);
    metadata.needsHelperKernel = mTcsBarrierUsed;
    break;
  case kTessEvaluationStage:
    out.bytes[5] = uint8_t(layout.tessWords[0]);
    out.bytes[6] = uint8_t(layout.tessWords[1]);
    out.word8 = pair.outputVertexCount == -1 ? 32u : uint32_t(pair.outputVertexCount);
    out.byte16 = vertexPositionByte(mRegManager);
    break;
  case kComputeStage:
    if (mRegisterAllocator)
      metadata.computeWord = mRegisterAllocator->sharedMemorySize();
    break;
  case kFragmentStage:
    out.bytes[0] = mUsesInvertY;
    if (mRegisterAllocator) {
      out.bytes[1] = mRegisterAllocator->arrayColourOutputs;
      out.bytes[2] = mRegisterAllocator->fragColorDeclared;
      // The output combination test: inputs interpolated at the pixel
      // centre beside inputs of their kind at the centroid or a sample.
      out.bytes[4] = mRegisterAllocator->mixesInterpolationLocations() ? 1 : 0;
    }
    out.bytes[3] = mUsageFlags[kUsageFlagOneDimensionalArray];
    metadata.codeGeneratorByte = mUsageFlags[kUsageFlagSystemValue];
    break;
  default:
    break;
  }

  // A stage without its uniform list cannot be drawn: a failed build fails
  // the stage rather than leave the draw path without the uniforms.
  if (mRegisterAllocator)
    if (uint32_t status = metadata.buildUniformList(mRegisterAllocator->uniformRecords))
      return status;

  if (!mTypedImageReadMappings.empty()) {
    // The mappings replace any earlier ones; without memory for them the
    // stage cannot be used, so it fails rather than lose them silently.
    metadata.typedImageReadEmulationMappings.reset();
    metadata.typedImageReadEmulationMappingCount = 0;
    const size_t count = mTypedImageReadMappings.size();
    auto *entries = new (std::nothrow) TypedImageReadEmulationMapping[count];
    if (!entries)
      return kCodeGenOutOfObjects;
    for (size_t i = 0; i < count; ++i) {
      const TypedImageReadMapping &from = mTypedImageReadMappings[i];
      entries[i].used = uint8_t(from.key);
      entries[i].flag = uint8_t(from.key >> 8);
      entries[i].value = uint32_t(from.key >> 32);
      entries[i].surfaceIndex = from.value;
    }
    metadata.typedImageReadEmulationMappings.reset(entries);
    metadata.typedImageReadEmulationMappingCount = uint32_t(count);
  }

  handleSlot = mIrHandle;
  mIrHandle = nullptr;
  stageIr = nullptr;
  return kCodeGenOk;
}

} // namespace qa
