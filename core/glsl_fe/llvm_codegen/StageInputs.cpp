//===- core/glsl_fe/llvm_codegen/StageInputs.cpp - Stage inputs ----------===//
//
// Interpolation codes; the interpolateAtSample and interpolateAtOffset
// reads of fragment inputs (barycentrics pulled for the chosen sample or
// snapped offset, then one interpolation per 32-bit component); and the
// readers of stage inputs, system values, phase inputs, runtime values and
// uniform buffers, one intrinsic call per 32-bit component.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/StageInputs.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/types/GlslType.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <cmath>

namespace qa {

namespace {

// Both ends are inclusive, so 128 register ids (17 to 144) can get an interpolation code;
// getInterpolationCode answers kInvalidInterpolationCode for ids outside them.
constexpr uint32_t kFirstVaryingInput = 17;
constexpr uint32_t kLastVaryingInput = 144;
constexpr uint8_t kNoPerspective = 3;
/// The helper selector of "OGL.InvertY".
constexpr uint32_t kInvertYSelector = 14;

/// Table values by sampling (row) and qualifier (column: none, smooth,
/// flat, noperspective, other); the code is the value minus 1, 0 gives 8.
using InterpolationTable = uint8_t[3][5];
// In this table a flat input gives code 1 whatever the sampling, an unqualified one gives code 0,
// and the last column is invalid.
constexpr InterpolationTable kTableA = {{1, 3, 2, 5, 0}, {1, 4, 2, 6, 0}, {1, 7, 2, 8, 0}};
// Here the qualifier matters only when it is noperspective. Flat and unqualified inputs share the
// smooth codes, and no entry is 0, so a lookup cannot come out invalid.
constexpr InterpolationTable kTableB = {{3, 3, 3, 5, 3}, {4, 4, 4, 6, 4}, {7, 7, 7, 8, 7}};

// Neither index is checked here: sampling must be at most 2 and qualifier at most 4, which
// getInterpolationCode ensures first. For example kTableA[0][1] is 3, so a smooth input with
// sampling 0 gets code 2.
uint32_t tableCode(const InterpolationTable &table, uint8_t sampling, uint8_t qualifier) {
  uint8_t value = table[sampling][qualifier];
  return value == 0 ? kInvalidInterpolationCode : uint32_t(value - 1);
}

/// How a usage code chooses its interpolation.
enum class InterpolationRule : uint8_t { Fixed0, Fixed1, Fixed4, TableA, TableB, TableASmoothDefault };

// Codes with no case of their own fall to the default, where 30 to 47 give Fixed1 and the rest
// Fixed0. A new case inside 30 to 47 therefore takes that code out of the range rule.
InterpolationRule ruleOfUsage(uint32_t usageCode) {
  switch (usageCode) {
  case 0:
    return InterpolationRule::TableASmoothDefault;
  case 1:
    return InterpolationRule::Fixed4;
  case 2: case 12: case 21: case 23: case 24: case 26: case 27: case 28:
  case 51: case 55: case 56: case 57:
    return InterpolationRule::Fixed1;
  case 8: case 13: case 14: case 18: case 19:
    return InterpolationRule::TableA;
  case 9: case 15: case 20:
    return InterpolationRule::TableB;
  default:
    return usageCode >= 30 && usageCode <= 47 ? InterpolationRule::Fixed1 : InterpolationRule::Fixed0;
  }
}

} // namespace

// The range checks run before the tables are indexed, and their order decides the answer: a bad
// register or qualifier is invalid even when the sampling is also out of range. Register 20,
// smooth, sampling 1 and usage code 0 read kTableA[1][1], which is 4, and give 3.
uint32_t getInterpolationCode(uint32_t registerId, uint8_t qualifier, uint8_t sampling, uint32_t usageCode) {
  if (registerId < kFirstVaryingInput || registerId > kLastVaryingInput || qualifier > 4)
    return kInvalidInterpolationCode;
  if (sampling > 2)
    return 0;
  switch (ruleOfUsage(usageCode)) {
  case InterpolationRule::Fixed0:
    return 0;
  case InterpolationRule::Fixed1:
    return 1;
  case InterpolationRule::Fixed4:
    return 4;
  case InterpolationRule::TableA:
    return tableCode(kTableA, sampling, qualifier);
  case InterpolationRule::TableB:
    return tableCode(kTableB, sampling, qualifier);
  case InterpolationRule::TableASmoothDefault:
    // An unqualified input of this usage is looked up as smooth, so with sampling 0 it gets code
    // 2. The plain table would give 0, which the readers below treat as having no code of its own.
    return tableCode(kTableA, sampling, qualifier == 0 ? 1 : qualifier);
  }
  return 0;
}

// The offset becomes a count of sixteenths in four-bit two's complement: 0.25 gives 4, -0.25 gives
// -4 and so 12, and the limits -0.5 and 0.4375 give 8 and 7. The conversion drops fractions toward
// zero.
uint32_t interpolationOffsetCode(float offset) {
  // NaN clamps to the low end, as min/max order it.
  float clamped = std::isnan(offset) ? -0.5f : std::min(std::max(offset, -0.5f), 0.4375f);
  // The cast goes through int32_t because converting a negative float straight to an unsigned type
  // is undefined in C++. The mask then keeps the low four bits of the two's complement value.
  return uint32_t(int32_t(clamped * 16.0f)) & 15u;
}

// Two paths must agree: a constant float is encoded now by interpolationOffsetCode, and another
// value gets instructions for the same clamp, scale, truncation and mask. A change to the limits
// or the scale belongs in both. The result is null when the clamp cannot be emitted.
llvm::Value *CodeGenerator::snappedOffsetCode(llvm::Value *offset) {
  // Only a 32-bit constant is folded, since convertToFloat expects that format; a half constant
  // takes the path below, which widens it first.
  if (auto *constant = llvm::dyn_cast<llvm::ConstantFP>(offset))
    if (constant->getType()->isFloatTy())
      return builder.getInt32(interpolationOffsetCode(constant->getValueAPF().convertToFloat()));
  llvm::Value *value = extendToFloat(builder, offset);
  llvm::Value *clamped = emitClampScalar(value, llvm::ConstantFP::get(typeCache.floatType, -0.5),
                                         llvm::ConstantFP::get(typeCache.floatType, 0.4375), ValueClass::Float);
  if (!clamped)
    return nullptr;
  // FPToSI truncates toward zero like the C++ cast in interpolationOffsetCode, so constant and
  // computed offsets land on the same sixteenth.
  llvm::Value *sixteenths = builder.CreateFPToSI(
      builder.CreateFMul(clamped, llvm::ConstantFP::get(typeCache.floatType, 16.0)), typeCache.i32Type);
  return builder.CreateAnd(sixteenths, builder.getInt32(15));
}

// First the barycentric intrinsic and its arguments are chosen by mode, then each component gets
// its own pair of calls. The out array needs room for count values. A mode other than Sample or
// Offset returns kCodeGenOk with out unwritten, so readInputAttribute tests the mode before it
// calls.
uint32_t CodeGenerator::interpolateInput(InterpolationMode mode, uint8_t qualifier, llvm::Value *const arguments[2],
                                         llvm::Value *slot, llvm::Value *stride, uint32_t count, llvm::Value **out) {
  llvm::Module *module = llvmModule();
  if (!module || (mode != InterpolationMode::Sample && mode != InterpolationMode::Offset))
    return kCodeGenOk;
  // The flag is true for all qualifiers but noperspective, so an unqualified input is pulled with
  // perspective.
  llvm::Value *perspective = builder.getInt1(qualifier != kNoPerspective);
  llvm::Function *barycentrics = nullptr;
  llvm::SmallVector<llvm::Value *, 3> baryArguments;
  if (mode == InterpolationMode::Sample) {
    if (!arguments[0])
      return kCodeGenUnsupported;
    llvm::Value *requested = signExtendToInt32(arguments[0]);
    llvm::Value *resource = emitBufferPointer(builder.getInt32(42), 1, typeCache.floatType, mDynamicBufferSerial);
    // The intrinsic is overloaded on the pointer's own type, so the buffer pointer has to exist
    // before the declaration can be requested.
    llvm::Function *sampleInfo =
        resource ? getOrvIntrinsicDeclaration(*module, kOrvSampleInfoPointer, {resource->getType()}) : nullptr;
    if (!sampleInfo)
      return kCodeGenUnsupported;
    llvm::Value *sampleCount = builder.CreateExtractElement(builder.CreateCall(sampleInfo, {resource}), uint64_t(0));
    mReadsSampleInfo = 1;
    // A sample beyond the pixel's count reads sample 0.
    llvm::Value *beyond = builder.CreateICmpUGT(requested, sampleCount);
    // The comparison above is unsigned, so a negative index counts as a very large one: -1 becomes
    // 0xFFFFFFFF and selects sample 0 as well.
    llvm::Value *sample = builder.CreateSelect(beyond, builder.getInt32(0), requested);
    barycentrics = getOrvIntrinsicDeclaration(*module, kOrvPullSampleIndexBarys, {});
    baryArguments = {sample, perspective};
  } else {
    if (!arguments[0] || !arguments[1])
      return kCodeGenUnsupported;
    // The y offset passes through this helper before it is snapped, because the helper takes a
    // float while snappedOffsetCode yields a four-bit integer. The x offset needs no such step.
    llvm::Function *invertY = getHelperBySelector(kInvertYSelector, typeCache.floatType);
    if (!invertY)
      return kCodeGenUnsupported;
    llvm::Value *x = snappedOffsetCode(arguments[0]);
    llvm::Value *flipped = builder.CreateCall(invertY, {extendToFloat(builder, arguments[1])});
    // finishModule hands this flag to setFragmentStageFlags, so it has to be set wherever the
    // helper is called.
    mUsesInvertY = 1;
    llvm::Value *y = snappedOffsetCode(flipped);
    if (!x || !y)
      return kCodeGenUnsupported;
    barycentrics = getOrvIntrinsicDeclaration(*module, kOrvPullSnappedBarys, {});
    baryArguments = {x, y, perspective};
  }
  // Both declarations are checked before the loop, so a missing one cannot leave out partly
  // filled.
  llvm::Function *interpolate = getOrvIntrinsicDeclaration(*module, kOrvInterpolate, {});
  if (!barycentrics || !interpolate)
    return kCodeGenUnsupported;
  // The linear index advances by stride between components: slot 20 with stride 1 and count 3
  // reads 20, 21 and 22. No addition is emitted after the last one, where its result would have no
  // use.
  llvm::Value *current = slot;
  for (uint32_t i = 0; i < count; ++i) {
    llvm::Value *weights = builder.CreateCall(barycentrics, baryArguments);
    out[i] = builder.CreateCall(interpolate, {current, weights});
    if (i + 1 < count)
      current = builder.CreateAdd(current, stride);
  }
  return kCodeGenOk;
}

//===----------------------------------------------------------------------===//
// Input readers
//===----------------------------------------------------------------------===//

namespace {

constexpr int16_t kDoubleCode = BaseTypeCode::DoubleHalves;
// Register ids from here up to, but not including, kFirstDefaultUniform belong to buffer-backed
// variables, whose slotIndex getInputSlotOffset returns unscaled.
constexpr uint32_t kFirstBufferBacked = 0x10000000u;
constexpr uint32_t kFirstDefaultUniform = 0x20000000u;
constexpr uint8_t kFlat = 2;

/// Helper selectors.
constexpr uint32_t kFragCoordXSelector = 0;
constexpr uint32_t kFragCoordYSelector = 1;
constexpr uint32_t kFragCoordWSelector = 2;
constexpr uint32_t kFrontFacingSelector = 3;
constexpr uint32_t kVertexIdSelector = 4;
constexpr uint32_t kColorInterpolationModeSelector = 15;
constexpr uint32_t kAllowNeighboursSelector = 16;

bool isDoubleRegister(const RegisterSlotRecord &record) { return record.variableType.baseTypeCode == kDoubleCode; }
bool isBufferBacked(const RegisterSlotRecord &record) {
  return record.registerId >= kFirstBufferBacked && record.registerId < kFirstDefaultUniform;
}
bool hasArrays(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) != 0 || getDimensionCount(type.outerDimensions) != 0;
}
// This is the length of one stored vector of the matrix: a row when the layout is row-major,
// otherwise a column. With 3 columns and 2 rows it is 3 for row-major and 2 for column-major.
uint32_t perColumnCount(const __GLSLvariableType &type) { return type.rowMajor ? type.columns : type.rows; }

/// Two 32-bit words as the double they hold.
llvm::Value *combineWords(llvm::IRBuilder<> &builder, llvm::Value *low, llvm::Value *high) {
  // Both words must be 32-bit floats, as the vector's element type demands. The low word goes into
  // element 0, which a little-endian target places in the low half of the double. The undefined
  // start value does not survive, because both elements are overwritten.
  llvm::Type *pairType = llvm::FixedVectorType::get(builder.getFloatTy(), 2);
  llvm::Value *pair = builder.CreateInsertElement(llvm::UndefValue::get(pairType), low, uint64_t(0));
  pair = builder.CreateInsertElement(pair, high, uint64_t(1));
  return builder.CreateBitCast(pair, builder.getDoubleTy());
}

/// The i32 form of an index value.
llvm::Value *indexValue(CodeGenerator &generator, llvm::Value *value) {
  // A missing index counts as 0, so callers may pass null for an absent base, vertex or stride.
  // Narrower integers are sign-extended, unlike the terms in computeDynamicInputIndex, which are
  // zero-extended.
  if (!value)
    return generator.irBuilder().getInt32(0);
  return value->getType()->isIntegerTy(32) ? value : generator.signExtendToInt32(value);
}

/// Reads \p count components from linear index \p index on, \p stride
/// apart, each through \p readWord (linear index -> 32-bit value); doubles
/// read two consecutive words.
template <class ReadWord>
uint32_t readComponents(CodeGenerator &generator, const RegisterSlotRecord &record, llvm::Value *index,
                        llvm::Value *stride, uint32_t count, llvm::Value **out, ReadWord readWord) {
  // The stride counts 32-bit words, so adjacent doubles need a stride of 2: index 8 with count 2
  // reads words 8 and 9, then 10 and 11. When a read fails, the entries of out already written
  // stay written, so out holds a full result only after kCodeGenOk.
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *current = indexValue(generator, index);
  for (uint32_t i = 0; i < count; ++i) {
    llvm::Value *word = readWord(current);
    if (!word)
      return kCodeGenUnsupported;
    if (isDoubleRegister(record)) {
      llvm::Value *high = readWord(builder.CreateAdd(current, builder.getInt32(1)));
      if (!high)
        return kCodeGenUnsupported;
      word = combineWords(builder, word, high);
    }
    out[i] = word;
    if (i + 1 < count)
      current = builder.CreateAdd(current, indexValue(generator, stride));
  }
  return kCodeGenOk;
}

/// Element \p linear % 4 of the slot vector \p read returns for slot
/// \p linear / 4.
template <class ReadSlot> llvm::Value *slotComponent(llvm::IRBuilder<> &builder, llvm::Value *linear, ReadSlot readSlot) {
  // Division and remainder are unsigned, so linear index 13 is element 1 of slot 3. With a
  // constant index the builder folds the slot to a constant as well, which the vector reuse in
  // readStageInput depends on.
  llvm::Value *slot = builder.CreateUDiv(linear, builder.getInt32(4));
  llvm::Value *vector = readSlot(slot);
  if (!vector)
    return nullptr;
  return builder.CreateExtractElement(vector, builder.CreateURem(linear, builder.getInt32(4)));
}

/// The input-table location of input slot \p slot.
int32_t inputTableLocation(CodeGenerator &generator, uint32_t slot) {
  // A missing module or a slot past the table yields location 0 instead of an out-of-bounds read.
  ShaderIrModule *module = generator.stageModule();
  if (!module || slot >= kShaderIrLocationCount)
    return 0;
  return module->mInReg[slot].location;
}

/// The linear distance between the first two component-list entries of
/// \p id; 0 without two entries.
uint32_t componentListDistance(const GlslRegManager *manager, uint32_t id) {
  const RegisterRecord *record = manager ? manager->findRegister(id) : nullptr;
  if (!record)
    return 0;
  // The record's category decides which derived type the static_cast may name, so the cast must
  // stay behind this test. Categories outside the two groups have no list and give 0.
  const std::vector<uint32_t> *list = nullptr;
  uint8_t category = record->category;
  if (category == uint8_t(RegisterCategory::BufferVariable))
    list = &static_cast<const BufferVariableRecord *>(record)->veis;
  else if (category >= uint8_t(RegisterCategory::Input) && category <= uint8_t(RegisterCategory::PatchOutput))
    list = &static_cast<const VaryingRecord *>(record)->veis;
  if (!list || list->size() < 2)
    return 0;
  // Entries are compared as word positions, slot times 4 plus component: slot 2 component 0 and
  // slot 3 component 0 are 8 and 12, a distance of 4. Equal or descending entries give 0, which
  // keeps the unsigned subtraction from wrapping.
  auto linear = [](uint32_t vei) { return getVeiSlot(vei) * 4 + getVeiComponent(vei); };
  uint32_t first = linear((*list)[0]), second = linear((*list)[1]);
  return second > first ? second - first : 0;
}

} // namespace

