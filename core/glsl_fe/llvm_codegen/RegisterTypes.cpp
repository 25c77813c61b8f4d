//===- core/glsl_fe/llvm_codegen/RegisterTypes.cpp - Register and operation types
//
// The value classes and storage types of the stage's registers, the
// operand and result types of the built-in operations, and the slot and
// variable helpers they use.
//
//===----------------------------------------------------------------------===//
#include "core/context/Settings.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/PrecisionFormatTable.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

namespace qa {

namespace {

// Chooses LLVM types for the stage's registers and for the operands and results of built-in
// operations, and converts operand values to match. A register's type code and precision qualifier
// give a value class, narrowed only while low precision is active, and storageTypeOfRegister wraps
// that class's type in arrays for rows, columns, array dimensions and enclosing registers. For an
// operation, getOperationTypes looks up a rule in kTypeRules and may widen operand slots before it
// reads their class. Both it and commonOperandType change slots in place, through
// changeSlotPrecision, so callers must use the slots' values after the call, not copies taken
// before it.
constexpr uint32_t kFloatCode = 5126;
constexpr uint32_t kIntCode = 5124;
constexpr uint32_t kUintCode = 5125;
constexpr uint32_t kDoubleHalvesCode = 5131;

/// How getOperationTypes answers an operation code.
enum class TypeRule : uint8_t {
  None,               ///< both null
  Common,             ///< both commonOperandType
  FirstClass,         ///< both the first operand's class type
  FirstWidened,       ///< the first operand widened, then its class type
  Normalize,          ///< FirstWidened when forced to high precision, else FirstClass
  FloatWidened,       ///< both float, the first operand widened
  BitCast,            ///< float -> i32 from a floating first operand, else i32 -> float
  BothWidened,        ///< the first two operands widened, the first's class type
  FloatToInt,         ///< float -> i32, the first operand widened
  ClassToInt,         ///< the first operand's class type -> i32
  IntToFloat,         ///< i32 -> float, the first operand widened
  IntToHalf,          ///< i32 -> half, the first operand widened
  IntToDouble,        ///< i32 -> double
  DoubleToInt,        ///< double -> i32
  Int32Widen2,        ///< both i32, two operands widened
  Int32Widen3,        ///< both i32, three operands widened
  Int32Widen4,        ///< both i32, four operands widened
  Int32Widen1,        ///< both i32, the first operand widened
  SampleRead,         ///< both <4 x float>; the first two operands' first components as i32
};

struct TypeRuleRow {
  uint16_t code;
  TypeRule rule;
};

// Each code has one row, and codes in the gaps, such as 117 and 143, fall through to
// TypeRule::None. Because typeRuleOf scans linearly, the ascending order only helps the reader.
constexpr TypeRuleRow kTypeRules[] = {
    {46, TypeRule::Common},        {65, TypeRule::Common},        {100, TypeRule::FirstClass},
    {101, TypeRule::FirstWidened}, {102, TypeRule::FirstClass},   {103, TypeRule::FirstClass},
    {104, TypeRule::Common},       {105, TypeRule::FirstClass},   {106, TypeRule::Common},
    {107, TypeRule::FirstClass},   {108, TypeRule::FirstWidened}, {109, TypeRule::Common},
    {110, TypeRule::FirstClass},   {111, TypeRule::FirstClass},   {112, TypeRule::FirstClass},
    {113, TypeRule::FirstClass},   {114, TypeRule::FirstClass},   {115, TypeRule::FirstClass},
    {116, TypeRule::FirstClass},   {118, TypeRule::Common},       {119, TypeRule::Common},
    {120, TypeRule::FirstClass},   {121, TypeRule::FirstClass},   {122, TypeRule::Common},
    {123, TypeRule::FirstClass},   {124, TypeRule::FirstClass},   {125, TypeRule::FirstClass},
    {126, TypeRule::FirstClass},   {127, TypeRule::FirstClass},   {128, TypeRule::FirstClass},
    {129, TypeRule::FirstClass},   {130, TypeRule::FirstClass},   {131, TypeRule::FirstClass},
    {132, TypeRule::Normalize},    {133, TypeRule::Common},       {134, TypeRule::Common},
    {135, TypeRule::Common},       {136, TypeRule::Common},       {137, TypeRule::Common},
    {138, TypeRule::FirstClass},   {139, TypeRule::FirstClass},   {140, TypeRule::Common},
    {141, TypeRule::Common},       {142, TypeRule::FirstClass},   {144, TypeRule::FirstWidened},
    {145, TypeRule::FirstClass},   {146, TypeRule::Common},       {147, TypeRule::Common},
    {148, TypeRule::FirstWidened}, {149, TypeRule::FirstClass},   {150, TypeRule::FirstClass},
    {151, TypeRule::FirstClass},   {152, TypeRule::FirstClass},   {153, TypeRule::FirstClass},
    {154, TypeRule::FirstClass},   {186, TypeRule::FloatWidened}, {191, TypeRule::FirstClass},
    {192, TypeRule::FirstWidened}, {193, TypeRule::FirstWidened}, {194, TypeRule::FirstClass},
    {195, TypeRule::FirstClass},   {196, TypeRule::FirstClass},   {197, TypeRule::BitCast},
    {198, TypeRule::FirstClass},   {199, TypeRule::FirstWidened}, {200, TypeRule::BothWidened},
    {201, TypeRule::FloatToInt},   {202, TypeRule::FloatToInt},   {203, TypeRule::ClassToInt},
    {204, TypeRule::ClassToInt},   {205, TypeRule::IntToFloat},   {206, TypeRule::IntToFloat},
    {207, TypeRule::IntToHalf},    {208, TypeRule::IntToHalf},    {209, TypeRule::ClassToInt},
    {210, TypeRule::IntToFloat},   {211, TypeRule::IntToDouble},  {212, TypeRule::DoubleToInt},
    {213, TypeRule::Int32Widen2},  {214, TypeRule::Int32Widen2},  {215, TypeRule::Int32Widen2},
    {216, TypeRule::Int32Widen2},  {217, TypeRule::Int32Widen3},  {218, TypeRule::Int32Widen4},
    {219, TypeRule::Int32Widen1},  {220, TypeRule::FirstClass},   {221, TypeRule::Int32Widen1},
    {222, TypeRule::Int32Widen1},  {279, TypeRule::SampleRead},   {280, TypeRule::FirstClass},
    {281, TypeRule::FirstClass},
};

TypeRule typeRuleOf(uint32_t code) {
  for (const TypeRuleRow &row : kTypeRules)
    if (row.code == code)
      return row.rule;
  return TypeRule::None;
}

// Double counts as full precision here although it has no narrower class. Bool and the 16-bit
// classes do not count, so they never force the other operands to be widened.
bool isFullPrecisionClass(ValueClass c) {
  return c == ValueClass::Float || c == ValueClass::Double || c == ValueClass::Int || c == ValueClass::Uint;
}

/// The operand's components hold a value that is not a constant.
bool hasVariableComponent(const OperandSlot &slot) {
  // Null components are skipped, so a slot that is empty or holds only constants answers false.
  // Such a slot can be narrowed without losing run-time precision.
  for (llvm::Value *value : slot.values)
    if (value && !llvm::isa<llvm::Constant>(value))
      return true;
  return false;
}

/// Whether a register record has dimensions of its own or of an enclosing
/// array.
bool hasArrayDimensions(const __GLSLvariableType &type) {
  return getDimensionCount(type.ownDimensions) != 0 || getDimensionCount(type.outerDimensions) != 0;
}

} // namespace

// Stores the null value of the variable's allocated type at the allocation point, so the variable
// is zero before code that follows that point reads it. The builder's position is put back
// afterwards, so the caller can be in the middle of another block.
void CodeGenInterface::zeroInitializeAtEntry(llvm::AllocaInst *variable) {
  llvm::IRBuilderBase::InsertPoint previous = enterAllocationPoint();
  // The anchor moves on to this store, so it names the zeroing store and no longer the instruction
  // it named before.
  allocationAnchor = builder.CreateStore(llvm::Constant::getNullValue(variable->getAllocatedType()), variable);
  // A builder that had no position on entry must end with none. Otherwise later instructions would
  // land at the allocation point by accident.
  if (previous.isSet())
    builder.restoreIP(previous);
  else
    builder.ClearInsertionPoint();
}

// Moves a slot between the 16-bit and 32-bit forms of its class: with widen, Half becomes Float;
// without it, Uint becomes Uint16. Signedness is kept. The class and the component values change
// together, so the two always agree afterwards.
void CodeGenInterface::changeSlotPrecision(OperandSlot &slot, bool widen) {
  ValueClass changed;
  switch (slot.valueClass) {
  case ValueClass::Half:
    changed = widen ? ValueClass::Float : ValueClass::Half;
    break;
  case ValueClass::Int16:
    changed = widen ? ValueClass::Int : ValueClass::Int16;
    break;
  case ValueClass::Uint16:
    changed = widen ? ValueClass::Uint : ValueClass::Uint16;
    break;
  case ValueClass::Float:
    changed = widen ? ValueClass::Float : ValueClass::Half;
    break;
  case ValueClass::Int:
    changed = widen ? ValueClass::Int : ValueClass::Int16;
    break;
  case ValueClass::Uint:
    changed = widen ? ValueClass::Uint : ValueClass::Uint16;
    break;
  // Double, Bool and other classes have no counterpart of another width, so their slots stay
  // untouched.
  default:
    return;
  }
  // Asking for the width a slot already has emits no conversions, so repeated calls on one slot
  // cost nothing.
  if (changed == slot.valueClass)
    return;
  slot.valueClass = changed;
  for (llvm::Value *&value : slot.values)
    if (value)
      value = convertToValueClass(builder, changed, value);
}

// Gathers the platform, context and stage inputs and leaves the decision to the gate. A null
// context word or null stage data contributes 0.
bool CodeGenerator::lowPrecisionActive() const {
  LowPrecisionGate gate;
  gate.renderCoreFamily = contextWord ? int32_t(contextWord->platform.eRenderCoreFamily) : 0;
  gate.contextDisables = mLowPrecisionDisabled;
  gate.stageDisables = stageData ? stageData[0] : 0;
  return gate.active();
}

ValueClass CodeGenerator::valueClassOfRegisterAtPrecision(const RegisterSlotRecord &record, uint8_t precision) {
  uint32_t typeCode = uint32_t(uint16_t(record.variableType.baseTypeCode));
  // Only plain float, int and uint have precision variants. Any other type code gets its class
  // from the code alone, whatever its qualifier.
  bool variantType = typeCode == kFloatCode || typeCode == kIntCode || typeCode == kUintCode;
  if (!variantType || !lowPrecisionActive())
    return valueClassOfTypeCode(typeCode);
  // The table maps the qualifier to an effective precision for this stage. With a precision
  // setting of 2, for example, mediump reads row {3, 1, 3, 3} and answers 3, high; with the
  // setting unset it reads {3, 1, 2, 3} and answers 2.
  uint8_t answer = getPrecisionFormatTable(mLowPrecisionDisabled).lookup(mStage, typeCode, precision);
  return lowPrecisionValueClass(typeCode, answer);
}

ValueClass CodeGenerator::valueClassOfRegister(const RegisterSlotRecord &record) {
  return valueClassOfRegisterAtPrecision(record, record.variableType.precision);
}

// Builds the type from the inside out: component, rows, columns, the register's own array, then
// arrays of enclosing registers. A float register with 3 columns and 4 rows in an array of 5
// becomes [5 x [3 x [4 x float]]]. Null when the value class has no type.
llvm::Type *CodeGenerator::storageTypeOfRegister(const RegisterSlotRecord &record) {
  const __GLSLvariableType &type = record.variableType;
  llvm::Type *storage = typeForValueClass(typeCache, valueClassOfRegister(record));
  if (!storage)
    return nullptr;
  // A single column of several rows is one array level, and a scalar stays bare. Several columns
  // give an array of columns, each an array of its rows.
  if (type.columns == 1 && type.rows > 1)
    storage = llvm::ArrayType::get(storage, type.rows);
  else if (type.columns > 1)
    storage = llvm::ArrayType::get(llvm::ArrayType::get(storage, type.rows), type.columns);
  if (hasArrayDimensions(type)) {
    uint32_t count = type.arrayElementCount;
    // For this type code the element count is halved before it sizes the array, so 6 gives 3. A
    // count of 0 or 1, before or after halving, still yields one element, which avoids a
    // zero-length array.
    if (uint16_t(type.baseTypeCode) == kDoubleHalvesCode)
      count /= 2;
    storage = llvm::ArrayType::get(storage, count < 2 ? 1 : count);
  }
  // The parent is taken from the register manager's record, not from the one passed in. Without a
  // manager, or for an unknown id, no enclosing arrays are added.
  const RegisterRecord *own = mRegManager ? mRegManager->findRegister(record.registerId) : nullptr;
  uint32_t parent = own ? own->variableType.parentRegisterId : 0;
  // Walks from the nearest enclosing register outwards, so the outermost one ends up as the
  // outermost array. A four-row float member of a structure array of 3 becomes [3 x [4 x float]].
  // Parents without dimensions add no level, and the walk ends at parent 0 or an id with no
  // record. The manager cannot be null here, since a non-zero parent came from it.
  while (parent != 0) {
    const RegisterRecord *enclosing = mRegManager->findRegister(parent);
    if (!enclosing)
      break;
    if (hasArrayDimensions(enclosing->variableType)) {
      uint32_t count = enclosing->variableType.arrayElementCount;
      storage = llvm::ArrayType::get(storage, count == 0 ? 1 : count);
    }
    parent = enclosing->variableType.parentRegisterId;
  }
  return storage;
}

// The first operand decides between floating and integer. With two or more operands, one
// full-precision slot with a non-constant component makes the whole operation 32-bit, and
// otherwise it is 16-bit. A Half variable with a Float constant gives half and narrows the
// constant; with a Float variable it gives float and widens the Half.
llvm::Type *CodeGenerator::commonOperandType(OperandSlotList &operands) {
  if (operands.empty())
    return nullptr;
  ValueClass first = operands[0].valueClass;
  // Double and boolean operations have one width: they keep their type
  // whatever the other operands are.
  if (first == ValueClass::Double)
    return typeCache.doubleType;
  if (first == ValueClass::Bool)
    return typeCache.i1Type;
  bool floating = first == ValueClass::Float || first == ValueClass::Half;
  llvm::Type *candidate = floating ? typeCache.halfType : typeCache.i16Type;
  if (operands.size() < 2)
    return candidate;
  bool variableFullOperand = false;
  // Full-precision constants are ignored on purpose: literals alone should not pull a 16-bit
  // operation up to 32 bits.
  for (const OperandSlot &slot : operands)
    if (isFullPrecisionClass(slot.valueClass) && hasVariableComponent(slot))
      variableFullOperand = true;
  if (variableFullOperand)
    candidate = floating ? typeCache.floatType : llvm::Type::getInt32Ty(*context);
  // Slots are converted only after the scan has seen every operand, since the last one can still
  // change the width.
  for (OperandSlot &slot : operands)
    changeSlotPrecision(slot, variableFullOperand);
  return candidate;
}

// Returns kCodeGenOk even when no rule applies, so callers must test the two types for null to
// tell that case. Both output pointers are written unconditionally and must not be null.
uint32_t CodeGenerator::getOperationTypes(uint32_t kind, OperandSlotList &operands, llvm::Type **operand,
                                          llvm::Type **result) {
  *operand = nullptr;
  *result = nullptr;
  TypeRule rule = typeRuleOf(kind);
  // The setting is read at each call and turns Normalize into one of two ordinary rules, so the
  // switch below never acts on Normalize itself.
  if (rule == TypeRule::Normalize)
    rule = settings().OGL_forceHighPrecisionNormalizeVXC ? TypeRule::FirstWidened : TypeRule::FirstClass;
  if (rule == TypeRule::None || operands.empty())
    return kCodeGenOk;
  // The count is an upper limit, so a rule that widens four operands also accepts a shorter list.
  auto widen = [&](size_t count) {
    for (size_t i = 0; i < count && i < operands.size(); ++i)
      changeSlotPrecision(operands[i], true);
  };
  auto set = [&](llvm::Type *argumentType, llvm::Type *resultType) {
    *operand = argumentType;
    *result = resultType;
  };
  llvm::Type *i32 = typeCache.i32Type;
  switch (rule) {
  case TypeRule::None:
  case TypeRule::Normalize:
    break;
  case TypeRule::Common: {
    llvm::Type *common = commonOperandType(operands);
    set(common, common);
    break;
  }
  // No widening happens, so a Half operand gives half for both types.
  case TypeRule::FirstClass:
    set(typeForValueClass(typeCache, operands[0].valueClass), typeForValueClass(typeCache, operands[0].valueClass));
    break;
  case TypeRule::FirstWidened:
  case TypeRule::BothWidened:
    // Widening must come before the class is read: a Half first operand then gives float, where
    // reading first would give half. The second operand is widened but has no say in the type.
    widen(rule == TypeRule::BothWidened ? 2 : 1);
    set(typeForValueClass(typeCache, operands[0].valueClass), typeForValueClass(typeCache, operands[0].valueClass));
    break;
  case TypeRule::FloatWidened:
    widen(1);
    set(typeCache.floatType, typeCache.floatType);
    break;
  case TypeRule::BitCast: {
    // Once widened, a Half operand gives float to i32 and an Int16 operand gives i32 to float, so
    // both sides of the cast are 32 bits wide.
    widen(1);
    ValueClass c = operands[0].valueClass;
    bool fromFloat = c == ValueClass::Float || c == ValueClass::Half || c == ValueClass::Double;
    if (fromFloat)
      set(typeCache.floatType, i32);
    else
      set(i32, typeCache.floatType);
    break;
  }
  case TypeRule::FloatToInt:
    widen(1);
    set(typeCache.floatType, i32);
    break;
  // The operand keeps its own width, so a Half operand gives half to i32.
  case TypeRule::ClassToInt:
    set(typeForValueClass(typeCache, operands[0].valueClass), i32);
    break;
  case TypeRule::IntToFloat:
    widen(1);
    set(i32, typeCache.floatType);
    break;
  case TypeRule::IntToHalf:
    widen(1);
    set(i32, typeCache.halfType);
    break;
  case TypeRule::IntToDouble:
    set(i32, typeCache.doubleType);
    break;
  case TypeRule::DoubleToInt:
    set(typeCache.doubleType, i32);
    break;
  case TypeRule::Int32Widen1:
  case TypeRule::Int32Widen2:
  case TypeRule::Int32Widen3:
  case TypeRule::Int32Widen4:
    widen(rule == TypeRule::Int32Widen1 ? 1 : rule == TypeRule::Int32Widen2 ? 2 : rule == TypeRule::Int32Widen3 ? 3 : 4);
    set(i32, i32);
    break;
  case TypeRule::SampleRead:
    // Only integer first components are converted. Null or non-integer ones and the remaining
    // components stay as they are, and the slot's value class is not updated.
    for (size_t i = 0; i < 2 && i < operands.size(); ++i)
      if (operands[i].values[0] && operands[i].values[0]->getType()->isIntegerTy())
        operands[i].values[0] = toUint32(builder, operands[i].values[0]);
    set(typeCache.float4Type, typeCache.float4Type);
    break;
  }
  return kCodeGenOk;
}

} // namespace qa
