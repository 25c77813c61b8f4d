//===- core/glsl_fe/llvm_codegen/StageOutputs.cpp - Stage output writes ---===//
//
// The output writers of StageOutputs.h, the tessellation-factor writes that
// go through the "OGL.NOS." helpers, and geometry vertex emission.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/BlockBuilder.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "device/PlatformRecords.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include <algorithm>

namespace qa {

namespace {

/// Output kinds of the two tessellation-factor arrays.
constexpr uint32_t kInnerTessFactorKind = 5;
constexpr uint32_t kOuterTessFactorKind = 6;

/// Helper selectors.
constexpr uint32_t kThreadIdXSelector = 6;
constexpr uint32_t kThreadIdInGroupFlattenedSelector = 9;
constexpr uint32_t kThreadGroupsCountSelector = 10;
constexpr uint32_t kClampColorSelector = 11;
constexpr uint32_t kClipVertexSelector = 12;
constexpr uint32_t kAdvancedBlendingSelector = 17;
constexpr uint32_t kWriteToRenderTargetsSelector = 18;
constexpr uint32_t kSampleMaskOutputSelector = 19;
constexpr uint32_t kOuterTessFactorSelector = 20;
constexpr uint32_t kInnerTessFactorSelector = 21;
constexpr uint32_t kUvWriteSelector = 22;

constexpr uint16_t kGlUnsignedInt = 0x1405;
constexpr int16_t kDoubleCode = BaseTypeCode::DoubleHalves;
/// The register kind of tessellation-control patch constants.
constexpr uint32_t kPatchConstantKind = 34;
/// The usage code of the fragment sample mask.
constexpr uint32_t kSampleMaskUsage = 9;
/// Families below 18 write unsigned colours at full precision.
constexpr int32_t kFirstHalfUintFamily = 18;

/// Compute system-value codes.
constexpr uint32_t kLocalInvocationId = 43;
constexpr uint32_t kNumWorkGroups = 44;
constexpr uint32_t kLocalInvocationIndex = 47;

/// Register id ranges of the output families.
bool isVaryingOutput(uint32_t id) { return id >= 145 && id <= 272; }
bool isPatchOutput(uint32_t id) { return id >= 337 && id <= 400; }
bool isFragmentOutput(uint32_t id) { return id >= 406 && id <= 414; }
bool isPhaseTransfer(uint32_t id) { return id >= 415 && id <= 446; }

/// The usage code of output kinds 0 to 27.
constexpr uint8_t kOutputUsageCodes[28] = {0,  1,  4,  2,  3,  0,  7,  6,  0,  8,  5,  12, 13, 15,
                                           16, 14, 17, 18, 19, 20, 21, 10, 11, 0,  0,  0,  0,  9};

bool hasDimensions(DimensionList list) { return getDimensionCount(list) != 0; }
bool hasArrayDimensions(const __GLSLvariableType &type) {
  return hasDimensions(type.ownDimensions) || hasDimensions(type.outerDimensions);
}
bool isDouble(const __GLSLvariableType &type) { return type.baseTypeCode == kDoubleCode; }

/// Elements of one register level: its own array count, doubles counted
/// once, 0 taken as 1.
uint32_t elementCountOf(const __GLSLvariableType &type) {
  uint32_t count = type.arrayElementCount;
  if (isDouble(type))
    count /= 2;
  return count == 0 ? 1 : count;
}

bool isPackedRegister(CodeGenerator &generator, uint32_t registerId, const __GLSLvariableType &type) {
  if (!hasArrayDimensions(type) && type.columns <= 1)
    return false;
  return generator.mRegManager && generator.mRegManager->isComponentPackedArray(registerId);
}

/// The output-table location of varying slot \p slot; -1 when out of the
/// table or without a module.
int32_t outputTableLocation(CodeGenerator &generator, uint32_t slot) {
  ShaderIrModule *module = generator.stageModule();
  if (!module || slot >= kShaderIrLocationCount)
    return -1;
  return module->mOutReg[slot].location;
}

/// A double's component pair: the component doubled, carried into the slot
/// past the fourth; the value split into its low and high words.
void splitDouble(llvm::IRBuilder<> &builder, OutputLocation &out) {
  llvm::Value *doubled = builder.CreateMul(out.component, builder.getInt32(2));
  out.slot = builder.CreateAdd(out.slot, builder.CreateUDiv(doubled, builder.getInt32(4)));
  out.component = builder.CreateAnd(doubled, builder.getInt32(3));
  llvm::Value *pair = builder.CreateBitCast(out.value, llvm::FixedVectorType::get(builder.getFloatTy(), 2));
  out.value = builder.CreateExtractElement(pair, uint64_t(0));
  out.second = builder.CreateExtractElement(pair, uint64_t(1));
}

llvm::Value *floatBitsOf(llvm::IRBuilder<> &builder, llvm::Value *value, uint16_t glType) {
  return toFloatBitsIfNeeded(builder, value, glType == kGlUnsignedInt);
}

/// The four components of \p record as float bits, zeros where missing.
void floatBitsOfRecord(llvm::IRBuilder<> &builder, const OutputRecord &record, llvm::Value *values[4]) {
  for (uint32_t i = 0; i < 4; ++i)
    values[i] = defaultValueOrNull(floatBitsOf(builder, record.components[i], record.glTypes[i]),
                                   builder.getFloatTy());
}

/// The fragment colour elements: float bits with \p forceFull, else the
/// values as they are (half stays half); zeros of the element type where
/// missing.
llvm::Type *fragmentElements(llvm::IRBuilder<> &builder, const OutputRecord &record, bool forceFull,
                             llvm::Value *values[4]) {
  if (forceFull) {
    floatBitsOfRecord(builder, record, values);
    return builder.getFloatTy();
  }
  for (uint32_t i = 0; i < 4; ++i)
    values[i] = record.components[i];
  toOutputComponents(builder, values);
  llvm::Type *type = builder.getFloatTy();
  for (uint32_t i = 0; i < 4; ++i)
    if (values[i]) {
      type = values[i]->getType();
      break;
    }
  for (uint32_t i = 0; i < 4; ++i)
    values[i] = defaultValueOrNull(values[i], type);
  return type;
}

void extractFour(llvm::IRBuilder<> &builder, llvm::Value *vector, llvm::Value *values[4]) {
  for (uint32_t i = 0; i < 4; ++i)
    values[i] = builder.CreateExtractElement(vector, uint64_t(i));
}

} // namespace

uint32_t outputUsageCode(uint32_t kind) { return kind < 28 ? kOutputUsageCodes[kind] : 0; }

//===----------------------------------------------------------------------===//
// Addressing
//===----------------------------------------------------------------------===//

uint32_t computeOutputLocation(CodeGenerator &generator, uint32_t registerId, const RegisterSlotRecord &record,
                               llvm::Value *pointer, OutputLocation &out) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  const __GLSLvariableType &type = record.variableType;
  int32_t baseSlot = 0;
  if (isVaryingOutput(registerId))
    baseSlot = outputTableLocation(generator, record.slotIndex);
  else if (isPatchOutput(registerId))
    baseSlot = int32_t(record.slotIndex);
  else
    return kCodeGenUnsupported;
  if (!pointer || !pointer->getType()->isPointerTy())
    return kCodeGenUnsupported;
  out.slot = builder.getInt32(uint32_t(baseSlot));
  out.component = builder.getInt32(uint32_t(int32_t(record.startComponent)));
  out.second = nullptr;
  llvm::Type *element = pointer->getType()->getPointerElementType();
  bool packed = isPackedRegister(generator, registerId, type);
  bool matrix = type.columns > 1;
  bool vector = !matrix && type.rows > 1;
  if (!matrix && !vector && !hasArrayDimensions(type)) {
    out.value = builder.CreateLoad(element, pointer);
    if (isDouble(type))
      splitDouble(builder, out);
    return kCodeGenOk;
  }
  auto *gep = llvm::dyn_cast<llvm::GEPOperator>(pointer);
  if (!gep)
    return kCodeGenUnsupported;
  // Indices from the last one backwards: row, column, own array, then one
  // per enclosing register with arrays.
  llvm::SmallVector<llvm::Value *, 8> indices(gep->idx_begin(), gep->idx_end());
  auto takeLast = [&]() -> llvm::Value * {
    if (indices.empty())
      return builder.getInt32(0);
    llvm::Value *index = toUint32(builder, indices.back());
    indices.pop_back();
    return index;
  };
  llvm::Value *row = matrix || vector ? takeLast() : nullptr;
  llvm::Value *column = matrix ? takeLast() : nullptr;
  llvm::Value *arrayIndex = hasDimensions(type.ownDimensions) ? takeLast() : nullptr;
  uint32_t running = elementCountOf(type);
  const GlslRegManager *manager = generator.mRegManager;
  const RegisterRecord *own = manager ? manager->findRegister(registerId) : nullptr;
  for (uint32_t parent = own ? own->variableType.parentRegisterId : 0; parent != 0 && manager;) {
    const RegisterRecord *enclosing = manager->findRegister(parent);
    if (!enclosing)
      break;
    if (hasDimensions(enclosing->variableType.ownDimensions)) {
      llvm::Value *index = takeLast();
      llvm::Value *scaled = builder.CreateMul(index, builder.getInt32(running));
      arrayIndex = arrayIndex ? builder.CreateAdd(arrayIndex, scaled) : index;
      running *= elementCountOf(enclosing->variableType);
    }
    parent = enclosing->variableType.parentRegisterId;
  }
  bool rowMajor = type.rowMajor != 0;
  if (packed) {
    llvm::Value *linear = builder.getInt32(0);
    if (arrayIndex)
      linear = builder.CreateMul(arrayIndex, builder.getInt32(type.rows * type.columns));
    if (matrix && rowMajor)
      linear = builder.CreateAdd(linear, builder.CreateAdd(builder.CreateMul(row, builder.getInt32(type.columns)),
                                                           column));
    else if (matrix)
      linear = builder.CreateAdd(linear, builder.CreateAdd(builder.CreateMul(column, builder.getInt32(type.rows)),
                                                           row));
    else if (vector)
      linear = builder.CreateAdd(linear, row);
    llvm::Value *position = builder.CreateAdd(out.component, linear);
    out.slot = builder.CreateAdd(out.slot, builder.CreateUDiv(position, builder.getInt32(4)));
    out.component = builder.CreateAnd(position, builder.getInt32(3));
  } else {
    uint32_t perColumn = rowMajor ? type.columns : type.rows;
    uint32_t wide = isDouble(type) && perColumn > 2 ? 2 : 1;
    if (arrayIndex) {
      uint32_t slotsPerElement = (rowMajor ? type.rows : type.columns) * wide;
      out.slot = builder.CreateAdd(out.slot, builder.CreateMul(arrayIndex, builder.getInt32(slotsPerElement)));
    }
    if (matrix) {
      llvm::Value *inSlot = rowMajor ? column : row;
      llvm::Value *across = rowMajor ? row : column;
      out.component = builder.CreateAdd(out.component, inSlot);
      out.slot = builder.CreateAdd(out.slot, builder.CreateMul(across, builder.getInt32(wide)));
    } else if (vector) {
      out.component = builder.CreateAdd(out.component, row);
    }
  }
  out.value = builder.CreateLoad(element, pointer);
  if (isDouble(type))
    splitDouble(builder, out);
  return kCodeGenOk;
}