// The result is the linear index that the readers start from, normally slot times 4 plus the start
// component. The storage class and the stage decide whether the slot is taken as it is, looked up
// in the input table or ignored.
uint32_t getInputSlotOffset(CodeGenerator &generator, const RegisterSlotRecord &record) {
  uint32_t slot = record.slotIndex;
  uint32_t component = uint32_t(int32_t(record.startComponent));
  // For these registers slotIndex is returned as the offset itself: it is not multiplied, and the
  // start component is not added.
  if (isBufferBacked(record) || record.usageKind == 9 || record.variableType.baseTypeCode == BaseTypeCode::AtomicCounter)
    return slot;
  uint8_t stage = generator.stageCode();
  bool tessellation = stage == 1 || stage == 2;
  bool geometryOrFragment = stage == 3 || stage == 4;
  switch (record.storageClass) {
  case 2: case 10: case 15: case 18: case 31: case 37: {
    bool zero = false;
    // Each usage code listed here also has a number in systemValueNumber. In the stages where the
    // case sets zero, the register position plays no part and the offset is 0; in other stages the
    // code is placed like an ordinary input.
    switch (record.usageCode) {
    case 12: case 45: case 46:
      zero = true;
      break;
    case 1: case 21: case 28: case 30:
      zero = geometryOrFragment;
      break;
    case 8:
      zero = !tessellation;
      break;
    case 20:
      zero = !tessellation && stage != 4;
      break;
    case 26:
      zero = stage != 4;
      break;
    case 27:
      zero = stage == 1 || stage == 3;
      break;
    default:
      break;
    }
    if (zero)
      return 0;
    // In stages 0 and 4 the input table supplies the position in place of the raw slot. Slot 2
    // with table location 5 and component 1 gives 21 here, while the other stages compute 4 * 2 +
    // 1 = 9.
    if (stage == 0 || stage == 4)
      return uint32_t(int32_t(component) + 4 * inputTableLocation(generator, slot));
    return component + 4 * slot;
  }
  case 3: case 13: case 34:
    return component + 4 * slot;
  default:
    // Doubles of usage kind 2 count two to a slot, so slot 3 component 1 gives 7; other registers
    // reaching this case count four, which gives 13.
    return component + slot * (isDoubleRegister(record) && record.usageKind == 2 ? 2 : 4);
  }
}

