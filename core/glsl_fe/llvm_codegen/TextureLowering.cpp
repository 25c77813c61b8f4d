//===- core/glsl_fe/llvm_codegen/TextureLowering.cpp - Texture calls ------===//
//
// The kind rules, operand gathering, corrections and intrinsic emission of
// TextureLowering.h, and CodeGenerator's emitTextureOperation, which
// evaluates a texture call's arguments for them and splits the result.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/TextureLowering.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ResourceSizes.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>

#include <algorithm>

namespace qa {

namespace {

constexpr uint32_t kFirstKindTableCode = 160;
/// The sample kinds of codes 160 to 185.
constexpr uint32_t kSampleKindTable[26] = {
    kSampleBias,             // 160
    kSampleProjective,       // 161
    kSampleProjectiveBias,   // 162
    kSampleLevel,            // 163
    kSampleProjectiveLevel,  // 164
    kSamplePlain,            // 165
    kSampleBias,             // 166
    kSampleProjective,       // 167
    kSampleProjectiveBias,   // 168
    kSampleLevel,            // 169
    kSampleProjectiveLevel,  // 170
    kSamplePlain,            // 171
    kSampleBias,             // 172
    kSampleProjective,       // 173
    kSampleProjectiveBias,   // 174
    kSampleLevel,            // 175
    kSampleProjectiveLevel,  // 176
    kSampleFetch,            // 177
    kSampleFetch,            // 178
    kSampleMultisampleFetch, // 179
    kSampleGather,           // 180
    kSampleGatherOffsets,    // 181
    kSampleGatherOffsets,    // 182
    kSampleGradients,        // 183
    kSampleGradients,        // 184
    kSampleLodQuery,         // 185
};

/// A kind and the kind that replaces it.
struct KindMapping {
  uint32_t from;
  uint32_t to;
};
/// The depth-compare form of each kind a shadow sampler can take.
constexpr KindMapping kCompareForms[] = {
    {kSamplePlain, kSampleCompare},
    {kSampleBias, kSampleCompareBias},
    {kSampleGradients, kSampleCompareGradients},
    {kSampleLevel, kSampleCompareLevel},
    {kSampleProjective, kSampleProjectiveCompare},
    {kSampleProjectiveBias, kSampleProjectiveCompareBias},
    {kSampleProjectiveLevel, kSampleProjectiveCompareLevel},
    {kSampleGather, kSampleGatherCompare},
    {kSampleGatherOffsets, kSampleGatherOffsetsCompare},
};
/// Outside the fragment stage the implicit-level kinds sample level 0.
constexpr KindMapping kLevelZeroForms[] = {
    {kSamplePlain, kSampleLevel},
    {kSampleProjective, kSampleProjectiveLevel},
    {kSampleCompare, kSampleCompareLevelZero},
    {kSampleProjectiveCompare, kSampleProjectiveCompareLevel},
};
/// The kinds that take a level operand even without an explicit level.
constexpr uint32_t kLevelKinds[] = {kSampleFetch,           kSampleLevel,           kSampleCompareLevelZero,
                                    kSampleCompareLevel,    kSampleProjectiveLevel, kSampleProjectiveCompareLevel,
                                    kSampleMultisampleFetch};

template <size_t N> uint32_t mapKind(const KindMapping (&table)[N], uint32_t kind) {
  for (const KindMapping &row : table)
    if (row.from == kind)
      return row.to;
  return kind;
}

bool takesLevel(uint32_t kind) {
  for (uint32_t levelKind : kLevelKinds)
    if (levelKind == kind)
      return true;
  return false;
}

/// The helper that divides a cube direction by its largest component.
constexpr uint32_t kCubeNormalizationHelper = 16;
/// Resource kinds of GetBufferPtr.
constexpr uint32_t kTextureResource = 2;
constexpr uint32_t kSamplerResource = 7;
/// Address spaces of the resource pointers.
constexpr uint32_t kBoundTextureSpace = 0x30000;
constexpr uint32_t kComputedTextureSpace = 0x130000;
constexpr uint32_t kBoundSamplerSpace = 0x80000;
constexpr uint32_t kComputedSamplerSpace = 0x180000;
constexpr uint32_t kHandleTextureSpace = 0x60000;
constexpr uint32_t kComputedHandleTextureSpace = 0x160000;
constexpr uint32_t kHandleSamplerSpace = 0x90000;
constexpr uint32_t kComputedHandleSamplerSpace = 0x190000;
/// The binding base of a sampler without a binding slot of its own.
constexpr uint32_t kDefaultBindingBase = 32;
constexpr uint8_t kFragmentStageCode = 4;
/// The texture code whose result is of full precision whatever the
/// sampler's precision.
constexpr uint32_t kTextureWithFullPrecisionResult = 267;

llvm::Value *argumentComponent(const std::vector<TextureArgument> &arguments, size_t index, uint32_t component) {
  return index < arguments.size() ? arguments[index].components[component] : nullptr;
}

llvm::Value *componentOrZero(llvm::Value *value, llvm::Type *type) {
  return value ? value : llvm::Constant::getNullValue(type);
}

llvm::Value *asInt32(CodeGenerator &generator, llvm::Value *value) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  if (!value)
    return builder.getInt32(0);
  if (value->getType()->isIntegerTy(32))
    return value;
  if (value->getType()->isIntegerTy())
    return generator.signExtendToInt32(value);
  return toInt32(builder, value);
}

/// The sampler variable an operand reads, through array subscripts; null
/// for any other operand.
SymbolNode *samplerVariable(TreeNode *operand) {
  while (BinaryNode *index = operand ? operand->getAsBinary() : nullptr) {
    if (index->op != OpIndexDirect && index->op != OpIndexIndirect)
      return nullptr;
    operand = index->left;
  }
  return operand ? operand->getAsSymbol() : nullptr;
}

bool isConstantInteger(llvm::Value *value) { return value && llvm::isa<llvm::ConstantInt>(value); }

/// The address space of a resource pointer: the constant binding added to
/// \p bound, or \p computed for a binding known only at run time.
uint32_t resourceSpace(llvm::Value *index, uint32_t bound, uint32_t computed) {
  if (auto *constant = llvm::dyn_cast<llvm::ConstantInt>(index))
    return bound + uint32_t(constant->getZExtValue() & 0xFFFFu);
  return computed;
}

llvm::Value *boundResourcePointer(CodeGenerator &generator, llvm::Value *index, uint32_t kind, llvm::Type *element,
                                  uint32_t space) {
  llvm::Module *module = generator.llvmModule();
  llvm::PointerType *type = llvm::PointerType::get(element, space);
  llvm::Function *declaration = module ? getOrvIntrinsicDeclaration(*module, kOrvGetBufferPtr, {type}) : nullptr;
  if (!declaration)
    return nullptr;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  return builder.CreateCall(declaration, {index, builder.getInt32(kind)});
}

uint32_t correctRectangleCoordinates(CodeGenerator &generator, llvm::Value *samplerIndex, TextureOperands &operands) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *table = generator.mRectSizeTable;
  llvm::Type *tableType = table->getType()->getPointerElementType();
  for (uint32_t k = 0; k < 2; ++k) {
    llvm::Value *address =
        builder.CreateInBoundsGEP(tableType, table, {builder.getInt32(0), samplerIndex, builder.getInt32(k)});
    llvm::Value *factor = builder.CreateLoad(builder.getFloatTy(), address);
    llvm::Value *&coordinate = operands.coordinates[k];
    coordinate = builder.CreateFMul(coordinate, matchOperandType(generator, factor, coordinate->getType()));
  }
  return kCodeGenOk;
}

