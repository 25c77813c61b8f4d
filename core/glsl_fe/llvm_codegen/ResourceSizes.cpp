//===- core/glsl_fe/llvm_codegen/ResourceSizes.cpp - Size queries ---------===//
//
// The size queries of ResourceSizes.h and CodeGenerator's
// emitResourceSizeQuery, which evaluates the call's operands for them.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/ResourceSizes.h"

#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// Entries of the texture-correction tables.
constexpr uint32_t kTextureCorrectionEntries = 192;
/// Address spaces of resources whose binding is only known at run time.
constexpr uint32_t kIndirectResourceSpace = 0x60000;
// Used for an indirect operand that is not a ConstantInt. A constant handle n gets
// kIndirectResourceSpace + n instead, so handle 3 lands in address space 0x60003.
constexpr uint32_t kDynamicIndirectResourceSpace = 0x160000;
/// Buffer kinds of the resource pointers.
constexpr uint32_t kImageBufferKind = 1;
// Goes with every operation other than kImageSizeOperation, textureQueryLevels included.
constexpr uint32_t kSamplerBufferKind = 2;

// Both ranges are inclusive raw values of the type enum, so renumbering that enum breaks them.
// Value 50 lies between the two and counts as neither.
bool isSamplerBasicType(uint32_t type) { return type >= 8 && type <= 49; }
bool isImageBasicType(uint32_t type) { return type >= 51 && type <= 83; }

// A subset of the sampler range. The first operand's answer becomes the array flag, which picks
// the intrinsic path in queryResourceSize. Image types are never in this list, so they take the
// layered path.
bool isSamplerArrayType(uint32_t type) {
  return (type >= 15 && type <= 20) || (type >= 25 && type <= 27) || (type >= 32 && type <= 34) || type == 36 ||
         type == 38 || type == 40;
}
bool isCubeArrayImageType(uint32_t type) { return type >= 75 && type <= 77; }
// Covers sampler and image types alike. It has no effect on the size values and only raises a
// usage flag in emitResourceSizeQuery.
bool isOneDimensionalArrayType(uint32_t type) {
  return type == 15 || type == 18 || type == 25 || type == 32 || (type >= 69 && type <= 71);
}

/// Storage qualifiers of variables that cannot hold a binding of their own.
bool isUnboundStorage(uint8_t qualifier) {
  // The gaps matter: 23, for instance, sits between two ranges and counts as able to hold a
  // binding.
  return qualifier == 0 || (qualifier >= 4 && qualifier <= 9) || (qualifier >= 20 && qualifier <= 22) ||
         (qualifier >= 24 && qualifier <= 31) || qualifier == 63;
}

llvm::Value *asInt32(CodeGenerator &generator, llvm::Value *value) {
  // A missing value reads as 0, which makes an absent level mean level 0. This test has to come
  // first, because the later ones dereference the value.
  if (!value)
    return generator.irBuilder().getInt32(0);
  if (value->getType()->isIntegerTy(32))
    return value;
  if (value->getType()->isIntegerTy())
    return generator.signExtendToInt32(value);
  return toInt32(generator.irBuilder(), value);
}

} // namespace

// Both tables are cached on the generator, so the allocas are made once and later queries share
// them. The rectangle table is made first if it does not exist yet.
llvm::Value *bufferSizeTable(CodeGenerator &generator) {
  if (generator.mBufferSizeTable)
    return generator.mBufferSizeTable;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::AllocaInst *rectSizes = nullptr;
  llvm::AllocaInst *bufferSizes = nullptr;
  llvm::Type *rectType = llvm::ArrayType::get(llvm::ArrayType::get(builder.getFloatTy(), 2),
                                              kTextureCorrectionEntries);
  llvm::Type *bufferType = llvm::ArrayType::get(builder.getInt32Ty(), kTextureCorrectionEntries);
  if (!generator.mRectSizeTable) {
    if (generator.createEntryVariable(rectType, &rectSizes) != kCodeGenOk)
      return nullptr;
    rectSizes->setName("TextureCorrUniformsRectSizesF");
    // Stored at once, so if the buffer table below fails, a later call keeps this table and
    // retries only the other one.
    generator.mRectSizeTable = rectSizes;
  }
  if (generator.createEntryVariable(bufferType, &bufferSizes) != kCodeGenOk)
    return nullptr;
  bufferSizes->setName("TextureCorrUniformsTBOSizesI");
  // Set only after success. A failed attempt leaves the cache null and the next query tries again.
  generator.mBufferSizeTable = bufferSizes;
  return bufferSizes;
}