//===----------------------------------------------------------------------===//
// Collection
//===----------------------------------------------------------------------===//

uint32_t collectOutputComponents(CodeGenerator &generator, uint32_t registerId, llvm::Value *storage,
                                 OutputRecordMap &map) {
  RegisterSlotRecord record;
  if (int32_t found = generator.findRegisterSlot(registerId, record))
    return uint32_t(found);
  llvm::IRBuilder<> &builder = generator.irBuilder();
  const __GLSLvariableType &type = record.variableType;
  llvm::Type *scalar = typeForValueClass(generator.types(), generator.valueClassOfRegister(record));
  int32_t base = -1;
  uint8_t kind = 0;
  if (isVaryingOutput(registerId)) {
    kind = record.outputKind;
    base = int32_t(int8_t(outputTableLocation(generator, record.slotIndex)));
  } else if (isPatchOutput(registerId) || isFragmentOutput(registerId)) {
    kind = record.outputKind;
    base = int32_t(record.slotIndex);
  } else if (isPhaseTransfer(registerId)) {
    base = int32_t(record.slotIndex);
  }
  bool packed = isPackedRegister(generator, registerId, type);
  llvm::Type *element = storage ? storage->getType()->getPointerElementType()
                                : generator.storageTypeOfRegister(record);
  if (!element || !scalar)
    return kCodeGenOk;
  uint32_t rows = type.rows, columns = type.columns;
  bool matrix = columns > 1;
  bool vector = !matrix && rows > 1;
  // The array levels of the storage above the vector or matrix ones.
  llvm::SmallVector<uint32_t, 6> dimensions{1};
  llvm::SmallVector<uint32_t, 6> levels;
  for (llvm::Type *level = element; level->isArrayTy(); level = level->getArrayElementType())
    levels.push_back(uint32_t(level->getArrayNumElements()));
  uint32_t inner = matrix ? 2 : vector ? 1 : 0;
  for (uint32_t i = 0; i + inner < levels.size(); ++i)
    dimensions.push_back(levels[i]);
  llvm::SmallVector<llvm::ConstantInt *, 6> tuple(dimensions.size(), builder.getInt32(0));
  bool rowMajor = type.rowMajor != 0;
  bool isDoubleType = isDouble(type);
  uint32_t perColumn = rowMajor ? columns : rows;
  int32_t wide = isDoubleType && perColumn > 2 ? 2 : 1;
  do {
    int32_t flat = int32_t(flattenIndexTuple(tuple, dimensions));
    uint64_t innermost = tuple.back()->getZExtValue();
    for (uint32_t m = 0; m < columns; ++m) {
      for (uint32_t u = 0; u < rows; ++u) {
        llvm::SmallVector<llvm::Value *, 8> indices(tuple.begin(), tuple.end());
        if (matrix)
          indices.push_back(builder.getInt32(m));
        if (matrix || vector)
          indices.push_back(builder.getInt32(u));
        llvm::Value *value = llvm::Constant::getNullValue(scalar);
        if (storage) {
          llvm::Value *address =
              indices.size() > 1 ? builder.CreateInBoundsGEP(element, storage, indices) : storage;
          value = builder.CreateLoad(address->getType()->getPointerElementType(), address);
        }
        int32_t slot = base;
        int32_t component = record.startComponent;
        int32_t H = int32_t(columns), F = int32_t(rows), E = flat;
        if (packed) {
          if (vector)
            component += int32_t(u) + F * E;
          else if (matrix && !rowMajor)
            component += int32_t(u) + F * (int32_t(m) + H * E);
          else if (matrix)
            component += int32_t(m) + H * (int32_t(u) + F * E);
          else
            component += E;
          if (component > 3) {
            slot = base + (component >> 2);
            component &= 3;
          }
        } else if (vector) {
          component += int32_t(u);
          slot = base + E * H * wide;
        } else if (matrix && !rowMajor) {
          component += int32_t(u);
          slot = base + int32_t(m) * wide + E * H * wide;
        } else if (matrix) {
          component += int32_t(m);
          slot = base + int32_t(u) * wide + E * H * wide;
        } else {
          slot = base + E * H * wide;
        }
        llvm::Value *high = nullptr;
        if (isDoubleType) {
          component *= 2;
          if (component > 3) {
            component &= 3;
            slot += 1;
          }
          llvm::Value *pair = builder.CreateBitCast(value, llvm::FixedVectorType::get(builder.getFloatTy(), 2));
          value = builder.CreateExtractElement(pair, uint64_t(0));
          high = builder.CreateExtractElement(pair, uint64_t(1));
        }
        OutputRecord &entry = map[slot];
        entry.slot = slot;
        if (entry.kind != 4 || kind != 3)
          entry.kind = kind;
        if (kind == 3 && innermost >= 4)
          entry.kind = 4;
        if (component < 0 || component > 3)
          continue;
        entry.components[component] = value;
        entry.glTypes[component] = uint16_t(type.baseTypeCode);
        if (high && component < 3)
          entry.components[component + 1] = high;
      }
    }
  } while (advanceIndexTuple(generator.llvmContext(), tuple, dimensions));
  return kCodeGenOk;
}