uint32_t normalizeCubeCoordinates(CodeGenerator &generator, TextureOperands &operands) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  bool half = operands.coordinates[0]->getType()->isHalfTy();
  llvm::Function *helper = generator.getHelperFunction(kCubeNormalizationHelper, half ? 1 : 0);
  if (!helper)
    return kCodeGenUnsupported;
  llvm::Value *normalized =
      builder.CreateCall(helper, {operands.coordinates[0], operands.coordinates[1], operands.coordinates[2]});
  for (uint32_t k = 0; k < 3; ++k)
    operands.coordinates[k] = builder.CreateExtractElement(normalized, builder.getInt32(k));
  return kCodeGenOk;
}

/// Calls intrinsic \p id with \p overloads on \p operands; null when it
/// cannot be declared.
llvm::Value *callIntrinsic(CodeGenerator &generator, int32_t id, llvm::ArrayRef<llvm::Type *> overloads,
                           llvm::ArrayRef<llvm::Value *> operands) {
  llvm::Module *module = generator.llvmModule();
  llvm::Function *declaration = module ? getOrvIntrinsicDeclaration(*module, id, overloads) : nullptr;
  if (!declaration)
    return nullptr;
  return generator.irBuilder().CreateCall(declaration, operands);
}

/// The texel-fetch coordinate with its constant non-zero offset added.
llvm::Value *offsetFetchCoordinate(CodeGenerator &generator, llvm::Value *coordinate, llvm::Value *offset) {
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(offset);
  if (!constant || constant->isZero())
    return coordinate;
  return generator.irBuilder().CreateAdd(coordinate, offset);
}

llvm::Value *emitMultisampleFetch(CodeGenerator &generator, llvm::Type *result, const TextureOperands &o) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *i0 = builder.getInt32(0);
  llvm::Type *float4 = llvm::FixedVectorType::get(builder.getFloatTy(), 4);
  llvm::Type *textureType = o.texture->getType();
  llvm::Value *mcs = callIntrinsic(
      generator, kOrvLoadMcsPointer, {float4, textureType},
      {o.coordinates[0], o.coordinates[1], o.coordinates[2], i0, o.texture, o.offsets[0], o.offsets[1], o.offsets[2]});
  if (!mcs)
    return nullptr;
  llvm::Value *m0 = builder.CreateBitCast(builder.CreateExtractElement(mcs, uint64_t(0)), builder.getInt32Ty());
  llvm::Value *m1 = builder.CreateBitCast(builder.CreateExtractElement(mcs, uint64_t(1)), builder.getInt32Ty());
  return callIntrinsic(generator, kOrvLoadMultisamplePointer, {result, textureType},
                       {o.sampleIndex, m0, m1, o.coordinates[0], o.coordinates[1], o.coordinates[2], i0, o.texture,
                        o.offsets[0], o.offsets[1], o.offsets[2]});
}