// computeDynamicInputIndex uses the result as the step from one column, row or array element to
// the next. The tests run from special to general, and 4, a full slot, is the answer when none
// applies.
uint32_t getComponentsPerSlot(CodeGenerator &generator, uint32_t registerId, const RegisterSlotRecord &record) {
  const __GLSLvariableType &type = record.variableType;
  bool doubles = isDoubleRegister(record);
  bool arrayed = hasArrays(type) || type.columns > 1;
  uint32_t fallback = 4;
  // Three or four doubles fill six or eight words, more than one slot of four, so such a vector
  // takes two whole slots and the step is 8.
  if (doubles && record.usageKind != 9 && !isBufferBacked(record) && record.usageKind != 2 &&
      perColumnCount(type) > 2)
    return 8;
  if (isBufferBacked(record) || record.usageKind == 2) {
    // Buffer layouts are measured, not assumed: the first two entries of the component list show
    // the real step. Without two ascending entries the distance is 0 and the full slot is used.
    uint32_t distance = componentListDistance(generator.mRegManager, registerId);
    if (distance == 0)
      return fallback;
    if (!doubles)
      return distance;
    // A std140 array or matrix of doubles keeps at least two components
    // per slot, however close its first two elements lie.
    uint32_t halved = distance / 2;
    if (halved < 2 && arrayed)
      return type.memoryLayout == uint8_t(LayoutValue::Std140) ? 2 : halved;
    return halved;
  }
  if (record.usageKind == 9)
    return type.rowMajor ? type.columns : type.rows;
  // Short vectors in a component-packed array sit next to each other without padding to a slot, so
  // an array of two-component vectors steps by 2 instead of 4. Stage 0 is excluded and keeps whole
  // slots.
  if ((record.storageClass == 2 || record.storageClass == 13) && perColumnCount(type) <= 2 && arrayed &&
      generator.stageCode() != 0 && generator.mRegManager && generator.mRegManager->isComponentPackedArray(registerId))
    return perColumnCount(type);
  return fallback;
}