llvm::Value *queryLayeredResourceInfo(CodeGenerator &generator, llvm::Value *resource, llvm::Value *level) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Module *module = generator.llvmModule();
  if (!module)
    return nullptr;
  // Both declarations are fetched before anything is emitted, so a failure leaves no stray
  // instructions in the block.
  llvm::Function *resourceInfo = getOrvIntrinsicDeclaration(*module, kOrvResInfoPointer, {resource->getType()});
  llvm::Function *sampleInfo = getOrvIntrinsicDeclaration(*module, kOrvSampleInfoPointer, {resource->getType()});
  if (!resourceInfo || !sampleInfo)
    return nullptr;
  llvm::Value *info = builder.CreateCall(resourceInfo, {resource, asInt32(generator, level)});
  llvm::Value *samples = builder.CreateCall(sampleInfo, {resource});
  // Element 3 of the sample information is used as log2 of the samples per layer, plus one: 1
  // gives 1 << 0 = 1, and 3 gives 1 << 2 = 4.
  llvm::Value *perLayer = builder.CreateShl(
      builder.getInt32(1), builder.CreateSub(builder.CreateExtractElement(samples, uint64_t(3)), builder.getInt32(1)));
  // With 4 samples per layer, a reported depth of 8 becomes 2 layers.
  llvm::Value *layers = builder.CreateUDiv(builder.CreateExtractElement(info, uint64_t(2)), perLayer);
  // The vector starts undefined, but all four elements are filled below; only element 2 differs
  // from the intrinsic's result.
  llvm::Value *result = llvm::UndefValue::get(info->getType());
  result = builder.CreateInsertElement(result, builder.CreateExtractElement(info, uint64_t(0)), uint64_t(0));
  result = builder.CreateInsertElement(result, builder.CreateExtractElement(info, uint64_t(1)), uint64_t(1));
  result = builder.CreateInsertElement(result, layers, uint64_t(2));
  result = builder.CreateInsertElement(result, builder.CreateExtractElement(info, uint64_t(3)), uint64_t(3));
  result->setName("call_inst");
  return result;
}