/// The four gathers of a four-offset gather: component k of the result is
/// the fourth component of the gather at offset pair k.
llvm::Value *emitGatherWithFourOffsets(CodeGenerator &generator, uint32_t kind, uint16_t flags,
                                       const TextureOperands &o) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Type *float4 = llvm::FixedVectorType::get(builder.getFloatTy(), 4);
  llvm::Value *i0 = builder.getInt32(0);
  llvm::Value *layer = (flags & kSamplerArray) ? o.coordinates[2] : llvm::ConstantFP::get(builder.getFloatTy(), 0.0);
  bool compare = kind == kSampleGatherOffsetsCompare;
  llvm::Value *result = llvm::UndefValue::get(float4);
  for (uint32_t k = 0; k < 4; ++k) {
    llvm::Value *call =
        compare ? callIntrinsic(generator, kOrvGather4OffsetsComparePointer,
                                {float4, o.reference->getType(), o.texture->getType(), o.sampler->getType()},
                                {o.reference, o.coordinates[0], o.coordinates[1], o.gatherOffsets[2 * k],
                                 o.gatherOffsets[2 * k + 1], layer, o.texture, o.sampler, o.offsets[0], o.offsets[1],
                                 i0, o.channel})
                : callIntrinsic(generator, kOrvGather4OffsetsPointer,
                                {float4, o.coordinates[0]->getType(), o.texture->getType(), o.sampler->getType()},
                                {o.coordinates[0], o.coordinates[1], o.gatherOffsets[2 * k], o.gatherOffsets[2 * k + 1],
                                 layer, o.texture, o.sampler, o.offsets[0], o.offsets[1], i0, o.channel});
    if (!call)
      return nullptr;
    result = builder.CreateInsertElement(result, builder.CreateExtractElement(call, uint64_t(3)), builder.getInt32(k),
                                         "call_inst");
  }
  return result;
}

/// fsub -0.0, x: the negation the back end expects.
llvm::Value *negate(llvm::IRBuilder<> &builder, llvm::Value *x) {
  return builder.CreateFSub(llvm::ConstantFP::getNegativeZero(x->getType()), x);
}

/// The values one face block computes, in the merge block's PHI order.
struct FaceValues {
  llvm::Value *values[kCubeFaceValueCount];
  llvm::BasicBlock *block;
};

/// The quotients of one major-axis block: each input divided by the
/// absolute value of the major axis.
struct AxisQuotients {
  llvm::Value *x, *y, *z, *a, *b, *c, *d, *e, *f;
};

} // namespace

CubeFaceProjection projectCubeGradients(CodeGenerator &generator, const TextureOperands &o) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::BasicBlock *anchor = generator.blockBuilder()->insertionAnchor(generator.endBlock());
  if (anchor && anchor->getParent() != builder.GetInsertBlock()->getParent())
    anchor = nullptr;
  llvm::Value *direction[3] = {o.coordinates[0], o.coordinates[1], o.coordinates[2]};
  llvm::Value *alongX[3] = {o.gradients[0][0], o.gradients[1][0], o.gradients[2][0]};
  llvm::Value *alongY[3] = {o.gradients[0][1], o.gradients[1][1], o.gradients[2][1]};
  return emitCubeFaceProjection(builder, anchor, direction, alongX, alongY);
}