// Only stages 0 to 3 are served; stage 4 reads through readInputAttribute. The stage and storage
// class select a per-vertex or a per-patch intrinsic, and the components are then taken out of the
// slot vectors it returns. The declarations come from mStageIntrinsics, so initTypeCache must have
// run for this stage.
uint32_t readStageInput(CodeGenerator &generator, const RegisterSlotRecord &record, uint32_t vertexIndexMode,
                        llvm::Value *vertexIndex, llvm::Value *index, llvm::Value *stride, uint32_t count,
                        llvm::Value **out) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  uint8_t stage = generator.stageCode();
  if (stage > 3)
    return kCodeGenUnsupported;
  uint32_t kind = record.storageClass;
  // In this mode the answer is the control point count held in a module global, not an input
  // register. Each entry of out gets the same value, and index and stride are ignored.
  if (stage != 0 && vertexIndexMode == 1) {
    llvm::Module *module = generator.llvmModule();
    llvm::GlobalVariable *patchSize = module ? module->getGlobalVariable("TessInputControlPointCount") : nullptr;
    if (!patchSize)
      return kCodeGenUnsupported;
    // The bit cast keeps the integer's bits in a float, the word type the input reads deliver; a
    // numeric conversion would change the bits a later cast back recovers.
    llvm::Value *value = builder.CreateBitCast(builder.CreateLoad(builder.getInt32Ty(), patchSize),
                                               builder.getFloatTy());
    for (uint32_t i = 0; i < count; ++i)
      out[i] = value;
    return kCodeGenOk;
  }
  llvm::Value *vertex = indexValue(generator, vertexIndex);
  // These storage classes have no vertex of their own. The zero matters in stage 3, whose
  // intrinsic takes a vertex for all classes; the per-patch calls pass none.
  if (stage != 0 && (kind == 10 || kind == 13 || kind == 34))
    vertex = builder.getInt32(0);
  llvm::Function **intrinsics = generator.mStageIntrinsics;
  llvm::Function *perVertex = nullptr;
  llvm::Function *perPatch = nullptr;
  switch (stage) {
  case 0:
    // This usage code is answered by a helper that receives the linear index directly, so there is
    // no slot vector to split.
    if (record.usageCode == 25) {
      llvm::Function *vertexId = generator.getHelperBySelector(kVertexIdSelector, builder.getInt32Ty());
      if (!vertexId)
        return kCodeGenUnsupported;
      return readComponents(generator, record, index, stride, count, out, [&](llvm::Value *linear) {
        return builder.CreateCall(vertexId, {linear});
      });
    }
    perPatch = intrinsics[kIntrinsicShaderInputVec];
    break;
  case 1:
    // A storage class without an intrinsic in its stage leaves both pointers null, and the check
    // after the switch turns that into kCodeGenUnsupported.
    perVertex = kind == 2 ? intrinsics[kIntrinsicHsInputVec]
                : kind == 3 ? intrinsics[kIntrinsicHsOutputControlPointInputVec]
                            : nullptr;
    perPatch = kind == 34 ? intrinsics[kIntrinsicHsPatchConstInputVec] : nullptr;
    break;
  case 2:
    perVertex = kind == 2 ? intrinsics[kIntrinsicDsControlPointInputVec] : nullptr;
    perPatch = kind == 13 ? intrinsics[kIntrinsicDsPatchConstInputVec] : nullptr;
    break;
  default:
    perVertex = intrinsics[kIntrinsicGsInputVec];
    break;
  }
  if (!perVertex && !perPatch)
    return kCodeGenUnsupported;
  uint32_t code = getInterpolationCode(record.registerId, record.variableType.interpolation,
                                       record.variableType.auxiliaryClass, record.usageCode);
  // Code 0 is replaced by 2, as in readInputAttribute. Only the stage 0 call passes this value on;
  // the other intrinsics have no such argument.
  llvm::Value *interpolation = builder.getInt32(code == 0 ? 2 : code);
  // The components of one slot come from one read of its vector: a
  // constant slot number is the same value for each of them.
  llvm::Value *lastSlot = nullptr;
  llvm::Value *lastVector = nullptr;
  return readComponents(generator, record, index, stride, count, out, [&](llvm::Value *linear) {
    return slotComponent(builder, linear, [&](llvm::Value *slot) -> llvm::Value * {
      // LLVM constants are unique objects, so equal pointers mean equal slots. Linear indices 4 to
      // 7 all fold to slot 1 and share one call with four extracts. A computed slot is a new
      // instruction for each component and is read again.
      if (slot == lastSlot && llvm::isa<llvm::Constant>(slot))
        return lastVector;
      if (perVertex)
        lastVector = builder.CreateCall(perVertex, {vertex, slot});
      else if (stage == 0)
        lastVector = builder.CreateCall(perPatch, {slot, interpolation});
      else
        lastVector = builder.CreateCall(perPatch, {slot});
      // The slot and its vector must be updated together, or a later match would return the vector
      // of another slot.
      lastSlot = slot;
      return lastVector;
    });
  });
}