uint32_t queryResourceSize(CodeGenerator &generator, uint32_t operation, const OperandSlotList &operands,
                           bool indirect, bool array, bool cubeArrayImage, llvm::Value *out[4]) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  // The first component of the first operand is the resource handle or table index, so nothing can
  // be queried without it.
  if (operands.empty() || !operands[0].values[0])
    return kCodeGenUnsupported;
  llvm::Value *operand = asInt32(generator, operands[0].values[0]);
  ValueClass resourceClass = operands[0].valueClass;
  // Operands of other classes have no resource to ask. Their value indexes the size table, and
  // neither the operation nor the three flags are looked at.
  if (resourceClass != ValueClass::Sampler && resourceClass != ValueClass::Image) {
    llvm::Value *table = bufferSizeTable(generator);
    if (!table)
      return kCodeGenUnsupported;
    // Reads the array type off the pointer itself, which relies on LLVM's typed pointers.
    llvm::Type *tableType = table->getType()->getPointerElementType();
    llvm::Value *entry = builder.CreateInBoundsGEP(tableType, table, {builder.getInt32(0), operand});
    // All four results load the same entry, so whichever component the caller picks holds the
    // buffer's size.
    for (uint32_t i = 0; i < 4; ++i)
      out[i] = builder.CreateLoad(builder.getInt32Ty(), entry);
    return kCodeGenOk;
  }
  llvm::Value *resource = nullptr;
  // The handle itself becomes the pointer. The address space records whether its value was known
  // when the code was generated.
  if (indirect) {
    auto *constant = llvm::dyn_cast<llvm::ConstantInt>(operand);
    uint32_t space = constant ? kIndirectResourceSpace + uint32_t(constant->getZExtValue())
                              : kDynamicIndirectResourceSpace;
    resource = builder.CreateIntToPtr(operand, llvm::PointerType::get(builder.getInt32Ty(), space));
  } else {
    uint32_t kind = operation == kImageSizeOperation ? kImageBufferKind : kSamplerBufferKind;
    // A non-constant handle uses up one serial, so the next dynamic pointer gets a different
    // number. Constant handles leave the counter alone. The increment follows the call, which must
    // see the current value.
    bool dynamic = !llvm::isa<llvm::Constant>(operand);
    resource = generator.emitBufferPointer(operand, kind, llvm::FixedVectorType::get(builder.getFloatTy(), 4),
                                           generator.mDynamicBufferSerial);
    if (dynamic)
      ++generator.mDynamicBufferSerial;
  }
  if (!resource)
    return kCodeGenUnsupported;
  // Any operand count other than 2 queries level 0.
  llvm::Value *level = operands.size() == 2 ? asInt32(generator, operands[1].values[0]) : builder.getInt32(0);
  llvm::Value *info = nullptr;
  // Array samplers use the raw resource information; everything else goes through the layer
  // division of queryLayeredResourceInfo.
  if (array) {
    llvm::Module *module = generator.llvmModule();
    llvm::Function *resourceInfo =
        module ? getOrvIntrinsicDeclaration(*module, kOrvResInfoPointer, {resource->getType()}) : nullptr;
    if (resourceInfo)
      info = builder.CreateCall(resourceInfo, {resource, level});
  } else {
    info = queryLayeredResourceInfo(generator, resource, level);
  }
  if (!info)
    return kCodeGenUnsupported;
  for (uint32_t i = 0; i < 4; ++i) {
    out[i] = builder.CreateExtractElement(info, uint64_t(i));
    // For array samplers a reported 0 is replaced by 1. This applies to all four values, the level
    // count included.
    if (array)
      out[i] = builder.CreateSelect(builder.CreateICmpEQ(out[i], builder.getInt32(0)), builder.getInt32(1), out[i]);
  }
  // The count is in faces, six to a cube: 12 becomes 2 cubes. It has to follow the loop above,
  // which fills out[2].
  if (operation == kImageSizeOperation && cubeArrayImage)
    out[2] = builder.CreateUDiv(out[2], builder.getInt32(6));
  // The level count is element 3. Copying it to the first three places lets a scalar result read
  // it from component 0.
  if (operation == kTextureQueryLevelsOperation)
    for (uint32_t i = 0; i < 3; ++i)
      out[i] = out[3];
  return kCodeGenOk;
}

// The tests run from general to specific: the qualifier of the operand's own type, then two unary
// operators, then the storage of a named variable. The first match decides.
bool isIndirectResourceOperand(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return false;
  uint8_t parameter = typed->type->storageQualifier;
  if (parameter == uint8_t(StorageQualifier::Out) || parameter == uint8_t(StorageQualifier::InOut))
    return true;
  if (UnaryNode *unary = node->getAsUnary())
    if (unary->op == 41 || unary->op == 42)
      return true;
  if (SymbolNode *symbol = node->getAsSymbol())
    return isUnboundStorage(symbol->type->storageQualifier);
  // Parameters bound to an argument by inlining are followed when calls
  // are inlined; until then no other operand is indirect.
  return false;
}

bool isIndirectSamplerOrImage(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return false;
  uint32_t basic = uint32_t(typed->type->basicType);
  // emitResourceSizeQuery makes the same test on its first operand, so a change here has to be
  // made there too.
  return (isSamplerBasicType(basic) || isImageBasicType(basic)) && isIndirectResourceOperand(node);
}

