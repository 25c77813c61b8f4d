//===- core/glsl_fe/llvm_codegen/ScalarEmitters.cpp - One component -------===//
//
// The emitters of one scalar component of an operator: unary operations
// and conversions, binary arithmetic, logic, shifts and comparisons, and
// clamp. The operator handlers have converted the operands to the result's
// value class; the builder folds operations on constants.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

// Turns an operator kind and a value class into LLVM instructions for one scalar. The three class
// predicates sort value classes into floating, unsigned and signed groups, and a class in none of
// them takes a fourth path. Binary operators look up a form in a table by kind and group, and
// emitForm then builds the instruction. Unary operators first try castOf and then a switch, whose
// integer saturation goes through the clamp emitter. A null result means that the kind has no
// emission for that class, or that a type or conversion was not available.
bool isFloatingClass(ValueClass c) { return c == ValueClass::Float || c == ValueClass::Half || c == ValueClass::Double; }
// The 16-bit classes share their group with the wider ones because only signedness picks the
// instruction; the width comes from the operands' LLVM types.
bool isUnsignedClass(ValueClass c) { return c == ValueClass::Uint || c == ValueClass::Uint16; }
bool isSignedClass(ValueClass c) { return c == ValueClass::Int || c == ValueClass::Int16; }

/// Instruction forms of one binary operation by class group; NoForm where
/// the group has none.
enum class Form : uint8_t {
  NoForm,
  FAdd, Add, FSub, Sub, FMul, Mul, FDiv, UDiv, SDiv, URem, SRem,
  And, Or, Xor, Shl, LShr, AShr,
  // Integer order comparisons exist in an unsigned and a signed version because LLVM integer types
  // carry no sign: the bits 0xFFFFFFFF are above 0 for IUgt but below 0 for ISlt.
  FOeq, FOne, FOgt, FOge, FOlt, FOle,
  IEq, INe, IUgt, IUge, IUlt, IUle, ISgt, ISge, ISlt, ISle,
};

// One operator kind with its form for each class group. A new row must fill all four columns,
// using NoForm where the group has no instruction, since binaryForm returns the column as it
// stands.
struct BinaryRow {
  uint16_t kind;
  Form floating;
  Form unsignedForm;
  Form signedForm;
  Form other;
};

// Floating "%" has no form: srem on floating values is not valid IR.
constexpr BinaryRow kBinaryForms[] = {
    {43, Form::FAdd, Form::Add, Form::Add, Form::Add},
    {66, Form::FSub, Form::Sub, Form::Sub, Form::Sub},
    {61, Form::FMul, Form::Mul, Form::Mul, Form::Mul},
    {44, Form::FDiv, Form::UDiv, Form::SDiv, Form::SDiv},
    {74, Form::NoForm, Form::URem, Form::SRem, Form::SRem},
    {45, Form::FOeq, Form::IEq, Form::IEq, Form::IEq},
    {46, Form::FOeq, Form::IEq, Form::IEq, Form::IEq},
    {64, Form::FOne, Form::INe, Form::INe, Form::INe},
    {65, Form::FOne, Form::INe, Form::INe, Form::INe},
    {47, Form::FOgt, Form::IUgt, Form::ISgt, Form::NoForm},
    {48, Form::FOge, Form::IUge, Form::ISge, Form::NoForm},
    {59, Form::FOlt, Form::IUlt, Form::ISlt, Form::NoForm},
    {60, Form::FOle, Form::IUle, Form::ISle, Form::NoForm},
    {56, Form::And, Form::And, Form::And, Form::And},
    {71, Form::And, Form::And, Form::And, Form::And},
    {57, Form::Or, Form::Or, Form::Or, Form::Or},
    {72, Form::Or, Form::Or, Form::Or, Form::Or},
    {58, Form::Xor, Form::Xor, Form::Xor, Form::Xor},
    {73, Form::Xor, Form::Xor, Form::Xor, Form::Xor},
    {69, Form::Shl, Form::Shl, Form::Shl, Form::Shl},
    {70, Form::AShr, Form::LShr, Form::AShr, Form::AShr},
};

// Finds the row by linear search and then picks the column by class group. For example, kind 70
// gives LShr for Uint, which shifts in zeros, and AShr for Int, which copies the sign bit.
Form binaryForm(uint32_t kind, ValueClass valueClass) {
  for (const BinaryRow &row : kBinaryForms) {
    if (row.kind != kind)
      continue;
    if (isFloatingClass(valueClass))
      return row.floating;
    if (isUnsignedClass(valueClass))
      return row.unsignedForm;
    if (isSignedClass(valueClass))
      return row.signedForm;
    // Reached by classes outside the three groups; the four order comparisons, kinds 47, 48, 59
    // and 60, have no form here.
    return row.other;
  }
  return Form::NoForm;
}

