//===- core/glsl_fe/llvm_codegen/OrvIntrinsics.cpp - GPU intrinsic decls --===//
//
// The catalogue rows, overload mangling and declaration of OrvIntrinsics.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// Function attributes of an intrinsic.
enum class AttributeKind : uint8_t { ReadNone = 1, NoUnwind = 2, ReadOnly = 3, NoDuplicate = 4 };

/// Result and parameters of a catalogue row: 0 void, 1 i1, 32 i32, the
/// float codes below, 255 down to 252 the first to fourth overload types.
constexpr uint8_t kVoid = 0;
constexpr uint8_t kI1 = 1;
constexpr uint8_t kI32 = 32;
constexpr uint8_t kFloat = 200;
constexpr uint8_t kFloat2 = 201;
constexpr uint8_t kFloat4 = 202;
constexpr uint8_t kInt4 = 203;
constexpr uint8_t kOverload0 = 255;
constexpr uint8_t kOverload1 = 254;
constexpr uint8_t kOverload2 = 253;
constexpr uint8_t kOverload3 = 252;

constexpr uint32_t kMaxParameters = 16;

struct IntrinsicRow {
  int32_t id;
  const char *name;
  AttributeKind attributes;
  uint8_t result;
  uint8_t parameterCount;
  uint8_t parameters[kMaxParameters];
};

