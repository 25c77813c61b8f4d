//===- core/glsl_fe/llvm_codegen/ShaderIrBuilder.h - One-call emitters ----===//
//
// The calls the built-in operations emit one at a time: LLVM intrinsics
// (declared by id, overloaded on the value's type), GPU intrinsics (through
// the catalogue) and the double-precision rounding functions, whose bodies
// are fixed IR texts defined in the stage module on their first use.
//
// A ShaderIrBuilder is a view of an IRBuilder: every member emits at the
// builder's position with an empty name and the builder's debug location,
// and declares what it calls in the module of the builder's current block.
// A member answers null, and emits nothing, when the callee cannot be had
// (a helper text that does not parse or does not define its function).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_SHADERIRBUILDER_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_SHADERIRBUILDER_H

#include <llvm/ADT/ArrayRef.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>

#include <cstdint>

namespace qa {

/// The double-precision rounding functions defined from IR text.
enum class DoubleRounding : uint8_t { Trunc, Ceil, RoundEven, Floor };

/// The function name of \p which ("__builtin_trunc_f64", ...).
const char *doubleRoundingName(DoubleRounding which);
/// The IR text that defines \p which; one function taking and returning a
/// double, alwaysinline, nounwind and readnone.
const char *doubleRoundingText(DoubleRounding which);

class ShaderIrBuilder {
public:
  explicit ShaderIrBuilder(llvm::IRBuilder<> &builder) : b(builder) {}

  llvm::Value *createSin(llvm::Value *x) { return callLlvm(llvm::Intrinsic::sin, x); }
  llvm::Value *createCos(llvm::Value *x) { return callLlvm(llvm::Intrinsic::cos, x); }
  llvm::Value *createFabs(llvm::Value *x) { return callLlvm(llvm::Intrinsic::fabs, x); }
  /// "orvx.OrvISA.max" / "min" overloaded on the type of \p a.
  llvm::Value *createOrvMax(llvm::Value *a, llvm::Value *b);
  llvm::Value *createOrvMin(llvm::Value *a, llvm::Value *b);
  /// The coarse gradients are overloaded on the type of \p x; the fine
  /// ones take and give float.
  llvm::Value *createGradientX(llvm::Value *x);
  llvm::Value *createGradientY(llvm::Value *x);
  llvm::Value *createGradientXFine(llvm::Value *x);
  llvm::Value *createGradientYFine(llvm::Value *x);
  /// Doubles through the IR-text functions, other types through llvm.trunc
  /// and llvm.floor.
  llvm::Value *createTrunc(llvm::Value *x);
  llvm::Value *createFloor(llvm::Value *x);
  llvm::Value *callTruncF64(llvm::Value *x) { return callRounding(DoubleRounding::Trunc, x); }
  llvm::Value *callCeilF64(llvm::Value *x) { return callRounding(DoubleRounding::Ceil, x); }
  llvm::Value *callRoundEvenF64(llvm::Value *x) { return callRounding(DoubleRounding::RoundEven, x); }
  llvm::Value *callFloorF64(llvm::Value *x) { return callRounding(DoubleRounding::Floor, x); }

  /// A call of the LLVM intrinsic \p id overloaded on the type of the
  /// first argument.
  llvm::Value *callLlvm(llvm::Intrinsic::ID id, llvm::ArrayRef<llvm::Value *> arguments);
  /// A call of GPU intrinsic \p id with \p overloads; null when the
  /// catalogue has no such declaration.
  llvm::Value *callOrv(int32_t id, llvm::ArrayRef<llvm::Type *> overloads, llvm::ArrayRef<llvm::Value *> arguments);

  llvm::IRBuilder<> &base() { return b; }

private:
  llvm::Value *callRounding(DoubleRounding which, llvm::Value *x);
  llvm::Module &module() { return *b.GetInsertBlock()->getModule(); }

  llvm::IRBuilder<> &b;
};

/// The function \p name of \p module, defined by parsing \p text (buffer
/// "<string>") when the module has none yet; null when the text does not
/// parse or does not define \p name, in which case a function of that
/// name the parse left behind unused is removed.
llvm::Function *defineFunctionFromText(llvm::Module &module, const char *name, const char *text);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_SHADERIRBUILDER_H