// Builds the instruction at the builder's position, or returns null for NoForm. Arithmetic forms
// keep the operands' type, while the comparison forms give an i1. Both operands must already have
// the same LLVM type.
llvm::Value *emitForm(llvm::IRBuilder<> &b, Form form, llvm::Value *l, llvm::Value *r) {
  using P = llvm::CmpInst::Predicate;
  switch (form) {
  case Form::NoForm: return nullptr;
  case Form::FAdd: return b.CreateFAdd(l, r);
  case Form::Add: return b.CreateAdd(l, r);
  case Form::FSub: return b.CreateFSub(l, r);
  case Form::Sub: return b.CreateSub(l, r);
  case Form::FMul: return b.CreateFMul(l, r);
  case Form::Mul: return b.CreateMul(l, r);
  case Form::FDiv: return b.CreateFDiv(l, r);
  case Form::UDiv: return b.CreateUDiv(l, r);
  case Form::SDiv: return b.CreateSDiv(l, r);
  case Form::URem: return b.CreateURem(l, r);
  case Form::SRem: return b.CreateSRem(l, r);
  case Form::And: return b.CreateAnd(l, r);
  case Form::Or: return b.CreateOr(l, r);
  case Form::Xor: return b.CreateXor(l, r);
  case Form::Shl: return b.CreateShl(l, r);
  case Form::LShr: return b.CreateLShr(l, r);
  case Form::AShr: return b.CreateAShr(l, r);
  case Form::FOeq: return b.CreateFCmp(P::FCMP_OEQ, l, r);
  case Form::FOne: return b.CreateFCmp(P::FCMP_ONE, l, r);
  case Form::FOgt: return b.CreateFCmp(P::FCMP_OGT, l, r);
  case Form::FOge: return b.CreateFCmp(P::FCMP_OGE, l, r);
  case Form::FOlt: return b.CreateFCmp(P::FCMP_OLT, l, r);
  case Form::FOle: return b.CreateFCmp(P::FCMP_OLE, l, r);
  case Form::IEq: return b.CreateICmp(P::ICMP_EQ, l, r);
  case Form::INe: return b.CreateICmp(P::ICMP_NE, l, r);
  case Form::IUgt: return b.CreateICmp(P::ICMP_UGT, l, r);
  case Form::IUge: return b.CreateICmp(P::ICMP_UGE, l, r);
  case Form::IUlt: return b.CreateICmp(P::ICMP_ULT, l, r);
  case Form::IUle: return b.CreateICmp(P::ICMP_ULE, l, r);
  case Form::ISgt: return b.CreateICmp(P::ICMP_SGT, l, r);
  case Form::ISge: return b.CreateICmp(P::ICMP_SGE, l, r);
  case Form::ISlt: return b.CreateICmp(P::ICMP_SLT, l, r);
  case Form::ISle: return b.CreateICmp(P::ICMP_SLE, l, r);
  }
  return nullptr;
}

/// A call of the GPU intrinsic \p id overloaded on the type of \p first.
llvm::Value *callOverloaded(llvm::IRBuilder<> &b, int32_t id, llvm::Value *first, llvm::Value *second) {
  // The module is reached through the insertion block, so the builder must be positioned in a
  // block that already belongs to a function.
  llvm::Module *module = b.GetInsertBlock()->getModule();
  llvm::Function *declaration = getOrvIntrinsicDeclaration(*module, id, {first->getType()});
  if (second)
    return b.CreateCall(declaration, {first, second});
  return b.CreateCall(declaration, {first});
}

/// The casting rows of the unary table.
bool castOf(uint32_t kind, llvm::Instruction::CastOps &op) {
  // op is written only when the result is true; on false the caller must not read it.
  switch (kind) {
  case 4:
  case 5:
    // Zero extension turns an i1 true into 1, where sign extension would give -1.
    op = llvm::Instruction::ZExt;
    return true;
  case 9:
  case 21:
    op = llvm::Instruction::FPToSI;
    return true;
  case 10:
  case 22:
    op = llvm::Instruction::FPToUI;
    return true;
  case 11:
  case 23:
    op = kind == 11 ? llvm::Instruction::FPExt : llvm::Instruction::FPTrunc;
    return true;
  case 14:
  case 18:
    op = llvm::Instruction::SIToFP;
    return true;
  case 15:
  case 19:
    op = llvm::Instruction::UIToFP;
    return true;
  default:
    return false;
  }
}

} // namespace