//===----------------------------------------------------------------------===//
// Writes
//===----------------------------------------------------------------------===//

uint32_t emitOutputWrite(CodeGenerator &generator, const OutputRecord &record, OutputWriteMode mode) {
  uint8_t stage = generator.stageCode();
  if (stage == 1 || stage == 3)
    return kCodeGenOk;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Module *module = generator.llvmModule();
  if (!module)
    return kCodeGenUnsupported;
  const PLATFORM *platform = generator.blockBuilder() ? generator.blockBuilder()->platformRecord() : nullptr;
  int32_t family = platform ? int32_t(platform->eProductFamily) : 0;
  bool forceFull = settings().OGL_disableLowpRTWriteVxc != 0 ||
                   (family < kFirstHalfUintFamily && record.glTypes[0] == kGlUnsignedInt);
  llvm::Value *slot = builder.getInt32(uint32_t(record.slot));
  uint32_t usage = outputUsageCode(record.kind);
  llvm::Type *floatType = builder.getFloatTy();
  llvm::Value *values[4];
  auto output = [&](llvm::Type *elementType, llvm::Value *usageValue) -> uint32_t {
    llvm::Function *write = getOrvIntrinsicDeclaration(*module, kOrvOutput, {elementType});
    if (!write)
      return kCodeGenUnsupported;
    builder.CreateCall(write, {values[0], values[1], values[2], values[3], usageValue, slot});
    return kCodeGenOk;
  };
  bool vertexLike = stage == 0 || stage == 2;
  if (mode == OutputWriteMode::Colour && vertexLike) {
    llvm::Function *clamp = generator.getHelperBySelector(kClampColorSelector, floatType);
    if (!clamp)
      return kCodeGenUnsupported;
    floatBitsOfRecord(builder, record, values);
    extractFour(builder, builder.CreateCall(clamp, {values[0], values[1], values[2], values[3]}), values);
    toFloatBits4(builder, values, false);
    return output(floatType, builder.getInt32(0));
  }
  if (mode == OutputWriteMode::Colour && stage == 4) {
    if (generator.mUsageFlags[kUsageFlagUvWrite]) {
      llvm::Function *uvWrite = generator.getHelperBySelector(kUvWriteSelector, floatType);
      if (!uvWrite)
        return kCodeGenUnsupported;
      builder.CreateCall(uvWrite, {defaultValueOrNull(floatBitsOf(builder, record.components[1], record.glTypes[1]),
                                                      floatType),
                                   defaultValueOrNull(floatBitsOf(builder, record.components[2], record.glTypes[2]),
                                                      floatType)});
    }
    llvm::Type *elementType = fragmentElements(builder, record, forceFull, values);
    llvm::Function *blend = generator.getHelperBySelector(kAdvancedBlendingSelector, elementType);
    bool helperWrite = generator.mUsageFlags[kUsageFlagRenderTargetHelper] != 0;
    llvm::Function *write =
        helperWrite ? generator.getHelperBySelector(kWriteToRenderTargetsSelector, elementType)
                    : getOrvIntrinsicDeclaration(*module, kOrvOutput, {elementType});
    if (!blend || !write)
      return kCodeGenUnsupported;
    extractFour(builder, builder.CreateCall(blend, {values[0], values[1], values[2], values[3], slot}), values);
    builder.CreateCall(write, {values[0], values[1], values[2], values[3], builder.getInt32(usage), slot});
    return kCodeGenOk;
  }
  if (mode == OutputWriteMode::ClipVertex) {
    llvm::Function *clip = generator.getHelperBySelector(kClipVertexSelector, floatType);
    if (!clip)
      return kCodeGenUnsupported;
    floatBitsOfRecord(builder, record, values);
    builder.CreateCall(clip, {values[0], values[1], values[2], values[3], builder.getInt32(0)});
    return kCodeGenOk;
  }
  if (mode == OutputWriteMode::Plain && stage == 4) {
    llvm::Type *elementType = fragmentElements(builder, record, forceFull, values);
    if (usage != kSampleMaskUsage)
      return output(elementType, builder.getInt32(usage));
    llvm::Function *sampleMask = generator.getHelperBySelector(kSampleMaskOutputSelector, elementType);
    if (!sampleMask)
      return kCodeGenUnsupported;
    builder.CreateCall(sampleMask, {values[0], values[1], values[2], values[3], builder.getInt32(usage), slot});
    generator.mUsageFlags[kUsageFlagSampleMaskOutput] = 1;
    return kCodeGenOk;
  }
  floatBitsOfRecord(builder, record, values);
  return output(floatType, builder.getInt32(usage));
}