constexpr IntrinsicRow kCatalogue[] = {
    {kOrvDsControlPointInputVec, "DCL.DSCntrlPtInputVec", AttributeKind::ReadNone, kFloat4, 2, {kI32, kI32}},
    {kOrvDsInputTessFactor, "DCL.DSInputTessFactor", AttributeKind::ReadNone, kFloat, 1, {kI32}},
    {kOrvDsPatchConstInputVec, "DCL.DSPatchConstInputVec", AttributeKind::ReadNone, kFloat4, 1, {kI32}},
    {kOrvGsInputVec, "DCL.GSinputVec", AttributeKind::ReadNone, kFloat4, 2, {kI32, kI32}},
    {kOrvGsSystemValue, "DCL.GSsystemValue", AttributeKind::ReadNone, kFloat, 2, {kI32, kI32}},
    {kOrvHsControlPointId, "DCL.HSControlPointID", AttributeKind::NoUnwind, kI32, 0, {}},
    {kOrvHsOutputControlPointInputVec, "DCL.HSOutputCntrlPtInputVec", AttributeKind::ReadOnly, kFloat4, 2,
     {kI32, kI32}},
    {kOrvHsPatchConstInputVec, "DCL.HSPatchConstInputVec", AttributeKind::ReadOnly, kFloat4, 1, {kI32}},
    {kOrvHsInputVec, "DCL.HSinputVec", AttributeKind::ReadNone, kFloat4, 2, {kI32, kI32}},
    {kOrvShaderInputVec, "DCL.ShaderInputVec", AttributeKind::ReadNone, kOverload0, 2, {kI32, kI32}},
    {kOrvSystemValue, "DCL.SystemValue", AttributeKind::ReadNone, kOverload0, 1, {kI32}},
    {kOrvInputVec, "DCL.inputVec", AttributeKind::ReadNone, kOverload0, 2, {kI32, kI32}},
    {kOrvEndPrimitive, "EndPrimitive", AttributeKind::NoUnwind, kVoid, 1, {kI32}},
    {kOrvGetBufferPtr, "GetBufferPtr", AttributeKind::ReadNone, kOverload0, 2, {kI32, kI32}},
    {kOrvGradientX, "GradientX", AttributeKind::ReadNone, kOverload0, 1, {kOverload0}},
    {kOrvGradientXFine, "GradientXfine", AttributeKind::ReadNone, kFloat, 1, {kFloat}},
    {kOrvGradientY, "GradientY", AttributeKind::ReadNone, kOverload0, 1, {kOverload0}},
    {kOrvGradientYFine, "GradientYfine", AttributeKind::ReadNone, kFloat, 1, {kFloat}},
    {kOrvInterpolate, "Interpolate", AttributeKind::ReadNone, kFloat, 2, {kI32, kFloat2}},
    {kOrvOutput, "OUTPUT", AttributeKind::NoUnwind, kVoid, 6,
     {kOverload0, kOverload0, kOverload0, kOverload0, kI32, kI32}},
    {kOrvOutputGs, "OUTPUTGS", AttributeKind::NoUnwind, kVoid, 7, {kFloat, kFloat, kFloat, kFloat, kI32, kI32, kI32}},
    {kOrvOutputTessControlPoint, "OutputTessControlPoint", AttributeKind::NoUnwind, kVoid, 7,
     {kFloat, kFloat, kFloat, kFloat, kI32, kI32, kI32}},
    {kOrvOutputTessFactors, "OutputTessFactors", AttributeKind::NoUnwind, kVoid, 6,
     {kFloat, kFloat, kFloat, kFloat, kFloat, kFloat}},
    {kOrvPhaseInput, "PHASE.INPUT", AttributeKind::ReadNone, kFloat, 1, {kI32}},
    {kOrvPhaseOutput, "PHASE.OUTPUT", AttributeKind::NoUnwind, kVoid, 2, {kFloat, kI32}},
    {kOrvPatchConstantOutput, "PatchConstantOutput", AttributeKind::NoUnwind, kVoid, 6,
     {kOverload0, kOverload0, kOverload0, kOverload0, kI32, kI32}},
    {kOrvPullSampleIndexBarys, "PullSampleIndexBarys", AttributeKind::ReadNone, kFloat2, 2, {kI32, kI1}},
    {kOrvPullSnappedBarys, "PullSnappedBarys", AttributeKind::ReadNone, kFloat2, 3, {kI32, kI32, kI1}},
    {kOrvRoundNearestEven, "ROUNDNE", AttributeKind::ReadNone, kFloat, 1, {kFloat}},
    {kOrvRenderTargetRead, "RenderTargetRead", AttributeKind::ReadOnly, kFloat4, 1, {kI32}},
    {kOrvRenderTargetReadSampleFreq, "RenderTargetReadSampleFreq", AttributeKind::ReadOnly, kFloat4, 2,
     {kI32, kI32}},
    {kOrvRuntimeValue, "RuntimeValue", AttributeKind::ReadNone, kFloat, 1, {kI32}},
    {kOrvSetStream, "SetStream", AttributeKind::NoUnwind, kVoid, 2, {kI32, kI32}},
    {kOrvBitfieldInsert, "bfi", AttributeKind::ReadNone, kI32, 4, {kI32, kI32, kI32, kI32}},
    {kOrvBitfieldReverse, "bfrev", AttributeKind::ReadNone, kI32, 1, {kI32}},
    {kOrvCompareExchangeRaw, "cmpxchgatomicraw", AttributeKind::NoUnwind, kI32, 4, {kOverload0, kI32, kI32, kI32}},
    {kOrvCompareExchangeTyped, "cmpxchgatomictyped", AttributeKind::NoUnwind, kI32, 6,
     {kOverload0, kI32, kI32, kI32, kI32, kI32}},
    {kOrvDiscard, "discard", AttributeKind::NoUnwind, kVoid, 1, {kI1}},
    {kOrvDwordAtomicRaw, "dwordatomicraw", AttributeKind::NoUnwind, kI32, 4, {kOverload0, kI32, kI32, kI32}},
    {kOrvDwordAtomicTyped, "dwordatomictyped", AttributeKind::NoUnwind, kI32, 6,
     {kOverload0, kI32, kI32, kI32, kI32, kI32}},
    {kOrvFirstBitHigh, "firstbitHi", AttributeKind::ReadNone, kI32, 1, {kI32}},
    {kOrvFirstBitLow, "firstbitLo", AttributeKind::ReadNone, kI32, 1, {kI32}},
    {kOrvFirstBitSignedHigh, "firstbitShi", AttributeKind::ReadNone, kI32, 1, {kI32}},
    {kOrvFsat, "fsat", AttributeKind::ReadNone, kOverload0, 1, {kOverload0}},
    {kOrvGather4ComparePointer, "gather4Cptr", AttributeKind::ReadNone, kOverload0, 11,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32, kI32}},
    {kOrvGather4OffsetsComparePointer, "gather4POCptr", AttributeKind::ReadNone, kOverload0, 12,
     {kOverload1, kOverload1, kOverload1, kI32, kI32, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32, kI32}},
    {kOrvGather4OffsetsPointer, "gather4POptr", AttributeKind::ReadNone, kOverload0, 11,
     {kOverload1, kOverload1, kI32, kI32, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32, kI32}},
    {kOrvGather4Pointer, "gather4ptr", AttributeKind::ReadNone, kOverload0, 10,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32, kI32}},
    {kOrvGlobalSync, "globalSync", AttributeKind::NoUnwind, kVoid, 0, {}},
    {kOrvSignedBitfieldExtract, "ibfe", AttributeKind::ReadNone, kI32, 3, {kI32, kI32, kI32}},
    {kOrvSignedMultiplyHigh, "imulH", AttributeKind::ReadNone, kOverload0, 2, {kOverload0, kOverload0}},
    {kOrvLoadMcsPointer, "ldmcsptr", AttributeKind::ReadNone, kOverload0, 8,
     {kI32, kI32, kI32, kI32, kOverload1, kI32, kI32, kI32}},
    {kOrvLoadMultisamplePointer, "ldmsptr", AttributeKind::ReadNone, kOverload0, 11,
     {kI32, kI32, kI32, kI32, kI32, kI32, kI32, kOverload1, kI32, kI32, kI32}},
    {kOrvLoadPointer, "ldptr", AttributeKind::ReadOnly, kOverload0, 8,
     {kI32, kI32, kI32, kI32, kOverload1, kI32, kI32, kI32}},
    {kOrvLodPointer, "lodptr", AttributeKind::ReadNone, kOverload0, 6,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3}},
    {kOrvMax, "max", AttributeKind::ReadNone, kOverload0, 2, {kOverload0, kOverload0}},
    {kOrvMemoryFence, "memoryfence", AttributeKind::NoUnwind, kVoid, 6, {kI1, kI1, kI1, kI1, kI1, kI1}},
    {kOrvMin, "min", AttributeKind::ReadNone, kOverload0, 2, {kOverload0, kOverload0}},
    {kOrvResInfoPointer, "resinfoptr", AttributeKind::ReadNone, kInt4, 2, {kOverload0, kI32}},
    {kOrvSampleBiasComparePointer, "sampleBCptr", AttributeKind::ReadNone, kOverload0, 11,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvSampleBiasPointer, "sampleBptr", AttributeKind::ReadNone, kOverload0, 11,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvSampleComparePointer, "sampleCptr", AttributeKind::ReadNone, kOverload0, 11,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvSampleGradientsComparePointer, "sampleDCptr", AttributeKind::ReadNone, kOverload0, 16,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvSampleGradientsPointer, "sampleDptr", AttributeKind::ReadNone, kOverload0, 16,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvSampleLevelComparePointer, "sampleLCptr", AttributeKind::ReadNone, kOverload0, 11,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvSampleLevelPointer, "sampleLptr", AttributeKind::ReadNone, kOverload0, 10,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvSampleInfoPointer, "sampleinfoptr", AttributeKind::ReadNone, kInt4, 1, {kOverload0}},
    {kOrvSamplePointer, "sampleptr", AttributeKind::ReadNone, kOverload0, 10,
     {kOverload1, kOverload1, kOverload1, kOverload1, kOverload1, kOverload2, kOverload3, kI32, kI32, kI32}},
    {kOrvThreadGroupBarrier, "threadgroupbarrier", AttributeKind::NoDuplicate, kVoid, 0, {}},
    {kOrvTypedRead, "typedread", AttributeKind::ReadOnly, kFloat4, 4, {kOverload0, kI32, kI32, kI32}},
    {kOrvTypedWrite, "typedwrite", AttributeKind::NoUnwind, kVoid, 9,
     {kOverload0, kI32, kI32, kI32, kI32, kFloat, kFloat, kFloat, kFloat}},
    {kOrvAddWithCarry, "uaddc", AttributeKind::ReadNone, kOverload0, 2, {kOverload1, kOverload1}},
    {kOrvUavSerializeAll, "uavSerializeAll", AttributeKind::NoUnwind, kVoid, 0, {}},
    {kOrvUnsignedBitfieldExtract, "ubfe", AttributeKind::ReadNone, kI32, 3, {kI32, kI32, kI32}},
    {kOrvUnsignedMultiplyHigh, "umulH", AttributeKind::ReadNone, kOverload0, 2, {kOverload0, kOverload0}},
    {kOrvSubtractWithBorrow, "usubb", AttributeKind::ReadNone, kOverload0, 2, {kOverload1, kOverload1}},
};