llvm::Value *CodeGenInterface::emitUnaryScalar(uint32_t kind, ValueClass valueClass, llvm::Value *value) {
  llvm::Type *classType = typeForValueClass(typeCache, valueClass);
  llvm::Type *ownType = value->getType();
  llvm::Instruction::CastOps cast;
  if (castOf(kind, cast)) {
    // Kinds 11 and 23 fix their destination, double and float, whatever valueClass says; the other
    // casts go to the class's own type and fail when it has none.
    llvm::Type *destination = kind == 11 ? typeCache.doubleType : kind == 23 ? typeCache.floatType : classType;
    if (!destination)
      return nullptr;
    return builder.CreateCast(cast, value, destination);
  }
  switch (kind) {
  case 3:
  case 6:
    if (!classType)
      return nullptr;
    // The value is the select's condition and so must be an i1; true becomes 1.0 and false 0.0 in
    // the class's type.
    return builder.CreateSelect(value, llvm::ConstantFP::get(classType, 1.0), llvm::ConstantFP::get(classType, 0.0));
  case 8:
  case 20:
    // The zero is built in the operand's own type, not the class's, because the operand is what
    // gets compared. Negative zero compares equal to 0.0 and so gives false.
    return builder.CreateFCmpONE(value, llvm::ConstantFP::get(ownType, 0.0));
  case 12:
  case 13:
    return builder.CreateICmpNE(value, llvm::ConstantInt::get(ownType, 0));
  case 16:
  case 17:
  case 24:
  case 25:
  case 26:
  case 27:
  case 30:
    // These kinds need no instruction: the value goes on with its LLVM type unchanged.
    return value;
  case 28:
  case 68:
    // Flips all bits, which is logical negation on an i1 and bitwise complement on a wider
    // integer.
    return builder.CreateNot(value);
  case 31:
    if (isFloatingClass(valueClass))
      return builder.CreateFSub(llvm::ConstantFP::getNegativeZero(ownType), value);
    // Wraps on overflow: the smallest signed value negates to itself.
    return builder.CreateSub(llvm::Constant::getNullValue(ownType), value);
  case 107:
    if (isFloatingClass(valueClass))
      return callOverloaded(builder, kOrvFsat, value, nullptr);
    if (!classType)
      return nullptr;
    // Integers saturate through the general clamp with bounds 0 and 1, so a signed -5 gives 0 and
    // 7 gives 1.
    return emitClampScalar(value, llvm::ConstantInt::get(classType, 0), llvm::ConstantInt::get(classType, 1),
                           valueClass);
  default:
    return nullptr;
  }
}

llvm::Value *CodeGenInterface::emitBinaryScalar(uint32_t kind, ValueClass valueClass, llvm::Value *left,
                                                llvm::Value *right) {
  Form form = binaryForm(kind, valueClass);
  // x & ~0 and x | 0 are x itself.
  if (auto *constant = llvm::dyn_cast<llvm::ConstantInt>(right)) {
    // isMinusOne tests for all bits set at the constant's own width, so it also holds for an i1
    // true: x and true, like x or false, returns x without a new instruction. Only a constant on
    // the right is checked.
    if ((form == Form::And && constant->isMinusOne()) || (form == Form::Or && constant->isZero()))
      return left;
  }
  return emitForm(builder, form, left, right);
}

// Computes min(max(value, low), high), converting all three operands to valueClass first. The
// upper bound is applied last, so it wins when the bounds cross: value 5 with low 10 and high 3
// becomes 10, then 3.
llvm::Value *CodeGenInterface::emitClampScalar(llvm::Value *value, llvm::Value *low, llvm::Value *high,
                                               ValueClass valueClass) {
  bool floating = isFloatingClass(valueClass);
  bool isSigned = isSignedClass(valueClass);
  // Classes outside the three groups are turned away before anything is emitted.
  if (!floating && !isSigned && !isUnsignedClass(valueClass))
    return nullptr;
  using P = llvm::CmpInst::Predicate;
  llvm::Value *x = convertToValueClass(builder, valueClass, value);
  llvm::Value *lo = convertToValueClass(builder, valueClass, low);
  if (!x || !lo)
    return nullptr;
  llvm::Value *maximum;
  if (floating)
    maximum = callOverloaded(builder, kOrvMax, x, lo);
  else
    maximum = builder.CreateSelect(builder.CreateICmp(isSigned ? P::ICMP_SGT : P::ICMP_UGT, x, lo), x, lo);
  x = convertToValueClass(builder, valueClass, maximum);
  llvm::Value *hi = convertToValueClass(builder, valueClass, high);
  if (!x || !hi)
    return nullptr;
  if (floating)
    return callOverloaded(builder, kOrvMin, x, hi);
  return builder.CreateSelect(builder.CreateICmp(isSigned ? P::ICMP_SLT : P::ICMP_ULT, x, hi), x, hi);
}

} // namespace qa