CubeFaceProjection emitCubeFaceProjection(llvm::IRBuilder<> &builder, llvm::BasicBlock *before,
                                          llvm::Value *const direction[3], llvm::Value *const alongX[3],
                                          llvm::Value *const alongY[3]) {
  llvm::Value *x = direction[0], *y = direction[1], *z = direction[2];
  llvm::Value *a = alongX[0], *b = alongX[1], *c = alongX[2];
  llvm::Value *d = alongY[0], *e = alongY[1], *f = alongY[2];
  llvm::Type *type = x->getType();
  llvm::Value *zero = llvm::ConstantFP::get(type, 0.0);
  llvm::Value *ax = builder.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, x);
  llvm::Value *ay = builder.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, y);
  llvm::Value *az = builder.CreateUnaryIntrinsic(llvm::Intrinsic::fabs, z);
  llvm::Value *zMajor = builder.CreateAnd(builder.CreateFCmpOGE(az, ax), builder.CreateFCmpOGE(az, ay));

  enum { ZMajor, PlusZ, MinusZ, NotZ, YMajor, PlusY, MinusY, XMajor, PlusX, MinusX, Merge, BlockCount };
  llvm::BasicBlock *block[BlockCount];
  llvm::Function *function = builder.GetInsertBlock()->getParent();
  for (llvm::BasicBlock *&created : block)
    created = llvm::BasicBlock::Create(builder.getContext(), "", function, before);
  builder.CreateCondBr(zMajor, block[ZMajor], block[NotZ]);

  auto divideAll = [&](llvm::Value *divisor) {
    AxisQuotients q;
    q.x = builder.CreateFDiv(x, divisor);
    q.y = builder.CreateFDiv(y, divisor);
    q.z = builder.CreateFDiv(z, divisor);
    q.a = builder.CreateFDiv(a, divisor);
    q.d = builder.CreateFDiv(d, divisor);
    q.b = builder.CreateFDiv(b, divisor);
    q.e = builder.CreateFDiv(e, divisor);
    q.c = builder.CreateFDiv(c, divisor);
    q.f = builder.CreateFDiv(f, divisor);
    return q;
  };
  auto mul = [&](llvm::Value *l, llvm::Value *r) { return builder.CreateFMul(l, r); };
  auto add = [&](llvm::Value *l, llvm::Value *r) { return builder.CreateFAdd(l, r); };
  auto sub = [&](llvm::Value *l, llvm::Value *r) { return builder.CreateFSub(l, r); };
  auto face = [&](double number) { return llvm::ConstantFP::get(type, number); };
  FaceValues faces[6];
  auto finishFace = [&](uint32_t index, llvm::BasicBlock *faceBlock, std::initializer_list<llvm::Value *> values) {
    std::copy(values.begin(), values.end(), faces[index].values);
    faces[index].block = faceBlock;
    builder.CreateBr(block[Merge]);
  };

  // Z major: the sign of z picks +Z or -Z.
  builder.SetInsertPoint(block[ZMajor]);
  AxisQuotients q = divideAll(az);
  builder.CreateCondBr(builder.CreateFCmpOGE(z, zero), block[PlusZ], block[MinusZ]);
  builder.SetInsertPoint(block[PlusZ]);
  {
    llvm::Value *s = q.x, *t = negate(builder, q.y);
    llvm::Value *dsdx = add(mul(negate(builder, q.c), q.x), q.a), *dsdy = add(mul(negate(builder, q.f), q.x), q.d);
    llvm::Value *dtdx = sub(mul(q.c, q.y), q.b), *dtdy = sub(mul(q.f, q.y), q.e);
    finishFace(4, block[PlusZ], {s, t, dsdx, dsdy, dtdx, dtdy, face(4.0)});
  }
  builder.SetInsertPoint(block[MinusZ]);
  {
    llvm::Value *s = negate(builder, q.x), *t = negate(builder, q.y);
    llvm::Value *dsdx = sub(mul(q.c, negate(builder, q.x)), q.a), *dsdy = sub(mul(q.f, negate(builder, q.x)), q.d);
    llvm::Value *dtdx = sub(mul(q.c, negate(builder, q.y)), q.b), *dtdy = sub(mul(q.f, negate(builder, q.y)), q.e);
    finishFace(5, block[MinusZ], {s, t, dsdx, dsdy, dtdx, dtdy, face(5.0)});
  }

  // Not Z: ties between y and x go to y.
  builder.SetInsertPoint(block[NotZ]);
  builder.CreateCondBr(builder.CreateFCmpOGE(ay, ax), block[YMajor], block[XMajor]);

  builder.SetInsertPoint(block[YMajor]);
  q = divideAll(ay);
  builder.CreateCondBr(builder.CreateFCmpOGE(y, zero), block[PlusY], block[MinusY]);
  builder.SetInsertPoint(block[PlusY]);
  {
    llvm::Value *s = q.x, *t = q.z;
    llvm::Value *dsdx = add(mul(negate(builder, q.b), q.x), q.a), *dsdy = add(mul(negate(builder, q.e), q.x), q.d);
    llvm::Value *dtdx = add(mul(negate(builder, q.b), q.z), q.c), *dtdy = add(mul(negate(builder, q.e), q.z), q.f);
    finishFace(2, block[PlusY], {s, t, dsdx, dsdy, dtdx, dtdy, face(2.0)});
  }
  builder.SetInsertPoint(block[MinusY]);
  {
    llvm::Value *s = q.x, *t = negate(builder, q.z);
    llvm::Value *dsdx = add(mul(q.b, q.x), q.a), *dsdy = add(mul(q.e, q.x), q.d);
    llvm::Value *dtdx = sub(mul(q.b, negate(builder, q.z)), q.c), *dtdy = sub(mul(q.e, negate(builder, q.z)), q.f);
    finishFace(3, block[MinusY], {s, t, dsdx, dsdy, dtdx, dtdy, face(3.0)});
  }

  builder.SetInsertPoint(block[XMajor]);
  q = divideAll(ax);
  builder.CreateCondBr(builder.CreateFCmpOGE(x, zero), block[PlusX], block[MinusX]);
  builder.SetInsertPoint(block[PlusX]);
  {
    llvm::Value *s = negate(builder, q.z), *t = negate(builder, q.y);
    llvm::Value *dsdx = sub(mul(q.a, q.z), q.c), *dsdy = sub(mul(q.d, q.z), q.f);
    llvm::Value *dtdx = sub(mul(q.a, q.y), q.b), *dtdy = sub(mul(q.d, q.y), q.e);
    finishFace(0, block[PlusX], {s, t, dsdx, dsdy, dtdx, dtdy, face(0.0)});
  }
  builder.SetInsertPoint(block[MinusX]);
  {
    llvm::Value *s = q.z, *t = negate(builder, q.y);
    llvm::Value *dsdx = add(mul(q.a, q.z), q.c), *dsdy = add(mul(q.d, q.z), q.f);
    llvm::Value *dtdx = sub(mul(q.a, negate(builder, q.y)), q.b), *dtdy = sub(mul(q.d, negate(builder, q.y)), q.e);
    finishFace(1, block[MinusX], {s, t, dsdx, dsdy, dtdx, dtdy, face(1.0)});
  }

  builder.SetInsertPoint(block[Merge]);
  CubeFaceProjection projection;
  for (uint32_t v = 0; v < kCubeFaceValueCount; ++v) {
    llvm::PHINode *phi = builder.CreatePHI(type, 6);
    for (const FaceValues &faceValues : faces)
      phi->addIncoming(faceValues.values[v], faceValues.block);
    projection.values[v] = phi;
  }
  return projection;
}