const IntrinsicRow *findRow(int32_t id) {
  for (const IntrinsicRow &row : kCatalogue)
    if (row.id == id)
      return &row;
  return nullptr;
}

llvm::Type *rowType(llvm::LLVMContext &context, uint8_t code, llvm::ArrayRef<llvm::Type *> overloads) {
  if (code == kOverload0)
    return overloads.empty() ? nullptr : overloads[0];
  if (code == kOverload1)
    return overloads.size() < 2 ? nullptr : overloads[1];
  if (code == kOverload2)
    return overloads.size() < 3 ? nullptr : overloads[2];
  if (code == kOverload3)
    return overloads.size() < 4 ? nullptr : overloads[3];
  switch (code) {
  case kVoid:
    return llvm::Type::getVoidTy(context);
  case kFloat:
    return llvm::Type::getFloatTy(context);
  case kFloat2:
    return llvm::FixedVectorType::get(llvm::Type::getFloatTy(context), 2);
  case kFloat4:
    return llvm::FixedVectorType::get(llvm::Type::getFloatTy(context), 4);
  case kInt4:
    return llvm::FixedVectorType::get(llvm::Type::getInt32Ty(context), 4);
  default:
    return llvm::Type::getIntNTy(context, code);
  }
}

llvm::AttributeList attributesOf(llvm::LLVMContext &context, AttributeKind kind) {
  llvm::AttrBuilder attributes(context);
  attributes.addAttribute(llvm::Attribute::NoUnwind);
  switch (kind) {
  case AttributeKind::ReadNone:
    attributes.addAttribute(llvm::Attribute::ReadNone);
    break;
  case AttributeKind::ReadOnly:
    attributes.addAttribute(llvm::Attribute::ReadOnly);
    break;
  case AttributeKind::NoDuplicate:
    attributes.addAttribute(llvm::Attribute::NoDuplicate);
    break;
  case AttributeKind::NoUnwind:
    break;
  }
  return llvm::AttributeList::get(context, llvm::AttributeList::FunctionIndex, attributes);
}

