//===- core/glsl_fe/llvm_codegen/OrvIntrinsics.h - GPU intrinsic decls ----===//
//
// Declarations of the GPU intrinsics ("orvx.OrvISA." names) in a stage
// module. Ids continue the id space after LLVM's own intrinsics; a request
// returns the module's existing declaration of the same name, so repeated
// requests yield one function. An overloaded intrinsic's name carries one
// suffix per overload type ("." and the type's mangling, e.g. ".p3f32" for
// a float pointer in address space 3).
//
// The catalogue here holds the intrinsics the stage set-up and the buffer
// pointers use; the rest of the catalogue joins it with the lowering that
// calls them.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>
#include <string>

namespace llvm {
class Function;
class Module;
class Type;
} // namespace llvm

namespace qa {

/// Ids of the GPU intrinsics in the catalogue.
enum OrvIntrinsicId : int32_t {
  kOrvEndPrimitive = 4198,
  kOrvGetBufferPtr = 4199,
};

/// The suffix text of one overload type, without the leading ".".
std::string mangleOverloadType(const llvm::Type *type);
/// The full name of intrinsic \p id with \p overloads.
std::string getOrvIntrinsicName(int32_t id, llvm::ArrayRef<llvm::Type *> overloads);
/// The declaration of intrinsic \p id in \p module, created when missing;
/// null for an id outside the catalogue.
llvm::Function *getOrvIntrinsicDeclaration(llvm::Module &module, int32_t id,
                                           llvm::ArrayRef<llvm::Type *> overloads);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H