uint32_t CodeGenerator::emitResourceSizeQuery(TreeNode *node, AccessPath *path, ComponentVector &out) {
  // A path with a non-constant index is handed to evaluateWithAccessPath. Below this point every
  // path index can be treated as a constant.
  if (path && !path->isConstant())
    return evaluateWithAccessPath(node, path, out);
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return kCodeGenUnsupported;
  // Aggregate and unary calls are reduced to one list of operands and one operator code, so the
  // rest of the method need not tell them apart.
  llvm::SmallVector<TreeNode *, 2> children;
  uint32_t code = 0;
  if (AggregateNode *aggregate = node->getAsAggregate()) {
    children.append(aggregate->children.begin(), aggregate->children.end());
    code = aggregate->op;
  } else if (UnaryNode *unary = node->getAsUnary()) {
    children.push_back(unary->operand);
    code = unary->op;
  } else {
    return kCodeGenUnsupported;
  }
  // The handler table turns the tree operator into the operation kind that queryResourceSize
  // compares with the constants of the header.
  uint32_t operation = uint32_t(operatorHandlerEntry(code).operationKind);
  OperandSlotList operands;
  bool indirect = false, array = false, cubeArrayImage = false;
  uint8_t precision = 0;
  for (TreeNode *child : children) {
    TypedNode *operandNode = child ? child->getAsTyped() : nullptr;
    if (!operandNode || !operandNode->type)
      return kCodeGenUnsupported;
    const GlslType &type = *operandNode->type;
    ComponentVector values;
    resizeComponentVector(values, countTotalComponents(type));
    // A non-zero status from the operand is passed on unchanged.
    if (uint32_t status = emitNode(child, nullptr, values))
      return status;
    OperandSlot slot;
    for (uint32_t i = 0; i < values.size() && i < kOperandSlotComponents; ++i)
      slot.values[i] = values[i];
    slot.valueClass = valueClassOf(uint32_t(type.basicType), kFullPrecisionClass);
    // True only for the first child, because the slot is pushed at the end of the loop body. The
    // resource alone decides the flags and the precision.
    if (operands.empty()) {
      uint32_t basic = uint32_t(type.basicType);
      indirect = (isSamplerBasicType(basic) || isImageBasicType(basic)) && isIndirectResourceOperand(child);
      array = isSamplerArrayType(basic);
      cubeArrayImage = isCubeArrayImageType(basic);
      if (isOneDimensionalArrayType(basic))
        mUsageFlags[kUsageFlagOneDimensionalArray] = 1;
      precision = type.qualifiers.precision;
    }
    operands.push_back(slot);
  }
  llvm::Value *sizes[4] = {};
  if (uint32_t status = queryResourceSize(*this, operation, operands, indirect, array, cubeArrayImage, sizes))
    return status;
  // A constant path asks for a single component: index 2 puts sizes[2] into out[0]. Only the first
  // index is read, and one of 4 or more leaves out unchanged.
  if (path && !path->indices.empty()) {
    auto *selected = llvm::cast<llvm::ConstantInt>(path->indices.front());
    if (out.size() != 0 && selected->getZExtValue() < 4)
      out[0] = sizes[selected->getZExtValue()];
    return kCodeGenOk;
  }
  // An operand without a precision qualifier is of full precision.
  bool reduced = precision == uint8_t(Precision::Low) || precision == uint8_t(Precision::Medium);
  // The basic type comes from the call's result, but the precision comes from the resource
  // operand.
  ValueClass resultClass =
      valueClassOf(uint32_t(typed->type->basicType), reduced ? kLowPrecisionClass : kFullPrecisionClass);
  // out decides how many values are written: a two-component result takes sizes[0] and sizes[1]
  // and drops the rest.
  for (uint32_t i = 0; i < out.size() && i < 4; ++i) {
    out[i] = convertToValueClass(builder, resultClass, sizes[i]);
    if (!out[i])
      return kCodeGenUnsupported;
  }
  return kCodeGenOk;
}

} // namespace qa