uint32_t readInputAttribute(CodeGenerator &generator, const RegisterSlotRecord &record, InterpolationMode mode,
                            llvm::Value *const arguments[2], llvm::Value *index, llvm::Value *stride,
                            uint32_t count, llvm::Value **out) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Module *module = generator.llvmModule();
  if (!module)
    return kCodeGenUnsupported;
  uint8_t qualifier = record.variableType.interpolation;
  bool atSampleOrOffset = mode == InterpolationMode::Sample || mode == InterpolationMode::Offset;
  // Flat inputs do not vary across the primitive, so even in Sample or Offset mode they take the
  // ordinary read below. The index and stride are widened here because interpolateInput adds them
  // as they come.
  if (record.storageClass == 2 && atSampleOrOffset && qualifier != kFlat)
    return generator.interpolateInput(mode, qualifier, arguments, indexValue(generator, index),
                                      indexValue(generator, stride), count, out);
  // Only half registers change the overload. Doubles are read as two float words, which
  // combineWords requires.
  llvm::Type *overload = generator.valueClassOfRegister(record) == ValueClass::Half ? builder.getHalfTy()
                                                                                    : builder.getFloatTy();
  // Centroid mode overrides the sampling declared on the variable; otherwise the declared one
  // selects the table row.
  uint8_t sampling = mode == InterpolationMode::Centroid ? 1 : record.variableType.auxiliaryClass;
  uint32_t code = getInterpolationCode(record.registerId, qualifier, sampling, record.usageCode);
  llvm::Value *interpolation = builder.getInt32(code);
  // Code 0 means that no interpolation was settled by the declaration. Most inputs then use 2, but
  // usage codes 13 and 14 ask a helper at run time. A declared qualifier wins: usage code 13 as
  // flat already has code 1 and skips the helper.
  if (code == 0) {
    interpolation = builder.getInt32(2);
    if (record.usageCode == 13 || record.usageCode == 14) {
      llvm::Function *colourMode = generator.getHelperBySelector(kColorInterpolationModeSelector, builder.getInt32Ty());
      if (!colourMode)
        return kCodeGenUnsupported;
      interpolation = builder.CreateCall(colourMode, {});
    }
  }
  llvm::Function *input = getOrvIntrinsicDeclaration(*module, kOrvInputVec, {overload});
  if (!input)
    return kCodeGenUnsupported;
  // This intrinsic takes the linear index and returns a single component, so no slot division or
  // vector reuse is needed here.
  return readComponents(generator, record, index, stride, count, out, [&](llvm::Value *linear) {
    return builder.CreateCall(input, {linear, interpolation});
  });
}