uint32_t writeGeometryOutput(CodeGenerator &generator, const OutputRecord &record, OutputWriteMode mode) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Module *module = generator.llvmModule();
  if (!module || !generator.mEmitCount)
    return kCodeGenUnsupported;
  llvm::Type *floatType = builder.getFloatTy();
  llvm::Value *values[4];
  floatBitsOfRecord(builder, record, values);
  llvm::Value *slot = builder.getInt32(uint32_t(record.slot));
  llvm::Function *outputGs = getOrvIntrinsicDeclaration(*module, kOrvOutputGs, {});
  if (mode == OutputWriteMode::ClipVertex) {
    llvm::Function *clip = generator.getHelperBySelector(kClipVertexSelector, floatType);
    if (!clip)
      return kCodeGenUnsupported;
    llvm::Value *count = builder.CreateLoad(builder.getInt32Ty(), generator.mEmitCount);
    builder.CreateCall(clip, {values[0], values[1], values[2], values[3], count});
    return kCodeGenOk;
  }
  uint32_t usage = outputUsageCode(record.kind);
  if (mode == OutputWriteMode::Colour) {
    llvm::Function *clamp = generator.getHelperBySelector(kClampColorSelector, floatType);
    if (!clamp)
      return kCodeGenUnsupported;
    extractFour(builder, builder.CreateCall(clamp, {values[0], values[1], values[2], values[3]}), values);
    usage = 0;
  }
  if (!outputGs)
    return kCodeGenUnsupported;
  llvm::Value *count = builder.CreateLoad(builder.getInt32Ty(), generator.mEmitCount);
  builder.CreateCall(outputGs, {values[0], values[1], values[2], values[3], builder.getInt32(usage), slot, count});
  return kCodeGenOk;
}