std::string scalarName(const llvm::Type *type) {
  if (type->isHalfTy())
    return "f16";
  if (type->isFloatTy())
    return "f32";
  if (type->isDoubleTy())
    return "f64";
  if (type->isIntegerTy())
    return "i" + std::to_string(type->getIntegerBitWidth());
  return "Other";
}

} // namespace

std::string mangleOverloadType(const llvm::Type *type) {
  if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type))
    return "p" + std::to_string(pointer->getAddressSpace()) +
           mangleOverloadType(pointer->getPointerElementType());
  if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
    return "a" + std::to_string(array->getNumElements()) + mangleOverloadType(array->getElementType());
  if (auto *structure = llvm::dyn_cast<llvm::StructType>(type))
    return structure->hasName() ? structure->getName().str() : std::string();
  if (auto *function = llvm::dyn_cast<llvm::FunctionType>(type)) {
    std::string text = "f_" + mangleOverloadType(function->getReturnType());
    for (llvm::Type *parameter : function->params())
      text += mangleOverloadType(parameter);
    if (function->isVarArg())
      text += "vararg";
    return text + "f";
  }
  if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type))
    return "v" + std::to_string(vector->getNumElements()) + mangleOverloadType(vector->getElementType());
  return scalarName(type);
}

std::string getOrvIntrinsicName(int32_t id, llvm::ArrayRef<llvm::Type *> overloads) {
  const IntrinsicRow *row = findRow(id);
  if (!row)
    return std::string();
  std::string name = std::string("orvx.OrvISA.") + row->name;
  for (llvm::Type *overload : overloads)
    name += "." + mangleOverloadType(overload);
  return name;
}

llvm::Function *getOrvIntrinsicDeclaration(llvm::Module &module, int32_t id,
                                           llvm::ArrayRef<llvm::Type *> overloads) {
  const IntrinsicRow *row = findRow(id);
  if (!row)
    return nullptr;
  llvm::LLVMContext &context = module.getContext();
  llvm::Type *result = rowType(context, row->result, overloads);
  if (!result)
    return nullptr;
  llvm::Type *parameters[kMaxParameters];
  for (uint32_t i = 0; i < row->parameterCount; ++i) {
    parameters[i] = rowType(context, row->parameters[i], overloads);
    if (!parameters[i])
      return nullptr;
  }
  llvm::FunctionType *type =
      llvm::FunctionType::get(result, llvm::makeArrayRef(parameters, row->parameterCount), false);
  llvm::FunctionCallee callee =
      module.getOrInsertFunction(getOrvIntrinsicName(id, overloads), type, attributesOf(context, row->attributes));
  return llvm::dyn_cast<llvm::Function>(callee.getCallee());
}

} // namespace qa
