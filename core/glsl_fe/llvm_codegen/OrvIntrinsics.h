//===- core/glsl_fe/llvm_codegen/OrvIntrinsics.h - GPU intrinsic decls ----===//
//
// Declarations of the GPU intrinsics ("orvx.OrvISA." names) in a stage
// module. Ids continue the id space after LLVM's own intrinsics (which end
// at 4183); they are the driver's own enumeration and never reach LLVM's
// Intrinsic:: functions. The index of an intrinsic in the encoded tables
// of OrvIntrinsicTables.h is its id less 4184.
//
// A request forms the intrinsic's full name (one "." suffix per overload
// type), decodes its compact signature into an LLVM function type, and
// returns the module's function of that name, created on first use with
// the intrinsic's function attributes; repeated requests yield one
// function. Nothing maps names back to ids.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>

#include <cstdint>
#include <string>

namespace llvm {
class Function;
class FunctionType;
class LLVMContext;
class Module;
class Type;
} // namespace llvm

namespace qa {

/// Ids of the GPU intrinsics, one per catalogue row.
enum OrvIntrinsicId : int32_t {
  /// Names no intrinsic: the tables' index 0.
  kOrvNoIntrinsic = 4184,
#define ORV_INTRINSIC(id, enumerator, name, result, parameters, overloads, attributes) enumerator = id,
#include "core/glsl_fe/llvm_codegen/OrvIntrinsicCatalogue.def"
};

/// Address spaces of the resource pointers the sampling intrinsics take:
/// a texture or its sampler state bound at a unit known when the stage is
/// built is named by the base plus the unit.
constexpr uint32_t kOrvBoundTextureSpace = 0x30000;
constexpr uint32_t kOrvBoundSamplerSpace = 0x80000;

/// The number of intrinsics in the catalogue (227).
constexpr uint32_t kOrvIntrinsicCount = 0
#define ORV_INTRINSIC(id, enumerator, name, result, parameters, overloads, attributes) +1
#include "core/glsl_fe/llvm_codegen/OrvIntrinsicCatalogue.def"
    ;
constexpr int32_t kOrvFirstIntrinsic = kOrvNoIntrinsic + 1;
constexpr int32_t kOrvLastIntrinsic = kOrvNoIntrinsic + int32_t(kOrvIntrinsicCount);

/// The kinds of a decoded signature element, in the order of the codes'
/// descriptor kinds.
enum class SignatureKind : uint8_t {
  Void,
  VarArg,
  Mmx,
  Metadata,
  Half,
  Float,
  Double,
  Integer,
  Vector,
  Pointer,
  Struct,
  Argument,
  ExtendArgument,
  TruncateArgument,
  HalfVectorArgument,
  SameVectorWidthArgument,
  PointerToArgument,
};

/// One decoded element of a signature. The operand is the integer width,
/// the vector element count, the pointer address space, the structure
/// member count or the argument information (bits 2 and up the overload's
/// position, bits 0-1 the kind it must be: integer, float, vector,
/// pointer), by kind.
struct SignatureDescriptor {
  SignatureKind kind;
  uint32_t operand;
};

/// Appends the descriptors of one signature element that starts at
/// \p position in \p codes, and of its element, pointee or member types;
/// \p position ends past everything read. Argument information that the
/// sequence lacks at its end reads as 0.
void decodeSignatureCode(uint32_t &position, llvm::ArrayRef<uint8_t> codes,
                         llvm::SmallVectorImpl<SignatureDescriptor> &out);
/// Appends the decoded signature of intrinsic \p index (1 to 227): the
/// result first, then the parameters.
void readOrvIntrinsicSignature(uint32_t index, llvm::SmallVectorImpl<SignatureDescriptor> &out);
/// Consumes the descriptors of one type from \p cursor and returns the
/// LLVM type they describe; null when \p overloads lacks the overload a
/// descriptor names or the overload is of the wrong kind for its use.
llvm::Type *buildDescriptorType(llvm::ArrayRef<SignatureDescriptor> &cursor, llvm::ArrayRef<llvm::Type *> overloads,
                                llvm::LLVMContext &context);

/// The suffix text of one overload type, without the leading ".":
/// "p<address space><pointee>", "a<count><element>", a structure's name,
/// "f_<result><parameters>[vararg]f", "v<count><element>", and LLVM's
/// value-type name for every other type ("i32", "f16", ...).
std::string mangleOverloadType(const llvm::Type *type);
/// The full name of the intrinsic with id or index \p idOrIndex (values
/// of 4185 and up are ids) and \p overloads; empty outside the catalogue.
std::string getOrvIntrinsicName(int32_t idOrIndex, llvm::ArrayRef<llvm::Type *> overloads);
/// The function type of intrinsic \p index (1 to 227) for \p overloads;
/// null outside the catalogue or when the overloads do not fit.
llvm::FunctionType *getOrvIntrinsicType(llvm::LLVMContext &context, uint32_t index,
                                        llvm::ArrayRef<llvm::Type *> overloads);
/// The declaration of intrinsic \p id in \p module, created when missing;
/// null for an id outside the catalogue or overloads that do not fit.
llvm::Function *getOrvIntrinsicDeclaration(llvm::Module &module, int32_t id,
                                           llvm::ArrayRef<llvm::Type *> overloads);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_ORVINTRINSICS_H