uint32_t writeTessControlOutputs(CodeGenerator &generator, const RegisterSlotRecord &record,
                                 const OutputRecordMap &map) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Module *module = generator.llvmModule();
  if (!module)
    return kCodeGenUnsupported;
  bool isUnsigned = uint16_t(record.variableType.baseTypeCode) == kGlUnsignedInt;
  bool patchConstant = record.storageClass == kPatchConstantKind;
  llvm::Function *write =
      patchConstant ? getOrvIntrinsicDeclaration(*module, kOrvPatchConstantOutput, {builder.getFloatTy()})
                    : getOrvIntrinsicDeclaration(*module, kOrvOutputTessControlPoint, {});
  llvm::Function *controlPoint = getOrvIntrinsicDeclaration(*module, kOrvHsControlPointId, {});
  if (!write || !controlPoint)
    return kCodeGenUnsupported;
  for (const auto &[slotNumber, entry] : map) {
    llvm::Value *values[4];
    llvm::Value *previous = llvm::ConstantFP::get(builder.getFloatTy(), 0.0);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      if (entry.components[i]) {
        previous = toFloatBitsIfNeeded(builder, entry.components[i], isUnsigned);
        mask |= 1u << i;
      }
      values[i] = previous;
    }
    llvm::Value *slot = builder.getInt32(uint32_t(slotNumber));
    if (patchConstant) {
      builder.CreateCall(write, {values[0], values[1], values[2], values[3], slot, builder.getInt32(mask)});
      continue;
    }
    llvm::Value *point = builder.CreateCall(controlPoint, {});
    builder.CreateCall(write, {values[0], values[1], values[2], values[3], slot, point, builder.getInt32(mask)});
  }
  return kCodeGenOk;
}

