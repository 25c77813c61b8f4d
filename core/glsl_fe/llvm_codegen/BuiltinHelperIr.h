//===- core/glsl_fe/llvm_codegen/BuiltinHelperIr.h - Helper IR texts ------===//
//
// The helper functions whose bodies the driver keeps as LLVM assembly text:
// the reductions, the inverse trigonometric and hyperbolic functions, the
// system-value and draw-state wrappers and the colour-space conversions.
// One record per BuiltinHelperId (0 to 38), each with three precision
// columns {function name, text}: column 0 float (i32 for the integer
// equality), 1 half (i16), 2 double (i1).
//
// Texts are LLVM 14 assembly. A text references the intrinsics its record
// lists without declaring them: they are declared in the module (overloaded
// on float) before the text is parsed, so two texts never redeclare one
// name. Helpers named "OGL.NOS." are only declared: the back end supplies
// their bodies per draw state. The table is constant data.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINHELPERIR_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINHELPERIR_H

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Intrinsics.h>

#include <cstdint>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace qa {

/// Records of the helper table.
constexpr uint32_t kBuiltinHelperCount = 39;
/// Precision columns of a record.
constexpr uint32_t kHelperColumnCount = 3;
/// LLVM intrinsics a record may pre-declare.
constexpr uint32_t kHelperIntrinsicLimit = 4;

/// One {function name, text} column; both null when unused, the text alone
/// null where a name has no body.
struct HelperColumn {
  const char *name;
  const char *text;
};

struct BuiltinHelperIrRecord {
  /// LLVM intrinsics the texts call, ending at the first not_intrinsic.
  llvm::Intrinsic::ID llvmIntrinsics[kHelperIntrinsicLimit];
  /// The GPU intrinsic the texts call; kOrvNoIntrinsic for none.
  OrvIntrinsicId gpuIntrinsic;
  HelperColumn columns[kHelperColumnCount];
};

/// The record of BuiltinHelperId \p id (0 to 38).
const BuiltinHelperIrRecord &builtinHelperRecord(uint32_t id);

/// Parses column \p column of \p record into \p module after declaring the
/// intrinsics the record lists (overloaded on float; the double column also
/// gets the double overloads its text calls) and returns the function of the
/// column's name, or null: for a column without text, and when the text
/// does not parse, after writing the parser's message and the offending
/// line to standard error.
llvm::Function *loadHelperColumn(llvm::Module &module, const BuiltinHelperIrRecord &record, uint32_t column);

/// Selectors of the helpers named "OGL." that generator code asks for.
constexpr uint32_t kHelperSelectorCount = 24;
/// The BuiltinHelperId of \p selector; kBuiltinHelperCount above 23.
uint32_t helperIdOfSelector(uint32_t selector);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_BUILTINHELPERIR_H