// Components are chosen by mask and stay at their own positions in out. With mask {1, 0, 1, 0} the
// reads are at index and index + 2 * stride, they go to out[0] and out[2], and out[1] and out[3]
// are left as they were.
uint32_t readPhaseInput(CodeGenerator &generator, const RegisterSlotRecord &record, llvm::Value *index,
                        llvm::Value *stride, const uint8_t mask[4], llvm::Value **out) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Module *module = generator.llvmModule();
  llvm::Function *phaseInput = module ? getOrvIntrinsicDeclaration(*module, kOrvPhaseInput, {}) : nullptr;
  if (!phaseInput)
    return kCodeGenUnsupported;
  uint32_t bound = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (mask[i])
      bound = i + 1;
  llvm::Value *base = indexValue(generator, index);
  llvm::Value *step = indexValue(generator, stride);
  for (uint32_t i = 0; i < bound; ++i) {
    if (!mask[i])
      continue;
    // The position is computed from the base for each component, not by running addition, so
    // skipped components need no instructions of their own.
    llvm::Value *position = builder.CreateAdd(base, builder.CreateMul(builder.getInt32(i), step));
    llvm::Value *value = builder.CreateCall(phaseInput, {position});
    if (isDoubleRegister(record))
      value = combineWords(builder, value,
                           builder.CreateCall(phaseInput, {builder.CreateAdd(position, builder.getInt32(1))}));
    out[i] = value;
  }
  return kCodeGenOk;
}

// One component is read at base + component * stride: base 8, component 2 and stride 4 give
// position 16. A null base or stride counts as 0. The result is null when the stage has no
// runtime-value declaration.
llvm::Value *readRuntimeValue(CodeGenerator &generator, uint32_t typeCode, llvm::Value *base, uint32_t component,
                              llvm::Value *stride) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Function *runtime = generator.mStageIntrinsics[kIntrinsicRuntimeValue];
  if (!runtime)
    return nullptr;
  llvm::Value *position =
      builder.CreateAdd(indexValue(generator, base), builder.CreateMul(builder.getInt32(component),
                                                                       indexValue(generator, stride)));
  llvm::Value *value = builder.CreateCall(runtime, {position});
  // The code constant is a signed 16-bit value. Going through uint16_t widens it with zeros, so
  // typeCode must hold the code zero-extended for doubles to be recognised.
  if (typeCode == uint32_t(uint16_t(kDoubleCode)))
    value = combineWords(builder, value, builder.CreateCall(runtime, {builder.CreateAdd(position, builder.getInt32(1))}));
  return value;
}

namespace {

/// The system-value number of component \p component of built-in usage
/// code \p usageCode in \p stage; -1 for the tessellation-control
/// control-point id.
int32_t systemValueNumber(uint32_t usageCode, uint8_t stage, uint32_t component) {
  // Vector built-ins map to consecutive numbers: usage code 12 gives 21, 22 and 23 for components
  // 0 to 2, and a fourth component falls back to 0. Some codes depend on the stage, and
  // readSystemValue then picks the intrinsic or helper by the number, not by the usage code.
  switch (usageCode) {
  case 1:
    return stage == 3 || stage == 4 ? int32_t(component) : 0;
  case 8:
    return 7;
  case 12:
    return component < 3 ? int32_t(21 + component) : 0;
  case 20:
    return int32_t(29 + component);
  case 21:
    return 4;
  case 26:
    return 5;
  case 27:
    return stage == 3 ? 6 : stage == 1 ? -1 : 20;
  case 28:
    return 9;
  case 30:
    return 8;
  case 45:
    return component < 3 ? int32_t(14 + component) : 0;
  case 46:
    return component < 3 ? int32_t(17 + component) : 0;
  default:
    return 0;
  }
}

/// gl_SampleMaskIn: the coverage, limited to the current sample's bit when
/// the sample rate applies.
llvm::Value *readSampleMaskIn(CodeGenerator &generator, llvm::Function *systemValue) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *coverage = builder.CreateCall(systemValue, {builder.getInt32(8)});
  bool phases = generator.mPhaseMask != 0;
  bool samplePhase = generator.mCurrentPhase == 1;
  generator.mUsageFlags[kUsageFlagSampleMaskInput] = 1;
  // Without phases the stage's own shading rate decides.
  StageRegisterAllocator *allocator = generator.getRegisterAllocator();
  // With phases, only phase 1 counts as running per sample, whatever the allocator says. A missing
  // allocator counts as no sample-rate inputs.
  bool perSample = phases ? samplePhase : allocator && allocator->usesSampleRateInputs();
  generator.mUsageFlags[kUsageFlagPerSample] = uint8_t(perSample);
  generator.mUsageFlags[kUsageFlagSystemValue] = 1;
  // Phase 0 has no single current sample, so the whole coverage is returned. This value is still a
  // float holding mask bits, while the helper call at the end gives an i32; convertToVariableType
  // accepts either.
  if (phases && !samplePhase)
    return coverage;
  llvm::Function *allow = generator.getHelperBySelector(kAllowNeighboursSelector, builder.getInt32Ty());
  if (!allow)
    return nullptr;
  llvm::Value *bits = builder.CreateBitCast(coverage, builder.getInt32Ty());
  llvm::Value *sample = builder.CreateBitCast(builder.CreateCall(systemValue, {builder.getInt32(9)}),
                                              builder.getInt32Ty());
  // The current sample's bit is kept only if it is covered: coverage 1011 in binary with sample 1
  // gives 0010, and with sample 2 gives 0. The helper receives both this and the full mask.
  llvm::Value *own = builder.CreateAnd(builder.CreateShl(builder.getInt32(1), sample), bits);
  return builder.CreateCall(allow, {bits, own});
}

} // namespace