uint32_t writeTessControlOutputDynamic(CodeGenerator &generator, const RegisterSlotRecord &record,
                                       llvm::Value *slot, llvm::Value *component, llvm::Value *first,
                                       llvm::Value *second) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Module *module = generator.llvmModule();
  if (!module || !first)
    return kCodeGenUnsupported;
  bool isUnsigned = uint16_t(record.variableType.baseTypeCode) == kGlUnsignedInt;
  llvm::Value *a = toFloatBitsIfNeeded(builder, first, isUnsigned);
  llvm::Value *b = second ? toFloatBitsIfNeeded(builder, second, isUnsigned) : a;
  // A pair always starts at an even component, so the run-time mask picks
  // the right value from the replicated ones.
  llvm::Value *mask = builder.CreateShl(builder.getInt32(second ? 3 : 1), toUint32(builder, component));
  llvm::Value *offset = toUint32(builder, slot);
  if (record.storageClass == kPatchConstantKind) {
    llvm::Function *write = getOrvIntrinsicDeclaration(*module, kOrvPatchConstantOutput, {builder.getFloatTy()});
    if (!write)
      return kCodeGenUnsupported;
    builder.CreateCall(write, {a, b, a, b, offset, mask});
    return kCodeGenOk;
  }
  llvm::Function *controlPoint = getOrvIntrinsicDeclaration(*module, kOrvHsControlPointId, {});
  llvm::Function *write = getOrvIntrinsicDeclaration(*module, kOrvOutputTessControlPoint, {});
  if (!controlPoint || !write)
    return kCodeGenUnsupported;
  llvm::Value *point = builder.CreateCall(controlPoint, {});
  builder.CreateCall(write, {a, b, a, b, offset, point, mask});
  return kCodeGenOk;
}

