//===- core/glsl_fe/llvm_codegen/TextureLowering.cpp - Texture calls ------===//
//
// The kind rules, operand gathering and corrections of TextureLowering.h,
// and CodeGenerator's texture-call lowering, which evaluates a texture
// call's arguments for them, emits the sampling intrinsic and splits its
// result.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/TextureLowering.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ResourceSizes.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

// Table position is the code minus this value, so the rows must stay in code order without gaps.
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

// A kind without a row comes back unchanged, so the tables need to list only the kinds that are
// replaced.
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
constexpr uint32_t kBoundTextureSpace = kOrvBoundTextureSpace;
// For a run-time index the caller adds the binding base to this space. The computed sampler space
// is used as it stands.
constexpr uint32_t kComputedTextureSpace = 0x130000;
constexpr uint32_t kBoundSamplerSpace = kOrvBoundSamplerSpace;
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

// A missing argument and a missing component both read as null, which lets callers ask for
// optional operands by position. component itself is not range-checked and must be below 4.
llvm::Value *argumentComponent(const std::vector<TextureArgument> &arguments, size_t index, uint32_t component) {
  return index < arguments.size() ? arguments[index].components[component] : nullptr;
}

llvm::Value *componentOrZero(llvm::Value *value, llvm::Type *type) {
  return value ? value : llvm::Constant::getNullValue(type);
}

// Null becomes 0, so an absent offset needs no special case. A 32-bit integer passes through,
// other integer widths are sign-extended, and floating-point values are converted.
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

bool isConstantInteger(llvm::Value *value) { return value && llvm::isa<llvm::ConstantInt>(value); }

/// The type codes of the register records' samplers and images.
constexpr int16_t kFirstSamplerTypeCode = 5135;
bool isSamplerTypeCode(int16_t code) { return code >= kFirstSamplerTypeCode && code <= BaseTypeCode::LastSampler; }
bool isImageTypeCode(int16_t code) { return code >= BaseTypeCode::FirstImage && code <= BaseTypeCode::LastImage; }

/// Register classes whose records name no binding unless they hold no
/// sampler or image: temporaries, inputs and outputs.
constexpr uint32_t kFirstPlainRegisterClass = 1;
constexpr uint32_t kLastPlainRegisterClass = 3;
/// The layout codes of a handle declared bindless.
constexpr uint8_t kBindlessSamplerLayout = 13;
constexpr uint8_t kBindlessImageLayout = 14;

/// The address space of a resource pointer: the constant binding added to
/// \p bound, or \p computed for a binding known only at run time.
uint32_t resourceSpace(llvm::Value *index, uint32_t bound, uint32_t computed) {
  // The mask keeps the binding within the low 16 bits, so a large constant cannot spill into the
  // bits that select the space. A constant 5 gives bound + 5, and 0x10005 gives the same.
  if (auto *constant = llvm::dyn_cast<llvm::ConstantInt>(index))
    return bound + uint32_t(constant->getZExtValue() & 0xFFFFu);
  return computed;
}

// The address space is part of the pointer type, and the intrinsic is declared per pointer type,
// so each space used gets its own declaration. Returns null when there is no module or
// declaration, which applyTextureCorrections reports as unsupported.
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

// Scales the first two coordinates by the two factors stored for this sampler in the rectangle
// table. The table must already exist, which applyTextureCorrections ensures before calling. A
// third coordinate, such as a depth reference, is left alone.
uint32_t correctRectangleCoordinates(CodeGenerator &generator, llvm::Value *samplerIndex, TextureOperands &operands) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *table = generator.mRectSizeTable;
  llvm::Type *tableType = table->getType()->getPointerElementType();
  for (uint32_t k = 0; k < 2; ++k) {
    llvm::Value *address =
        builder.CreateInBoundsGEP(tableType, table, {builder.getInt32(0), samplerIndex, builder.getInt32(k)});
    llvm::Value *factor = builder.CreateLoad(builder.getFloatTy(), address);
    llvm::Value *&coordinate = operands.coordinates[k];
    // The factor is loaded as float and brought to the coordinate's type, since both sides of the
    // multiplication must have the same type.
    coordinate = builder.CreateFMul(coordinate, matchOperandType(generator, factor, coordinate->getType()));
  }
  return kCodeGenOk;
}

uint32_t normalizeCubeCoordinates(CodeGenerator &generator, TextureOperands &operands) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  // The helper has a float and a half variant, chosen from the first coordinate. This relies on
  // gatherTextureOperands having given the coordinates one common type.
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

} // namespace