// The mask and out are indexed relative to start. Usage code 12 with start 1 and mask {1, 0, 0, 0}
// reads number 22 into out[0]. Unmasked entries are not touched, and a failure leaves the earlier
// ones written.
uint32_t readSystemValue(CodeGenerator &generator, uint32_t usageCode, llvm::Value *vertexIndex, uint32_t start,
                         const uint8_t mask[4], llvm::Value **out) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  uint8_t stage = generator.stageCode();
  // The vector built-ins read from the component asked for: a read of
  // gl_TessCoord.y alone is v, not u.
  if (usageCode != 1 && usageCode != 12 && usageCode != 43 && usageCode != 45 && usageCode != 46)
    start = 0;
  llvm::Function *systemValue = generator.mStageIntrinsics[kIntrinsicSystemValue];
  llvm::Function *gsSystemValue = generator.mStageIntrinsics[kIntrinsicGsSystemValue];
  llvm::Function *controlPoint = generator.mStageIntrinsics[kIntrinsicHsControlPointId];
  llvm::Type *floatType = builder.getFloatTy();
  for (uint32_t j = 0; j < 4 && start + j < 4; ++j) {
    if (!mask[j])
      continue;
    int32_t c = systemValueNumber(usageCode, stage, start + j);
    llvm::Value *value = nullptr;
    // The number -1 is only a marker and must be caught here; the general call at the end would
    // pass it on as 0xFFFFFFFF.
    if (stage == 1 && (c == -1 || c == 20)) {
      value = controlPoint ? builder.CreateCall(controlPoint, {}) : nullptr;
    } else if (stage == 3) {
      // Numbers 5 and 6 belong to the whole primitive, so vertex 0 is read whatever vertex index
      // was given.
      llvm::Value *vertex = c == 5 || c == 6 ? builder.getInt32(0) : indexValue(generator, vertexIndex);
      value = gsSystemValue ? builder.CreateCall(gsSystemValue, {vertex, builder.getInt32(uint32_t(c))}) : nullptr;
    } else if (stage == 4 && (c == 0 || c == 1)) {
      llvm::Function *coordinate =
          generator.getHelperBySelector(c == 0 ? kFragCoordXSelector : kFragCoordYSelector, floatType);
      value = coordinate ? builder.CreateCall(coordinate, {}) : nullptr;
      // Pixel centres lie at half coordinates unless the layout flag asks for whole ones, so a
      // helper value of 3.0 becomes 3.5.
      if (value && !generator.mFragCoordLayout[0])
        value = builder.CreateFAdd(value, llvm::ConstantFP::get(floatType, 0.5));
    } else if (stage == 4 && (c == 3 || c == 4)) {
      // The two helpers differ in result type: number 3 yields a float and number 4 an i1, so out
      // can hold a boolean. Number 2 has no helper and goes to the general intrinsic below.
      llvm::Function *helper = c == 3 ? generator.getHelperBySelector(kFragCoordWSelector, floatType)
                                      : generator.getHelperBySelector(kFrontFacingSelector, builder.getInt1Ty());
      value = helper ? builder.CreateCall(helper, {}) : nullptr;
    } else if (stage == 4 && c == 8) {
      value = systemValue ? readSampleMaskIn(generator, systemValue) : nullptr;
    } else {
      value = systemValue ? builder.CreateCall(systemValue, {builder.getInt32(uint32_t(c))}) : nullptr;
    }
    if (!value)
      return kCodeGenUnsupported;
    out[j] = value;
  }
  return kCodeGenOk;
}

// Despite the name no load is emitted here: the result is what emitBufferPointer gives for the
// chosen buffer and element type. The usage kind picks the buffer kind and how the buffer index is
// formed; kinds without a case use buffer kind 15 and index 0.
llvm::Value *loadUniformComponent(CodeGenerator &generator, const RegisterSlotRecord &record,
                                  llvm::Value *dynamicIndex) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  uint32_t usageKind = record.usageKind;
  uint32_t bufferKind = 15;
  switch (usageKind) {
  case 2:
    bufferKind = 0;
    break;
  case 4: case 5:
    bufferKind = 1;
    break;
  case 9:
    bufferKind = 3;
    break;
  default:
    break;
  }
  llvm::Value *index = builder.getInt32(0);
  if (usageKind == 2 || usageKind == 5) {
    // The register's buffer: its constant buffer or its storage unit.
    index = builder.getInt32(record.auxWord);
    // The dynamic index is added only for usage kinds 2 and 5; the other kinds ignore it.
    if (dynamicIndex)
      index = builder.CreateAdd(index, indexValue(generator, dynamicIndex));
  } else if (usageKind == 4) {
    index = builder.getInt32(record.slotIndex);
  }
  llvm::Type *element = typeForValueClass(generator.types(), generator.valueClassOfRegister(record));
  if (!element)
    return nullptr;
  // Booleans, 16-bit integers and halves are addressed as 32-bit words. convertToVariableType
  // narrows such a word to the variable's type.
  if (element->isIntegerTy(1) || element->isIntegerTy(16))
    element = builder.getInt32Ty();
  else if (element->isHalfTy())
    element = builder.getFloatTy();
  // Each call takes the current serial and advances it, so two pointers made here do not share a
  // number.
  return generator.emitBufferPointer(index, bufferKind, element, generator.mDynamicBufferSerial++);
}

