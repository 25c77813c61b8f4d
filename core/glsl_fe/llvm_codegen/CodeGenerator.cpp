//===- core/glsl_fe/llvm_codegen/CodeGenerator.cpp - Generator lifecycle --===//
//
// Construction, reference counting, destruction, the layout setters and the
// sampler message code of CodeGenerator.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <algorithm>

namespace qa {

const uint8_t kSamplerKindBits[42] = {
    0,  // 7
    0,  // sampler1D
    0,  // sampler2D
    0,  // sampler3D
    2,  // samplerCube
    4,  // sampler1DShadow
    4,  // sampler2DShadow
    6,  // samplerCubeShadow
    8,  // sampler1DArray
    8,  // sampler2DArray
    10, // samplerCubeArray
    12, // sampler1DArrayShadow
    12, // sampler2DArrayShadow
    14, // samplerCubeArrayShadow
    0,  // isampler1D
    0,  // isampler2D
    0,  // isampler3D
    2,  // isamplerCube
    8,  // isampler1DArray
    8,  // isampler2DArray
    10, // isamplerCubeArray
    0,  // usampler1D
    0,  // usampler2D
    0,  // usampler3D
    2,  // usamplerCube
    8,  // usampler1DArray
    8,  // usampler2DArray
    10, // usamplerCubeArray
    0,  // sampler2DMS
    8,  // sampler2DMSArray
    0,  // isampler2DMS
    8,  // isampler2DMSArray
    0,  // usampler2DMS
    8,  // usampler2DMSArray
    0,  // samplerBuffer
    0,  // usamplerBuffer
    0,  // isamplerBuffer
    1,  // sampler2DRect
    5,  // sampler2DRectShadow
    1,  // isampler2DRect
    1,  // usampler2DRect
    0,  // samplerExternalOES
};

const uint8_t kTextureOpClassTable[27] = {
    0, 4, 1, 5, 2, 3, // 159-164
    0, 4, 1, 5, 2, 3, // 165-170
    0, 4, 1, 5, 2, 3, // 171-176
    2, 0, 0, 0, 0, 0, 8, 9, 0, // 177-185
};

namespace {

constexpr uint32_t kFirstTextureOpClass = 159;
constexpr uint32_t kFirstSamplerBasicType = 7;

/// The larger of two patch-size words, where -1 means not set; 32 when
/// neither is set.
int32_t effectivePatchSize(int32_t a, int32_t b) {
  int32_t larger = std::max(a, b);
  return larger == -1 ? 32 : larger;
}

} // namespace

CodeGeneratorBase::CodeGeneratorBase(ObjectInfoLog *programLog, ObjectInfoLog *detailLog, uint8_t stage)
    : mProgramLog(programLog), mDetailLog(detailLog), mStage(stage) {}

void CodeGeneratorBase::release() {
  if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

CodeGenerator::CodeGenerator(VxcInterface *contextWord, GlslRegManager *regManager, ShaderMetadataImpl *metadata,
                             const uint8_t *data, ObjectInfoLog *programLog, ObjectInfoLog *detailLog,
                             uint8_t stage)
    : CodeGeneratorBase(programLog, detailLog, stage),
      CodeGenInterface(contextWord, metadata, data, programLog, detailLog, stage), mRegManager(regManager) {}

CodeGenerator::~CodeGenerator() {
  delete mRegisterAllocator;
  // A handle finishStage never moved out belongs to a failed link; nothing
  // reads it afterwards, and its module lives in this generator's context.
  if (mIrHandle) {
    ShaderIrHandle::release(mIrHandle);
    delete mIrHandle;
  }
}

void CodeGenerator::setGeometryLayout(const GeometryLayoutValues &layout) {
  mGsInputPrimitive = uint8_t(layout.inputPrimitive);
  mGsOutputPrimitive = uint8_t(layout.outputPrimitive);
  mGsMaxVertices = uint32_t(layout.verticesOut);
  mGsInvocations = layout.invocations;
}

void CodeGenerator::setFragmentLayout(uint8_t second, uint8_t first) {
  // The stage metadata keeps origin_upper_left first and
  // pixel_center_integer second, and hands the second over first.
  mFragCoordLayout[0] = second;
  mFragCoordLayout[1] = first;
}

void CodeGenerator::setTessControlLayout(const LinkLayoutRecord &layout, const TessControlPair &pair) {
  mTcsPatchSize = effectivePatchSize(pair.inputPatchSize, layout.patchSize);
  mTcsOutputVertices = pair.outputVertexCount;
}

void CodeGenerator::setTessPatchLayout(const LinkLayoutRecord & /*layout*/, const TessControlPair &pair,
                                       const TessEvalLayoutValues &evalLayout) {
  mTesPatchSize = pair.outputVertexCount == -1 ? 32 : pair.outputVertexCount;
  mTesLayout[0] = evalLayout.primitiveMode;
  mTesLayout[1] = evalLayout.spacing;
  mTesLayout[2] = evalLayout.vertexOrder;
  mTesLayout[3] = evalLayout.pointMode;
}

void CodeGenerator::setComputeLayout(int32_t x, int32_t y, int32_t z, bool usesNumWorkGroups) {
  mCsLocalSize[0] = x;
  mCsLocalSize[1] = y;
  mCsLocalSize[2] = z;
  mUsesNumWorkGroups = usesNumWorkGroups ? 1 : 0;
}

uint16_t CodeGenerator::lookupSamplerMessageCode(uint32_t operationClass, uint32_t samplerBasicType) {
  // Either index may lie outside its table (a texture row of class 228
  // reaches here): that byte is then 0 rather than a read past the table.
  uint32_t classIndex = operationClass - kFirstTextureOpClass;
  uint32_t kindIndex = samplerBasicType - kFirstSamplerBasicType;
  uint8_t high = classIndex < sizeof kTextureOpClassTable ? kTextureOpClassTable[classIndex] : 0;
  uint8_t low = kindIndex < sizeof kSamplerKindBits ? kSamplerKindBits[kindIndex] : 0;
  return uint16_t(high << 8 | low);
}

int32_t CodeGenerator::findRegisterSlot(uint32_t registerId, RegisterSlotRecord &out) {
  if (!mRegisterAllocator)
    return kCodeGenNoRegister;
  return mRegisterAllocator->findOrCreateSlot(registerId, out);
}

} // namespace qa