// Decides whether the record's first word may replace the default binding base. In classes 1 to 3
// a sampler or image type rules it out; in the other classes only the two bindless layouts do.
bool givesTextureBindingBase(const RegisterSlotRecord &record) {
  const int16_t code = record.variableType.baseTypeCode;
  if (record.storageClass >= kFirstPlainRegisterClass && record.storageClass <= kLastPlainRegisterClass)
    return !isSamplerTypeCode(code) && !isImageTypeCode(code);
  const uint8_t layout = record.variableType.bindlessLayout;
  return layout != kBindlessSamplerLayout && layout != kBindlessImageLayout;
}

// Codes outside 160 to 185 are plain samples. Code 163 gives position 3, the explicit-level kind.
// The lower-bound test is needed because the unsigned subtraction wraps for smaller codes.
uint32_t sampleKindOfCode(uint32_t code) {
  uint32_t index = code - kFirstKindTableCode;
  return code >= kFirstKindTableCode && index < 26 ? kSampleKindTable[index] : kSamplePlain;
}

// The result does not yet depend on the stage: gatherTextureOperands applies nonFragmentSampleKind
// afterwards, whose table expects compare forms to have been chosen already.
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
  // Kinds without a compare form, such as fetches and level-of-detail queries, stay as they are
  // even for a shadow sampler.
  return shadow ? mapKind(kCompareForms, kind) : kind;
}

// Kinds with a bias, gradients or an explicit level have no row and are kept. A plain sample
// becomes a level sample, for which gatherTextureOperands then supplies level 0.
uint32_t nonFragmentSampleKind(uint32_t kind) { return mapKind(kLevelZeroForms, kind); }

// Works on scalar operands. An integer is converted when a floating-point type is wanted and
// otherwise only widened to 32 bits. Past the integer cases the pair is taken to be half and
// float, so a half widens and anything else narrows to half.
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

// Sorts positional arguments into named operands: argument 0 is the sampler, argument 1 the
// coordinates, and the meaning of later positions depends on the flags. kind is updated in place
// outside the fragment stage, and the caller must emit with the updated value.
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
      // present ends as one more than the highest filled position, so a three-component coordinate
      // gives 3. The type of the last filled component becomes the common operand type.
      present = i + 1;
      type = coordinates[i]->getType();
    }
  // The projective divisor is the last component supplied. When it is a float the other
  // coordinates are widened too, so that the division is done in full precision.
  llvm::Value *q = projective && present ? coordinates[present - 1] : nullptr;
  if (q && q->getType()->isFloatTy())
    type = builder.getFloatTy();
  // These choices come last because they override the type found from the coordinates: fetches
  // address texels with 32-bit integers, and four-offset gathers or the setting force full
  // precision.
  if (kind == kSampleFetch || kind == kSampleMultisampleFetch)
    type = builder.getInt32Ty();
  else if (code == kTextureGatherOffsets || settings().OGL_disableLowpTexCoordinatesVxc)
    type = builder.getFloatTy();

  // An absent component becomes zero before the conversion, so every operand built through this
  // helper is non-null and has the common type.
  auto convert = [&](llvm::Value *value, llvm::Type *zeroType) {
    return matchOperandType(generator, componentOrZero(value, zeroType), type);
  };
  for (uint32_t i = 0; i < 4; ++i)
    operands.coordinates[i] = convert(coordinates[i], type);
  // A 1D array's second coordinate is its layer, which a fetch takes in
  // the third place: the row of its one-texel-high level is 0.
  if (kind == kSampleFetch && (flags & kSamplerArray) && !(flags & kSamplerCube) && present == 2) {
    // The layer must be copied before its old place is cleared: (x, layer) becomes (x, 0, layer).
    // Only a two-component array coordinate is rearranged.
    operands.coordinates[2] = operands.coordinates[1];
    operands.coordinates[1] = llvm::Constant::getNullValue(type);
  }
  if (q) {
    llvm::Value *divisor = q->getType()->isFloatTy() ? q : matchOperandType(generator, q, type);
    // The divisor itself is not divided. With four components, positions 0 to 2 are divided, which
    // includes a depth reference at position 2, so the reference must be read after this loop.
    for (uint32_t i = 0; i + 1 < present; ++i)
      operands.coordinates[i] = builder.CreateFDiv(operands.coordinates[i], divisor);
  }

  bool offset = (flags & kTextureOffset) != 0;
  bool level = (flags & kTextureExplicitLevel) != 0;
  // The bias follows the offset when there is one: it is argument 2 in a call with sampler,
  // coordinates and bias, and argument 3 when an offset comes before it.
  if (flags & kTextureBias)
    operands.bias = convert(argumentComponent(arguments, offset ? 3 : 2, 0), type);
  if (level)
    operands.level = convert(argumentComponent(arguments, 2, 0), type);
  else if (takesLevel(kind))
    operands.level = llvm::Constant::getNullValue(type);
  // The sample number takes the same argument position as an explicit level, but it is kept as a
  // 32-bit integer of its own.
  if (kind == kSampleMultisampleFetch)
    operands.sampleIndex = asInt32(generator, argumentComponent(arguments, 2, 0));

  if (hasReference) {
    llvm::Value *reference = nullptr;
    // Gathers pass the reference as a separate argument, and so do cube arrays, whose direction
    // and layer already fill four coordinates. Otherwise it is the last coordinate, or the one
    // before the divisor: with four projective components that is position 2.
    if ((code >= kTextureGather && code <= kTextureGatherOffsets) || cubeArray)
      reference = argumentComponent(arguments, 2, 0);
    else if (present)
      reference = operands.coordinates[projective && present > 1 ? present - 2 : present - 1];
    operands.reference = convert(reference, type);
  }

  llvm::Value *const *offsets = nullptr;
  if (flags & kTextureGradients) {
    // Three components are filled for both gradients, whatever the dimension, with zeros for those
    // not supplied. Gradients take arguments 2 and 3, so an offset can only come at argument 4.
    for (uint32_t i = 0; i < 3; ++i) {
      operands.gradients[i][0] = convert(argumentComponent(arguments, 2, i), type);
      operands.gradients[i][1] = convert(argumentComponent(arguments, 3, i), builder.getFloatTy());
    }
    if (offset && arguments.size() > 4)
      offsets = arguments[4].components;
  } else if (offset) {
    // An explicit level comes before the offset and moves it from argument 2 to 3. A bias comes
    // after the offset and does not move it.
    size_t index = level ? 3 : 2;
    if (index < arguments.size())
      offsets = arguments[index].components;
  }
  for (uint32_t i = 0; i < 3; ++i)
    operands.offsets[i] = asInt32(generator, offsets ? offsets[i] : nullptr);

  if (code == kTextureGatherOffset) {
    // A shadow gather has its reference at argument 2, which moves the offset to argument 3.
    for (uint32_t i = 0; i < 2; ++i)
      operands.gatherOffsets[i] = asInt32(generator, argumentComponent(arguments, hasReference ? 3 : 2, i));
  } else if (code == kTextureGatherOffsets) {
    for (uint32_t i = 0; i < 8; ++i) {
      llvm::Value *value = gatherOffsets[i];
      // Offsets that are not constants may arrive as addresses, and these are loaded here.
      // Constants and values already in hand are passed on as they are.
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
    // The channel follows the offset argument, if one is left in the list. Constant four-offset
    // values leave no entry, so the channel is argument 2; run-time ones leave an empty entry, so
    // it is argument 3. With a reference the channel stays 0.
    size_t skip =
        code == kTextureGatherOffset || (code == kTextureGatherOffsets && !isConstantInteger(gatherOffsets[0])) ? 1 : 0;
    if (arguments.size() > 2 + skip)
      operands.channel = argumentComponent(arguments, 2 + skip, 0);
  }
}