// Only the narrower operand changes, and it is widened to i32, so the wider one must be i32 for
// the types to match afterwards. Operands of equal type stay as they are, even when both are
// 16-bit.
void unifyIntegerWidths(llvm::IRBuilder<> &builder, llvm::Value *&a, llvm::Value *&b, bool isSigned) {
  auto widen = [&](llvm::Value *value) -> llvm::Value * {
    if (value->getType()->isIntegerTy(32))
      return value;
    // A value that was cut down from i32 is replaced by its source, which needs no instruction and
    // brings back the upper bits the truncation removed.
    if (auto *truncation = llvm::dyn_cast<llvm::TruncInst>(value))
      if (truncation->getOperand(0)->getType()->isIntegerTy(32))
        return truncation->getOperand(0);
    return isSigned ? builder.CreateSExt(value, builder.getInt32Ty()) : builder.CreateZExt(value, builder.getInt32Ty());
  };
  if (a->getType() == b->getType())
    return;
  unsigned widthA = a->getType()->getIntegerBitWidth(), widthB = b->getType()->getIntegerBitWidth();
  if (widthA < widthB)
    a = widen(a);
  else
    b = widen(b);
}

// The sum counts components from base, and stride is set to the distance between successive
// components of the result. For a column-major 4x4 float matrix array with 4 components per slot,
// array index 1, column 2 and row 3 give 16 + 8 + 3 = 27 with stride 4.
llvm::Value *computeDynamicInputIndex(CodeGenerator &generator, llvm::Value *base, llvm::Value *arrayIndex,
                                      llvm::Value *columnIndex, llvm::Value *rowIndex,
                                      const RegisterSlotRecord &record, uint32_t componentsPerSlot,
                                      uint32_t &stride) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  const __GLSLvariableType &type = record.variableType;
  // Widening before the multiplications keeps the products from wrapping in 16 bits: index 20000
  // times 4 is 80000, which an i16 would hold as 14464. Without the setting, the products are
  // formed in the index's own width and widened in add.
  if (settings().OGL_useHighpArrayIndices) {
    auto zeroExtend = [&](llvm::Value *value) {
      return value && !value->getType()->isIntegerTy(32) ? builder.CreateZExt(value, builder.getInt32Ty()) : value;
    };
    arrayIndex = zeroExtend(arrayIndex);
    columnIndex = zeroExtend(columnIndex);
    if (rowIndex && !rowIndex->getType()->isIntegerTy(32))
      rowIndex = toUint32(builder, rowIndex);
  }
  bool rowMajor = type.rowMajor != 0;
  // Registers that count in 32-bit words need two per double. Buffer-backed registers and usage
  // kinds 9 and 2 are excluded and keep a factor of 1.
  uint32_t doubleFactor =
      isDoubleRegister(record) && !isBufferBacked(record) && record.usageKind != 9 && record.usageKind != 2 ? 2 : 1;
  stride = doubleFactor;
  uint32_t n = componentsPerSlot;
  llvm::Value *sum = base ? base : builder.getInt32(0);
  auto add = [&](llvm::Value *term) {
    unifyIntegerWidths(builder, sum, term, false);
    sum = builder.CreateAdd(sum, term);
  };
  // One array element spans as many slots as the matrix has stored vectors: rows when row-major,
  // columns otherwise. Three columns at 4 components each make 12, so array index 2 adds 24.
  if (arrayIndex)
    add(builder.CreateMul(arrayIndex, llvm::ConstantInt::get(arrayIndex->getType(),
                                                             n * (rowMajor ? type.rows : type.columns))));
  if (columnIndex) {
    llvm::Value *term = columnIndex;
    if (type.columns >= 2 && !rowMajor)
      term = builder.CreateMul(columnIndex, llvm::ConstantInt::get(columnIndex->getType(), n));
    // In a row-major matrix the elements of one column lie in successive rows, so reading the
    // column moves a whole slot step each time, and the column index itself moves by one
    // component.
    if (rowMajor)
      stride = n;
    // Here the index counts single components, so doubles need it doubled to reach words. A column
    // of a column-major matrix was already scaled by the slot step.
    if ((type.columns < 2 || rowMajor) && doubleFactor == 2)
      term = builder.CreateMul(term, llvm::ConstantInt::get(term->getType(), 2));
    add(term);
  }
  if (rowIndex) {
    llvm::Value *term = rowIndex;
    if (rowMajor) {
      term = builder.CreateMul(rowIndex, llvm::ConstantInt::get(rowIndex->getType(), n));
    } else {
      // A fixed row of a column-major matrix crosses its columns, so the stride becomes the slot
      // step. This is the mirror of the row-major column case above.
      stride = n;
      if (doubleFactor == 2)
        term = builder.CreateMul(rowIndex, llvm::ConstantInt::get(rowIndex->getType(), 2));
    }
    add(term);
  }
  return sum;
}

// Values arrive as raw 32-bit words, so a float asked for as an integer is reinterpreted, not
// rounded: 1.0 becomes 0x3F800000. Combinations without a rule return the value unchanged, so the
// result may have a type other than the one requested.
llvm::Value *convertToVariableType(llvm::IRBuilder<> &builder, llvm::Value *value, llvm::Type *type) {
  llvm::Type *from = value->getType();
  if (from == type || (from->isPointerTy() && from->getPointerElementType() == type))
    return value;
  if (from->isFloatTy() || from->isDoubleTy()) {
    if (type->isHalfTy())
      return builder.CreateFPTrunc(value, type);
    // This test must come before the cast to i32, because a double has 64 bits and LLVM allows bit
    // casts only between equal sizes.
    if (from->isDoubleTy())
      return value;
    value = builder.CreateBitCast(value, builder.getInt32Ty());
    from = value->getType();
  }
  if (from->isIntegerTy(32)) {
    if (type->isIntegerTy(16))
      return builder.CreateTrunc(value, type);
    // A boolean is true for any nonzero word, so all bits are tested, where a truncation to i1
    // would look at the lowest bit alone and turn 2 into false.
    if (type->isIntegerTy(1))
      return builder.CreateICmpNE(value, builder.getInt32(0));
    return value;
  }
  // A half is extended numerically for a float; for other types its 16 bits are handed over as an
  // i16.
  if (from->isHalfTy())
    return type->isFloatTy() ? builder.CreateFPExt(value, type) : builder.CreateBitCast(value, builder.getInt16Ty());
  return value;
}

} // namespace qa