uint32_t sampleKindOfCode(uint32_t code) {
  uint32_t index = code - kFirstKindTableCode;
  return code >= kFirstKindTableCode && index < 26 ? kSampleKindTable[index] : kSamplePlain;
}

uint32_t samplerSampleKind(uint32_t code, uint16_t flags) {
  uint32_t kind = sampleKindOfCode(code);
  bool shadow = (flags & kSamplerShadow) != 0;
  // Rectangle textures have one level: a gradient sample is a plain or
  // compare sample there.
  if ((flags & kTextureGradients) && (flags & kSamplerRectangle)) {
    if (flags & kTextureProjective)
      return shadow ? kSampleProjectiveCompare : kSampleProjective;
    return shadow ? kSampleCompare : kSamplePlain;
  }
  return shadow ? mapKind(kCompareForms, kind) : kind;
}

uint32_t nonFragmentSampleKind(uint32_t kind) { return mapKind(kLevelZeroForms, kind); }

llvm::Value *matchOperandType(CodeGenerator &generator, llvm::Value *value, llvm::Type *type) {
  llvm::Type *from = value->getType();
  if (from == type)
    return value;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  if (from->isIntegerTy()) {
    if (type->isFloatingPointTy())
      return builder.CreateCast(llvm::Instruction::UIToFP, value, type);
    return from->isIntegerTy(32) ? value : generator.signExtendToInt32(value);
  }
  if (from->isHalfTy())
    return builder.CreateFPExt(value, builder.getFloatTy());
  return builder.CreateFPTrunc(value, builder.getHalfTy());
}

void gatherTextureOperands(CodeGenerator &generator, uint32_t code, uint32_t &kind, uint16_t flags,
                           const std::vector<TextureArgument> &arguments, llvm::Value *const gatherOffsets[8],
                           TextureOperands &operands) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  bool shadow = (flags & kSamplerShadow) != 0;
  bool projective = (flags & kTextureProjective) != 0;
  bool hasReference = code != kTextureLodQuery && shadow;
  bool cubeArray = (flags & kSamplerCube) && (flags & kSamplerArray);
  if (generator.mStage != kFragmentStageCode)
    kind = nonFragmentSampleKind(kind);

  llvm::Value *const *coordinates = arguments.size() > 1 ? arguments[1].components : operands.coordinates;
  uint32_t present = 0;
  llvm::Type *type = builder.getFloatTy();
  for (uint32_t i = 0; i < 4; ++i)
    if (coordinates[i]) {
      present = i + 1;
      type = coordinates[i]->getType();
    }
  llvm::Value *q = projective && present ? coordinates[present - 1] : nullptr;
  if (q && q->getType()->isFloatTy())
    type = builder.getFloatTy();
  if (kind == kSampleFetch || kind == kSampleMultisampleFetch)
    type = builder.getInt32Ty();
  else if (code == kTextureGatherOffsets || settings().OGL_disableLowpTexCoordinatesVxc)
    type = builder.getFloatTy();

  auto convert = [&](llvm::Value *value, llvm::Type *zeroType) {
    return matchOperandType(generator, componentOrZero(value, zeroType), type);
  };
  for (uint32_t i = 0; i < 4; ++i)
    operands.coordinates[i] = convert(coordinates[i], type);
  if (q) {
    llvm::Value *divisor = q->getType()->isFloatTy() ? q : matchOperandType(generator, q, type);
    for (uint32_t i = 0; i + 1 < present; ++i)
      operands.coordinates[i] = builder.CreateFDiv(operands.coordinates[i], divisor);
  }

  bool offset = (flags & kTextureOffset) != 0;
  bool level = (flags & kTextureExplicitLevel) != 0;
  if (flags & kTextureBias)
    operands.bias = convert(argumentComponent(arguments, offset ? 3 : 2, 0), type);
  if (level)
    operands.level = convert(argumentComponent(arguments, 2, 0), type);
  else if (takesLevel(kind))
    operands.level = llvm::Constant::getNullValue(type);
  if (kind == kSampleMultisampleFetch)
    operands.sampleIndex = asInt32(generator, argumentComponent(arguments, 2, 0));

  if (hasReference) {
    llvm::Value *reference = nullptr;
    if ((code >= kTextureGather && code <= kTextureGatherOffsets) || cubeArray)
      reference = argumentComponent(arguments, 2, 0);
    else if (present)
      reference = operands.coordinates[projective && present > 1 ? present - 2 : present - 1];
    operands.reference = convert(reference, type);
  }

  llvm::Value *const *offsets = nullptr;
  if (flags & kTextureGradients) {
    for (uint32_t i = 0; i < 3; ++i) {
      operands.gradients[i][0] = convert(argumentComponent(arguments, 2, i), type);
      operands.gradients[i][1] = convert(argumentComponent(arguments, 3, i), builder.getFloatTy());
    }
    if (offset && arguments.size() > 4)
      offsets = arguments[4].components;
  } else if (offset) {
    size_t index = level ? 3 : 2;
    if (index < arguments.size())
      offsets = arguments[index].components;
  }
  for (uint32_t i = 0; i < 3; ++i)
    operands.offsets[i] = asInt32(generator, offsets ? offsets[i] : nullptr);

  if (code == kTextureGatherOffset) {
    for (uint32_t i = 0; i < 2; ++i)
      operands.gatherOffsets[i] = asInt32(generator, argumentComponent(arguments, hasReference ? 3 : 2, i));
  } else if (code == kTextureGatherOffsets) {
    for (uint32_t i = 0; i < 8; ++i) {
      llvm::Value *value = gatherOffsets[i];
      if (value && !llvm::isa<llvm::Constant>(value) && value->getType()->isPointerTy())
        value = builder.CreateLoad(value->getType()->getPointerElementType(), value);
      operands.gatherOffsets[i] = value;
    }
  } else if (code == kTextureGather) {
    for (llvm::Value *&value : operands.gatherOffsets)
      value = builder.getInt32(0);
  }

  operands.channel = builder.getInt32(0);
  if (code >= kTextureGather && code <= kTextureGatherOffsets && !hasReference) {
    size_t skip =
        code == kTextureGatherOffset || (code == kTextureGatherOffsets && !isConstantInteger(gatherOffsets[0])) ? 1 : 0;
    if (arguments.size() > 2 + skip)
      operands.channel = argumentComponent(arguments, 2 + skip, 0);
  }
}