uint32_t storeTessControlOutputs(CodeGenerator &generator, uint32_t registerId, const RegisterSlotRecord &record,
                                 llvm::Value *const *pointers, uint32_t size, uint32_t count, uint32_t first) {
  uint32_t last = count == 0 ? size : std::min(size, first + count);
  OutputRecordMap map;
  for (uint32_t index = first; index < last; ++index) {
    if (!pointers[index])
      continue;
    OutputLocation location;
    if (uint32_t status = computeOutputLocation(generator, registerId, record, pointers[index], location))
      return status;
    auto *slot = llvm::dyn_cast<llvm::ConstantInt>(location.slot);
    auto *component = llvm::dyn_cast<llvm::ConstantInt>(location.component);
    if (!slot || !component) {
      if (uint32_t status = writeTessControlOutputDynamic(generator, record, location.slot, location.component,
                                                          location.value, location.second))
        return status;
      continue;
    }
    uint64_t c = component->getZExtValue();
    OutputRecord &entry = map[int32_t(slot->getSExtValue())];
    if (c < 4)
      entry.components[c] = location.value;
    if (location.second && c + 1 < 4)
      entry.components[c + 1] = location.second;
  }
  if (map.empty())
    return kCodeGenOk;
  return writeTessControlOutputs(generator, record, map);
}

//===----------------------------------------------------------------------===//
// Compute system values and helpers
//===----------------------------------------------------------------------===//

uint32_t emitComputeSystemValue(CodeGenerator &generator, const RegisterSlotRecord &record,
                                uint32_t firstComponent, uint32_t count, llvm::Value **out) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  uint32_t f = firstComponent % 4;
  int32_t sizes[3];
  for (uint32_t i = 0; i < 3; ++i)
    sizes[i] = generator.mCsLocalSize[i] == -1 ? 1 : generator.mCsLocalSize[i];
  llvm::Type *i32 = builder.getInt32Ty();
  switch (record.usageCode) {
  case kLocalInvocationId:
    for (uint32_t i = 0; i < count && f + i < 3; ++i) {
      llvm::Function *threadId = generator.getHelperBySelector(kThreadIdXSelector + f + i, i32);
      if (!threadId)
        return kCodeGenUnsupported;
      out[i] = builder.CreateCall(threadId, {builder.getInt32(uint32_t(sizes[f + i]))});
    }
    return kCodeGenOk;
  case kLocalInvocationIndex: {
    llvm::Function *flattened = generator.getHelperBySelector(kThreadIdInGroupFlattenedSelector, i32);
    if (!flattened)
      return kCodeGenUnsupported;
    if (count != 0)
      out[0] = builder.CreateCall(flattened, {builder.getInt32(uint32_t(sizes[0])),
                                              builder.getInt32(uint32_t(sizes[1])),
                                              builder.getInt32(uint32_t(sizes[2]))});
    return kCodeGenOk;
  }
  case kNumWorkGroups: {
    llvm::Function *groups = generator.getHelperBySelector(kThreadGroupsCountSelector, i32);
    if (!groups)
      return kCodeGenUnsupported;
    llvm::Value *vector = builder.CreateCall(groups, {});
    for (uint32_t i = 0; i < count; ++i)
      out[i] = builder.CreateExtractElement(vector, builder.getInt32(f + i));
    return kCodeGenOk;
  }
  default:
    return kCodeGenOk;
  }
}

llvm::Value *emitMergedComponentCall(CodeGenerator &generator, uint32_t kind, uint32_t operandCount,
                                     llvm::Type *type, llvm::Value *const first[4], llvm::Value *const second[4]) {
  llvm::Function *helper = generator.getHelperForOperation(kind, type);
  if (!helper)
    return nullptr;
  llvm::Value *arguments[8];
  for (uint32_t i = 0; i < 4; ++i) {
    arguments[i] = defaultValueOrNull(i < operandCount ? first[i] : nullptr, type);
    arguments[4 + i] = defaultValueOrNull(i < operandCount ? second[i] : nullptr, type);
  }
  return generator.irBuilder().CreateCall(helper, arguments);
}