// Coordinates are corrected before the resource pointers are made, and any failure ends the work
// with a status. It must run after gatherTextureOperands, because it rewrites the coordinates in
// place.
uint32_t applyTextureCorrections(CodeGenerator &generator, uint32_t code, uint16_t flags, bool bindless,
                                 const TextureArgument &samplerArgument, llvm::Value *samplerIndex,
                                 uint32_t bindingBase, TextureOperands &operands) {
  // Both tables are requested when either is absent, because the rectangle correction reads its
  // table without a null test.
  if ((!generator.mRectSizeTable || !generator.mBufferSizeTable) && !bufferSizeTable(generator))
    return kCodeGenUnsupported;
  // Fetch coordinates are texel positions already, so the rectangle factors are not applied to
  // them.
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
    // A constant index is encoded in the address space itself. For a run-time index the space
    // carries the binding base instead: with the default of 32 it is 0x130000 + 32 = 0x130020.
    operands.texture = boundResourcePointer(
        generator, samplerIndex, kTextureResource, llvm::FixedVectorType::get(builder.getFloatTy(), 4),
        computed ? kComputedTextureSpace + bindingBase : resourceSpace(samplerIndex, kBoundTextureSpace, 0));
    operands.sampler = boundResourcePointer(generator, samplerIndex, kSamplerResource, builder.getInt32Ty(),
                                            resourceSpace(samplerIndex, kBoundSamplerSpace, kComputedSamplerSpace));
  } else {
    // A bindless sampler value has two parts, the texture handle first and the sampler handle
    // second. Both must be integers, since they are turned into pointers directly. Each handle
    // gets its own space, so one may be constant and the other computed.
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

uint32_t CodeGenerator::lowerTextureCall(TreeNode *node, AccessPath *path, ComponentVector &out) {
  // A computed selection needs the whole value first.
  if (path && !path->isConstant())
    return evaluateWithAccessPath(node, path, out);
  return lowerTextureBuiltin(node, path, out);
}

// Reads the sampler's type and register, evaluates the arguments in order, emits the sample and
// then copies the wanted components to out. out must be sized by the caller, since its size
// decides how many are extracted. A non-null path must hold constant indices, which
// lowerTextureCall ensures.
uint32_t CodeGenerator::lowerTextureBuiltin(TreeNode *node, AccessPath *path, ComponentVector &out) {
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
  // The offset flag is taken from the node and added to the looked-up flags. It must be set before
  // the operands are gathered, because it changes the positions of the bias and offset arguments.
  if (hasTexelOffsetOperand(node))
    flags |= kTextureOffset;
  if (isOneDimensionalArrayResource(samplerBasic))
    mUsageFlags[kUsageFlagOneDimensionalArray] = 1;

  uint32_t bindingBase = kDefaultBindingBase;
  bool bindless = isIndirectSamplerOrImage(call->children[0]);
  // The sampler's register, through the parameters of the calls being
  // expanded: a gather marks it, and its record may give the binding base.
  if (uint32_t registerId = resolveSymbolRegisterId(call->children[0])) {
    // When no register is found, or its record gives no binding base, the default of 32 stays in
    // force.
    RegisterSlotRecord record;
    if (findRegisterSlot(registerId, record) == 0) {
      if (isSamplerTypeCode(record.variableType.baseTypeCode) && code >= kTextureGather &&
          code <= kTextureGatherOffsets)
        record.markGatherUsage();
      if (givesTextureBindingBase(record))
        bindingBase = uint32_t(record.firstWord);
    }
  }

  std::vector<TextureArgument> arguments;
  llvm::Value *gatherOffsets[8] = {};
  // Children are evaluated left to right and keep their positions, because gatherTextureOperands
  // finds operands by index.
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
      // The empty entry holds the place of run-time offsets, so that a channel argument after them
      // is still found at index 3. The choice must match the test on gatherOffsets[0] in
      // gatherTextureOperands.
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

  uint8_t precision = samplerType.qualifiers.precision;
  bool reducedPrecision = lowPrecisionActive();
  bool lowSampler = precision == uint8_t(Precision::Low) || precision == uint8_t(Precision::Medium);
  // This decides the precision of the sample itself. The precision of the values handed back is
  // chosen separately below, so the two can differ, and the extraction loop converts between them.
  bool halfResult =
      reducedPrecision && code != kTextureGatherOffsets && !settings().OGL_disableLowpTexOutputVxc && lowSampler;
  // Element 0 exists because the call has at least one child, the sampler. A null first component
  // gives index 0.
  llvm::Value *samplerIndex = asInt32(*this, arguments[0].components[0]);
  llvm::Value *result =
      lowerTextureOperation(code, bindless, halfResult, flags, samplerIndex, arguments, gatherOffsets, bindingBase);
  if (!result)
    return kCodeGenUnsupported;

  bool reducedResult = reducedPrecision && code != kTextureWithFullPrecisionResult && lowSampler;
  ValueClass resultClass =
      valueClassOf(uint32_t(typed->type->basicType), reducedResult ? kLowPrecisionClass : kFullPrecisionClass);
  // Relies on the order of ValueClass, in which the classes after Double are the integer ones.
  bool integer = uint8_t(resultClass) > uint8_t(ValueClass::Double);
  uint64_t first = 0;
  // A constant selection starts the extraction at its first index: selecting the third component
  // with one output reads element 2. Without a path, extraction starts at 0.
  if (path && !path->indices.empty())
    first = llvm::cast<llvm::ConstantInt>(path->indices.front())->getZExtValue();
  for (uint32_t i = 0; i < out.size(); ++i) {
    llvm::Value *value = builder.CreateExtractElement(result, builder.getInt32(uint32_t(first + i)));
    // Integer texels come back in a floating-point vector, so their bits are reinterpreted rather
    // than converted numerically. The integer width follows the element: 16 bits for half,
    // otherwise 32. Any change of width comes afterwards.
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

// The order matters: the kind is chosen from the code and flags, gathering may change it for the
// stage, and the corrections work on the gathered operands. Null stands for any failure, which
// lowerTextureBuiltin turns into kCodeGenUnsupported.
llvm::Value *CodeGenerator::lowerTextureOperation(uint32_t code, bool bindless, bool halfResult, uint16_t flags,
                                                  llvm::Value *samplerIndex,
                                                  const std::vector<TextureArgument> &arguments,
                                                  llvm::Value *const gatherOffsets[8], uint32_t bindingBase) {
  uint32_t kind = samplerSampleKind(code, flags);
  TextureOperands operands;
  gatherTextureOperands(*this, code, kind, flags, arguments, gatherOffsets, operands);
  if (applyTextureCorrections(*this, code, flags, bindless, arguments[0], samplerIndex, bindingBase, operands))
    return nullptr;
  return emitSamplingIntrinsic(*this, code, flags, kind, halfResult, operands);
}

} // namespace qa