uint32_t applyTextureCorrections(CodeGenerator &generator, uint32_t code, uint16_t flags, bool bindless,
                                 const TextureArgument &samplerArgument, llvm::Value *samplerIndex,
                                 uint32_t bindingBase, TextureOperands &operands) {
  if ((!generator.mRectSizeTable || !generator.mBufferSizeTable) && !bufferSizeTable(generator))
    return kCodeGenUnsupported;
  bool fetch = code == kTextureFetchWithLevel || code == kTextureFetchWithoutLevel || code == kTextureMultisampleFetch;
  if ((flags & kSamplerRectangle) && !fetch)
    if (uint32_t status = correctRectangleCoordinates(generator, samplerIndex, operands))
      return status;
  if ((flags & kSamplerCube) && code != kTextureCubeGradients)
    if (uint32_t status = normalizeCubeCoordinates(generator, operands))
      return status;

  llvm::IRBuilder<> &builder = generator.irBuilder();
  if (!bindless) {
    bool computed = !llvm::isa<llvm::ConstantInt>(samplerIndex);
    operands.texture = boundResourcePointer(
        generator, samplerIndex, kTextureResource, llvm::FixedVectorType::get(builder.getFloatTy(), 4),
        computed ? kComputedTextureSpace + bindingBase : resourceSpace(samplerIndex, kBoundTextureSpace, 0));
    operands.sampler = boundResourcePointer(generator, samplerIndex, kSamplerResource, builder.getInt32Ty(),
                                            resourceSpace(samplerIndex, kBoundSamplerSpace, kComputedSamplerSpace));
  } else {
    llvm::Value *textureHandle = samplerArgument.components[0];
    llvm::Value *samplerHandle = samplerArgument.components[1];
    if (!textureHandle || !samplerHandle || !textureHandle->getType()->isIntegerTy() ||
        !samplerHandle->getType()->isIntegerTy())
      return kCodeGenUnsupported;
    operands.texturePointerType = llvm::PointerType::get(
        builder.getInt32Ty(), resourceSpace(textureHandle, kHandleTextureSpace, kComputedHandleTextureSpace));
    operands.samplerPointerType = llvm::PointerType::get(
        builder.getInt32Ty(), resourceSpace(samplerHandle, kHandleSamplerSpace, kComputedHandleSamplerSpace));
    operands.texture = builder.CreateCast(llvm::Instruction::IntToPtr, textureHandle, operands.texturePointerType);
    operands.sampler = builder.CreateCast(llvm::Instruction::IntToPtr, samplerHandle, operands.samplerPointerType);
  }
  operands.bindless = bindless ? 1 : 0;
  return operands.texture && operands.sampler ? kCodeGenOk : kCodeGenUnsupported;
}