//===----------------------------------------------------------------------===//
// Generator operations
//===----------------------------------------------------------------------===//

uint32_t CodeGenerator::writeTessFactor(uint32_t kind, llvm::Value *index, llvm::Value *value) {
  uint32_t selector = 0;
  if (kind == kInnerTessFactorKind)
    selector = kInnerTessFactorSelector;
  else if (kind == kOuterTessFactorKind)
    selector = kOuterTessFactorSelector;
  else
    return 0;
  if (llvm::Function *helper = getHelperBySelector(selector, builder.getFloatTy()))
    builder.CreateCall(helper, {index, value});
  return 0;
}

namespace {

/// Whether a geometry entry of \p kind is also written as a generic output.
bool needsGenericCopy(const GlslRegManager &manager, uint8_t stage, uint8_t kind) {
  if (kind == 3 || kind == 4 || kind == 6 || kind == 7)
    return true;
  if (kind == 0)
    return false;
  uint32_t vertexStages = manager.stageMask & 0xFu;
  bool lastVertexStage = (vertexStages >> stage & 1u) != 0 && (vertexStages >> (stage + 1)) == 0;
  bool plainBuiltins = manager.outputCopyFlags[0] == 0 && manager.outputCopyFlags[1] != 1;
  return !(lastVertexStage && plainBuiltins);
}

} // namespace

uint32_t CodeGenerator::emitStreamVertex(uint32_t stream) {
  llvm::Module *module = llvmModule();
  llvm::Function *setStream = mStageIntrinsics[kIntrinsicSetStream];
  llvm::BasicBlock *current = builder.GetInsertBlock();
  if (!module || !mEmitCount || !setStream || !current || !mRegManager)
    return kCodeGenUnsupported;
  llvm::Value *count = builder.CreateLoad(typeCache.i32Type, mEmitCount);
  llvm::BasicBlock *following = current->getNextNode();
  llvm::BasicBlock *emitBlock = blockBuilder()->createBlock("emitBB", following);
  llvm::BasicBlock *continueBlock = blockBuilder()->createBlock("contBB", following);
  llvm::Value *below = builder.CreateICmpULT(count, builder.getInt32(mGsMaxVertices));
  builder.CreateCondBr(below, emitBlock, continueBlock);
  builder.SetInsertPoint(emitBlock);
  builder.CreateCall(setStream, {builder.getInt32(stream), count});
  OutputRecordMap map;
  uint32_t varyings = uint32_t(mRegManager->outputVariables.size());
  for (uint32_t i = 0; i < varyings; ++i) {
    if (mRegManager->outputVariables[i].stream != stream)
      continue;
    uint32_t id = 145 + i;
    auto found = mCurrentVariableStorage->find({id, 0});
    llvm::Value *storage = found == mCurrentVariableStorage->end() ? nullptr : found->second.storage;
    // A register without a slot record has nothing to emit.
    collectOutputComponents(*this, id, storage, map);
  }
  for (const auto &[slot, entry] : map) {
    OutputWriteMode mode = OutputWriteMode::Plain;
    if (entry.kind >= 23 && entry.kind <= 26) {
      mUsageFlags[kUsageFlagColourOutput] = 1;
      mode = OutputWriteMode::Colour;
    } else if (entry.kind == 5) {
      mUsageFlags[kUsageFlagClipVertexOutput] = 1;
      mode = OutputWriteMode::ClipVertex;
    }
    if (needsGenericCopy(*mRegManager, mStage, entry.kind)) {
      OutputRecord copy = entry;
      copy.kind = 0;
      if (uint32_t status = writeGeometryOutput(*this, copy, OutputWriteMode::Plain))
        return status;
    }
    if (uint32_t status = writeGeometryOutput(*this, entry, mode))
      return status;
  }
  builder.CreateStore(builder.CreateAdd(count, builder.getInt32(1)), mEmitCount);
  if (stream != 0 && !mGsVertexFlag) {
    if (llvm::GlobalVariable *streamId = module->getGlobalVariable("DefaultStreamID"))
      streamId->setInitializer(builder.getInt32(uint32_t(-1)));
    mGsVertexFlag = 1;
  }
  builder.CreateBr(continueBlock);
  builder.SetInsertPoint(continueBlock);
  return kCodeGenOk;
}

} // namespace qa