llvm::Value *emitSamplingIntrinsic(CodeGenerator &generator, uint32_t code, uint16_t flags, uint32_t kind,
                                   bool halfResult, const TextureOperands &o) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Type *result = llvm::FixedVectorType::get(halfResult ? builder.getHalfTy() : builder.getFloatTy(), 4);
  llvm::Value *const *c = o.coordinates;
  llvm::Value *const *off = o.offsets;
  llvm::Value *zero = llvm::Constant::getNullValue(c[0]->getType());
  llvm::Value *i0 = builder.getInt32(0);
  llvm::Type *texture = o.texture->getType();
  llvm::Type *sampler = o.sampler->getType();
  auto sample = [&](int32_t id, llvm::Value *first, std::initializer_list<llvm::Value *> operands) {
    return callIntrinsic(generator, id, {result, first->getType(), texture, sampler}, operands);
  };
  // Cube gradients take the direction projected onto its face; the
  // record's offsets are not used then.
  bool cubeGradients = (flags & kSamplerCube) && (kind == kSampleGradients || kind == kSampleCompareGradients);
  if (cubeGradients) {
    CubeFaceProjection p = projectCubeGradients(generator, o);
    llvm::Value *const *v = p.values;
    llvm::Value *faceZero = llvm::Constant::getNullValue(v[kCubeFace]->getType());
    if (kind == kSampleGradients)
      return sample(kOrvSampleGradientsPointer, v[kCubeS],
                    {v[kCubeS], v[kCubeDsDx], v[kCubeDsDy], v[kCubeT], v[kCubeDtDx], v[kCubeDtDy], v[kCubeFace],
                     faceZero, faceZero, c[3], faceZero, o.texture, o.sampler, i0, i0, i0});
    return sample(kOrvSampleGradientsComparePointer, o.reference,
                  {o.reference, v[kCubeS], v[kCubeDsDx], v[kCubeDsDy], v[kCubeT], v[kCubeDtDx], v[kCubeDtDy],
                   v[kCubeFace], faceZero, faceZero, c[3], o.texture, o.sampler, i0, i0, i0});
  }
  if (code == kTextureGatherOffsets && (kind == kSampleGatherOffsets || kind == kSampleGatherOffsetsCompare))
    return emitGatherWithFourOffsets(generator, kind, flags, o);

  switch (kind) {
  case kSampleFetch:
    return callIntrinsic(generator, kOrvLoadPointer, {result, texture},
                         {offsetFetchCoordinate(generator, c[0], off[0]),
                          offsetFetchCoordinate(generator, c[1], off[1]), o.level,
                          offsetFetchCoordinate(generator, c[2], off[2]), o.texture, i0, i0, i0});
  case kSamplePlain:
  case kSampleProjective:
    return sample(kOrvSamplePointer, c[0],
                  {c[0], c[1], c[2], c[3], zero, o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleBias:
  case kSampleProjectiveBias:
    return sample(kOrvSampleBiasPointer, o.bias,
                  {o.bias, c[0], c[1], c[2], c[3], zero, o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleGradients:
    return sample(kOrvSampleGradientsPointer, c[0],
                  {c[0], o.gradients[0][0], o.gradients[0][1], c[1], o.gradients[1][0], o.gradients[1][1], c[2],
                   o.gradients[2][0], o.gradients[2][1], c[3], zero, o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleLevel:
  case kSampleProjectiveLevel:
    return sample(kOrvSampleLevelPointer, o.level,
                  {o.level, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompare:
  case kSampleProjectiveCompare:
    return sample(kOrvSampleComparePointer, o.reference,
                  {o.reference, c[0], c[1], c[2], c[3], zero, o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompareLevelZero:
    return sample(kOrvSampleLevelComparePointer, o.reference,
                  {o.reference, zero, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompareBias:
  case kSampleProjectiveCompareBias:
    return sample(kOrvSampleBiasComparePointer, o.reference,
                  {o.reference, o.bias, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleCompareLevel:
  case kSampleProjectiveCompareLevel:
    return sample(kOrvSampleLevelComparePointer, o.reference,
                  {o.reference, o.level, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleMultisampleFetch:
    return emitMultisampleFetch(generator, result, o);
  case kSampleGather:
    return sample(kOrvGather4Pointer, c[0],
                  {c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], off[2], o.channel});
  case kSampleLodQuery:
    return sample(kOrvLodPointer, c[0], {c[0], c[1], c[2], c[3], o.texture, o.sampler});
  case kSampleCompareGradients:
    return sample(kOrvSampleGradientsComparePointer, o.reference,
                  {o.reference, c[0], o.gradients[0][0], o.gradients[0][1], c[1], o.gradients[1][0], o.gradients[1][1],
                   c[2], o.gradients[2][0], o.gradients[2][1], c[3], o.texture, o.sampler, off[0], off[1], off[2]});
  case kSampleGatherCompare:
    return sample(kOrvGather4ComparePointer, o.reference,
                  {o.reference, c[0], c[1], c[2], c[3], o.texture, o.sampler, off[0], off[1], i0, o.channel});
  case kSampleGatherOffsets:
    return sample(kOrvGather4OffsetsPointer, c[0],
                  {c[0], c[1], o.gatherOffsets[0], o.gatherOffsets[1], c[2], o.texture, o.sampler, off[0], off[1], i0,
                   o.channel});
  case kSampleGatherOffsetsCompare:
    return sample(kOrvGather4OffsetsComparePointer, o.reference,
                  {o.reference, c[0], c[1], o.gatherOffsets[0], o.gatherOffsets[1], c[2], o.texture, o.sampler, off[0],
                   off[1], i0, o.channel});
  default:
    return nullptr;
  }
}

uint32_t CodeGenerator::emitTextureOperation(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path && !path->isConstant())
    return evaluateWithAccessPath(node, path, out);
  AggregateNode *call = node ? node->getAsAggregate() : nullptr;
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!call || !typed || !typed->type || call->children.empty())
    return kCodeGenUnsupported;
  uint32_t code = uint32_t(operatorHandlerEntry(call->op).operationKind);
  TypedNode *samplerNode = call->children[0] ? call->children[0]->getAsTyped() : nullptr;
  if (!samplerNode || !samplerNode->type)
    return kCodeGenUnsupported;
  const GlslType &samplerType = *samplerNode->type;
  uint32_t samplerBasic = uint32_t(samplerType.basicType);
  uint16_t flags = lookupSamplerMessageCode(code, samplerBasic);
  if (hasTexelOffsetOperand(node))
    flags |= kTextureOffset;

  uint32_t bindingBase = kDefaultBindingBase;
  bool bindless = isIndirectSamplerOrImage(call->children[0]);
  if (SymbolNode *symbol = samplerVariable(call->children[0])) {
    RegisterSlotRecord record;
    if (!bindless && findRegisterSlot(getSymbolId(*symbol), record) == 0)
      bindingBase = uint32_t(record.firstWord);
    record.release();
  }

  std::vector<TextureArgument> arguments;
  llvm::Value *gatherOffsets[8] = {};
  for (TreeNode *child : call->children) {
    TypedNode *argument = nullptr;
    ComponentVector values;
    if (uint32_t status = emitOperand(child, values, &argument))
      return status;
    // The four offsets of a four-offset gather travel apart; constant ones
    // leave no argument behind.
    if (code == kTextureGatherOffsets && values.size() == 8) {
      for (uint32_t i = 0; i < 8; ++i)
        gatherOffsets[i] = values[i];
      if (!isConstantInteger(values[0]))
        arguments.emplace_back();
      continue;
    }
    TextureArgument entry;
    for (uint32_t i = 0; i < values.size() && i < 4; ++i)
      entry.components[i] = values[i];
    entry.valueClass = valueClassOf(uint32_t(argument->type->basicType), kFullPrecisionClass);
    arguments.push_back(entry);
  }
  if (isOneDimensionalArrayResource(samplerBasic))
    mUsageFlags[kUsageFlagOneDimensionalArray] = 1;

  uint8_t precision = samplerType.qualifiers.precision;
  bool reducedPrecision = lowPrecisionActive();
  bool halfResult = reducedPrecision && code != kTextureGatherOffsets && !settings().OGL_disableLowpTexOutputVxc &&
                    (precision == uint8_t(Precision::Low) || precision == uint8_t(Precision::Medium));

  uint32_t kind = samplerSampleKind(code, flags);
  TextureOperands operands;
  gatherTextureOperands(*this, code, kind, flags, arguments, gatherOffsets, operands);
  llvm::Value *samplerIndex = asInt32(*this, arguments[0].components[0]);
  if (uint32_t status =
          applyTextureCorrections(*this, code, flags, bindless, arguments[0], samplerIndex, bindingBase, operands))
    return status;
  llvm::Value *result = emitSamplingIntrinsic(*this, code, flags, kind, halfResult, operands);
  if (!result)
    return kCodeGenUnsupported;

  bool reducedResult = reducedPrecision && code != kTextureWithFullPrecisionResult &&
                       (precision == uint8_t(Precision::Low) || precision == uint8_t(Precision::Medium));
  ValueClass resultClass =
      valueClassOf(uint32_t(typed->type->basicType), reducedResult ? kLowPrecisionClass : kFullPrecisionClass);
  bool integer = uint8_t(resultClass) > uint8_t(ValueClass::Double);
  uint64_t first = 0;
  if (path && !path->indices.empty())
    first = llvm::cast<llvm::ConstantInt>(path->indices.front())->getZExtValue();
  for (uint32_t i = 0; i < out.size(); ++i) {
    llvm::Value *value = builder.CreateExtractElement(result, builder.getInt32(uint32_t(first + i)));
    if (integer)
      value = builder.CreateBitCast(value, value->getType()->isHalfTy() ? builder.getInt16Ty() : builder.getInt32Ty());
    if (value->getType() != typeForValueClass(typeCache, resultClass))
      value = convertToValueClass(builder, resultClass, value);
    if (!value)
      return kCodeGenUnsupported;
    out[i] = value;
  }
  return kCodeGenOk;
}

} // namespace qa
